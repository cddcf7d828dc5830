#include "imaging/jpeg_frame.h"

#include "imaging/decode_fit.h"
#include "imaging/jpeg_limits.h"
#include "imaging/memory_budget.h"
#include "imaging/plugin_api.h"
#include "platform/byte_reader.h"
#include "platform/regular_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marker codes, as the second byte after FF.
enum : int {
    kTem = 0x01,
    kSof0 = 0xC0, kSof1 = 0xC1, kSof2 = 0xC2, kSof3 = 0xC3,
    kDht = 0xC4,
    kSof5 = 0xC5, kSof6 = 0xC6, kSof7 = 0xC7, kJpg = 0xC8, kSof9 = 0xC9, kSof10 = 0xCA, kSof11 = 0xCB,
    kDac = 0xCC,
    kSof13 = 0xCD, kSof14 = 0xCE, kSof15 = 0xCF,
    kRst0 = 0xD0, kRst7 = 0xD7,
    kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA, kDqt = 0xDB, kDnl = 0xDC, kDri = 0xDD,
    kApp0 = 0xE0, kApp14 = 0xEE, kApp15 = 0xEF,
    kCom = 0xFE,
};

// What the decoder takes, as its header read checks it.
constexpr uint32_t kMaxSide = 65500;
constexpr int kPrecision = 8;
constexpr int kMaxSampling = 4;
constexpr int kMaxScanComponents = 4;
constexpr int kHuffmanTables = 4;
constexpr int kQuantTables = 4;
constexpr int kArithTables = 16;
constexpr int kQuantValues = 64;
// The bytes of an APP0 or APP14 block the decoder looks at.
constexpr int kAppDataLength = 14;
// A file is read this much at a time: a frame header and its tables fit.
constexpr size_t kFileWindow = 1024;

// The bytes as libjpeg's sources give them: the data, and behind their end
// an end-of-image marker, FF D9, again and again (so a file cut short still
// ends its markers). Reading never fails; the checks of the walk do.
class MarkerStream {
public:
    explicit MarkerStream(JpegByteSource& source) : m_source(source) {}

    int Byte()
    {
        for (;;) {
            if (m_pos >= m_end)
                return (m_pos++ - m_end) % 2 == 0 ? 0xFF : kEoi;
            if (const std::optional<uint8_t> b = m_window.U8()) {
                ++m_pos;
                return *b;
            }
            Load();
        }
    }
    int Word()
    {
        const int high = Byte();
        return high << 8 | Byte();
    }
    // count bytes into out: at once when the window holds them.
    void Read(uint8_t* out, size_t count)
    {
        if (m_end - m_pos >= count)
            if (const auto bytes = m_window.Take(count)) {
                std::copy(bytes->begin(), bytes->end(), out);
                m_pos += count;
                return;
            }
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<uint8_t>(Byte());
    }
    // Past the bytes in front of the next FF (a scan's coded data), a
    // window at a time.
    void SkipToMarkerByte()
    {
        while (m_pos < m_end) {
            const std::span<const uint8_t> rest = m_window.Bytes().subspan(static_cast<size_t>(m_window.Position()));
            if (rest.empty()) {
                Load();
                continue;
            }
            const auto ff = std::find(rest.begin(), rest.end(), uint8_t(0xFF));
            const auto count = static_cast<uint64_t>(ff - rest.begin());
            m_window.Skip(count);
            m_pos += count;
            if (ff != rest.end())
                return;
        }
    }
    // Where the next byte stands; past the data's end once the marker bytes
    // standing in for the rest were read.
    uint64_t Position() const { return m_pos; }
    bool WithinData() const { return m_pos <= m_end; }
    // A segment's length is at most 65535, so the position never wraps.
    void Skip(int64_t count)
    {
        if (count <= 0)
            return;
        m_pos += static_cast<uint64_t>(count);
        // Past the window's end the next byte is read anew, where it lies.
        if (!m_window.Skip(static_cast<uint64_t>(count)))
            m_window = ByteReader();
    }

private:
    JpegByteSource& m_source;
    uint64_t m_end = UINT64_MAX; // known once a read comes back empty
    uint64_t m_pos = 0;
    // The bytes from m_pos on that were read last, at its position.
    ByteReader m_window;

    void Load()
    {
        const std::span<const uint8_t> window = m_source.Window(m_pos);
        if (window.empty())
            m_end = std::min(m_pos, m_source.End()); // bytes that cannot be read end the data, as for the decoder
        else
            m_window = ByteReader(window, true);
    }
};

