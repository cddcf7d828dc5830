// Importer plug-in for TIFF files: 8-bit grey pictures as grey (type 14),
// everything else (old-style JPEG grey ones too) through libtiff's RGBA
// reader as 24-bit blue-green-red (type 11), transparency laid over white.
// The first directory only. A picture wanted in a rectangle much smaller than
// itself (a thumbnail) is reduced as it is read, a line or a band of strips
// at a time.
#include "imaging/decode_limits.h"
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
    ~File()
    {
        if (tif)
            TIFFClose(tif);
    }
};

constexpr uint32_t kMaxSide = 100000;
constexpr uint32_t kBand = 64;
// The most one band of RGBA rows may take (64 million pixels), and for a
// reduced picture, whose bands are all the memory it takes.
constexpr uint64_t kMaxBandBytes = 256ull << 20;
constexpr uint64_t kMaxReducedBandBytes = 16ull << 20;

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

// Rows read by one call of the RGBA reader. libtiff decodes a strip or tile
// from its start, so bands begin on strip (or tile row) boundaries and take
// whole strips: each is decoded once, in order, which is what old-style JPEG
// data needs (read again from the middle it repeats rows or breaks) and
// spares other codecs decoding a strip over again for every band. A strip
// too tall for a band of its own is read in plain bands, which every codec
// but old-style JPEG handles; such an old-style JPEG is refused. 0: refused.
uint32_t BandRows(TIFF* tif, uint32_t width, uint32_t height, uint64_t maxBandBytes)
{
    uint32_t unit = height;
    if (TIFFIsTiled(tif)) {
        uint32_t tileLength = 0;
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
        unit = tileLength;
    } else {
        uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        unit = rowsPerStrip;
    }
    unit = std::clamp<uint32_t>(unit, 1, height);
    const uint32_t rows = std::min<uint64_t>(height, (kBand + unit - 1) / unit * uint64_t(unit));
    if (uint64_t(rows) * width * 4 <= maxBandBytes)
        return rows;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_OJPEG ? 0 : kBand;
}

// Whether the colour road reads the picture a line at a time: its strips
// are taller than a band, and its lines can be read in order and made RGBA
// by the reader's conversion of contiguous samples. Tiles, separate planes,
// old-style JPEG and subsampled YCbCr data keep to the RGBA reader.
bool ReadsByLines(TIFF* tif, const TIFFRGBAImage& img, uint32_t height, uint32_t bandRows)
{
    if (TIFFIsTiled(tif) || !img.isContig || !img.put.contig || img.photometric == PHOTOMETRIC_YCBCR)
        return false;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_OJPEG)
        return false;
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    return std::clamp<uint32_t>(rowsPerStrip, 1, height) > bandRows && TIFFScanlineSize(tif) > 0;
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
    f.tif = TIFFFdOpen(fd, path, "r");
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
    const uint32_t bandRows = BandRows(f.tif, width, height, factor > 1 ? kMaxReducedBandBytes : kMaxBandBytes);
    if (bandRows == 0)
        return QR_PLUGIN_FAILED;
    TIFFRGBAImage img;
    char emsg[1024];
    if (!TIFFRGBAImageOK(f.tif, emsg) || !TIFFRGBAImageBegin(&img, f.tif, 0, emsg))
        return QR_PLUGIN_FAILED;
    img.req_orientation = RgbaRequest(img.orientation);
    const bool opaque = img.alpha == 0;
    std::vector<uint32_t> band(static_cast<size_t>(width) * bandRows);
    std::vector<uint8_t> colours(factor > 1 ? 3 * static_cast<size_t>(width) : 0);
    uint16_t result = QR_PLUGIN_OK;
    if (ReadsByLines(f.tif, img, height, bandRows)) {
        // Strips taller than a band: the RGBA reader would decode each from
        // its start again for every band. The lines are read in order
        // instead, each strip decoded once, and made RGBA by the reader's
        // own conversion a band at a time.
        const tmsize_t scan = TIFFScanlineSize(f.tif);
        std::vector<uint8_t> lines(static_cast<size_t>(scan) * bandRows);
        const bool flipV = FlipsVertically(img.orientation), flipH = FlipsHorizontally(img.orientation);
        for (uint32_t y0 = 0; y0 < height && result == QR_PLUGIN_OK; y0 += bandRows) {
            if (qrplugin::ShouldStop(progress, static_cast<int32_t>(y0), static_cast<int32_t>(height),
                                     callbackUser)) {
                result = QR_PLUGIN_CANCELLED;
                break;
            }
            const uint32_t rows = std::min(bandRows, height - y0);
            for (uint32_t r = 0; r < rows && result == QR_PLUGIN_OK; ++r)
                if (TIFFReadScanline(f.tif, lines.data() + static_cast<size_t>(r) * static_cast<size_t>(scan),
                                     y0 + r, 0) < 0)
                    result = QR_PLUGIN_FAILED;
            if (result != QR_PLUGIN_OK)
                break;
            img.put.contig(&img, band.data(), 0, y0, width, rows, 0, 0, lines.data());
            for (uint32_t r = 0; r < rows; ++r) {
                uint32_t* in = band.data() + static_cast<size_t>(r) * width;
                if (flipH)
                    std::reverse(in, in + width);
                const uint32_t y = flipV ? height - 1 - (y0 + r) : y0 + r;
                if (factor > 1) {
                    OverWhite(in, colours.data(), width, opaque);
                    reduced.Add(y, 0, 1, width, colours.data());
                } else {
                    OverWhite(in, target->Row(y), width, opaque);
                }
            }
        }
        TIFFRGBAImageEnd(&img);
        for (uint32_t y = 0; result == QR_PLUGIN_OK && factor > 1 && y < reduced.Height(); ++y)
            reduced.Mean(y, target->Row(y));
        return result;
    }
    for (uint32_t y0 = 0; y0 < height && result == QR_PLUGIN_OK; y0 += bandRows) {
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(y0), static_cast<int32_t>(height), callbackUser)) {
            result = QR_PLUGIN_CANCELLED;
            break;
        }
        const uint32_t rows = std::min(bandRows, height - y0);
        img.row_offset = static_cast<int>(y0);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, band.data(), width, rows)) {
            result = QR_PLUGIN_FAILED;
            break;
        }
        // A band is the file's rows y0 on, brought into top-left order: in a
        // file stored bottom first they are the picture's rows above the
        // bands already read.
        const uint32_t top = FlipsVertically(img.orientation) ? height - y0 - rows : y0;
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* in = band.data() + static_cast<size_t>(r) * width;
            if (factor > 1) {
                OverWhite(in, colours.data(), width, opaque);
                reduced.Add(top + r, 0, 1, width, colours.data());
            } else {
                OverWhite(in, target->Row(top + r), width, opaque);
            }
        }
    }
    TIFFRGBAImageEnd(&img);
    for (uint32_t y = 0; result == QR_PLUGIN_OK && factor > 1 && y < reduced.Height(); ++y)
        reduced.Mean(y, target->Row(y));
    return result;
}

} // namespace

QR_IMPORTER_ENTRY_POINTS("TIFF", Run, ".TIF", ".TIFF")
