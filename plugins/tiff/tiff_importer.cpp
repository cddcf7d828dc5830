// Importer plug-in for TIFF files: 8-bit grey pictures as grey (type 14),
// everything else (old-style JPEG grey ones too) through libtiff's RGBA
// reader's conversion as 24-bit blue-green-red (type 11), transparency laid
// over white. The first directory only. Every strip and tile of every plane
// is decoded once, in order, on every road: a line, a tile or a band of whole
// strips at a time. A picture wanted in a rectangle much smaller than itself
// (a thumbnail) is reduced as it is read.
#include "imaging/decode_limits.h"
#include "imaging/memory_budget.h"
#include "platform/regular_file.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/reduced_picture.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

namespace {

struct File {
    TIFF* tif = nullptr;
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (tif)
            TIFFClose(tif);
    }
};

constexpr uint32_t kMaxSide = 100000;
constexpr uint32_t kBand = 64;

// Decoded bytes a coded byte of the file's compression can give at best;
// 0 for the fax codings, whose data are bounded by rows instead.
uint64_t BestRatio(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_LZW: return kLzwBestRatio;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return kDeflateBestRatio;
    case COMPRESSION_PACKBITS: return kPackBitsBestRatio;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return 0;
    default: return kOtherCodingBestRatio;
    }
}

// Whether the picture's strips or tiles hold data enough for the rows the
// decoder makes of them, as the file codes them (samples of their own bits,
// before any palette, grey or colour conversion), so that the work follows
// from the file's bytes; what the program holds is the memory budget's to
// bound. Each byte of the file counts once, however many strips point at it:
// strips that repeat one small run of data would otherwise make a few bytes
// a picture of any size. QR_PLUGIN_OK, QR_PLUGIN_TOO_LARGE, or
// QR_PLUGIN_FAILED for a layout that cannot be read.
uint16_t CheckDataHoldsPicture(TIFF* tif, uint32_t height, uint64_t fileBytes)
{
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    const uint64_t scanline = TIFFScanlineSize64(tif);
    if (scanline == 0)
        return QR_PLUGIN_FAILED;
    // Rows of at most 2^32 bytes, times at most 2^32 rows and 2^16 planes, do
    // not fit 64 bits in every case: a product past 2^62 is refused outright.
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? std::max<uint64_t>(samples, 1) : 1;
    if (scanline > (uint64_t(1) << 62) / height / planes)
        return QR_PLUGIN_TOO_LARGE;
    const uint64_t decoded = scanline * height * planes;
    const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    spans.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        int err = 0;
        const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
        const uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &err);
        if (err || offset >= fileBytes)
            continue;
        spans.emplace_back(offset, offset + std::min(bytes, fileBytes - offset));
    }
    std::sort(spans.begin(), spans.end());
    uint64_t coded = 0, reached = 0;
    for (const auto& [from, to] : spans) {
        const uint64_t start = std::max(from, reached);
        if (to > start)
            coded += to - start;
        reached = std::max(reached, to);
    }
    const uint64_t ratio = BestRatio(compression);
    const bool holds = ratio != 0 ? CodedBytesCanHold(coded, decoded, ratio)
                                  : decoded <= kAlwaysHeldBytes || uint64_t(height) * planes <= coded * kFaxRowsPerByte;
    return holds ? QR_PLUGIN_OK : QR_PLUGIN_TOO_LARGE;
}

// Read line by line. Old-style JPEG data decode only a whole strip at a
// time (a second line read of the strip fails), so they take the RGBA road.
bool IsPlainGrey(TIFF* tif)
{
    uint16_t photometric = 0, bits = 0, samples = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return photometric == PHOTOMETRIC_MINISBLACK && bits == 8 && samples == 1 && !TIFFIsTiled(tif) &&
           compression != COMPRESSION_OJPEG;
}

// Whether what a road holds at once (a band, a tile, its decoded data)
// fits the one budget of a picture.
bool FitsBudget(uint64_t bytes) { return bytes <= PictureMemoryBudget(); }

