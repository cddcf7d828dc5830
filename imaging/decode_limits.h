// How much picture a file's bytes can hold. Each coding packs at best a known
// number of decoded bytes into one coded byte; a header that declares more
// than its data could hold at that best is refused before anything is
// allocated, so that a few bytes never make a decoder take gigabytes. Our
// readers and plug-ins (which link none of the program's libraries) share
// these rules; JPEG data have theirs in jpeg_limits.h.
#pragma once

#include <cstdint>

// Deflate (PNG, TIFF): a 258-byte match at distance 1 coded in two bits.
inline constexpr uint64_t kDeflateBestRatio = 1032;
// LZW (GIF, TIFF): a code of w bits stands for at most 2^w bytes, and codes
// are at most 12 bits, so 4096 bytes from one and a half.
inline constexpr uint64_t kLzwBestRatio = 4096 * 8 / 12 + 1;
// PackBits (TIFF): 128 bytes from a count byte and the byte repeated.
inline constexpr uint64_t kPackBitsBestRatio = 64;
// Codings whose best is far from any picture (the fax codings, which may
// give a blank row in a bit or two, and the general-purpose compressors):
// generous, so that blank pages still open, and still bounded.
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