// The next marker, past any bytes that are not one (a stuffed FF 00 among
// them) and any run of FF fill bytes in front of it.
int NextMarker(MarkerStream& in)
{
    for (;;) {
        int c = in.Byte();
        while (c != 0xFF) {
            in.SkipToMarkerByte();
            c = in.Byte();
        }
        do
            c = in.Byte();
        while (c == 0xFF);
        if (c != 0)
            return c;
    }
}

struct Component {
    int id;
    int h;
    int v;
};
// A frame header's count is one byte.
constexpr int kMaxComponents = 255;

class FrameWalk {
public:
    // toEnd: on past the first scan to the end-of-image marker, as a decode
    // of the whole picture reads.
    FrameWalk(JpegByteSource& source, bool toEnd) : m_in(source), m_toEnd(toEnd) {}

    // Where the picture ends, once a walk to its end found the marker in the data.
    std::optional<uint64_t> End() const { return m_end; }

    std::optional<JpegFrame> Run()
    {
        if (m_in.Byte() != 0xFF || m_in.Byte() != kSoi)
            return std::nullopt;
        int marker = kSoi;
        for (;;) {
            if (marker == 0)
                marker = NextMarker(m_in);
            bool ok = true;
            switch (marker) {
            case kSoi: ok = StartOfImage(); break;
            case kSof0: case kSof1: case kSof9: ok = FrameHeader(false); break;
            case kSof2: case kSof10: ok = FrameHeader(true); break;
            case kSof3: case kSof5: case kSof6: case kSof7: case kJpg: case kSof11: case kSof13: case kSof14:
            case kSof15:
                return std::nullopt; // kinds of frame the decoder does not take
            case kSos:
                if (!ScanHeader() || !Finish())
                    return std::nullopt;
                if (!m_toEnd)
                    return m_frame;
                m_sawSos = true;
                break;
            case kEoi:
                if (!m_sawSos || !m_in.WithinData())
                    return std::nullopt; // no picture, or data that end before theirs does
                m_end = m_in.Position();
                return m_frame;
            case kDac: ok = ArithmeticConditioning(); break;
            case kDht: ok = HuffmanTables(); break;
            case kDqt: ok = QuantTables(); break;
            case kDri: ok = RestartInterval(); break;
            case kApp0: case kApp14: AppBlock(marker); break;
            case kCom: case kDnl: SkipSegment(); break;
            case kTem: break;
            default:
                if (marker >= kRst0 && marker <= kRst7)
                    break;
                if (marker > kApp0 && marker <= kApp15) {
                    SkipSegment();
                    break;
                }
                return std::nullopt;
            }
            if (!ok)
                return std::nullopt;
            marker = 0;
        }
    }

private:
    bool StartOfImage()
    {
        if (m_sawSoi)
            return false;
        m_sawSoi = true;
        m_frame.jfif = false;
        m_frame.densityUnit = 0;
        m_frame.xDensity = m_frame.yDensity = 1;
        return true;
    }

    bool FrameHeader(bool progressive)
    {
        const int length = m_in.Word();
        m_precision = m_in.Byte();
        m_height = static_cast<uint32_t>(m_in.Word());
        m_width = static_cast<uint32_t>(m_in.Word());
        const int count = m_in.Byte();
        if (m_sawSof || m_height == 0 || m_width == 0 || count == 0 || length - 8 != count * 3)
            return false;
        m_progressive = progressive;
        m_componentCount = count;
        for (Component& c : Components()) {
            // Its id, its sampling and its quantisation table (looked up when decoding starts).
            uint8_t field[3];
            m_in.Read(field, sizeof field);
            c.id = field[0];
            c.h = field[1] >> 4;
            c.v = field[1] & 15;
        }
        m_sawSof = true;
        return true;
    }

