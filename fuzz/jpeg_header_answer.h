#pragma once

// What a JPEG's header says, read two ways: by libjpeg's own header read (the
// JPEG layer's, with the limits every decode applies) and by the marker walk
// the browser lists pictures with. The two must agree on every input.
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_frame.h"
#include "imaging/jpeg_limits.h"
#include "imaging/memory_budget.h"
#include "platform/exceptions.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include <jpeglib.h>

struct JpegHeaderAnswer {
    uint32_t width = 0;
    uint32_t height = 0;
    // The JFIF density, or libjpeg's defaults.
    bool jfif = false;
    int densityUnit = 0;
    int xDensity = 1;
    int yDensity = 1;
    bool operator==(const JpegHeaderAnswer&) const = default;
};

namespace jpeg_answer_detail {

struct Jump {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// The JFIF fields libjpeg's header read leaves, once the JPEG layer took the header.
inline void ReadDensity(std::span<const uint8_t> bytes, JpegHeaderAnswer& answer)
{
    jpeg_decompress_struct cinfo{};
    Jump err{};
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Jump*>(c->err)->jump, 1); };
    err.pub.output_message = [](j_common_ptr) {};
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    answer.jfif = cinfo.saw_JFIF_marker;
    answer.densityUnit = cinfo.density_unit;
    answer.xDensity = cinfo.X_density;
    answer.yDensity = cinfo.Y_density;
    jpeg_destroy_decompress(&cinfo);
}

} // namespace jpeg_answer_detail

// libjpeg's answer at a reduction of 1, 2, 4 or 8; nothing when it refuses.
inline std::optional<JpegHeaderAnswer> LibjpegHeaderAnswer(std::span<const uint8_t> bytes, int reduction = 1)
{
    BITMAPINFOHEADER header{};
    try {
        JpegReadHeader(bytes.data(), bytes.size(), &header, reduction);
    } catch (const CException&) {
        return std::nullopt;
    }
    JpegHeaderAnswer answer;
    answer.width = static_cast<uint32_t>(header.biWidth);
    answer.height = static_cast<uint32_t>(header.biHeight);
    jpeg_answer_detail::ReadDensity(bytes, answer);
    return answer;
}

// The marker walk's answer, read through windows of the given size.
inline std::optional<JpegHeaderAnswer> WalkHeaderAnswer(std::span<const uint8_t> bytes, int reduction = 1,
                                                        size_t window = SIZE_MAX)
{
    const std::optional<JpegFrame> frame = ReadJpegFrame(bytes, window);
    if (!frame || !JpegWithinLimits(*frame, bytes.size(), PictureMemoryBudget()))
        return std::nullopt;
    const uint32_t d = static_cast<uint32_t>(reduction);
    JpegHeaderAnswer answer;
    answer.width = (frame->width + d - 1) / d;
    answer.height = (frame->height + d - 1) / d;
    answer.jfif = frame->jfif;
    answer.densityUnit = frame->densityUnit;
    answer.xDensity = frame->xDensity;
    answer.yDensity = frame->yDensity;
    return answer;
}
