// The importer and exporter hosts against scripted fake plug-ins that log
// each call (tests/plugins/fakes).
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/image_importer.h"
#include "platform/exceptions.h"
#include "platform/replace_file_calls.h"
#include "support/child_part.h"
#include "support/fake_plugin.h"
#include "support/small_file_system.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <sys/wait.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// Every fake plug-in sits under this build folder, so the fakes can be built into their own places
// by the test build rather than installed.
const std::string kFakes = std::string(QR_TEST_BUILD_DIR) + "/tests/fakes";
// The hosts take a glob rather than a folder: every file that matches is a candidate importer.
const std::string kImporters = kFakes + "/Importer/*.gim";
const std::string kExporters = kFakes + "/Exporter/*.gex";

// A fake plug-in of this suite's folders.
struct Fake : qrtest::FakePlugin {
    // The file is given relative to kFakes, as "Importer/a_fake.gim", so that each test names the
    // fake it drives.
    explicit Fake(const std::string& file) : FakePlugin(kFakes + "/" + file) {}
};

// Runs f and returns the int it throws, or 0 when it returns normally; any other exception passes
// through, so a test that expects a code still fails loudly on a file exception.
int CodeOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (int code) {
        return code;
    }
    return 0;
}

} // namespace

TEST(ImporterHost, CallsEntryPointsInOrderUnderTheLock)
{
    Fake a("Importer/a_fake.gim");
    ASSERT_TRUE(a.Loaded()) << dlerror();
    // The host is built before ClearLog, so whatever its construction calls in the plug-in is left
    // out of the log compared below.
    CImageImporter host(kImporters);
    CImageBuffer image;
    a.ClearLog();
    host.DecodeToBuffer("/photos/x.fak", image, nullptr, nullptr, -1);
    // (ImportExtProc comes first unless an earlier load filled the extension cache.)
    const std::string calls = "ImageRawInfoExProc flags=5\n"
                              "ImageRawDataExProc flags=5 records=000 buffer=4x3x24 stride=12 bytes=36 palette=0\n"
                              "ImportCapProc\n";
    // Only the tail of the log is compared, because a leading ImportExtProc call may or may not be
    // there, depending on the extension cache.
    const std::string log = a.Log();
    ASSERT_GE(log.size(), calls.size());
    EXPECT_EQ(log.substr(log.size() - calls.size()), calls);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), 4);
    EXPECT_EQ(image.GetHeight(), 3);
    // Pixel type 11 is the one the fake's 24-bit answer becomes; stride 12 is 4 pixels of 3 bytes,
    // and 36 bytes is 3 rows of 12.
    EXPECT_EQ(image.GetPixelType(), 11);
    EXPECT_EQ(image.GetStorageKind(), CImageBuffer::kMapping);
    // The first byte must be the one the fake wrote, which shows that the data reached this buffer
    // and was not merely allocated.
    EXPECT_EQ(image.GetRowPointer(0)[0], 0x5A);
    EXPECT_EQ(host.LastLoadKind(), kLoadKindPlugin);
    EXPECT_EQ(host.ResultCode(), 0);
}

TEST(ImporterHost, ColourRecordsAreHandedOnAndReported)
{
    Fake a("Importer/a_fake.gim");
    a.Set("cap", QR_IMPORT_CAP_MATCHES_COLORS);
    CImageImporter host(kImporters);
    QrSourceColorRecord source{1, nullptr, nullptr, 0};
    QrSpaceRecord working{2, nullptr};
    // The third record is left null, so the log's records field reads 110: one digit per record, 1
    // for each that was given.
    host.SetColorRecords(&source, &working, nullptr);
    host.SetOptionFlag1(0);
    CImageBuffer image;
    a.ClearLog();
    host.DecodeToBuffer("x.fk2", image, nullptr, nullptr, -1);
    EXPECT_NE(a.Log().find("ImageRawDataExProc flags=6 records=110"), std::string::npos) << a.Log();
    // The fake was told to answer the colour-matching capability, and the host must report that
    // answer after the load.
    EXPECT_TRUE(host.ColorsMatchedByPlugin());
}

