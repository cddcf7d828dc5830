// Importer plug-in for JPEG files: 24-bit blue-green-red rows (greyscale too),
// bottom-up, optionally decoded at 1/2, 1/4 or 1/8 scale when the host asks
// for a smaller size (thumbnails). Rows are decoded straight into the host's
// buffer; every libjpeg call runs behind its own error boundary.
#include "imaging/jpeg_frame.h"
#include "imaging/jpeg_limits.h"
#include "imaging/memory_budget.h"
#include "plugins/common/guarded_call.h"
#include "plugins/common/jpeg_error.h"
#include "plugins/common/plugin_support.h"
#include "plugins/common/reduced_picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <jpeglib.h>

namespace {

// Bytes read from the file at once for a whole picture.
constexpr size_t kReadBlock = 256 * 1024;

// The source of a whole decode: the file read in large blocks. libjpeg's
// Huffman decoder takes its fast road only while a few kilobytes of data lie
// ahead in the buffer; the stdio source's 4 KB blocks leave it on the slow
// one for most of each block.
struct FileSource {
    jpeg_source_mgr pub;
    FILE* file = nullptr;
    JOCTET* buffer = nullptr;
    size_t size = 0;
    bool started = false;

    static void Init(j_decompress_ptr) {}
    static void Term(j_decompress_ptr) {}

    static boolean Fill(j_decompress_ptr cinfo)
    {
        auto* src = reinterpret_cast<FileSource*>(cinfo->src);
        size_t n = std::fread(src->buffer, 1, src->size, src->file);
        if (n == 0) {
            // As the stdio source: an empty file is an error, a file cut
            // short ends in an end marker of our own.
            if (!src->started)
                ERREXIT(cinfo, JERR_INPUT_EMPTY);
            WARNMS(cinfo, JWRN_JPEG_EOF);
            src->buffer[0] = 0xFF;
            src->buffer[1] = JPEG_EOI;
            n = 2;
        }
        src->started = true;
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = n;
        return TRUE;
    }

    static void Skip(j_decompress_ptr cinfo, long count)
    {
        auto* src = reinterpret_cast<FileSource*>(cinfo->src);
        if (count <= 0)
            return;
        while (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
            count -= static_cast<long>(src->pub.bytes_in_buffer);
            Fill(cinfo);
        }
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= static_cast<size_t>(count);
    }

    void Install(j_decompress_ptr cinfo, FILE* from, std::vector<JOCTET>& block)
    {
        file = from;
        buffer = block.data();
        size = block.size();
        pub.init_source = Init;
        pub.fill_input_buffer = Fill;
        pub.skip_input_data = Skip;
        pub.resync_to_restart = jpeg_resync_to_restart;
        pub.term_source = Term;
        pub.bytes_in_buffer = 0;
        pub.next_input_byte = nullptr;
        cinfo->src = &pub;
    }
};

// libjpeg's warnings are the picture read damaged (the stdio source's and
// ours for a file cut short, the decoder's for corrupt data it stepped
// over): the first is kept for the host in libjpeg's words. Two warnings
// that are no damage, and trace messages, are passed over.
void KeepWarning(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM)
        return;
    if (cinfo->err->num_warnings++ == 0) {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        qrplugin::KeepLoadWarning(text);
    }
}

// The decoder and its file, given back on every way out of Run.
struct Decoder {
    jpeg_decompress_struct cinfo;
    qrplugin::JpegErrorManager err;
    FILE* file = nullptr;
    // The source of the decode and its buffer.
    FileSource source;
    std::vector<JOCTET> buffer;

    Decoder()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        cinfo.err = err.Install();
        err.pub.emit_message = KeepWarning;
    }
    ~Decoder()
    {
        jpeg_destroy_decompress(&cinfo); // nothing to do before jpeg_create_decompress
        if (file)
            std::fclose(file);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    template <typename Call>
    bool Guarded(Call&& call)
    {
        return qrplugin::GuardedCall(err.jump, call);
    }
};

// Rows handed to libjpeg at once when they go straight into the host's buffer.
constexpr JDIMENSION kBatch = 16;

