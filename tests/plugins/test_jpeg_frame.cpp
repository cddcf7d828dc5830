// A JPEG picture's size read from its markers alone, as the browser lists
// pictures and the JPEG importer describes them, against libjpeg's header
// read of the same bytes (the JPEG layer's, with the limits every decode
// applies): every JPEG of the test data and the fuzz seeds, whole, cut short
// and read through small windows; the cases a walk gets wrong, built from a
// small picture; and the answer the program shows for every file.
#include "fuzz/jpeg_header_answer.h"
#include "imaging/jpeg_frame.h"
#include "imaging/plugin_module.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

bool StartsAsJpeg(const Bytes& b) { return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8; }

// Every JPEG of the test data and of the fuzz corpora: by name, by their
// first bytes, and every seed of a JPEG corpus (damaged ones too).
std::vector<fs::path> JpegFiles()
{
    std::vector<fs::path> files;
    const fs::path data = QR_TEST_DATA_DIR;
    const fs::path corpora = data.parent_path().parent_path() / "fuzz" / "corpus";
    for (const fs::path& root : {data, corpora})
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file())
                continue;
            std::string ext = e.path().extension().string();
            std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
            const bool jpegCorpus = e.path().parent_path().filename().string().starts_with("jpeg_");
            if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || jpegCorpus ||
                StartsAsJpeg(qrtest::ReadBytes(e.path())))
                files.push_back(e.path());
        }
    std::sort(files.begin(), files.end());
    return files;
}

// Where each marker of the headers stands, up to the first scan.
std::vector<size_t> MarkerPositions(const Bytes& b)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] != 0 && b[i + 1] != 0xFF) {
            at.push_back(i);
            if (b[i + 1] == 0xDA)
                break;
        }
    return at;
}

void ExpectAgreement(const Bytes& b, const std::string& what)
{
    const auto expected = LibjpegHeaderAnswer(b);
    for (size_t window : {SIZE_MAX, size_t(1), size_t(3), size_t(1024)})
        EXPECT_EQ(WalkHeaderAnswer(b, 1, window), expected) << what << ", window " << window;
}

TEST(JpegFrame, EveryFixtureAndSeedReadsAsLibjpegReadsIt)
{
    const std::vector<fs::path> files = JpegFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const Bytes b = qrtest::ReadBytes(file);
        ExpectAgreement(b, file.string());
        for (int reduction : {2, 4, 8})
            EXPECT_EQ(WalkHeaderAnswer(b, reduction), LibjpegHeaderAnswer(b, reduction)) << file << " at 1/" << reduction;
    }
}

// The files go in shards, each a test of its own: every file cut at some
// two thousand places ran near a test's bound on a busy machine.
constexpr int kCutShards = 8;

class JpegFrameCutShort : public ::testing::TestWithParam<int> {};

// A file cut short anywhere in its headers, and a byte either side of each
// marker, is refused or read as libjpeg reads it.
TEST_P(JpegFrameCutShort, EveryFixtureCutShortReadsAsLibjpegReadsIt)
{
    const std::vector<fs::path> files = JpegFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : qrtest::ShardOf(files, GetParam(), kCutShards)) {
        const Bytes whole = qrtest::ReadBytes(file);
        std::vector<size_t> cuts;
        for (size_t at : MarkerPositions(whole))
            for (size_t d = 0; d < 24; ++d)
                cuts.push_back(at + d);
        for (size_t n = 0; n < std::min<size_t>(whole.size(), 2048); ++n)
            cuts.push_back(n);
        for (size_t n : cuts) {
            if (n > whole.size())
                continue;
            const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n));
            const auto expected = LibjpegHeaderAnswer(cut);
            EXPECT_EQ(WalkHeaderAnswer(cut), expected) << file << " cut at " << n;
            EXPECT_EQ(WalkHeaderAnswer(cut, 1, 7), expected) << file << " cut at " << n << ", window 7";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shard, JpegFrameCutShort, ::testing::Range(0, kCutShards));

// ---- cases built from a small picture

struct Segment {
    uint8_t marker;
    Bytes payload; // without the length
};

// A picture taken apart: its segments in front of the first scan, and the
// rest from the scan's marker on.
struct Parts {
    std::vector<Segment> head;
    Bytes scan;

    Segment& Find(uint8_t marker)
    {
        for (Segment& s : head)
            if (s.marker == marker)
                return s;
        throw std::runtime_error("no such segment");
    }
    Bytes Join(const Bytes& start = {0xFF, 0xD8}) const
    {
        Bytes out = start;
        for (const Segment& s : head) {
            const size_t length = s.payload.size() + 2;
            out.insert(out.end(), {0xFF, s.marker, uint8_t(length >> 8), uint8_t(length)});
            out.insert(out.end(), s.payload.begin(), s.payload.end());
        }
        out.insert(out.end(), scan.begin(), scan.end());
        return out;
    }
};