TEST(ImporterHost, SecondHostIsAnsweredFromTheExtensionCache)
{
    Fake a("Importer/a_fake.gim");
    {
        CImageImporter first(kImporters);
        std::string plugin;
        ASSERT_TRUE(first.FindPluginForFile("one.fak", plugin));
        EXPECT_NE(plugin.find("a_fake.gim"), std::string::npos);
    }
    a.ClearLog();
    CImageImporter second(kImporters);
    std::string plugin;
    // The second host gets a different folder and an upper-case extension, yet still finds the
    // plug-in, because matching looks at the file's extension only and ignores case.
    ASSERT_TRUE(second.FindPluginForFile("/other/two.FAK", plugin));
    EXPECT_EQ(a.Log().find("ImportExtProc"), std::string::npos) << "the folder was searched again";
}

TEST(ImporterHost, ExtensionMatching)
{
    Fake records("Importer/c_records.gim");
    // With a count of 0, the host has to fall back on the fake's descriptor records for its
    // extensions.
    records.Set("ext_count", 0); // described by its records instead
    CImageImporter host(kImporters);
    struct Row {
        const char* file;
        bool found;
    };
    const Row rows[] = {
        {"a.ndt", false},        // listed as "NDT" without its dot: never matches
        {"b.rec", true},         // from the records, since ImportExtProc gives 0
        {"c.xxx", false},        // ImportExtProc's list is not used when it answers 0
        {"dir.fak/noext", false}, // a dot in a folder is no extension of the file
        {"d.FaK", true},
    };
    for (const Row& r : rows) {
        std::string plugin;
        EXPECT_EQ(host.FindPluginForFile(r.file, plugin), r.found) << r.file;
    }
}

TEST(ImporterHost, LockTimeOutLoadsNothing)
{
    Fake a("Importer/a_fake.gim");
    // With hold set, the fake stays inside its call, and so keeps the host's lock, until hold is
    // cleared again.
    a.Set("hold", 1);
    std::thread holder([] {
        CImageImporter busy(kImporters);
        CImageBuffer image;
        busy.TryDecodeToBuffer("held.fak", image, nullptr, -1);
    });
    // If the fake never signals, hold is released and the thread joined before FAIL returns,
    // because destroying a joinable std::thread terminates the program.
    if (!a.WaitFor("holding", 1)) {
        a.Set("hold", 0);
        holder.join();
        FAIL() << "the first load never reached the plug-in";
    }
    CImageImporter host(kImporters);
    CImageBuffer image;
    // The target starts as a valid 2x2 picture, so the test can check that a refused load leaves
    // it alone.
    image.Create(CImageBuffer::kHeap, CSize(2, 2), 14);
    // The last argument, 30 here rather than -1, bounds the wait for the lock, so this load gives
    // up while the other thread holds it.
    EXPECT_EQ(CodeOf([&] { host.DecodeToBuffer("late.fak", image, nullptr, nullptr, 30); }), kLoadGaveUp);
    EXPECT_TRUE(host.LockFailed());
    EXPECT_EQ(image.GetWidth(), 2) << "the target changed";
    // Hold must be cleared before the join, or the join waits forever on the blocked plug-in.
    a.Set("hold", 0);
    holder.join();
}

TEST(ImporterHost, FailuresBecomeCodes)
{
    struct Row {
        const char* key;
        long value;
        int code;
    };
    const Row rows[] = {
        {"info_result", 1, kLoadGaveUp},
        {"data_result", 3, kLoadGaveUp},
        {"width", 0, kLoadGaveUp},
        {"height", -5, kLoadGaveUp},
        {"bits2", 0, kLoadGaveUp},
        {"type", 42, kLoadGaveUp},
        {"width", 0x7FFFFFFF, kLoadGaveUp}, // over the size cap before any allocation
    };
    for (const Row& r : rows) {
        // Each row gets a fresh fake and host, so a setting from one row cannot leak into the
        // next.
        Fake a("Importer/a_fake.gim");
        a.Set(r.key, r.value);
        CImageImporter host(kImporters);
        CImageBuffer image;
        EXPECT_EQ(CodeOf([&] { host.DecodeToBuffer("f.fak", image, nullptr, nullptr, -1); }), r.code) << r.key;
        // A failed load leaves a default-built buffer invalid, rather than half made.
        EXPECT_FALSE(image.IsValid()) << r.key;
    }
}

