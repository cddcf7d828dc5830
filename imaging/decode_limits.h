// How much coded data a file's bytes can make. Each coding packs at best a
// known number of decoded bytes into one coded byte; a header that declares
// more data than the bytes carrying it (a PNG's IDAT chunks, a GIF's image
// blocks, a TIFF's strips and tiles, never comments or padding) could make
// at that best is refused before anything is allocated, so that a few bytes
// never make a decoder work for minutes. The decoded data are counted as the
// file codes them (rows of 1-bit, palette or 16-bit samples as they are):
// making them the pixels the program holds (a byte from a bit, colour from a
// palette index) is no compression, and what is held is bounded by the one
// memory budget alone (memory_budget.h). Our readers and plug-ins (which
// link none of the program's libraries) share these rules; JPEG data have
// theirs in jpeg_limits.h.
#pragma once

#include <cstdint>

// Deflate (PNG, TIFF): a 258-byte match at distance 1 coded in two bits.
inline constexpr uint64_t kDeflateBestRatio = 1032;
// LZW (GIF, TIFF): a code of w bits stands for at most 2^w bytes, and codes
// are at most 12 bits, so 4096 bytes from one and a half.
inline constexpr uint64_t kLzwBestRatio = 4096 * 8 / 12 + 1;
// PackBits (TIFF): 128 bytes from a count byte and the byte repeated.
inline constexpr uint64_t kPackBitsBestRatio = 64;
// The fax codings give a blank row of any width in a bit or so: what bounds
// their data is a row for each bit.
inline constexpr uint64_t kFaxRowsPerByte = 8;
// Codings whose best is far from any picture (the general-purpose
// compressors, JPEG within TIFF): generous, and still bounded.
inline constexpr uint64_t kOtherCodingBestRatio = 8192;
// Run-length BMP data: 255 pixels from a count byte and an index. Pixels the
// data skip (by a delta or by ending early) are left blank, which a writer
// of real pictures does not lean on.
inline constexpr uint64_t kBmpRlePixelsPerByte = 128;
// What any file may declare whatever its bytes: headers alone leave room for
// a small picture, and this much memory is nothing.
inline constexpr uint64_t kAlwaysHeldBytes = 1 << 16;

// Whether coded bytes can hold decoded bytes at a coding's best ratio.
inline bool CodedBytesCanHold(uint64_t coded, uint64_t decoded, uint64_t bestRatio)
{
    return decoded <= kAlwaysHeldBytes || (decoded - 1) / bestRatio < coded;
}