Parts Split(const Bytes& jpeg)
{
    Parts p;
    size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA) {
        const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
        p.head.push_back({jpeg[i + 1], Bytes(jpeg.begin() + ptrdiff_t(i + 4), jpeg.begin() + ptrdiff_t(i + 2 + length))});
        i += 2 + length;
    }
    p.scan.assign(jpeg.begin() + ptrdiff_t(i), jpeg.end());
    return p;
}

struct JumpError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// A 16 x 8 colour picture as libjpeg writes it, progressive or arithmetic
// coded when asked, with a restart marker behind every restartUnits units
// of 8 x 8 blocks (without subsampling then); empty when this libjpeg cannot
// write it.
Bytes Encode(bool progressive, bool arithmetic, unsigned restartUnits = 0)
{
    jpeg_compress_struct c{};
    JumpError err{};
    c.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = [](j_common_ptr x) { std::longjmp(reinterpret_cast<JumpError*>(x->err)->jump, 1); };
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    if (progressive)
        jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    if (restartUnits > 0) {
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = 1;
        c.restart_interval = restartUnits;
    }
    jpeg_start_compress(&c, TRUE);
    uint8_t row[16 * 3];
    for (int x = 0; x < 48; ++x)
        row[x] = uint8_t(x * 5);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row;
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes b(out, out + size);
    std::free(out);
    return b;
}

Bytes WithFillBeforeMarkers(const Parts& p)
{
    Bytes out{0xFF, 0xD8};
    for (const Segment& s : p.head) {
        out.insert(out.end(), {0xFF, 0xFF, 0xFF});
        Parts one{{s}, {}};
        const Bytes seg = one.Join({});
        out.insert(out.end(), seg.begin(), seg.end());
    }
    out.insert(out.end(), {0xFF, 0xFF});
    out.insert(out.end(), p.scan.begin(), p.scan.end());
    return out;
}