// A picture takes at most the memory budget (half the machine's), and a
// caller may take fewer pixels (a thumbnail no more than the editor): past
// either, on both roads, the load is refused as too large before the data
// procedure runs or anything is allocated; at the limit it loads.
TEST(ImporterHost, PicturesPastTheBudgetOrTheCallersPixelsAreTooLarge)
{
    // The budget is global, so it is saved here and put back after the rows.
    const uint64_t budget = PictureMemoryBudget();
    qrtest::TempDir dir; // the bitmap road reads only a file that is there
    const std::string file = (dir / "f.fak").string();
    qrtest::WriteBytes(file, {1});
    struct Row {
        uint64_t budget;  // the 4 x 3 picture takes 3 rows of 12 bytes
        int64_t maxPixels;
        int code;
    };
    // The 4 x 3 picture at 3 bytes a pixel needs 36 bytes and 12 pixels: a budget of 36 or a pixel
    // cap of 12 loads, while 35 or 11 is refused.
    const Row rows[] = {
        {36, INT64_MAX, 0}, {35, INT64_MAX, kLoadTooLarge}, {budget, 12, 0}, {budget, 11, kLoadTooLarge}};
    for (const Row& r : rows) {
        SetPictureMemoryBudget(r.budget);
        Fake a("Importer/a_fake.gim");
        a.ClearLog();
        // Separate hosts cover the buffer road and the bitmap road under the same budget and pixel
        // cap.
        CImageImporter buffers(kImporters);
        buffers.SetMaxPixels(r.maxPixels);
        CImageBuffer image;
        EXPECT_EQ(CodeOf([&] { buffers.DecodeToBuffer(file, image, nullptr, nullptr, -1); }), r.code) << r.budget;
        EXPECT_EQ(image.IsValid(), r.code == 0) << r.budget;
        CImageImporter bitmaps(kImporters);
        bitmaps.SetMaxPixels(r.maxPixels);
        CDibBitmap bmp;
        EXPECT_EQ(CodeOf([&] { bitmaps.DecodeToDib(file, bmp, nullptr, nullptr, -1); }), r.code) << r.budget;
        // "DataExProc" matches both ImageRawDataExProc and ImageDIBDataExProc, so a refusal must
        // keep both roads from calling the data procedure.
        EXPECT_EQ(a.Log().find("DataExProc") != std::string::npos, r.code == 0) << a.Log();
    }
    // Restored before the last case, which tests the budget the machine itself gives.
    SetPictureMemoryBudget(budget);
    // Far past any machine's memory, with the budget the machine gives.
    Fake a("Importer/a_fake.gim");
    // 2^28 by 2^30 is 2^58 pixels, so the check has to refuse it from the size alone.
    a.Set("width", 1 << 28);
    a.Set("height", 1 << 30);
    CImageImporter host(kImporters);
    CImageBuffer image;
    EXPECT_EQ(CodeOf([&] { host.DecodeToBuffer(file, image, nullptr, nullptr, -1); }), kLoadTooLarge);
}

TEST(ImporterHost, CancelStaysSevenAndUsesThisHostsCallback)
{
    Fake a("Importer/a_fake.gim");
    CImageImporter other(kImporters);
    // The callbacks are captureless lambdas that turn into function pointers, so they reach the
    // counter only through static storage.
    static int otherCalls = 0;
    // The comma operator counts the call and still answers 0, meaning go on.
    other.SetProgressCallback([](int32_t, int32_t, uintptr_t) -> int32_t { return ++otherCalls, 0; }, 0);
    CImageImporter host(kImporters);
    // Only user value 77 stops the load, so a cancellation shows that the host passed its own user
    // value to its own callback.
    host.SetProgressCallback([](int32_t, int32_t, uintptr_t user) -> int32_t { return user == 77 ? 1 : 0; }, 77);
    CImageBuffer image;
    EXPECT_EQ(CodeOf([&] { host.DecodeToBuffer("c.fak", image, nullptr, nullptr, -1); }), kLoadCancelled);
    EXPECT_EQ(otherCalls, 0) << "another host's callback was called";
}

TEST(ImporterHost, NoPluginIsAFailureThatChangesNothing)
{
    CImageImporter host(kImporters);
    CImageBuffer image;
    image.Create(CImageBuffer::kHeap, CSize(3, 3), 14);
    // The load kind is set to something else first, so the test can see that a failed lookup does
    // not overwrite it.
    host.SetLastLoadKind(kLoadKindText);
    // The Try form returns false instead of throwing, and leaves the code in ResultCode.
    EXPECT_FALSE(host.TryDecodeToBuffer("unknown.zzz", image, nullptr, -1));
    EXPECT_EQ(host.ResultCode(), kLoadGaveUp);
    EXPECT_EQ(host.LastLoadKind(), kLoadKindText);
    EXPECT_EQ(image.GetWidth(), 3);
}