    // The decoder matches a scan's components among the frame's first four
    // only, each once.
    bool ScanHeader()
    {
        if (!m_sawSof)
            return false;
        const int length = m_in.Word();
        const int n = m_in.Byte();
        if (length != n * 2 + 6 || n < 1 || n > kMaxScanComponents)
            return false;
        std::array<int, kMaxScanComponents> slot;
        slot.fill(-1);
        const int candidates = std::min(m_componentCount, kMaxScanComponents);
        for (int i = 0; i < n; ++i) {
            const int id = m_in.Byte();
            m_in.Byte(); // its entropy tables
            int found = -1;
            for (int ci = 0; ci < candidates && found < 0; ++ci)
                if (m_components[static_cast<size_t>(ci)].id == id && slot[static_cast<size_t>(ci)] < 0)
                    found = ci;
            if (found < 0)
                return false;
            for (int pi = 0; pi < i; ++pi)
                if (slot[static_cast<size_t>(pi)] == found)
                    return false;
            slot[static_cast<size_t>(i)] = found;
        }
        m_in.Byte(); // spectral selection and approximation
        m_in.Byte();
        m_in.Byte();
        m_scanComponents = n;
        return true;
    }

    // The checks the decoder makes once it has the first scan's header.
    bool Finish()
    {
        if (m_width > kMaxSide || m_height > kMaxSide || m_precision != kPrecision ||
            m_componentCount > kJpegMaxFrameComponents)
            return false;
        for (const Component& c : Components())
            if (c.h < 1 || c.h > kMaxSampling || c.v < 1 || c.v > kMaxSampling)
                return false;
        m_frame.width = m_width;
        m_frame.height = m_height;
        m_frame.components = m_componentCount;
        for (size_t c = 0; c < static_cast<size_t>(m_componentCount); ++c) {
            m_frame.hSampling[c] = static_cast<uint8_t>(m_components[c].h);
            m_frame.vSampling[c] = static_cast<uint8_t>(m_components[c].v);
        }
        // (The first scan's: a later one changes nothing of it.)
        if (!m_sawSos)
            m_frame.multipleScans = m_progressive || m_scanComponents < m_frame.components;
        return true;
    }

    bool ArithmeticConditioning()
    {
        int64_t length = m_in.Word() - 2;
        while (length > 0) {
            const int index = m_in.Byte();
            const int value = m_in.Byte();
            length -= 2;
            if (index >= 2 * kArithTables)
                return false;
            if (index < kArithTables && (value & 15) > (value >> 4))
                return false;
        }
        return length == 0;
    }

    bool HuffmanTables()
    {
        int64_t length = m_in.Word() - 2;
        while (length > 16) {
            const int index = m_in.Byte();
            uint8_t counts[16];
            m_in.Read(counts, sizeof counts);
            int count = 0;
            for (uint8_t c : counts)
                count += c;
            length -= 17;
            if (count > 256 || count > length)
                return false;
            m_in.Skip(count); // the values, bytes like any other
            length -= count;
            if ((index & 0x0F) >= kHuffmanTables || (index & ~0x1F) != 0)
                return false;
        }
        return length == 0;
    }

    bool QuantTables()
    {
        int64_t length = m_in.Word() - 2;
        while (length > 0) {
            const int n = m_in.Byte();
            if ((n & 0x0F) >= kQuantTables)
                return false;
            const int valueBytes = n >> 4 ? 2 : 1;
            m_in.Skip(kQuantValues * valueBytes);
            length -= 1 + kQuantValues * valueBytes;
        }
        return length == 0;
    }

    bool RestartInterval()
    {
        if (m_in.Word() != 4)
            return false;
        m_in.Word();
        return true;
    }

    // APP0 may be a JFIF block with the picture's density; APP14 says how
    // colours are coded, which does not change the size.
    void AppBlock(int marker)
    {
        int64_t length = m_in.Word() - 2;
        const int count = length >= kAppDataLength ? kAppDataLength : length > 0 ? static_cast<int>(length) : 0;
        uint8_t data[kAppDataLength] = {};
        m_in.Read(data, static_cast<size_t>(count));
        length -= count;
        if (marker == kApp0 && count >= kAppDataLength && data[0] == 'J' && data[1] == 'F' && data[2] == 'I' &&
            data[3] == 'F' && data[4] == 0) {
            m_frame.jfif = true;
            m_frame.densityUnit = data[7];
            m_frame.xDensity = static_cast<uint16_t>(data[8] << 8 | data[9]);
            m_frame.yDensity = static_cast<uint16_t>(data[10] << 8 | data[11]);
        }
        m_in.Skip(length);
    }

    void SkipSegment() { m_in.Skip(m_in.Word() - 2); }

    MarkerStream m_in;
    const bool m_toEnd;
    std::optional<uint64_t> m_end;
    JpegFrame m_frame;
    bool m_sawSoi = false;
    bool m_sawSos = false;
    bool m_sawSof = false;
    bool m_progressive = false;
    int m_precision = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int m_scanComponents = 0;
    int m_componentCount = 0;
    // Written by the frame header before anything reads them.
    std::array<Component, kMaxComponents> m_components;