TEST(JpegFrame, MarkerWalkCasesReadAsLibjpegReadsThem)
{
    const Bytes plain = Encode(false, false);
    ASSERT_FALSE(plain.empty());
    auto edit = [&](const std::function<void(Parts&)>& change) {
        Parts p = Split(plain);
        change(p);
        return p.Join();
    };
    auto sof = [](Parts& p) -> Bytes& { return p.Find(0xC0).payload; };
    const Bytes big(65533, 'x');
    struct Case {
        const char* what;
        Bytes bytes;
        bool shown;
    };
    std::vector<Case> cases = {
        {"as libjpeg writes it", plain, true},
        {"fill bytes before every marker", WithFillBeforeMarkers(Split(plain)), true},
        {"stray bytes and a stuffed zero before a marker",
         edit([](Parts& p) { p.scan.insert(p.scan.begin(), {0x12, 0xFF, 0x00, 0x34}); }), true},
        {"200 KB of application blocks before the frame",
         edit([&](Parts& p) {
             for (uint8_t m : {0xE1, 0xE2, 0xED})
                 p.head.insert(p.head.begin(), Segment{m, big});
         }),
         true},
        {"the frame before its tables, with a comment and a restart interval",
         edit([](Parts& p) {
             std::stable_partition(p.head.begin(), p.head.end(), [](const Segment& s) { return s.marker == 0xC0; });
             p.head.push_back({0xFE, {'h', 'i'}});
             p.head.push_back({0xDD, {0, 4}});
         }),
         true},
        {"two JFIF blocks in dots per centimetre: the last one counts",
         edit([](Parts& p) {
             Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 2, 0, 28, 0, 29, 0, 0};
             p.head.push_back({0xE0, jfif});
             jfif[9] = 40;
             p.head.push_back({0xE0, jfif});
         }),
         true},
        {"an Adobe block, a short APP0 and application blocks of length 0 and 2",
         edit([](Parts& p) {
             p.head.push_back({0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1}});
             p.head.push_back({0xE0, {'J', 'F', 'I', 'F', 0}});
             p.head.push_back({0xE3, {}});
         }),
         true},
        {"progressive", Encode(true, false), true},
        {"arithmetic coding", Encode(false, true), true},
        {"arithmetic conditioning", edit([](Parts& p) { p.head.push_back({0xCC, {0x00, 0x10, 0x10, 5}}); }), true},
        {"arithmetic conditioning with lower bound above upper",
         edit([](Parts& p) { p.head.push_back({0xCC, {0x00, 0x01}}); }), false},
        {"lossless", edit([](Parts& p) { p.Find(0xC0).marker = 0xC3; }), false},
        {"hierarchical", edit([](Parts& p) { p.Find(0xC0).marker = 0xC5; }), false},
        {"reserved frame kind", edit([](Parts& p) { p.Find(0xC0).marker = 0xC8; }), false},
        {"height left to a DNL marker", edit([&](Parts& p) { sof(p)[1] = sof(p)[2] = 0; }), false},
        {"12-bit samples", edit([&](Parts& p) { sof(p)[0] = 12; }), false},
        {"wider than 65500", edit([&](Parts& p) { sof(p)[1] = 0, sof(p)[2] = 1, sof(p)[3] = 0xFF, sof(p)[4] = 0xDD; }), false},
        {"65500 wide", edit([&](Parts& p) { sof(p)[1] = 0, sof(p)[2] = 1, sof(p)[3] = 0xFF, sof(p)[4] = 0xDC; }), true},
        {"more pixels than its bytes can hold", edit([&](Parts& p) { sof(p)[1] = sof(p)[3] = 0xF0; }), false},
        {"a sampling factor of 0", edit([&](Parts& p) { sof(p)[7] = 0x01; }), false},
        {"a sampling factor of 5", edit([&](Parts& p) { sof(p)[7] = 0x51; }), false},
        {"a frame length that does not match its components", edit([&](Parts& p) { sof(p).push_back(0); }), false},
        {"a byte before the start of image",
         [&] {
             Bytes b{0x00};
             b.insert(b.end(), plain.begin(), plain.end());
             return b;
         }(),
         false},
        {"a second start of image",
         edit([](Parts& p) { p.scan.insert(p.scan.begin(), {0xFF, 0xD8}); }), false},
        {"the end of image before the scan", edit([](Parts& p) { p.scan.insert(p.scan.begin(), {0xFF, 0xD9}); }),
         false},
        {"a scan before the frame",
         edit([](Parts& p) { p.head.erase(p.head.begin(), p.head.end()); }), false},
        {"an unknown marker", edit([](Parts& p) { p.head.push_back({0x02, {}}); }), false},
        {"a Huffman table numbered 4", edit([](Parts& p) { p.Find(0xC4).payload[0] = 0x04; }), false},
        {"a Huffman table with more values than its length",
         edit([](Parts& p) { p.Find(0xC4).payload[16] = 200; }), false},
        {"a quantisation table numbered 4", edit([](Parts& p) { p.Find(0xDB).payload[0] = 0x04; }), false},
        {"a quantisation table a byte short", edit([](Parts& p) { p.Find(0xDB).payload.pop_back(); }), false},
        {"a restart interval of length 5", edit([](Parts& p) { p.head.push_back({0xDD, {0, 4, 0}}); }), false},
        {"a scan naming an unknown component", edit([](Parts& p) { p.scan[5] = 9; }), false},
        {"a scan naming a component twice", edit([](Parts& p) { p.scan[7] = p.scan[5]; }), false},
        {"the data ending before the scan",
         [&] {
             Bytes b = plain;
             b.resize(Split(plain).Join().size() - Split(plain).scan.size() - 30);
             return b;
         }(),
         false},
        {"the data ending right behind the scan header",
         [&] {
             Parts p = Split(plain);
             const size_t scanHeader = 2 + (size_t(p.scan[2]) << 8 | p.scan[3]);
             p.scan.resize(scanHeader);
             return p.Join();
         }(),
         true},
    };
    // Eleven components: in the frame and the scan alike.
    cases.push_back({"eleven components", edit([&](Parts& p) {
                         Bytes& f = sof(p);
                         f[5] = 11;
                         f.resize(6);
                         for (uint8_t c = 1; c <= 11; ++c)
                             f.insert(f.end(), {c, 0x11, 0});
                     }),
                     false});
    for (const Case& c : cases) {
        if (c.bytes.empty()) {
            ADD_FAILURE() << c.what << ": this libjpeg cannot write it";
            continue;
        }
        ExpectAgreement(c.bytes, c.what);
        EXPECT_EQ(WalkHeaderAnswer(c.bytes).has_value(), c.shown) << c.what;
    }
    // The density that counts is the last JFIF block's.
    const auto twoJfif = WalkHeaderAnswer(
        std::find_if(cases.begin(), cases.end(), [](const Case& c) { return std::strstr(c.what, "two JFIF"); })->bytes);
    ASSERT_TRUE(twoJfif);
    EXPECT_EQ(twoJfif->densityUnit, 2);
    EXPECT_EQ(twoJfif->xDensity, 40);
}

// ---- what the program shows