// Rows read by one call of the RGBA reader, which keeps the pictures no
// other road reads (old-style JPEG data, which decode only a whole strip or
// tile at a time; YCbCr samples the reader converts itself; strips of at most
// a band). libtiff decodes a strip or tile from its start, so bands begin on
// strip (or tile row) boundaries and take whole strips: each is decoded once,
// in order. 0 when the band and the strips it decodes would pass the budget.
uint32_t BandRows(TIFF* tif, uint32_t width, uint32_t height, uint32_t planes)
{
    uint32_t unit = height;
    uint64_t unitBytes = 0;
    if (TIFFIsTiled(tif)) {
        uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        unit = tileLength;
        unitBytes = TIFFTileSize64(tif);
    } else {
        uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        unit = rowsPerStrip;
        unitBytes = TIFFStripSize64(tif);
    }
    unit = std::clamp<uint32_t>(unit, 1, height);
    const uint32_t rows = std::min<uint64_t>(height, (kBand + unit - 1) / unit * uint64_t(unit));
    return unitBytes <= (uint64_t(1) << 40) && FitsBudget(uint64_t(rows) * width * 4 + unitBytes * planes) ? rows : 0;
}

// Samples the RGBA reader's conversion takes from separate planes: one
// (grey, palette) or three colour planes, and alpha behind them.
uint32_t ColourPlanes(const TIFFRGBAImage& img)
{
    switch (img.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE: return 1;
    default: return 3;
    }
}

uint32_t PlanesRead(const TIFFRGBAImage& img) { return img.isContig ? 1 : ColourPlanes(img) + (img.alpha ? 1 : 0); }

// Whether the reader's conversion has a routine for the samples as stored.
bool Converts(const TIFFRGBAImage& img) { return img.isContig ? img.put.contig != nullptr : img.put.separate != nullptr; }

bool IsOldStyleJpeg(TIFF* tif)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_OJPEG;
}

// Whether the colour road reads the strips itself (ReadStrips): they are
// taller than a band, and can be read in order, whole or a line at a time,
// and made RGBA by the reader's conversion. Old-style JPEG and YCbCr samples
// keep to the RGBA reader.
bool ReadsTallStrips(TIFF* tif, const TIFFRGBAImage& img, uint32_t height)
{
    if (TIFFIsTiled(tif) || !Converts(img) || img.photometric == PHOTOMETRIC_YCBCR || IsOldStyleJpeg(tif))
        return false;
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return std::clamp<uint32_t>(rowsPerStrip, 1, height) > kBand && TIFFScanlineSize(tif) > 0;
}

// Whether the colour road reads the picture a tile at a time, each tile of
// each plane decoded once and converted by the reader's own routine.
bool ReadsByTiles(TIFF* tif, const TIFFRGBAImage& img)
{
    return TIFFIsTiled(tif) && Converts(img) && !IsOldStyleJpeg(tif) && TIFFTileSize64(tif) > 0;
}

// The flips that bring the rows of a file's orientation into top-left order.
// A turned orientation (rows standing as columns) is read as stored, as a
// JPEG's Exif orientation is: a flip would only mirror the turned picture.
bool FlipsVertically(uint16_t orientation)
{
    return orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT;
}

bool FlipsHorizontally(uint16_t orientation)
{
    return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_BOTRIGHT;
}

// The orientation to ask libtiff's RGBA reader for: top-left, or for a turned
// one its own, which the reader then leaves as stored.
uint16_t RgbaRequest(uint16_t orientation)
{
    return orientation >= ORIENTATION_LEFTTOP && orientation <= ORIENTATION_LEFTBOT ? orientation
                                                                                     : uint16_t(ORIENTATION_TOPLEFT);
}

float Resolution(TIFF* tif, ttag_t tag)
{
    float value = 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (!TIFFGetField(tif, tag, &value) || !(value > 0) || value > 1e6f)
        return 96.0f;
    return unit == RESUNIT_CENTIMETER ? value * 2.54f : value;
}

