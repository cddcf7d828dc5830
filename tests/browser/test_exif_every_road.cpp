// Every picture with Exif data the tests hold (every JPEG of tests/data and
// every seed of the Exif fuzz corpora that reads) written every way the
// program writes it: Save As with a new picture to JPEG and TIFF, Resize All,
// the user comment and the shooting date. exiftool reads each copy as it
// reads its source, but for what the way of writing sets.
#include "browser/browser_fixture.h"

#include "browser/file_item_store.h"
#include "browser/resize_all.h"
#include "imaging/exif_file.h"
#include "imaging/image_buffer.h"
#include "imaging/image_importer.h"
#include "imaging/program_folders.h"
#include "platform/file.h"
#include "platform/framework/message_box.h"
#include "tests/imaging/exif_roads.h"
#include "util/reg_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace {

// A picture file of the sources: its name, kind and bytes.
struct Source {
    std::string name;
    int kind;
    std::vector<uint8_t> bytes;
};

// The seeds of an Exif fuzz target: its leading bytes say the kind (the
// first, modulo 3) and the target's own options (prefix bytes in all).
void AddSeeds(const std::string& target, size_t prefix, std::vector<Source>& sources)
{
    const fs::path corpus = fs::path(QR_TEST_DATA_DIR).parent_path().parent_path() / "fuzz" / "corpus" / target;
    std::vector<fs::path> seeds;
    for (const auto& e : fs::directory_iterator(corpus))
        seeds.push_back(e.path());
    std::sort(seeds.begin(), seeds.end());
    for (const fs::path& seed : seeds) {
        const std::vector<uint8_t> bytes = qrtest::ReadBytes(seed);
        if (bytes.size() <= prefix)
            continue;
        std::string name = target + "_" + seed.filename().string();
        std::replace(name.begin(), name.end(), '.', '_');
        sources.push_back({name, bytes[0] % 3,
                           std::vector<uint8_t>(bytes.begin() + ptrdiff_t(prefix), bytes.end())});
    }
}

bool Reads(const Source& s)
{
    CMemFile file(s.bytes);
    CExifFile exif;
    return exif.Attach(&file, s.kind) == 0;
}