// Where a picture ends, read on past its first scan: behind the end-of-image
// marker that closes its scans (progressive ones with their tables between
// them, restart markers, coded bytes like FF 00 that are no marker),
// whatever stands behind it; none where the data end before it.
TEST(JpegFrame, APictureEndsBehindTheMarkerThatClosesItsScans)
{
    const Bytes plain = Encode(false, false);
    const Bytes progressive = Encode(true, false);
    const Bytes restarts = Encode(false, false, 1);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(progressive.empty());
    const Bytes rst0 = {0xFF, 0xD0};
    ASSERT_NE(std::search(restarts.begin(), restarts.end(), rst0.begin(), rst0.end()), restarts.end());
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes trailer = {0, 0, 1, 10, 'S', 'E', 'F', 'T', 0xFF, 0xD9, 0xFF, 0xD8};
    const struct {
        const char* what;
        Bytes bytes;
        std::optional<uint64_t> end;
    } rows[] = {
        {"baseline", plain, plain.size()},
        {"progressive", progressive, progressive.size()},
        {"restart markers", restarts, restarts.size()},
        {"a trailer behind", join(plain, trailer), plain.size()},
        {"a second picture behind", join(progressive, plain), progressive.size()},
        {"cut before its end", Bytes(plain.begin(), plain.end() - 2), std::nullopt},
        {"no scan", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt},
    };
    for (const auto& r : rows)
        for (size_t window : {SIZE_MAX, size_t(1), size_t(3), size_t(1024)})
            EXPECT_EQ(ReadJpegPictureEnd(r.bytes, window), r.end) << r.what << ", window " << window;
    // Every picture of the test data whose frame reads ends in its marker.
    for (const fs::path& file : JpegFiles()) {
        const Bytes b = qrtest::ReadBytes(file);
        const auto end = ReadJpegPictureEnd(b);
        if (!end)
            continue;
        ASSERT_TRUE(ReadJpegFrame(b)) << file;
        ASSERT_LE(*end, b.size()) << file;
        EXPECT_TRUE(*end >= 4 && b[*end - 2] == 0xFF && b[*end - 1] == 0xD9) << file;
    }
}

// The JPEG importer's answer and the browser's for every file: the size
// libjpeg's header read gives (at the reduction a thumbnail asks for too),
// and the JFIF density in dots per inch.
TEST(JpegFrame, ImporterAndBrowserShowTheSizeLibjpegReads)
{
    PluginModule module = LoadPluginModule(std::string(QR_BIN_DIR) + "/Importer/jpeg_importer.gim");
    ASSERT_TRUE(module);
    using InfoProc = uint16_t (*)(const char*, const void*, QrRawImageInfo*, uint32_t);
    const auto info = FindPluginEntry<InfoProc>(module, "ImageRawInfoExProc");
    ASSERT_TRUE(info);
    qrtest::TempDir dir;
    const QrDecodeRect thumbnail{0, 0, 160, 120};
    for (const fs::path& file : JpegFiles()) {
        const Bytes b = qrtest::ReadBytes(file);
        // Named as a JPEG file, whatever the seed's name.
        const fs::path path = dir / "picture.jpg";
        qrtest::WriteBytes(path, b);
        const auto expected = LibjpegHeaderAnswer(b);
        QrRawImageInfo fromPlugin{}, fromBrowser{};
        const bool pluginShows = info(path.c_str(), nullptr, &fromPlugin, 0) == QR_PLUGIN_OK;
        JpegFileStatus listed{int64_t(b.size()), 0};
        const bool browserShows = DescribeJpegFile(path.c_str(), listed, nullptr, &fromBrowser) == QR_PLUGIN_OK;
        ASSERT_EQ(pluginShows, expected.has_value()) << file;
        ASSERT_EQ(browserShows, expected.has_value()) << file;
        if (!expected)
            continue;
        for (const QrRawImageInfo& shown : {fromPlugin, fromBrowser}) {
            EXPECT_EQ(shown.pixelType, 11) << file;
            EXPECT_EQ(uint32_t(shown.width), expected->width) << file;
            EXPECT_EQ(uint32_t(shown.height), expected->height) << file;
            const float dpi = !expected->jfif || expected->xDensity == 0 ? 96.0f
                              : expected->densityUnit == 1              ? float(expected->xDensity)
                              : expected->densityUnit == 2              ? expected->xDensity * 2.54f
                                                                        : 96.0f;
            EXPECT_FLOAT_EQ(shown.xResolution, dpi) << file;
        }
        const int reduction = int(JpegReductionFor(expected->width, expected->height, &thumbnail));
        const auto reduced = LibjpegHeaderAnswer(b, reduction);
        QrRawImageInfo small{};
        ASSERT_EQ(info(path.c_str(), &thumbnail, &small, 0), QR_PLUGIN_OK) << file;
        ASSERT_TRUE(reduced) << file;
        EXPECT_EQ(uint32_t(small.width), reduced->width) << file;
        EXPECT_EQ(uint32_t(small.height), reduced->height) << file;
    }
    FreePluginModule(module);
}

} // namespace