// A band of RGBA rows as blue-green-red, premultiplied colour laid over
// white: c + (255 - a). A picture without alpha (the reader gives every pixel
// 255) is only unpacked.
void OverWhite(const uint32_t* in, uint8_t* out, uint32_t width, bool opaque)
{
    if (opaque) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t p = in[x];
            out[3 * x] = static_cast<uint8_t>(TIFFGetB(p));
            out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(p));
            out[3 * x + 2] = static_cast<uint8_t>(TIFFGetR(p));
        }
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const unsigned a = TIFFGetA(p), inv = 255 - a;
        out[3 * x] = static_cast<uint8_t>(std::min(255u, TIFFGetB(p) + inv));
        out[3 * x + 1] = static_cast<uint8_t>(std::min(255u, TIFFGetG(p) + inv));
        out[3 * x + 2] = static_cast<uint8_t>(std::min(255u, TIFFGetR(p) + inv));
    }
}

// Where converted RGBA pixels go: the target's rows as blue-green-red, or
// the reduced picture. Rows and columns are the file's, brought into
// top-left order by the flips of its orientation.
class Sink {
public:
    Sink(const qrplugin::ImportTarget* target, qrplugin::ReducedPicture* reduced, uint32_t width, uint32_t height,
         bool opaque, uint16_t orientation)
        : m_target(target), m_reduced(reduced), m_width(width), m_height(height), m_opaque(opaque),
          m_flipH(FlipsHorizontally(orientation)), m_flipV(FlipsVertically(orientation)),
          m_colours(reduced ? 3 * static_cast<size_t>(width) : 0)
    {
    }

    // count pixels of the file's row y from column x on; in is reordered.
    void Put(uint32_t y, uint32_t x, uint32_t* in, uint32_t count)
    {
        if (m_flipH) {
            std::reverse(in, in + count);
            x = m_width - x - count;
        }
        const uint32_t row = m_flipV ? m_height - 1 - y : y;
        if (m_reduced) {
            OverWhite(in, m_colours.data(), count, m_opaque);
            m_reduced->Add(row, x, 1, count, m_colours.data());
        } else {
            OverWhite(in, m_target->Row(row) + 3 * static_cast<size_t>(x), count, m_opaque);
        }
    }

private:
    const qrplugin::ImportTarget* m_target;
    qrplugin::ReducedPicture* m_reduced;
    uint32_t m_width;
    uint32_t m_height;
    bool m_opaque;
    bool m_flipH;
    bool m_flipV;
    std::vector<uint8_t> m_colours;
};

// The file opened once more on a descriptor of its own, for a plane read
// beside another: libtiff keeps one decoder a file, and a strip left for
// another plane's strip would be decoded from its start again. The copy
// shares the file's position, which libtiff sets before every read but
// expects at the start for the header.
TIFF* OpenAgain(int fd, const char* path)
{
    const int copy = ::dup(fd);
    if (copy < 0)
        return nullptr;
    if (::lseek(copy, 0, SEEK_SET) != 0) {
        ::close(copy);
        return nullptr;
    }
    TIFF* tif = TIFFFdOpen(copy, path, "rm");
    if (!tif)
        ::close(copy);
    return tif;
}

