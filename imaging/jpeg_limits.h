// What a JPEG header may make a decoder allocate or do, checked before it
// does. The JPEG layer and the JPEG importer plug-in (which links none of the
// program's libraries) both decode through these rules, and the plug-in's
// frame read answers by them.
#pragma once

#include "imaging/jpeg_frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

// The largest pictures cameras write, about 150 million pixels from medium-
// format backs and 240 million from pixel-shift composites, stay under the
// pixel limit. And a picture needs data: even a flat grey one takes a byte
// for every 256 pixels or so (real photographs one for every 2 to 10), so a
// header that promises more pixels for each byte of the data is refused.
inline constexpr uint64_t kJpegMaxPixels = 250'000'000;
inline constexpr uint64_t kJpegMaxPixelsPerByte = 1024;
// A picture of several scans (progressive ones) is decoded through all its
// coefficients at once, 128 bytes for each 8 x 8 block of each component. A
// colour picture at the pixel limit with the usual halved colour resolution
// needs 750 MB of them and fits.
inline constexpr uint64_t kJpegMaxCoefficientBytes = 768ull << 20;
// Encoders write about ten scans; each further one is a pass over the whole
// frame, so a small file of thousands of near-empty scans would keep the
// decoder busy for minutes.
inline constexpr int kJpegMaxScans = 1000;
// What the library may take for one picture: its coefficients and the rows
// it works on.
inline constexpr long kJpegMaxMemory = static_cast<long>(kJpegMaxCoefficientBytes + (256ull << 20));

// The picture of this frame may be decoded from dataBytes of file: within
// the pixel limit, with data enough for its size and, when it has several
// scans, with coefficients that fit their limit (no product can wrap: the
// sides are at most 65535).
inline bool JpegWithinLimits(const JpegFrame& frame, uint64_t dataBytes)
{
    const uint64_t pixels = uint64_t(frame.width) * frame.height;
    if (pixels > kJpegMaxPixels || pixels > dataBytes * kJpegMaxPixelsPerByte)
        return false;
    if (!frame.multipleScans)
        return true;
    // The library keeps each component's blocks rounded up to whole sampling
    // units, and a component's blocks cover the frame at its sampling.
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
    return blocks * DCTSIZE2 * sizeof(JCOEF) <= kJpegMaxCoefficientBytes;
}

// The same for the picture whose header the decoder has read.
inline bool JpegWithinLimits(const jpeg_decompress_struct& cinfo, uint64_t dataBytes)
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
    return JpegWithinLimits(frame, dataBytes);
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

// Caps what a decompressor made by jpeg_create_decompress may allocate and
// how many scans it reads; passing either ends the decode with the library's
// error. The monitor lives in the decompressor's own memory.
inline JpegDecodeMonitor* JpegGuardDecoder(j_decompress_ptr cinfo)
{
    cinfo->mem->max_memory_to_use = kJpegMaxMemory;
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
