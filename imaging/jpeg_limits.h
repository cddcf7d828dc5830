// What a JPEG header may make a decoder allocate or do, checked before it
// does, against the one memory budget (memory_budget.h). The JPEG layer and
// the JPEG importer plug-in (which links none of the program's libraries)
// both decode through these rules, and the plug-in's frame read answers by
// them.
#pragma once

#include "imaging/jpeg_frame.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

// A picture needs data: even a flat grey one takes a byte for every 256
// pixels or so (real photographs one for every 2 to 10), so a header that
// promises more pixels for each byte of the data is refused.
inline constexpr uint64_t kJpegMaxPixelsPerByte = 1024;
// Encoders write about ten scans; each further one is a pass over the whole
// frame, so a small file of thousands of near-empty scans would keep the
// decoder busy for minutes.
inline constexpr int kJpegMaxScans = 1000;

// The bytes the library holds for a picture of several scans (a progressive
// one), which it decodes through all its coefficients at once: 128 bytes for
// each 8 x 8 block of each component, each component's blocks rounded up to
// whole sampling units. 0 for a picture of one scan, decoded a strip of
// blocks at a time (no product can wrap: the sides are at most 65535).
inline uint64_t JpegCoefficientBytes(const JpegFrame& frame)
{
    if (!frame.multipleScans)
        return 0;
    uint64_t maxH = 1, maxV = 1;
    for (int c = 0; c < frame.components; ++c) {
        maxH = std::max<uint64_t>(maxH, frame.hSampling[c]);
        maxV = std::max<uint64_t>(maxV, frame.vSampling[c]);
    }
    uint64_t blocks = 0;
    for (int c = 0; c < frame.components; ++c) {
        const uint64_t h = frame.hSampling[c], v = frame.vSampling[c];
        const uint64_t wide = (uint64_t(frame.width) * h + maxH * DCTSIZE - 1) / (maxH * DCTSIZE);
        const uint64_t high = (uint64_t(frame.height) * v + maxV * DCTSIZE - 1) / (maxV * DCTSIZE);
        blocks += (wide + h - 1) / h * h * ((high + v - 1) / v * v);
    }
    return blocks * DCTSIZE2 * sizeof(JCOEF);
}

// The picture of this frame may be decoded from dataBytes of file: with data
// enough for its size, and with what the library holds for it within the
// memory budget (the decoded picture is its caller's to hold against the
// same budget, as every picture's is). One rule, the budget, bounds memory.
inline bool JpegWithinLimits(const JpegFrame& frame, uint64_t dataBytes, uint64_t budget)
{
    const uint64_t pixels = uint64_t(frame.width) * frame.height;
    return pixels <= dataBytes * kJpegMaxPixelsPerByte && JpegCoefficientBytes(frame) <= budget;
}

// The same for the picture whose header the decoder has read.
inline bool JpegWithinLimits(const jpeg_decompress_struct& cinfo, uint64_t dataBytes, uint64_t budget)
{
    JpegFrame frame;
    frame.width = cinfo.image_width;
    frame.height = cinfo.image_height;
    frame.components = std::min(cinfo.num_components, kJpegMaxFrameComponents);
    frame.multipleScans = jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo));
    for (int c = 0; c < frame.components; ++c) {
        frame.hSampling[c] = static_cast<uint8_t>(cinfo.comp_info[c].h_samp_factor);
        frame.vSampling[c] = static_cast<uint8_t>(cinfo.comp_info[c].v_samp_factor);
    }
    return JpegWithinLimits(frame, dataBytes, budget);
}

// The progress monitor JpegGuardDecoder gives a decompressor.
struct JpegDecodeMonitor {
    jpeg_progress_mgr pub;
    // Asked, when set, at each row of each scan the library reads: a picture
    // of several scans (a progressive one) is read whole inside
    // jpeg_start_decompress, before its first row comes out, and a large one
    // takes seconds there. false ends the decode with the library's error
    // and sets stopped.
    bool (*goOn)(void* user);
    void* user;
    bool stopped;
};

// Caps what a decompressor made by jpeg_create_decompress may allocate (the
// memory budget) and how many scans it reads; passing either ends the decode
// with the library's error. The monitor lives in the decompressor's own memory.
inline JpegDecodeMonitor* JpegGuardDecoder(j_decompress_ptr cinfo, uint64_t budget)
{
    cinfo->mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(budget, LONG_MAX));
    auto* monitor = static_cast<JpegDecodeMonitor*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegDecodeMonitor)));
    monitor->pub.progress_monitor = [](j_common_ptr common) {
        if (!common->is_decompressor)
            return;
        if (reinterpret_cast<j_decompress_ptr>(common)->input_scan_number > kJpegMaxScans)
            ERREXIT(common, JERR_BAD_PROGRESSION);
        auto* self = reinterpret_cast<JpegDecodeMonitor*>(common->progress);
        if (self->goOn && !self->goOn(self->user)) {
            self->stopped = true;
            ERREXIT(common, JMSG_NOMESSAGE);
        }
    };
    monitor->pub.pass_counter = monitor->pub.pass_limit = 0;
    monitor->pub.completed_passes = monitor->pub.total_passes = 0;
    monitor->goOn = nullptr;
    monitor->user = nullptr;
    monitor->stopped = false;
    cinfo->progress = &monitor->pub;
    return monitor;
}