TEST(PluginHosts, ExceptionsMapToCodes)
{
    struct Row {
        std::exception_ptr caught;
        int load;
        int save;
    };
    // Load codes start from -11000 and save codes from -10000, but the offsets differ: an archive
    // exception is -11005 when loading and -10006 when saving.
    const Row rows[] = {
        {std::make_exception_ptr(CMemoryException()), -11000, -10000},
        {std::make_exception_ptr(std::bad_alloc()), -11000, -10000},
        {std::make_exception_ptr(CFileException(CFileException::diskFull)), -11001, -10001},
        {std::make_exception_ptr(CUserException()), -11004, -10004},
        {std::make_exception_ptr(CArchiveException()), -11005, -10006},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LoadCodeOf(r.caught), r.load);
        EXPECT_EQ(ExportCodeOf(r.caught), r.save);
    }
}

TEST(ImporterHost, OpenFilters)
{
    qrtest::TempDir empty;
    // The glob points into an empty folder, so this host has no plug-ins at all.
    CImageImporter none((empty.path() / "*.gim").string());
    std::string filter;
    // With no plug-ins and no all-files entry the filter is just "|"; the second flag adds "All
    // Files".
    EXPECT_EQ(none.BuildOpenFilter(filter, false, false, nullptr, nullptr, nullptr), "|");
    EXPECT_EQ(none.BuildOpenFilter(filter, true, false, nullptr, nullptr, nullptr), "All Files (*.*)|*.*||");

    Fake records("Importer/c_records.gim");
    records.Set("ext_count", 0);
    CImageImporter host(kImporters);
    const std::vector<std::string> names{"Message"}, exts{".kvt"}, exclude{"NDT"};
    // The caller's names and extensions come first, and the exclude list drops the "NDT" entry
    // that the records fake lists.
    host.BuildOpenFilter(filter, false, true, &names, &exts, &exclude);
    // The supported-files entry joins the caller's extensions with every plug-in's, in that order;
    // plug-in extensions come out upper case with no dot.
    EXPECT_EQ(filter, "Supported files (*.kvt;*.FAK;*.FK2;*.REC)|*.kvt;*.FAK;*.FK2;*.REC|"
                      "Message (*.kvt)|*.kvt|"
                      "Fake A (*.FAK;*.FK2)|*.FAK;*.FK2|"
                      "Fake Records (*.REC)|*.REC||");
}

TEST(ExporterHost, FirstExporterByNameWinsAndGetsOnlyTheRichestCall)
{
    // Both fakes serve TIF; the one whose file name sorts first must get the call.
    Fake first("Exporter/a_first.gex"), second("Exporter/b_second.gex");
    qrtest::TempDir dir;
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kMapping, CSize(5, 4), 11));
    CImageExporter host(kExporters);
    const uint8_t block[3] = {1, 2, 3};
    // A 3-byte block in the middle position of the three shows up in the log as blocks=0,3,0.
    host.Export((dir / "out.tif").string(), image, nullptr, 0, block, 3, nullptr, 0, true);
    const std::string log = first.Log();
    // A mapped buffer is handed over as both a pixel pointer and a map, with no file descriptor.
    EXPECT_NE(log.find("ImageExportMapProc type=11 pixels=1 map=1 file=0 mapsize="), std::string::npos) << log;
    EXPECT_NE(log.find("size=5x4 blocks=0,3,0 empty=1"), std::string::npos) << log;
    // Only the richest procedure is called, never the older ImageExportProc as well.
    EXPECT_EQ(log.find("ImageExportProc"), std::string::npos) << log;
    EXPECT_EQ(second.Log().find("ImageExport"), std::string::npos);
}

TEST(ExporterHost, StorageIsHandedByPointerOrDescriptor)
{
    Fake first("Exporter/a_first.gex");
    struct Row {
        int kind;
        const char* words;
    };
    const Row rows[] = {
        {CImageBuffer::kHeap, "pixels=1 map=0 file=0 mapsize=0"},
        {CImageBuffer::kTempFile, "pixels=0 map=0 file=1 mapsize=0"},
    };
    qrtest::TempDir dir;
    for (const Row& r : rows) {
        CImageBuffer image;
        ASSERT_TRUE(image.Create(r.kind, CSize(6, 2), 11));
        first.ClearLog();
        CImageExporter host(kExporters);
        host.Export((dir / "out.tif").string(), image, nullptr, 0, nullptr, 0, nullptr, 0, true);
        EXPECT_NE(first.Log().find(r.words), std::string::npos) << first.Log();
    }
}

