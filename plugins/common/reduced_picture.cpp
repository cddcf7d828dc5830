/*
 * Reduces a picture by a whole factor as its rows arrive, without holding it whole. ReductionFor
 * picks the factor, and the constructor sizes per-channel sums and per-pixel counts for the
 * reduced grid. Add adds source pixels into the block each falls in, and Mean turns one reduced
 * row into rounded averages. Pixels never added are filled with the ground colour, so SetGround
 * must come before Mean.
 */
#include "plugins/common/reduced_picture.h"

#include <algorithm>
#include <cstring>

namespace qrplugin {

uint32_t ReductionFor(int64_t width, int64_t height, const QrDecodeRect* rect)
{
    int64_t fw = 0, fh = 0;
    // With no fit into the rectangle, the picture is not reduced.
    if (!FitIntoRect(width, height, rect, &fw, &fh))
        return 1;
    // The reduced side ceil(side / f) covers fit exactly while f <= (side - 1) / (fit - 1),
    // and any f covers a fit of one.
    auto most = [](int64_t side, int64_t fit) {
        return fit <= 1 ? side : std::max<int64_t>(1, (side - 1) / (fit - 1));
    };
    // Each side bounds the factor, and the smaller bound wins. For example, width 1000 with fit
    // 100 gives 999 / 99 = 10, and ceil(1000 / 10) = 100 still covers the fit.
    int64_t f = std::min(most(width, fw), most(height, fh));
    // Rechecks coverage after the integer bound and never goes below 1.
    while (f > 1 && ((width + f - 1) / f < fw || (height + f - 1) / f < fh))
        --f;
    return static_cast<uint32_t>(std::clamp<int64_t>(f, 1, UINT32_MAX));
}

ReducedPicture::ReducedPicture(uint32_t width, uint32_t height, int channels, uint32_t factor)
    : m_sourceWidth(width), m_sourceHeight(height), m_channels(channels), m_factor(std::max<uint32_t>(factor, 1))
{
    // Rounds up, so a partial block still gets a pixel: 1001 at factor 10 gives 101. The 64-bit
    // sum cannot wrap.
    m_width = static_cast<uint32_t>((uint64_t(width) + m_factor - 1) / m_factor);
    m_height = static_cast<uint32_t>((uint64_t(height) + m_factor - 1) / m_factor);
    const size_t pixels = size_t(m_width) * m_height;
    m_sums.assign(pixels * size_t(channels), 0);
    m_counts.assign(pixels, 0);
}

// Copies only m_channels bytes.
void ReducedPicture::SetGround(const uint8_t* samples) { std::memcpy(m_ground, samples, size_t(m_channels)); }

namespace {

// Adjacent pixels x0 .. x0 + count - 1, all inside the row: each reduced
// pixel's share is summed in registers and stored once, which is most of a
// thumbnail's work for a picture read a row at a time.
template <int Channels>
void AddRun(uint64_t* sums, uint64_t* counts, uint64_t x0, uint32_t count, uint32_t factor, const uint8_t* samples)
{
    uint64_t x = x0;
    const uint64_t end = x0 + count;
    while (x < end) {
        // Splits the run at block edges. For x0 = 7, count 10 and factor 4, the pieces are 7,
        // 8–11, 12–15 and 16.
        const uint64_t at = x / factor;
        const uint64_t blockEnd = std::min(end, (at + 1) * factor);
        uint64_t sum[Channels] = {};
        for (uint64_t i = x; i < blockEnd; ++i, samples += Channels)
            for (int c = 0; c < Channels; ++c)
                sum[c] += samples[c];
        for (int c = 0; c < Channels; ++c)
            sums[at * Channels + c] += sum[c];
        counts[at] += blockEnd - x;
        x = blockEnd;
    }
}

} // namespace

void ReducedPicture::Add(int64_t y, int64_t x0, uint32_t step, uint32_t count, const uint8_t* samples)
{
    if (y < 0 || y >= m_sourceHeight)
        return;
    const size_t row = size_t(uint64_t(y) / m_factor) * m_width;
    // The fast path needs a contiguous run lying wholly inside the row.
    if (step == 1 && x0 >= 0 && uint64_t(x0) + count <= m_sourceWidth && (m_channels == 1 || m_channels == 3)) {
        uint64_t* sums = &m_sums[row * size_t(m_channels)];
        if (m_channels == 3)
            AddRun<3>(sums, &m_counts[row], uint64_t(x0), count, m_factor, samples);
        else
            AddRun<1>(sums, &m_counts[row], uint64_t(x0), count, m_factor, samples);
        return;
    }
    int64_t x = x0;
    for (uint32_t i = 0; i < count; ++i, x += step, samples += m_channels) {
        // Skipped pixels still advance samples, keeping later pixels aligned.
        if (x < 0 || x >= m_sourceWidth)
            continue;
        const size_t at = row + size_t(uint64_t(x) / m_factor);
        uint64_t* sum = &m_sums[at * size_t(m_channels)];
        for (int c = 0; c < m_channels; ++c)
            sum[c] += samples[c];
        ++m_counts[at];
    }
}

void ReducedPicture::Mean(uint32_t r, uint8_t* out) const
{
    // An edge block has fewer rows: height 10, factor 4 and r = 2 give 2.
    const uint64_t rows = std::min<uint64_t>(m_factor, m_sourceHeight - uint64_t(r) * m_factor);
    for (uint32_t x = 0; x < m_width; ++x) {
        const uint64_t cols = std::min<uint64_t>(m_factor, m_sourceWidth - uint64_t(x) * m_factor);
        const uint64_t block = rows * cols;
        const size_t at = size_t(r) * m_width + x;
        // Uncovered pixels take the ground colour: a block of 4 with 3 added has 1 missing.
        const uint64_t missing = block - std::min(block, m_counts[at]);
        // Adding block / 2 rounds the mean to the nearest value.
        for (int c = 0; c < m_channels; ++c)
            out[size_t(x) * m_channels + c] =
                static_cast<uint8_t>((m_sums[at * size_t(m_channels) + c] + missing * m_ground[c] + block / 2) / block);
    }
}

} // namespace qrplugin