// The information pass, or one decode of the file.
uint16_t Run(const char* path, const void* options, QrRawImageInfo* info, const qrplugin::ImportTarget* target,
             QrProgressProc progress, uintptr_t callbackUser)
{
    // The information comes from the markers alone, with a few small reads:
    // a folder of pictures is listed by it, and the decoder would read every
    // byte in front of the frame (an Exif block and its thumbnail) to reach it.
    if (info) {
        JpegFileStatus status;
        return DescribeJpegFile(path, status, options, info);
    }
    Decoder d;
    d.file = qrplugin::OpenToRead(path);
    if (!d.file)
        return QR_PLUGIN_FAILED;
    // No stdio buffer: the picture is read in large blocks of our own.
    std::setvbuf(d.file, nullptr, _IONBF, 0);
    d.buffer.resize(kReadBlock);
    jpeg_decompress_struct& cinfo = d.cinfo;
    JpegDecodeMonitor* monitor = nullptr;
    if (!d.Guarded([&] {
            jpeg_create_decompress(&cinfo);
            monitor = JpegGuardDecoder(&cinfo, PictureMemoryBudget());
            d.source.Install(&cinfo, d.file, d.buffer);
            jpeg_read_header(&cinfo, TRUE);
        }))
        return QR_PLUGIN_FAILED;
    // A frame the decode could not hold, or that the file has too few bytes
    // for, is refused from its header, before the host makes room for it.
    struct stat st {};
    if (::fstat(fileno(d.file), &st) != 0)
        return QR_PLUGIN_FAILED;
    if (!JpegWithinLimits(cinfo, static_cast<uint64_t>(st.st_size), PictureMemoryBudget()))
        return QR_PLUGIN_TOO_LARGE;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // Colour and greyscale photographs alike decode straight into the
    // blue-green-red order of the rows: every road a photograph takes
    // (browser, message, thumbnails) expects true colour.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = JpegReductionFor(cinfo.image_width, cinfo.image_height, options);
    if (!d.Guarded([&] { jpeg_calc_output_dimensions(&cinfo); }))
        return QR_PLUGIN_FAILED;
    if (cinfo.output_width > INT32_MAX || cinfo.output_height > INT32_MAX)
        return QR_PLUGIN_FAILED;
    const int32_t width = static_cast<int32_t>(cinfo.output_width);
    const int32_t height = static_cast<int32_t>(cinfo.output_height);
    if (!target || !target->Accepts(width, height, 24, 0))
        return QR_PLUGIN_FAILED;
    // CMYK rows need converting, so they pass through one line of our own.
    std::vector<JSAMPLE> line(cmyk ? static_cast<size_t>(width) * 4 : 0);
    // A picture of several scans is read whole before its first row: the
    // host is asked at each row of every scan, so that a Cancel, or a load
    // the user waits for, need not wait for all of them.
    struct Ask {
        QrProgressProc progress;
        int32_t height;
        uintptr_t user;
    } ask{progress, height, callbackUser};
    monitor->goOn = [](void* user) {
        const Ask& a = *static_cast<const Ask*>(user);
        return !qrplugin::ShouldStop(a.progress, 0, a.height, a.user);
    };
    monitor->user = &ask;
    if (!d.Guarded([&] { jpeg_start_decompress(&cinfo); }))
        return monitor->stopped ? QR_PLUGIN_CANCELLED : QR_PLUGIN_FAILED;
    // The rows below are asked for a band at a time.
    monitor->goOn = nullptr;
    JSAMPROW rows[kBatch];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        if (qrplugin::ShouldStop(progress, static_cast<int32_t>(first), height, callbackUser))
            return QR_PLUGIN_CANCELLED;
        const JDIMENSION count = cmyk ? 1 : std::min(kBatch, cinfo.output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = cmyk ? line.data() : target->Row(first + i);
        JDIMENSION read = 0;
        if (!d.Guarded([&] { read = jpeg_read_scanlines(&cinfo, rows, count); }) || read == 0)
            return QR_PLUGIN_FAILED;
        if (cmyk) {
            // Inverted CMYK as written by most programs: each ink times black.
            uint8_t* out = target->Row(first);
            for (int32_t x = 0; x < width; ++x) {
                const JSAMPLE* p = &line[4 * static_cast<size_t>(x)];
                const unsigned k = p[3];
                out[3 * x] = static_cast<uint8_t>(p[2] * k / 255);
                out[3 * x + 1] = static_cast<uint8_t>(p[1] * k / 255);
                out[3 * x + 2] = static_cast<uint8_t>(p[0] * k / 255);
            }
        }
    }
    if (!d.Guarded([&] { jpeg_finish_decompress(&cinfo); }))
        return QR_PLUGIN_FAILED;
    qrplugin::ShouldStop(progress, height, height, callbackUser);
    return QR_PLUGIN_OK;
}

} // namespace

QR_IMPORTER_ENTRY_POINTS("JPEG", Run, ".JPG", ".JPEG", ".JPE")