// Strips taller than a band, each strip of each plane decoded once, in
// order (the RGBA reader would decode each from its start again for every
// band), and made RGBA by the reader's own conversion a band at a time.
// Deflate strips are decoded whole when the budget holds them (of every
// plane together): libtiff inflates them with libdeflate, which takes only a
// whole strip, at about three times zlib's speed. Others are read a line at
// a time, holding a band (no other coding decodes faster whole); separate
// planes then side by side, each through its own handle.
uint16_t ReadStrips(TIFFRGBAImage& img, int fd, const char* path, uint32_t width, uint32_t height, Sink& sink,
                    QrProgressProc progress, uintptr_t callbackUser)
{
    TIFF* tif = img.tif;
    const uint32_t planes = PlanesRead(img);
    const tmsize_t scan = TIFFScanlineSize(tif);
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint64_t bandBytes = uint64_t(width) * kBand * 4;
    const bool whole = (compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE) &&
                       FitsBudget(uint64_t(scan) * rowsPerStrip * planes + bandBytes);
    const uint32_t rowsHeld = whole ? rowsPerStrip : kBand;
    const size_t planeBytes = static_cast<size_t>(scan) * rowsHeld;
    if (!FitsBudget(uint64_t(planeBytes) * planes + bandBytes))
        return QR_PLUGIN_TOO_LARGE;
    std::vector<File> others(whole ? 0 : planes - 1);
    for (File& other : others)
        if (!(other.tif = OpenAgain(fd, path)))
            return QR_PLUGIN_FAILED;
    std::vector<uint8_t> held(planeBytes * planes);
    std::vector<uint32_t> damaged(planes, UINT32_MAX); // each plane's strip that did not read
    std::vector<uint32_t> band(static_cast<size_t>(width) * kBand);
    for (uint32_t y0 = 0, rows = 0; y0 < height; y0 += rows) {
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(y0), static_cast<int32_t>(height), callbackUser))
            return QR_PLUGIN_CANCELLED;
        // A band never crosses from one whole strip into the next.
        const uint32_t inStrip = y0 % rowsPerStrip;
        rows = std::min({kBand, height - y0, whole ? rowsPerStrip - inStrip : kBand});
        for (uint32_t p = 0; p < planes; ++p) {
            uint8_t* at = held.data() + planeBytes * p;
            // A damaged strip gives what its buffer holds, as the RGBA reader
            // does; the rest of it is not read again line after line.
            if (whole && inStrip == 0) {
                const uint32_t stripRows = std::min(rowsPerStrip, height - y0);
                TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, y0, static_cast<uint16_t>(p)), at,
                                     scan * static_cast<tmsize_t>(stripRows));
            }
            for (uint32_t r = 0; !whole && r < rows; ++r) {
                const uint32_t strip = (y0 + r) / rowsPerStrip;
                if (damaged[p] != strip &&
                    TIFFReadScanline(p == 0 ? tif : others[p - 1].tif,
                                     at + static_cast<size_t>(r) * static_cast<size_t>(scan), y0 + r,
                                     static_cast<uint16_t>(p)) < 0)
                    damaged[p] = strip;
            }
        }
        const size_t from = whole ? static_cast<size_t>(inStrip) * static_cast<size_t>(scan) : 0;
        uint8_t* p0 = held.data() + from;
        if (img.isContig) {
            img.put.contig(&img, band.data(), 0, y0, width, rows, 0, 0, p0);
        } else {
            uint8_t* colour = ColourPlanes(img) == 1 ? p0 : p0 + planeBytes;
            img.put.separate(&img, band.data(), 0, y0, width, rows, 0, 0, p0, colour,
                             ColourPlanes(img) == 1 ? p0 : colour + planeBytes,
                             img.alpha ? p0 + planeBytes * (planes - 1) : nullptr);
        }
        for (uint32_t r = 0; r < rows; ++r)
            sink.Put(y0 + r, 0, band.data() + static_cast<size_t>(r) * width, width);
    }
    return QR_PLUGIN_OK;
}