TEST(ExporterHost, Codes)
{
    Fake first("Exporter/a_first.gex");
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 2), 11));
    CImageExporter host(kExporters);
    qrtest::TempDir dir;
    // An existing file with known bytes, to check that a failed export leaves it untouched.
    qrtest::WriteBytes(dir / "x.tiff", {'o', 'l', 'd'});
    // No exporter in the fake folder serves .bmp, so the host fails with a file error before any
    // plug-in runs.
    EXPECT_EQ(CodeOf([&] { host.Export((dir / "x.bmp").string(), image, nullptr, 0, nullptr, 0, nullptr, 0, true); }),
              kExportFileError);
    first.Set("export_result", 5);
    EXPECT_EQ(CodeOf([&] { host.Export((dir / "x.tiff").string(), image, nullptr, 0, nullptr, 0, nullptr, 0, true); }),
              kExportGaveUp);
    // The plug-in gave up: the old file is as it was, and nothing else is there.
    EXPECT_EQ(qrtest::ReadBytes(dir / "x.tiff"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    // Exactly one entry is left in the folder, so no temporary file was left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Out of memory inside an exporter: a failure code comes back, the old file stays.
TEST(ExporterHost, AnExceptionInAnExporterStaysInIt)
{
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 2), 11));
    // This folder holds an exporter that throws; the host must turn that into a code and not let
    // the exception escape.
    CImageExporter host(kFakes + "/Throwing/*.gex");
    qrtest::TempDir dir;
    qrtest::WriteBytes(dir / "x.tif", {'o', 'l', 'd'});
    EXPECT_EQ(CodeOf([&] { host.Export((dir / "x.tif").string(), image, nullptr, 0, nullptr, 0, nullptr, 0, true); }),
              kExportGaveUp);
    EXPECT_EQ(qrtest::ReadBytes(dir / "x.tif"), (std::vector<unsigned char>{'o', 'l', 'd'}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

namespace {

// Our BMP exporter onto a small file system (64k) at the folder given, too
// small for the picture: a full disk, and no file left.
QR_CHILD_PART(BmpOntoFullDisk)
{
    // The child part's exit status is its verdict: 0 means a disk-full file exception with an
    // empty folder, and each other number names a different way it went wrong.
    if (args.size() != 1)
        return 5;
    const std::string& folder = args[0];
    CImageBuffer large;
    if (!large.Create(CImageBuffer::kHeap, CSize(300, 300), 11))
        return 1;
    CImageExporter real(std::string(QR_BIN_DIR) + "/Exporter/*.gex");
    try {
        real.Export(folder + "/big.bmp", large, nullptr, 0, nullptr, 0, nullptr, 0, true);
    } catch (const CFileException& e) {
        // The folder must also be empty, so a partly written big.bmp counts as a failure.
        return e.m_cause == CFileException::diskFull && qrtest::FolderNames(folder).empty() ? 0 : 2;
    } catch (...) {
        return 3;
    }
    return 4;
}

} // namespace

// A plug-in that fails says only that: the host names the file system's
// reason when there is one, and leaves the old file.
TEST(ExporterHost, FailureOfTheFileSystemIsNamed)
{
    Fake first("Exporter/a_first.gex");
    // The fake reports a bare failure, and the host then has to find the file system's reason
    // itself.
    first.Set("export_result", 1);
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 2), 11));
    qrtest::TempDir dir;
    const std::string target = (dir / "x.tif").string();
    qrtest::WriteBytes(target, {'o', 'l', 'd'});
    // The system calls are copied and only fsync is replaced, failing with EIO; the host should
    // report that as hardIO on the target file.
    ReplaceFileCalls calls = SystemReplaceFileCalls();
    calls.fsync = [](int) {
        errno = EIO;
        return -1;
    };
    // The previous table is kept so it can be restored below; ADD_FAILURE does not return, so the
    // restore always runs.
    const ReplaceFileCalls* previous = SetReplaceFileCalls(&calls);
    CImageExporter host(kExporters);
    try {
        host.Export(target, image, nullptr, 0, nullptr, 0, nullptr, 0, true);
        ADD_FAILURE() << "exported";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::hardIO);
        EXPECT_EQ(e.m_strFileName, target);
    } catch (...) {
        ADD_FAILURE() << "not a file exception";
    }
    SetReplaceFileCalls(previous);
    // Only the old x.tif is left, with no temporary file next to it.
    EXPECT_EQ(qrtest::FolderNames(dir.path()), std::vector<std::string>{"x.tif"});

    // A real full disk under our BMP exporter, on a small file system of a
    // child's own where mounting is allowed.
    const std::string folder = dir.path().string();
    // The small file system is mounted on the folder, and the child is started with it, so the
    // child sees a 64k disk there.
    const qrtest::SmallFileSystem small{folder, "size=64k"};
    const pid_t child = qrtest::StartChildPart("BmpOntoFullDisk", {folder}, &small);
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A status of kNoMountNamespace means the child could not mount, so the test is skipped rather
    // than failed.
    if (WEXITSTATUS(status) == qrtest::kNoMountNamespace)
        GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExporterHost, OurExportersReachThisHostsCallbackAndItsStop)
{
    // Our exporters call back with a user value of 0; the host must still
    // reach its own callback with its own value, or a save's bar and Cancel
    // never see the export.
    struct Seen {
        int calls = 0;
        bool stop = false;
    };
    // Static, because the captureless callback can only reach it through its user value or static
    // storage.
    static Seen seen;
    seen = {};
    auto callback = [](int32_t, int32_t, uintptr_t user) -> int32_t {
        Seen* s = reinterpret_cast<Seen*>(user);
        // Calls carrying any other user value, such as an exporter's own 0, are ignored, so only
        // calls that arrive with the host's value are counted.
        if (s != &seen)
            return 0;
        ++s->calls;
        return s->stop ? 1 : 0;
    };
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(40, 30), 11));
    qrtest::TempDir dir;
    CImageExporter real(std::string(QR_BIN_DIR) + "/Exporter/*.gex");
    real.SetProgressCallback(callback, reinterpret_cast<uintptr_t>(&seen));
    // Each of the four real exporters must report progress and must honour a stop.
    for (const char* name : {"a.bmp", "a.png", "a.jpg", "a.tif"}) {
        seen = {};
        real.Export((dir / name).string(), image, nullptr, 0, nullptr, 0, nullptr, 0, true);
        EXPECT_GT(seen.calls, 0) << name;
        seen = {};
        seen.stop = true;
        const std::string stopped = (dir / (std::string("stopped_") + name)).string();
        EXPECT_NE(CodeOf([&] { real.Export(stopped, image, nullptr, 0, nullptr, 0, nullptr, 0, true); }), 0) << name;
        // A stopped export must leave no file at all, not even a partial one.
        EXPECT_FALSE(std::filesystem::exists(stopped)) << name;
    }
}

