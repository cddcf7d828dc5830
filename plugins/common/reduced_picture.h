// Thumbnails of pictures of any size in little memory: the picture is taken
// in a row (or an interlace pass's row) at a time into a picture reduced by a
// whole factor, never held whole.
#pragma once

#include "imaging/decode_fit.h"
#include "imaging/plugin_api.h"

#include <cstdint>
#include <vector>

namespace qrplugin {

// The largest whole factor by which the picture, reduced, still covers its
// fit into the rectangle (so a thumbnail is never enlarged); 1 without one.
uint32_t ReductionFor(int64_t width, int64_t height, const QrDecodeRect* rect);

// Each pixel of the reduced picture is the mean of the factor x factor block
// it stands for (a block cut by the picture's edge counts its own pixels).
// Pixels never added count as the ground colour.
class ReducedPicture {
public:
    // channels 1 (grey) or 3 (blue, green, red); factor at least 1.
    ReducedPicture(uint32_t width, uint32_t height, int channels, uint32_t factor);

    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    void SetGround(const uint8_t* samples);
    // count pixels of source row y, the first at column x0 and each next one
    // step columns on, from samples (channels bytes a pixel). Pixels outside
    // the picture are left out.
    void Add(int64_t y, int64_t x0, uint32_t step, uint32_t count, const uint8_t* samples);
    // Reduced row r as means, Width() * channels bytes.
    void Mean(uint32_t r, uint8_t* out) const;

private:
    uint32_t m_sourceWidth;
    uint32_t m_sourceHeight;
    uint32_t m_width;
    uint32_t m_height;
    int m_channels;
    uint32_t m_factor;
    uint8_t m_ground[3] = {255, 255, 255};
    std::vector<uint64_t> m_sums;   // channels per reduced pixel
    std::vector<uint64_t> m_counts; // pixels added to each
};

} // namespace qrplugin