// A two-page TIFF whose second page is tiled and has a sub-picture, both
// stored far behind the first page (past the end of any small copy).
std::vector<BYTE> TiffWithATiledSecondPage()
{
    using exiftest::TiffBuilder;
    TiffBuilder b(false);
    const uint32_t first = b.Dir({{256, 3, {4}}, {257, 3, {2}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                  {271, 2, {}, std::string("Scanner Maker\0", 14)}, {273, 4, {0}}, {277, 3, {1}},
                                  {278, 3, {2}}, {279, 4, {8}}, {34665, 4, {0}}});
    const uint32_t exif = b.Dir({{36864, 7, {}, "0230"}, {36867, 2, {}, std::string("2020:01:02 03:04:05\0", 20)}});
    const uint32_t second = b.Dir({{256, 3, {16}}, {257, 3, {16}}, {258, 3, {8}}, {259, 3, {1}}, {262, 3, {1}},
                                   {322, 3, {16}}, {323, 3, {16}}, {324, 4, {0}}, {325, 4, {256}}, {330, 4, {0}}});
    b.SetField(first, 273, b.Blob(std::vector<uint8_t>(8, 0x80)));
    b.SetField(first, 34665, exif);
    b.SetNext(first, second);
    b.Blob(std::vector<uint8_t>(16384, 0));
    b.SetField(second, 324, b.Blob(std::vector<uint8_t>(256, 0x40)));
    const uint32_t sub = b.Dir({{256, 3, {2}}, {257, 3, {1}}, {259, 3, {1}}, {273, 4, {0}}, {279, 4, {2}}});
    b.SetField(sub, 273, b.Blob({1, 2}));
    b.SetField(second, 330, sub);
    return b.Tiff();
}

// Resize All's target in these checks: a size users pick.
const CSize kResizeTarget(1024, 768);

class ExifEveryRoadTest : public qrtest::BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        RegWriteString(0, "HomePath", QR_BIN_DIR, HKEY_LOCAL_MACHINE);
        m_previousBoxes = SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        SetMessageBoxHandler(m_previousBoxes);
        BrowserTest::TearDown();
    }

    // Each source written every way into out (the sources become the
    // store's items, so that Resize All finds them): the copies written.
    // Save As writes the source's own picture, decoded as the viewer does,
    // at its own size; one that does not decode (a fuzzer's find) the
    // stand-in picture, counted in standIns. An update is read back.
    // refusedDamaged: the updates a damaged source refused, where that is
    // allowed; notWritten: the copies that should have been written and were
    // not, or do not read back.
    std::vector<exiftest::WrittenCopy> WriteEveryWay(const std::vector<Source>& sources, const fs::path& out,
                                                     CImageBuffer& standIn, size_t* resized, size_t* standIns,
                                                     std::set<std::string>* refusedDamaged = nullptr,
                                                     std::set<std::string>* notWritten = nullptr)
    {
        static const char* kExtensions[] = {".jpg", ".tif", ".tkf"};
        std::vector<std::string> paths;
        for (const Source& s : sources) {
            paths.push_back(Pic(s.name + kExtensions[s.kind]));
            qrtest::WriteBytes(paths.back(), s.bytes);
        }
        Fill(paths);
        fs::create_directories(out);
        using exiftest::Road;
        std::vector<exiftest::WrittenCopy> copies;
        for (size_t i = 0; i < sources.size(); ++i) {
            const Source& s = sources[i];
            CImageBuffer own;
            const bool decoded = CImageImporter(GetImporterSearchPath()).TryDecodeToBuffer(paths[i], own, nullptr, -1);
            CImageBuffer& picture = decoded ? own : standIn;
            *standIns += decoded ? 0 : 1;
            for (Road road : {Road::kSaveAsJpeg, Road::kSaveAsTiff, Road::kResizeAll, Road::kComment, Road::kDate}) {
                const std::string extension = road == Road::kSaveAsTiff                         ? ".tif"
                                              : road == Road::kComment || road == Road::kDate ? kExtensions[s.kind]
                                                                                              : ".jpg";
                exiftest::WrittenCopy c{paths[i], s.kind, out / (s.name + "_" + exiftest::RoadName(road) + extension),
                                        road, exiftest::LayoutPlaces(s.name)};
                if (road == Road::kResizeAll) {
                    // A picture that does not decode is not resized: the user is told so.
                    m_messages.clear();
                    // To the size a user picks for mail and the web, as Resize All decodes.
                    if (!ResizeOnePicture(nullptr, static_cast<int>(i), c.copy.string(), kResizeTarget, 0, true, 90,
                                          {}, false, nullptr, &c.leftOut)) {
                        EXPECT_FALSE(m_messages.empty()) << s.name;
                        continue;
                    }
                    ++*resized;
                } else if (!exiftest::WriteCopy(c, picture)) {
                    // An update leaves alone only a file whose Exif segment the
                    // file cuts short, or one the reference reader finds
                    // damaged too (whose new file would not read as it did);
                    // any other refusal (a full segment that a longer value
                    // cannot grow) is said and fails the check.
                    const bool update = road == Road::kComment || road == Road::kDate;
                    const auto structure = LocateExifStructure(s.bytes, s.kind);
                    const bool cut = structure && structure->cut;
                    if (update && !cut) {
                        const auto warned = exiftest::Warnings({paths[i]});
                        EXPECT_TRUE(warned.count(paths[i]) && exiftest::FoundDamaged(warned.at(paths[i])))
                            << c.copy.filename();
                        if (refusedDamaged)
                            refusedDamaged->insert(c.copy.filename().string());
                    } else {
                        EXPECT_TRUE(update && cut) << c.copy.filename();
                        if (!(update && cut) && notWritten)
                            notWritten->insert(c.copy.filename().string());
                    }
                    EXPECT_EQ(qrtest::ReadBytes(c.copy), s.bytes) << c.copy.filename();
                    continue;
                }
                // An updated file reads back through the program's own readers as
                // its source did: its metadata, and its picture at its size.
                if (road == Road::kComment || road == Road::kDate) {
                    CFile file;
                    CExifFile exif;
                    const bool reads = file.Open(c.copy.string(), CFile::modeRead) && exif.Attach(&file, s.kind) == 0;
                    CImageBuffer again;
                    const bool decodes =
                        CImageImporter(GetImporterSearchPath()).TryDecodeToBuffer(c.copy.string(), again, nullptr, -1);
                    const bool same = reads && decodes == decoded && (!decoded || again.GetSize() == own.GetSize());
                    EXPECT_TRUE(same) << c.copy.filename() << " does not read back as its source";
                    if (!same && notWritten)
                        notWritten->insert(c.copy.filename().string());
                }
                copies.push_back(c);
            }
        }
        return copies;
    }

    MessageBoxHandler m_previousBoxes;
    std::vector<std::string> m_messages;
};

// The sources go in shards, each a test of its own: the whole set, written
// every way and read back by exiftool, ran past a test's bound on a machine
// kept five times busy.
constexpr int kShards = 8;