    std::span<Component> Components() { return std::span<Component>(m_components.data(), size_t(m_componentCount)); }
};

class MemorySource : public JpegByteSource {
public:
    MemorySource(std::span<const uint8_t> bytes, size_t window) : m_bytes(bytes), m_window(std::max<size_t>(window, 1))
    {
    }
    std::span<const uint8_t> Window(uint64_t offset) override
    {
        if (offset >= m_bytes.size())
            return {};
        const size_t at = static_cast<size_t>(offset);
        return m_bytes.subspan(at, std::min(m_window, m_bytes.size() - at));
    }
    uint64_t End() override { return m_bytes.size(); }

private:
    std::span<const uint8_t> m_bytes;
    size_t m_window;
};

class FileSource : public JpegByteSource {
public:
    explicit FileSource(int fd) : m_fd(fd) {}
    std::span<const uint8_t> Window(uint64_t offset) override
    {
        ssize_t n;
        do
            n = ::pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return std::span<const uint8_t>(m_buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
    }
    uint64_t End() override
    {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    int m_fd;
    std::array<uint8_t, kFileWindow> m_buffer;
};

float Density(const JpegFrame& frame, uint16_t value)
{
    if (frame.jfif && value > 0) {
        if (frame.densityUnit == 1)
            return value;
        if (frame.densityUnit == 2)
            return value * 2.54f;
    }
    return 96.0f;
}

} // namespace

std::optional<JpegFrame> ReadJpegFrame(JpegByteSource& source) { return FrameWalk(source, false).Run(); }

std::optional<uint64_t> ReadJpegPictureEnd(JpegByteSource& source)
{
    FrameWalk walk(source, true);
    return walk.Run() ? walk.End() : std::nullopt;
}

std::optional<JpegFrame> ReadJpegFrame(std::span<const uint8_t> bytes, size_t window)
{
    MemorySource source(bytes, window);
    return ReadJpegFrame(source);
}

std::optional<uint64_t> ReadJpegPictureEnd(std::span<const uint8_t> bytes, size_t window)
{
    MemorySource source(bytes, window);
    return ReadJpegPictureEnd(source);
}

std::optional<JpegFrame> ReadJpegFrameFromFile(int fd)
{
    FileSource source(fd);
    return ReadJpegFrame(source);
}

unsigned JpegReductionFor(int64_t w, int64_t h, const void* options)
{
    int64_t fw = 0, fh = 0;
    if (!FitIntoRect(w, h, static_cast<const QrDecodeRect*>(options), &fw, &fh))
        return 1;
    for (unsigned d : {8u, 4u, 2u})
        if ((w + d - 1) / d >= fw && (h + d - 1) / d >= fh)
            return d;
    return 1;
}

uint16_t DescribeJpegFile(const char* path, JpegFileStatus& status, const void* options, QrRawImageInfo* info)
{
    if (!path || !info)
        return QR_PLUGIN_FAILED;
    struct stat st {};
    const int fd = OpenRegularFileToRead(path, 0, &st);
    if (fd < 0)
        return QR_PLUGIN_FAILED;
    if (status.size < 0)
        status = JpegFileStatus{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec)};
    const std::optional<JpegFrame> frame = ReadJpegFrameFromFile(fd);
    ::close(fd);
    // A frame the decode could not hold, or that the file has too few bytes
    // for, is refused as too large before anyone makes room for it.
    if (!frame)
        return QR_PLUGIN_FAILED;
    if (!JpegWithinLimits(*frame, static_cast<uint64_t>(status.size), PictureMemoryBudget()))
        return QR_PLUGIN_TOO_LARGE;
    const unsigned d = JpegReductionFor(frame->width, frame->height, options);
    info->pixelType = 11;
    info->orientation = 1;
    // As the decoder reduces: each side divided, rounded up.
    info->width = static_cast<int32_t>((frame->width + d - 1) / d);
    info->height = static_cast<int32_t>((frame->height + d - 1) / d);
    info->xResolution = Density(*frame, frame->xDensity);
    info->yResolution = Density(*frame, frame->yDensity);
    info->bitsFactor1 = 8;
    info->bitsFactor2 = 3;
    return QR_PLUGIN_OK;
}
