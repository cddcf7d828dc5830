// Exporter plug-in for TIFF files: RGB, grey or palette, uncompressed,
// Intel order. The ICC profile of block 2 goes into tag 34675, the main tags
// of block 3 into the first directory, and the Exif and GPS directories of
// block 1 are moved into the file behind the picture.
#include "plugins/common/plugin_support.h"
#include "plugins/tiff/exif_relocate.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <tiffio.h>

namespace {

// Reads the whole file into out, sized by fstat. pread reads at explicit offsets, so the result
// does not depend on where the descriptor's position was left. A read of 0 bytes before the size
// is reached fails.
bool ReadWhole(int fd, std::vector<uint8_t>& out)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return false;
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// ftruncate leaves the file position where it was, so the lseek is needed. Without it the write
// would start past the new end and leave a hole before the data.
bool RewriteWhole(int fd, const std::vector<uint8_t>& data)
{
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    return qrplugin::WriteAll(fd, data.data(), data.size());
}

// Each text tag goes to libtiff under its own tag number. Resolution is numerator / denominator,
// so 7200/100 gives 72. A zero denominator leaves the caller's value in xRes or yRes.
void SetMainTags(TIFF* tif, const std::vector<qrplugin::MainTag>& tags, float& xRes, float& yRes)
{
    for (const qrplugin::MainTag& t : tags) {
        switch (t.tag) {
        case 270: TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, t.text.c_str()); break;
        case 271: TIFFSetField(tif, TIFFTAG_MAKE, t.text.c_str()); break;
        case 272: TIFFSetField(tif, TIFFTAG_MODEL, t.text.c_str()); break;
        case 305: TIFFSetField(tif, TIFFTAG_SOFTWARE, t.text.c_str()); break;
        case 306: TIFFSetField(tif, TIFFTAG_DATETIME, t.text.c_str()); break;
        case 315: TIFFSetField(tif, TIFFTAG_ARTIST, t.text.c_str()); break;
        case 33432: TIFFSetField(tif, TIFFTAG_COPYRIGHT, t.text.c_str()); break;
        // The rows go out as the source stores them: its orientation says how they stand.
        case 274:
            // Values outside 1..8 are dropped, so the top-left set earlier stays.
            if (t.numerator >= 1 && t.numerator <= 8)
                TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(t.numerator));
            break;
        case 282: if (t.denominator) xRes = static_cast<float>(t.numerator) / t.denominator; break;
        case 283: if (t.denominator) yRes = static_cast<float>(t.numerator) / t.denominator; break;
        default: break;
        }
    }
}

uint16_t Export(const qrplugin::ExportArgs& a)
{
    const char* path = a.path;
    const int32_t pixelType = a.pixelType, width = a.width, height = a.height;
    const uint8_t *b1 = a.block1, *b2 = a.block2, *b3 = a.block3;
    const uint32_t l1 = a.block1Length, l2 = a.block2Length, l3 = a.block3Length;
    QrProgressProc progress = a.progress;
    float xRes = a.xResolution, yRes = a.yResolution;

    qrplugin::SourceRows rows(a.pixelType, a.pixels, a.fileFd, a.orientation, a.palette, a.width, a.height, a.stride);
    if (!rows.Valid())
        return QR_PLUGIN_FAILED;
    qrplugin::OutputFile out(path);
    if (!out.Ok())
        return QR_PLUGIN_FAILED;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    // A duplicate descriptor is handed to libtiff because TIFFClose closes the descriptor it was
    // given. out's own descriptor stays open for reading the file back and rewriting it.
    const int fd = ::dup(out.Fd());
    // "l" makes libtiff write little-endian (Intel order), which RelocateExifIntoTiff expects.
    TIFF* tif = fd >= 0 ? TIFFFdOpen(fd, path, "wl") : nullptr;
    if (!tif) {
        if (fd >= 0)
            ::close(fd);
        return QR_PLUGIN_FAILED;
    }
    const bool paletted = rows.IsPaletted();
    const bool grey = rows.IsGrey();
    const int channels = paletted || grey ? 1 : 3;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Set before SetMainTags, so a valid orientation from block 3 replaces it.
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // With 0, libtiff picks the rows per strip itself.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uint16_t> map;
    if (paletted) {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
        // The colour map holds three 256-entry arrays: red, green, blue. Entries past n stay 0.
        map.assign(3 * 256, 0);
        const int n = qrplugin::PaletteEntries(pixelType);
        for (int i = 0; i < n; ++i) {
            // Palette entries are stored blue, green, red, then a fourth byte. Multiplying by 257
            // spreads 0..255 over 0..65535, so 255 * 257 = 65535.
            map[i] = static_cast<uint16_t>(a.palette[4 * i + 2] * 257);
            map[256 + i] = static_cast<uint16_t>(a.palette[4 * i + 1] * 257);
            map[512 + i] = static_cast<uint16_t>(a.palette[4 * i] * 257);
        }
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
    } else {
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    }
    SetMainTags(tif, qrplugin::ParseMainTags(b3, l3), xRes, yRes);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // A missing or non-positive resolution becomes 96 dots per inch.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, xRes > 0 ? xRes : 96.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, yRes > 0 ? yRes : 96.0f);
    // FindIccProfile returns the profile's offset in block 2, or a negative value when there is
    // none. The profile is taken from that offset to the block's end.
    const long at = qrplugin::FindIccProfile(b2, l2);
    if (at >= 0)
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(l2 - at), b2 + at);

    std::vector<uint8_t> line(static_cast<size_t>(width) * channels);
    uint16_t result = QR_PLUGIN_OK;
    for (int32_t r = 0; r < height; ++r) {
        // Progress is polled before each row, and a stop request ends the loop as a cancellation.
        if (qrplugin::ShouldStop(progress, r, height, 0)) {
            result = QR_PLUGIN_CANCELLED;
            break;
        }
        const bool ok = paletted ? rows.Indices(r, line.data()) : grey ? rows.Grey(r, line.data()) : rows.Rgb(r, line.data());
        if (!ok || TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), 0) < 0) {
            result = QR_PLUGIN_FAILED;
            break;
        }
    }
    if (result != QR_PLUGIN_OK) {
        TIFFClose(tif);
        return result;
    }
    // The directory is written explicitly so a failure can be reported, since TIFFClose returns
    // nothing.
    if (!TIFFWriteDirectory(tif)) {
        TIFFClose(tif);
        return QR_PLUGIN_FAILED;
    }
    TIFFClose(tif);
    // The Exif step works on the finished file image: the file is read back whole, changed in
    // memory and written over the old contents.
    if (b1 && l1 > 0 && !a.block1Empty) {
        std::vector<uint8_t> whole;
        if (!ReadWhole(out.Fd(), whole))
            return QR_PLUGIN_FAILED;
        // A block that cannot be read leaves the picture without Exif data
        // rather than failing the save.
        if (qrplugin::RelocateExifIntoTiff(whole, b1, l1) && !RewriteWhole(out.Fd(), whole))
            return QR_PLUGIN_FAILED;
    }
    // Reports completion; the return value is not needed here.
    qrplugin::ShouldStop(progress, height, height, 0);
    // The save succeeds only if closing the output succeeds.
    return out.Close() ? QR_PLUGIN_OK : QR_PLUGIN_FAILED;
}

} // namespace

QR_EXPORTER_ENTRY_POINTS("TIFF", Export, "TIF", "TIFF")