class ExifEveryRoadShard : public ExifEveryRoadTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExifEveryRoadShard, EveryPictureKeepsItsCameraDataEveryWayItIsWritten)
{
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    std::vector<Source> sources;
    for (const auto& e : fs::recursive_directory_iterator(QR_TEST_DATA_DIR)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".jpg" || ext == ".JPG" || ext == ".jpeg")
            sources.push_back({"data_" + e.path().stem().string(), kExifJpeg, qrtest::ReadBytes(e.path())});
    }
    sources.push_back({"built_tiled_second_page", 1, TiffWithATiledSecondPage()});
    AddSeeds("exif_read", 1, sources);
    AddSeeds("exif_roundtrip", 2, sources);
    AddSeeds("exif_update", 3, sources);
    std::erase_if(sources, [](const Source& s) { return !Reads(s); });
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
    ASSERT_GE(sources.size(), 40u);
    const std::vector<Source> share = qrtest::ShardOf(std::move(sources), GetParam(), kShards);

    // Save As's picture for a source that does not decode.
    CImageBuffer standIn;
    ASSERT_TRUE(exiftest::FillPicture(standIn, 48, 36, false));

    size_t resized = 0, standIns = 0;
    const std::vector<exiftest::WrittenCopy> copies =
        WriteEveryWay(share, m_dir / "out", standIn, &resized, &standIns);
    // Every source Resize All could decode went with its own picture.
    EXPECT_LE(standIns, share.size() - resized);
    // Most of them are real pictures.
    EXPECT_GE(resized * 2, share.size());
    exiftest::ExpectCarried(copies);
}

INSTANTIATE_TEST_SUITE_P(Shard, ExifEveryRoadShard, ::testing::Range(0, kShards));

// The same check over any folder of pictures a maintainer names
// (scripts/check-exif FOLDER): its JPEG and TIFF files with Exif data, a few
// at a time, one line for each that loses anything on a way of writing, and
// a summary at the end. Without a folder named, nothing is checked.
TEST_F(ExifEveryRoadTest, AFolderAMaintainerNames)
{
    const char* named = std::getenv("QR_EXIF_CHECK_DIR");
    if (!named || !*named)
        GTEST_SKIP() << "no folder named";
    QR_SKIP_WITHOUT_PROGRAM("exiftool");
    const fs::path folder(named);
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff"))
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    CImageBuffer standIn;
    ASSERT_TRUE(exiftest::FillPicture(standIn, 48, 36, false));
    std::set<std::string> makers;
    size_t read = 0, losing = 0, resized = 0, damaged = 0, told = 0, standIns = 0;
    constexpr size_t kBatch = 16;
    for (size_t from = 0; from < files.size(); from += kBatch) {
        // A folder takes as long as it holds: each batch is given the time a test is.
        qrtest::StartStuckClock();
        std::vector<Source> sources;
        std::map<std::string, fs::path> relative;
        for (size_t i = from; i < std::min(files.size(), from + kBatch); ++i) {
            const std::string ext = files[i].extension().string();
            Source s{std::string("f").append(std::to_string(i)), ext.size() > 3 && (ext[1] == 't' || ext[1] == 'T') ? 1 : 0,
                     qrtest::ReadBytes(files[i])};
            CMemFile file(s.bytes);
            CExifFile exif;
            if (exif.Attach(&file, s.kind) != 0)
                continue;
            if (const CExifEntry* make = exif.FindEntry(271, 0, kSubMain))
                makers.insert(make->GetText());
            relative[s.name] = fs::relative(files[i], folder);
            sources.push_back(std::move(s));
        }
        read += sources.size();
        const fs::path out = m_dir / std::string("out").append(std::to_string(from));
        std::set<std::string> refused, notWritten;
        const std::vector<exiftest::WrittenCopy> copies =
            WriteEveryWay(sources, out, standIn, &resized, &standIns, &refused, &notWritten);
        std::set<std::string> faulty = exiftest::ExpectCarried(copies);
        faulty.insert(notWritten.begin(), notWritten.end());
        std::set<std::string> toldLeftOut;
        for (const exiftest::WrittenCopy& c : copies)
            if (c.leftOut != CameraDataLeftOut::kNothing)
                toldLeftOut.insert(c.copy.filename().string());
        auto roadsOf = [](const std::string& name, const std::set<std::string>& copies) {
            std::string roads;
            for (const std::string& copy : copies)
                if (copy.size() > name.size() && copy.compare(0, name.size(), name) == 0 && copy[name.size()] == '_')
                    roads.append(" ").append(copy, name.size() + 1);
            return roads;
        };
        for (const auto& [name, path] : relative) {
            if (const std::string roads = roadsOf(name, faulty); !roads.empty()) {
                ++losing;
                std::printf("LOSS %s:%s\n", path.string().c_str(), roads.c_str());
            }
            if (const std::string roads = roadsOf(name, toldLeftOut); !roads.empty()) {
                ++told;
                std::printf("LEFT OUT (the user is told) %s:%s\n", path.string().c_str(), roads.c_str());
            }
            if (const std::string roads = roadsOf(name, refused); !roads.empty()) {
                ++damaged;
                std::printf("REFUSED (left as it was) %s:%s\n", path.string().c_str(), roads.c_str());
            }
        }
        fs::remove_all(out);
        fs::remove_all(Pics());
        fs::create_directories(Pics());
    }
    std::printf("SUMMARY %zu files, %zu with Exif data read, %zu makers, %zu saved with their own picture, "
                "%zu resized, %zu lose something, %zu saved without some camera data with a word to the user, "
                "%zu not updated\n",
                files.size(), read, makers.size(), read - standIns, resized, losing, told, damaged);
}

} // namespace