TEST(ExporterHost, ListsAndFilters)
{
    qrtest::TempDir empty;
    CImageExporter none((empty.path() / "*.gex").string());
    std::string filter;
    // An empty folder gives the bare "|" filter.
    EXPECT_EQ(none.BuildSaveFilter(filter, -1), "|");

    Fake first("Exporter/a_first.gex"), second("Exporter/b_second.gex");
    second.Set("kind", 8);
    CImageExporter host(kExporters);
    EXPECT_EQ(host.BuildSaveFilter(filter, -1),
              "Fake First (*.TIF;*.TIFF)|*.TIF;*.TIFF|Fake Second (*.TIF;*.PNG)|*.TIF;*.PNG||");
    // Kind 8 keeps only the exporter set to that kind.
    EXPECT_EQ(host.BuildSaveFilter(filter, 8), "Fake Second (*.TIF;*.PNG)|*.TIF;*.PNG||");
    std::vector<std::string> names, firstExts;
    host.ListNames(names);
    // Passing true takes only the first extension of each exporter, which here is TIF for both.
    host.ListExtensions(firstExts, true);
    // "Fake Empty" lists no extension: it is in neither list nor the filter.
    EXPECT_EQ(names, (std::vector<std::string>{"Fake First", "Fake Second"}));
    EXPECT_EQ(firstExts, (std::vector<std::string>{"TIF", "TIF"}));
    EXPECT_TRUE(host.ServesExtension(8, "png"));
    // The extension is matched with or without its dot and in any case.
    EXPECT_TRUE(host.ServesExtension(11, ".tiff"));
    EXPECT_FALSE(host.ServesExtension(11, "png"));
}

