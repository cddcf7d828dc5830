#include "imaging/dib_rle.h"

#include "platform/byte_reader.h"
#include "platform/file.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest code: an escape, 255 pixels of 8 bits and the pad to a word.
constexpr size_t kLongestCode = 2 + 255 + 1;
// Coded bytes read from the file at a time.
constexpr size_t kWindowBytes = 64 * 1024;

} // namespace

CDibRunLengthRows::CDibRunLengthRows(CFile& file, uint64_t codedBytes, int bitCount, int width, int height)
    : m_file(file), m_left(codedBytes), m_bits(bitCount), m_width(width), m_height(height),
      m_window(static_cast<size_t>(std::min<uint64_t>(codedBytes, kWindowBytes)) + kLongestCode),
      m_row((static_cast<size_t>(width) * static_cast<size_t>(bitCount) + 7) / 8, 0)
{
}

bool CDibRunLengthRows::Have(size_t count)
{
    if (m_end - m_at >= count || m_left == 0)
        return m_end - m_at >= count;
    std::memmove(m_window.data(), m_window.data() + m_at, m_end - m_at);
    m_end -= m_at;
    m_at = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(m_left, m_window.size() - m_end));
    const size_t got = m_file.Read(m_window.data() + m_end, want);
    m_end += got;
    // A file shorter than its header says ends the data where it ends.
    m_left = got < want ? 0 : m_left - got;
    return m_end - m_at >= count;
}

void CDibRunLengthRows::Put(int x, int index)
{
    if (x >= m_width)
        return;
    if (m_bits == 8)
        m_row[static_cast<size_t>(x)] = static_cast<BYTE>(index);
    else if (x & 1)
        m_row[static_cast<size_t>(x) >> 1] = static_cast<BYTE>((m_row[static_cast<size_t>(x) >> 1] & 0xF0) | (index & 0x0F));
    else
        m_row[static_cast<size_t>(x) >> 1] = static_cast<BYTE>((m_row[static_cast<size_t>(x) >> 1] & 0x0F) | (index & 0x0F) << 4);
}

void CDibRunLengthRows::DecodeRow()
{
    while (!m_ended && m_y == m_next) {
        Have(kLongestCode);
        ByteReader r(std::span<const BYTE>(m_window.data() + m_at, m_end - m_at));
        const std::optional<uint8_t> count = r.U8(), value = r.U8();
        if (!count || !value) {
            m_ended = true;
            break;
        }
        const auto nibble = [&](int k, int v) { return m_bits == 8 ? v : (k & 1) ? v & 0x0F : v >> 4; };
        if (*count > 0) {  // a run of count pixels
            for (int k = 0; k < *count && m_x + k < m_width; ++k)
                Put(m_x + k, nibble(k, *value));
            m_x = std::min(m_x + *count, m_width);
        } else if (*value == 0) {  // end of the line
            m_x = 0;
            ++m_y;
        } else if (*value == 1) {  // end of the bitmap
            m_ended = true;
        } else if (*value == 2) {  // a delta right and up
            const std::optional<uint8_t> right = r.U8(), up = r.U8();
            if (!right || !up) {
                m_ended = true;
                break;
            }
            m_x = std::min(m_x + *right, m_width);
            m_y += *up;
        } else {  // value pixels as they are, padded to a word
            const size_t bytes = m_bits == 8 ? *value : (*value + 1u) / 2;
            const auto pixels = r.Take(bytes);
            if (!pixels) {
                m_ended = true;
                break;
            }
            for (int k = 0; k < *value && m_x + k < m_width; ++k)
                Put(m_x + k, m_bits == 8 ? (*pixels)[static_cast<size_t>(k)] : nibble(k, (*pixels)[static_cast<size_t>(k) / 2]));
            m_x = std::min(m_x + *value, m_width);
            if (bytes & 1 && r.Remaining())
                r.Skip(1);
        }
        m_at += static_cast<size_t>(r.Position());
        if (m_y >= m_height)
            m_ended = true;
    }
}

void CDibRunLengthRows::NextRow(BYTE* out)
{
    if (m_y == m_next) {
        DecodeRow();
        std::memcpy(out, m_row.data(), m_row.size());
        std::fill(m_row.begin(), m_row.end(), BYTE(0));
    } else {
        // Skipped by a delta, or past the end of the data.
        std::memset(out, 0, m_row.size());
    }
    ++m_next;
}