// Tiles read one at a time, a row of tiles after another, each tile of each
// plane decoded once and made RGBA by the reader's own conversion: what is
// held is one tile, whatever the picture's width. A tile that does not read
// is converted from what its buffer holds, as the RGBA reader does.
uint16_t ReadTiles(TIFFRGBAImage& img, uint32_t width, uint32_t height, Sink& sink, QrProgressProc progress,
                   uintptr_t callbackUser)
{
    TIFF* tif = img.tif;
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const uint64_t tileBytes = TIFFTileSize64(tif);
    const uint32_t planes = PlanesRead(img);
    if (tileWidth == 0 || tileLength == 0 || tileBytes > (uint64_t(1) << 40) ||
        !FitsBudget(tileBytes * planes + uint64_t(tileWidth) * tileLength * 4))
        return tileWidth == 0 || tileLength == 0 ? QR_PLUGIN_FAILED : QR_PLUGIN_TOO_LARGE;
    std::vector<uint8_t> tiles(static_cast<size_t>(tileBytes) * planes, 0);
    std::vector<uint32_t> rgba(static_cast<size_t>(tileWidth) * tileLength);
    const uint32_t colourPlanes = img.isContig ? 1 : ColourPlanes(img);
    for (uint32_t y0 = 0; y0 < height; y0 += tileLength) {
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(y0), static_cast<int32_t>(height), callbackUser))
            return QR_PLUGIN_CANCELLED;
        const uint32_t rows = std::min(tileLength, height - y0);
        for (uint32_t x0 = 0; x0 < width; x0 += tileWidth) {
            const uint32_t count = std::min(tileWidth, width - x0);
            for (uint32_t p = 0; p < planes; ++p)
                TIFFReadEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, static_cast<uint16_t>(p)),
                                    tiles.data() + static_cast<size_t>(tileBytes) * p, static_cast<tmsize_t>(tileBytes));
            const int32_t skew = static_cast<int32_t>(tileWidth - count);
            if (img.isContig) {
                img.put.contig(&img, rgba.data(), x0, y0, count, rows, skew, 0, tiles.data());
            } else {
                uint8_t* p0 = tiles.data();
                uint8_t* p1 = colourPlanes == 1 ? p0 : p0 + tileBytes;
                uint8_t* p2 = colourPlanes == 1 ? p0 : p1 + tileBytes;
                img.put.separate(&img, rgba.data(), x0, y0, count, rows, skew, 0, p0, p1, p2,
                                 img.alpha ? p0 + tileBytes * colourPlanes : nullptr);
            }
            for (uint32_t r = 0; r < rows; ++r)
                sink.Put(y0 + r, x0, rgba.data() + static_cast<size_t>(r) * count, count);
        }
    }
    return QR_PLUGIN_OK;
}

// The RGBA reader in bands of whole strips or tile rows, each decoded once.
// It brings the rows into top-left order itself: a band is the file's rows
// y0 on, which in a file stored bottom first are the picture's rows above
// the bands already read.
uint16_t ReadBands(TIFFRGBAImage& img, uint32_t width, uint32_t height, Sink& sink, QrProgressProc progress,
                   uintptr_t callbackUser)
{
    const uint32_t bandRows = BandRows(img.tif, width, height, PlanesRead(img));
    if (bandRows == 0)
        return QR_PLUGIN_TOO_LARGE;
    std::vector<uint32_t> band(static_cast<size_t>(width) * bandRows);
    for (uint32_t y0 = 0; y0 < height; y0 += bandRows) {
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(y0), static_cast<int32_t>(height), callbackUser))
            return QR_PLUGIN_CANCELLED;
        const uint32_t rows = std::min(bandRows, height - y0);
        img.row_offset = static_cast<int>(y0);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, band.data(), width, rows))
            return QR_PLUGIN_FAILED;
        const uint32_t top = FlipsVertically(img.orientation) ? height - y0 - rows : y0;
        for (uint32_t r = 0; r < rows; ++r)
            sink.Put(top + r, 0, band.data() + static_cast<size_t>(r) * width, width);
    }
    return QR_PLUGIN_OK;
}