TEST(ImporterHost, LargerPictureOnTheSecondPassLoadsNothing)
{
    qrtest::TempDir dir;
    const std::string file = (dir / "grown.fak").string();
    qrtest::WriteBytes(file, {'x'});
    struct Row {
        const char* key;
        long value;
    };
    // Each row makes the data pass report more than the info pass said: taller by one, wider by
    // one, or far taller.
    const Row rows[] = {{"data_height", 4}, {"data_width", 5}, {"data_height", 3000}};
    for (const Row& r : rows) {
        Fake a("Importer/a_fake.gim");
        a.Set(r.key, r.value);
        a.ClearLog();
        {
            CImageImporter host(kImporters);
            CImageBuffer image;
            ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(2, 2), 14));
            EXPECT_EQ(CodeOf([&] { host.DecodeToBuffer(file, image, nullptr, nullptr, -1); }), kLoadGaveUp) << r.key;
            EXPECT_EQ(image.GetWidth(), 2) << "the target changed";
        }
        {
            CImageImporter host(kImporters);
            CDibBitmap bmp;
            ASSERT_TRUE(bmp.CreateDib(CSize(2, 2), 24));
            EXPECT_EQ(CodeOf([&] { host.DecodeToDib(file, bmp, nullptr, nullptr, -1); }), kLoadGaveUp) << r.key;
            EXPECT_EQ(bmp.GetSize(), CSize(2, 2)) << "the target changed";
        }
        // The fake was told the picture and the room on both roads, and refused.
        const std::string log = a.Log();
        // On both roads the fake was offered the 4 x 3 room from the first pass, and it refused
        // rather than write past it.
        EXPECT_NE(log.find("ImageRawDataExProc flags=5 records=000 buffer=4x3x24 stride=12 bytes=36 palette=0\nrefused"),
                  std::string::npos) << log;
        EXPECT_NE(log.find("ImageDIBDataExProc buffer=4x3x24 stride=12 bytes=36 palette=0\nrefused"), std::string::npos)
            << log;
    }
}

TEST(ImporterHost, BitmapRoadTellsThePluginItsColourTable)
{
    qrtest::TempDir dir;
    const std::string file = (dir / "small.fak").string();
    qrtest::WriteBytes(file, {'x'});
    Fake a("Importer/a_fake.gim");
    a.Set("dib_bits", 8);
    a.Set("clr_used", 16);
    a.ClearLog();
    CImageImporter host(kImporters);
    CDibBitmap bmp;
    host.DecodeToDib(file, bmp, nullptr, nullptr, -1);
    // At 8 bits the stride is 4 and the picture 12 bytes; a palette of 64 bytes is 16 entries of 4
    // bytes.
    EXPECT_NE(a.Log().find("ImageDIBDataExProc buffer=4x3x8 stride=4 bytes=12 palette=64"), std::string::npos)
        << a.Log();
    // The bitmap keeps a full 256-entry table even though the plug-in filled only 16 of them.
    ASSERT_EQ(bmp.GetPaletteSize(), 256);
    EXPECT_EQ(bmp.GetPalette()[15].rgbRed, 15);
    EXPECT_EQ(bmp.GetPalette()[16].rgbRed, 0) << "entries past the plug-in's are black";
    EXPECT_EQ(bmp.GetBits()[0], 0x5A);
}

TEST(ImporterHost, DescriptorsAreReadNoFurtherThanTheirSymbols)
{
    // Two records where the size claims a hundred, and a name with no end.
    CImageImporter host(kFakes + "/Overstated/*.gim");
    std::vector<std::string> extensions;
    host.CollectExtensions(extensions, nullptr);
    // Only the record that can be read within its symbol counts, so one extension is found.
    EXPECT_EQ(extensions, (std::vector<std::string>{".OVR"}));
    std::string filter;
    // The name with no end still ends at its symbol, and becomes "Long".
    EXPECT_EQ(host.BuildOpenFilter(filter, false, false, nullptr, nullptr, nullptr),
              "Supported files|*.OVR|Long (*.OVR)|*.OVR||");
}