uint16_t Run(const char* path, const void* options, QrRawImageInfo* infoOut, const qrplugin::ImportTarget* target,
             QrProgressProc progress, uintptr_t callbackUser)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    File f;
    const int fd = OpenRegularFileToRead(path);
    if (fd < 0)
        return QR_PLUGIN_FAILED;
    const int64_t fileBytes = qrplugin::FileLength(fd);
    // Read, not mapped ("m"): the pages of a mapped file stay with the
    // program as they are touched, the whole file for uncompressed strips.
    f.tif = TIFFFdOpen(fd, path, "rm");
    if (!f.tif) {
        ::close(fd); // TIFFClose closes it once the file is open
        return QR_PLUGIN_FAILED;
    }
    uint32_t width = 0, height = 0;
    TIFFGetField(f.tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(f.tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || fileBytes < 0)
        return QR_PLUGIN_FAILED;
    const bool grey = IsPlainGrey(f.tif);
    if (const uint16_t held = CheckDataHoldsPicture(f.tif, height, uint64_t(fileBytes)); held != QR_PLUGIN_OK)
        return held;
    const uint32_t factor = qrplugin::ReductionFor(width, height, static_cast<const QrDecodeRect*>(options));
    qrplugin::ReducedPicture reduced(factor > 1 ? width : 0, factor > 1 ? height : 0, grey ? 1 : 3, factor);
    const uint32_t outWidth = factor > 1 ? reduced.Width() : width;
    const uint32_t outHeight = factor > 1 ? reduced.Height() : height;
    if (infoOut) {
        char emsg[1024];
        if (!grey && !TIFFRGBAImageOK(f.tif, emsg))
            return QR_PLUGIN_FAILED;
        infoOut->pixelType = grey ? 14 : 11;
        infoOut->orientation = 1;
        infoOut->width = static_cast<int32_t>(outWidth);
        infoOut->height = static_cast<int32_t>(outHeight);
        infoOut->xResolution = Resolution(f.tif, TIFFTAG_XRESOLUTION);
        infoOut->yResolution = Resolution(f.tif, TIFFTAG_YRESOLUTION);
        infoOut->bitsFactor1 = 8;
        infoOut->bitsFactor2 = grey ? 1 : 3;
        return QR_PLUGIN_OK;
    }
    if (!target || !target->Accepts(static_cast<int32_t>(outWidth), static_cast<int32_t>(outHeight), grey ? 8 : 24,
                                    grey ? 256 : 0))
        return QR_PLUGIN_FAILED;
    if (grey) {
        uint8_t* palette = target->Palette();
        for (int i = 0; i < 256; ++i) {
            palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = static_cast<uint8_t>(i);
            palette[4 * i + 3] = 0;
        }
        const tmsize_t scan = TIFFScanlineSize(f.tif);
        if (scan < static_cast<tmsize_t>(width))
            return QR_PLUGIN_FAILED;
        uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetFieldDefaulted(f.tif, TIFFTAG_ORIENTATION, &orientation);
        std::vector<uint8_t> line(static_cast<size_t>(scan));
        for (uint32_t y = 0; y < height; ++y) {
            if (qrplugin::ShouldStop(progress, static_cast<int32_t>(y), static_cast<int32_t>(height), callbackUser))
                return QR_PLUGIN_CANCELLED;
            if (TIFFReadScanline(f.tif, line.data(), y, 0) < 0)
                return QR_PLUGIN_FAILED;
            if (FlipsHorizontally(orientation))
                std::reverse(line.begin(), line.begin() + width);
            const uint32_t top = FlipsVertically(orientation) ? height - 1 - y : y;
            if (factor > 1)
                reduced.Add(top, 0, 1, width, line.data());
            else
                std::memcpy(target->Row(top), line.data(), width);
        }
        for (uint32_t y = 0; factor > 1 && y < reduced.Height(); ++y)
            reduced.Mean(y, target->Row(y));
        return QR_PLUGIN_OK;
    }
    TIFFRGBAImage img;
    char emsg[1024];
    if (!TIFFRGBAImageOK(f.tif, emsg) || !TIFFRGBAImageBegin(&img, f.tif, 0, emsg))
        return QR_PLUGIN_FAILED;
    img.req_orientation = RgbaRequest(img.orientation);
    const bool opaque = img.alpha == 0;
    const bool byStrips = ReadsTallStrips(f.tif, img, height), byTiles = !byStrips && ReadsByTiles(f.tif, img);
    // The RGBA reader brings its rows into top-left order itself.
    Sink sink(target, factor > 1 ? &reduced : nullptr, width, height, opaque,
              byStrips || byTiles ? img.orientation : uint16_t(ORIENTATION_TOPLEFT));
    const uint16_t result = byStrips  ? ReadStrips(img, fd, path, width, height, sink, progress, callbackUser)
                            : byTiles ? ReadTiles(img, width, height, sink, progress, callbackUser)
                                      : ReadBands(img, width, height, sink, progress, callbackUser);
    TIFFRGBAImageEnd(&img);
    for (uint32_t y = 0; result == QR_PLUGIN_OK && factor > 1 && y < reduced.Height(); ++y)
        reduced.Mean(y, target->Row(y));
    return result;
}

} // namespace

QR_IMPORTER_ENTRY_POINTS("TIFF", Run, ".TIF", ".TIFF")
