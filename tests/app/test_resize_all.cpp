// Resize All end to end: the size and folder dialogs answered as a user
// answers them, the pictures decoded and saved behind the real progress
// dialogs through the exporters, and every refusal, failure and cancel
// leaving the originals and the target folder whole.
#include "../browser/browser_fixture.h"

#include "app/image_save_progress_dlog.h"
#include "browser/image_size_dlog.h"
#include "browser/resize_all.h"
#include "ui/export_folder_dlog.h"
#include "ui/file_operation_dlog.h"
#include "util/path_util.h"
#include "util/reg_settings.h"
#include "util/string_util.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_save.h"
#include "imaging/program_folders.h"
#include "imaging/jpeg_codec.h"
#include "imaging/memory_budget.h"
#include "viewer/image_file_tests.h"
#include "viewer/image_load_progress_dlog.h"
#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"
#include "platform/file_operation.h"
#include "platform/replace_file_calls.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "support/child_part.h"
#include "support/kill_part_way.h"
#include "support/small_file_system.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QImage>
#include <QLineEdit>

#include <cmath>
#include <map>
#include <numeric>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Armed, a file written into this folder fails at its flush to disk.
std::string g_failFolder;
bool g_failArmed = false;

int FailingFsync(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[4096] = {};
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (g_failArmed && n > 0 && std::string(path, size_t(n)).rfind(g_failFolder + "/", 0) == 0) {
        errno = EIO;
        return -1;
    }
    return SystemReplaceFileCalls().fsync(fd);
}

class ResizeAllTest : public qrtest::BrowserTest {
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        RegWriteString(0, "HomePath", QR_BIN_DIR, HKEY_LOCAL_MACHINE);
        fs::create_directories(Target());
        InstallImageSaveProgressDlog();
        SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            m_boxes.push_back(text);
            return m_answer;
        });
        CDialog::SetModalObserver([this](CDialog* d) { Answer(d); });
        m_calls = SystemReplaceFileCalls();
        m_calls.fsync = FailingFsync;
        m_previousCalls = SetReplaceFileCalls(&m_calls);
        g_failFolder = Target().string();
    }
    void TearDown() override
    {
        SetReplaceFileCalls(m_previousCalls);
        g_failArmed = false;
        CDialog::SetModalObserver(nullptr);
        SetMessageBoxHandler(nullptr);
        SetImageSaveJobRunner(nullptr);
        SetResizeAllInterpolation(0);
        GetExportFolderMemory() = ExportFolderMemory();
        BrowserTest::TearDown();
    }

    fs::path Target() const { return m_dir / "out"; }

    // A 300 x 200 TIFF of one colour, written through the exporter.
    std::string Tiff(const std::string& name)
    {
        CImageBuffer image;
        EXPECT_TRUE(image.Create(CImageBuffer::kHeap, CSize(300, 200), 11));
        image.Fill(200);
        const std::string path = Pic(name);
        EXPECT_EQ(ExportImageFile(nullptr, image, nullptr, nullptr, nullptr, nullptr, path, path, {}), 0);
        return path;
    }
    void Store(const std::vector<std::string>& paths)
    {
        Fill(paths);
        for (int i = 0; i < GetFileItemCount(); ++i)
            ASSERT_EQ(GetFileItem(i)->ResetThumbnail(TRUE), 1) << paths[size_t(i)];
    }

    // The dialogs as the user answers them.
    void Answer(CDialog* d)
    {
        if (auto* size = dynamic_cast<CImageSizeDlog*>(d)) {
            m_sizeShown = size->GetDlgItemText(IDC_IMAGE_SIZE_WIDTH) + "x" + size->GetDlgItemText(IDC_IMAGE_SIZE_HEIGHT);
            if (m_height.empty())
                size->SetDlgItemText(IDC_IMAGE_SIZE_WIDTH, m_width);
            else
                size->SetDlgItemText(IDC_IMAGE_SIZE_HEIGHT, m_height);
            m_sizeTyped = size->GetDlgItemText(IDC_IMAGE_SIZE_WIDTH) + "x" + size->GetDlgItemText(IDC_IMAGE_SIZE_HEIGHT);
            size->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_IMAGE_SIZE_OK, BN_CLICKED), 0);
        } else if (auto* folder = dynamic_cast<CExportFolderDlog*>(d)) {
            folder->Tree().SelectPath(m_folder);
            if (m_tiff) {
                std::vector<std::string> types, extensions;
                ListExporters(types, extensions);
                const auto at = std::find_if(extensions.begin(), extensions.end(), IsTiffExtension);
                auto* list = dynamic_cast<CComboBox*>(folder->GetDlgItem(IDC_EXPORT_TYPE));
                if (at != extensions.end() && list)
                    list->SetCurSel(int(at - extensions.begin()));
                else
                    ADD_FAILURE() << "no TIFF type to choose";
            }
            if (m_changeName) {
                folder->CheckDlgButton(IDC_EXPORT_CHANGE_NAME, BST_CHECKED);
                folder->SetDlgItemText(IDC_EXPORT_NAME, "IMG");
                folder->SetDlgItemText(IDC_EXPORT_FIRST_NUMBER, "0001");
            }
            folder->OnOK();
        } else if (auto* load = dynamic_cast<CImageLoadProgressDlog*>(d)) {
            ++m_loads;
            if (m_loads == m_failSaveOf)
                g_failArmed = true;
            if (m_loads == m_cancelLoadOf)
                load->OnCancel();
        } else if (dynamic_cast<CImageSaveProgressDlog*>(d)) {
            ++m_saves;
        }
    }
    std::vector<unsigned char> Bytes(const std::string& path) const { return qrtest::ReadBytes(path); }
    CSize JpegSize(const fs::path& path) const
    {
        const std::vector<unsigned char> bytes = qrtest::ReadBytes(path);
        BITMAPINFOHEADER header{};
        if (!JpegReadHeader(bytes.data(), bytes.size(), &header))
            return CSize(0, 0);
        return CSize(header.biWidth, std::abs(header.biHeight));
    }

    std::vector<std::string> m_boxes;
    int m_answer = IDOK;
    std::string m_width = "150";
    std::string m_height; // typed instead of the width when given
    std::string m_sizeShown, m_sizeTyped;
    std::string m_folder = Target().string();
    bool m_changeName = false;
    bool m_tiff = false; // TIFF chosen as the copies' type
    int m_loads = 0, m_saves = 0;
    int m_failSaveOf = 0, m_cancelLoadOf = 0;
    ReplaceFileCalls m_calls{};
    const ReplaceFileCalls* m_previousCalls = nullptr;
};

// Resize All in a child part, the dialogs answered as in the tests, in the
// child's own settings and cache, over the pictures and into the folder a
// test gives.
class ResizeAllChild : public ResizeAllTest {
public:
    using ResizeAllTest::SetUp;
    using ResizeAllTest::TearDown;
    void TestBody() override {}
    // The target folder, the width, "" or the reason a stop must be told
    // with, then the pictures. With a reason: the batch stops, saying so once,
    // and every copy made is whole, under its picture's name, of the width.
    int Run(const std::vector<std::string>& args)
    {
        const std::vector<std::string> paths(args.begin() + 3, args.end());
        m_folder = args[0];
        m_width = args[1];
        const std::string reason = args[2];
        Store(paths);
        if (HasFatalFailure())
            return 101;
        std::vector<int> items(paths.size());
        std::iota(items.begin(), items.end(), 0);
        const ResizeAllResult result = ResizeAllPictures(nullptr, items);
        int code = 0;
        if (!reason.empty()) {
            std::map<std::string, CSize> sizes; // a copy's name -> its size, fitted to the width
            for (const std::string& p : paths) {
                const CSize source = JpegSize(p);
                const int width = std::stoi(m_width);
                sizes[fs::path(p).filename().string()] = CSize(width, width * source.cy / source.cx);
            }
            const std::string seen = "result " + std::to_string(int(result));
            if (result != ResizeAllResult::kStopped && result != ResizeAllResult::kRefused)
                code = 1;
            else if (m_boxes.size() != 1 || m_boxes[0].find(reason) == std::string::npos)
                code = 2;
            for (const std::string& name : qrtest::FolderNames(m_folder)) {
                const auto copy = Bytes((fs::path(m_folder) / name).string());
                if (code == 0 && (!sizes.count(name) || JpegSize(fs::path(m_folder) / name) != sizes[name] ||
                                  copy.size() < 2 || copy[copy.size() - 2] != 0xFF || copy.back() != 0xD9))
                    code = 3;
            }
            qrtest::ChildAnswer(code, seen, m_boxes);
        }
        return code;
    }
};

QR_CHILD_PART(ResizeAll)
{
    if (args.size() < 4)
        return 2;
    return qrtest::InFixture<ResizeAllChild>([&](ResizeAllChild& child) { return child.Run(args); });
}

// Once a copy's progress window has been shown, Resize All still asks for the
// size with its own dialog, not with the progress window's controls.
TEST(DialogTemplates, TheSizeDialogAndTheFileProgressEachOpenTheirOwn)
{
    struct NoPrompt : IFileOperationPrompt {
        FileOpAnswer ConfirmReplace(const std::string&, const std::string&, bool) override { return FileOpAnswer::no; }
        FileOpAnswer ConfirmDelete(const std::string&, bool) override { return FileOpAnswer::no; }
        bool ReportError(const std::string&, FileOpError, int) override { return false; }
    } prompt;
    CFileOperation job(FileOperationRequest{}, prompt);
    CFileOperationProgressDlog progress(job, 0, nullptr);
    CImageSizeDlog size(300, 200, 300, 200, 0, 24, nullptr);
    const DlgTemplate* sizeTemplate = FindDialogTemplate(IDD_IMAGE_SIZE);
    const DlgTemplate* progressTemplate = FindDialogTemplate(IDD_PROGRESS_FILES);
    ASSERT_TRUE(sizeTemplate && progressTemplate);
    EXPECT_EQ(sizeTemplate->title, "Image Size");
    EXPECT_EQ(progressTemplate->title, "Progress");
}

TEST_F(ResizeAllTest, EveryPictureIsWrittenFittedIntoTheSizeUnderItsOwnName)
{
    const std::string wide = Jpeg("wide.jpg", 300, 200), tall = Jpeg("tall.JPG", 100, 200);
    Store({wide, tall});
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kDone);
    EXPECT_EQ(m_sizeShown, "300x200");
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    EXPECT_EQ(m_loads, 2);
    EXPECT_EQ(m_saves, 2);
    // Pictures of the chosen type keep their own names.
    EXPECT_EQ(qrtest::FolderNames(Target()), (std::vector<std::string>{"tall.JPG", "wide.jpg"}));
    EXPECT_EQ(JpegSize(Target() / "wide.jpg"), CSize(150, 100));
    // A tall picture in a wide box: its height is the box's.
    EXPECT_EQ(JpegSize(Target() / "tall.JPG"), CSize(50, 100));
}

// Whichever side is typed, the copy has the size the dialog then shows: the
// side it derived from the proportions is not cut by another pixel in the fit.
TEST_F(ResizeAllTest, TheCopyHasTheSizeTheDialogShows)
{
    struct Row {
        CSize picture;
        const char* width;
        const char* height;
        const char* shown;
    };
    const Row rows[] = {
        {{1296, 968}, "640", "", "640x478"},  {{968, 1296}, "", "640", "478x640"},
        {{1296, 968}, "", "100", "133x100"},  {{1203, 803}, "600", "", "600x400"},
        {{803, 1203}, "400", "", "400x599"},  {{4000, 1000}, "639", "", "639x159"},
        {{3000, 2000}, "", "13", "19x13"},    {{1296, 968}, "1000", "", "1000x746"},
    };
    for (const Row& r : rows) {
        const std::string name = std::to_string(r.picture.cx) + "x" + std::to_string(r.picture.cy) + r.width + "_" +
                                 r.height + ".jpg";
        SCOPED_TRACE(name);
        Store({Jpeg(name, r.picture.cx, r.picture.cy)});
        m_width = r.width;
        m_height = r.height;
        ASSERT_EQ(ResizeAllPictures(nullptr, {0}), ResizeAllResult::kDone);
        EXPECT_EQ(m_sizeTyped, r.shown);
        const CSize written = JpegSize(Target() / name);
        EXPECT_EQ(std::to_string(written.cx) + "x" + std::to_string(written.cy), r.shown);
    }
    EXPECT_TRUE(m_boxes.empty());
}

// The buffers a batch keeps carry nothing from one picture to the next: over
// larger, smaller and differently shaped pictures, each copy is the one the
// picture makes alone.
TEST_F(ResizeAllTest, ACopyMadeInTheBatchsBuffersIsTheOneThePictureMakesAlone)
{
    Store({Jpeg("a.jpg", 300, 200, 40), Jpeg("b.jpg", 120, 90, 200), Jpeg("c.jpg", 90, 160, 120),
           Jpeg("d.jpg", 301, 203, 80)});
    ResizeAllBuffers buffers;
    for (int method : {0, 1})
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::to_string(method) + " " + std::to_string(i));
            const std::string batch = (Target() / "batch.jpg").string(), alone = (Target() / "alone.jpg").string();
            ASSERT_TRUE(ResizeOnePicture(nullptr, i, batch, CSize(99, 99), method, true, 95, {}, false, &buffers));
            ASSERT_TRUE(ResizeOnePicture(nullptr, i, alone, CSize(99, 99), method, true, 95, {}));
            EXPECT_EQ(Bytes(batch), Bytes(alone));
        }
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ResizeAllTest, NothingIsWrittenWhenTwoPicturesWouldLandOnOneFileOrOneOnAnother)
{
    const std::string jpeg = Jpeg("IMG1.JPG", 300, 200), tiff = Tiff("IMG1.TIF");
    Store({jpeg, tiff});
    const auto jpegBytes = Bytes(jpeg), tiffBytes = Bytes(tiff);

    // The JPEG type gives both the name IMG1.JPG.
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kRefused);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], FormatWithStrings(res::String(IDS_RESIZE_SAME_TARGET), {(Target() / "IMG1.JPG").string()}));
    EXPECT_TRUE(qrtest::FolderNames(Target()).empty());

    // In their own folder too, before a single question or decode.
    m_boxes.clear();
    m_folder = Pics().string();
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kRefused);
    EXPECT_EQ(m_boxes, std::vector<std::string>{FormatWithStrings(res::String(IDS_RESIZE_SAME_TARGET), {jpeg})});
    EXPECT_EQ(m_loads, 0);

    // Renamed in their own folder, the first copy would replace the second
    // picture before it is read: refused.
    const std::string second = Jpeg("IMG0001.JPG", 300, 200);
    Store({jpeg, second});
    const auto secondBytes = Bytes(second);
    m_boxes.clear();
    m_changeName = true;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kRefused);
    EXPECT_EQ(m_boxes, std::vector<std::string>{FormatWithStrings(res::String(IDS_RESIZE_OVER_OTHER), {second})});
    EXPECT_EQ(m_loads, 0);
    EXPECT_EQ(Bytes(jpeg), jpegBytes);
    EXPECT_EQ(Bytes(tiff), tiffBytes);
    EXPECT_EQ(Bytes(second), secondBytes);
    EXPECT_EQ(qrtest::FolderNames(Pics()), (std::vector<std::string>{"IMG0001.JPG", "IMG1.JPG", "IMG1.THM", "IMG1.TIF"}));
}

TEST_F(ResizeAllTest, IntoTheirOwnFolderThePicturesAreReplacedAfterOneQuestion)
{
    const std::string a = Jpeg("a.jpg", 300, 200), b = Jpeg("b.JPEG", 300, 200);
    Store({a, b});
    const auto aBytes = Bytes(a), bBytes = Bytes(b);
    m_folder = Pics().string();

    // The question names the files; a Cancel says the batch stopped.
    const std::string question = "File already exists. Replace?\n" + a + "\n" + b;
    m_answer = IDCANCEL;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kNothing);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{question, "Resize All stopped: no picture was written."}));
    EXPECT_EQ(m_loads, 0);
    EXPECT_EQ(Bytes(a), aBytes);
    EXPECT_EQ(Bytes(b), bBytes);

    m_boxes.clear();
    m_answer = IDOK;
    std::vector<std::string> written;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}, &written), ResizeAllResult::kDone);
    EXPECT_EQ(m_boxes, std::vector<std::string>{question});
    EXPECT_EQ(written, (std::vector<std::string>{a, b}));
    EXPECT_EQ(JpegSize(a), CSize(150, 100));
    EXPECT_EQ(JpegSize(b), CSize(150, 100));
    // Each replaced whole in place: nothing else is left in the folder.
    EXPECT_EQ(qrtest::FolderNames(Pics()), (std::vector<std::string>{"a.jpg", "b.JPEG"}));
}

TEST_F(ResizeAllTest, ExistingFilesAreReplacedOnlyAfterOneQuestion)
{
    const std::string a = Jpeg("a.jpg", 300, 200), b = Jpeg("b.jpg", 300, 200);
    Store({a, b});
    qrtest::WriteBytes(Target() / "a.jpg", {'o', 'l', 'd'});
    qrtest::WriteBytes(Target() / "b.jpg", {'o', 'l', 'd'});

    const std::string question =
        LoadResString(6269) + "\n" + (Target() / "a.jpg").string() + "\n" + (Target() / "b.jpg").string();
    m_answer = IDCANCEL;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kNothing);
    EXPECT_EQ(m_boxes, (std::vector<std::string>{question, "Resize All stopped: no picture was written."}));
    EXPECT_EQ(Bytes((Target() / "a.jpg").string()), (std::vector<unsigned char>{'o', 'l', 'd'}));

    m_boxes.clear();
    m_answer = IDOK;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kDone);
    EXPECT_EQ(m_boxes, std::vector<std::string>{question});
    EXPECT_EQ(JpegSize(Target() / "a.jpg"), CSize(150, 100));
    EXPECT_EQ(JpegSize(Target() / "b.jpg"), CSize(150, 100));

    // The first picture's own size asks nothing more and writes nothing.
    m_boxes.clear();
    m_loads = 0;
    m_width = "300";
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1}), ResizeAllResult::kNothing);
    EXPECT_EQ(m_loads, 0);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(ResizeAllTest, AFailedSaveOrACancelStopsTheRestAndLeavesNoPartialFile)
{
    const std::string jpeg = Jpeg("IMG1.JPG", 300, 200), tiff = Tiff("IMG1.TIF"), third = Jpeg("IMG2.JPG", 300, 200);
    Store({jpeg, tiff, third});
    const auto jpegBytes = Bytes(jpeg), tiffBytes = Bytes(tiff);
    m_changeName = true;

    // The second copy cannot be flushed to disk.
    m_failSaveOf = 2;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1, 2}), ResizeAllResult::kStopped);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].rfind(LoadResString(6131), 0), 0u) << m_boxes[0];
    EXPECT_EQ(m_loads, 2);
    EXPECT_EQ(qrtest::FolderNames(Target()), std::vector<std::string>{"IMG0001.JPG"});
    EXPECT_EQ(JpegSize(Target() / "IMG0001.JPG"), CSize(150, 100));

    // Cancelled while the second picture loads: nothing more is written, nothing said.
    g_failArmed = false;
    m_failSaveOf = 0;
    m_boxes.clear();
    m_loads = 0;
    fs::remove(Target() / "IMG0001.JPG");
    m_cancelLoadOf = 2;
    EXPECT_EQ(ResizeAllPictures(nullptr, {0, 1, 2}), ResizeAllResult::kStopped);
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_EQ(qrtest::FolderNames(Target()), std::vector<std::string>{"IMG0001.JPG"});

    EXPECT_EQ(Bytes(jpeg), jpegBytes);
    EXPECT_EQ(Bytes(tiff), tiffBytes);
    EXPECT_EQ(qrtest::FolderNames(Pics()), (std::vector<std::string>{"IMG1.JPG", "IMG1.THM", "IMG1.TIF", "IMG2.JPG"}));
}

// Killed at random moments over two hundred pictures: every original stays
// whole, and the target folder holds only whole copies under their own names.
TEST_F(ResizeAllTest, KilledAtRandomMomentsLeavesOriginalsWholeAndOnlyWholeCopies)
{
    constexpr int kPictures = 200;
    std::vector<std::string> paths;
    for (int i = 0; i < kPictures; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG%04d.JPG", i);
        paths.push_back(Jpeg(name, 60, 40, uint8_t(i)));
    }
    Store(paths);
    std::map<std::string, std::vector<unsigned char>> originals;
    for (const std::string& p : paths)
        originals[p] = Bytes(p);
    const std::vector<std::string> before = qrtest::FolderNames(Pics());
    std::vector<std::string> args{Target().string(), "30", ""};
    args.insert(args.end(), paths.begin(), paths.end());
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    constexpr int kRounds = 3;
    int killed = 0;
    for (int run = 0; run < kRounds; ++run) {
        fs::remove_all(Target());
        fs::create_directories(Target());
        // Early in the batch: each copy takes a while here, and a kill is a kill wherever it falls.
        const size_t at = random() % 40;
        SCOPED_TRACE("killed after " + std::to_string(at) + " copies");
        killed += qrtest::KillPartWay("ResizeAll", args, std::to_string(at) + " copies in the target folder",
                                      [&] { return qrtest::EntryCount(Target()) >= at; }, random);
        for (const auto& [path, bytes] : originals)
            ASSERT_EQ(Bytes(path), bytes) << path;
        EXPECT_EQ(qrtest::FolderNames(Pics()), before);
        for (const std::string& name : qrtest::FolderNames(Target())) {
            ASSERT_TRUE(originals.count(Pic(name))) << "not a copy's name: " << name;
            const auto copy = Bytes((Target() / name).string());
            EXPECT_EQ(JpegSize(Target() / name), CSize(30, 20)) << name;
            ASSERT_GE(copy.size(), 2u);
            EXPECT_TRUE(copy[copy.size() - 2] == 0xFF && copy.back() == 0xD9) << "unfinished copy " << name;
        }
    }
    EXPECT_EQ(killed, kRounds) << "rounds that ended before their kill check nothing of a kill";
}

// Into a folder on a file system that fills up part way, and into one that is
// read-only: the user is told why, the copies there are whole, the originals
// untouched. The file system is a small one of our own, mounted in a child's
// mount namespace where that is allowed (root).
TEST_F(ResizeAllTest, AFullOrReadOnlyFolderIsNamedAndNothingIsHalfWritten)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 6; ++i)
        paths.push_back(Jpeg("IMG" + std::to_string(i) + ".JPG", 400, 300, uint8_t(40 * i)));
    Store(paths);
    std::map<std::string, std::vector<unsigned char>> originals;
    for (const std::string& p : paths)
        originals[p] = Bytes(p);
    struct Case {
        const char* what;
        const char* options;
        bool readOnly;
        const char* reason;
    };
    for (const Case c : {Case{"full", "size=8k", false, "No space left on device"},
                         Case{"read-only", "size=1m", true, "Read-only file system"}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{Target().string(), "300", c.reason};
        args.insert(args.end(), paths.begin(), paths.end());
        const int code = qrtest::InChildOverSmallFileSystem(Target().string(), c.options, c.readOnly, "ResizeAll", args);
        ASSERT_NE(code, -1) << "the child got stuck";
        if (code == qrtest::kNoMountNamespace)
            GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(code, 0) << "1: not stopped, 2: the cause not named once, 3: a copy not whole";
        for (const auto& [path, bytes] : originals)
            EXPECT_EQ(Bytes(path), bytes) << path;
    }
}

// The two interpolation buttons are one choice, however the user reaches
// them: a width typed, Tab, a click on Bicubic (and a second one) leaves
// Bicubic alone checked, and the batch is made with it and remembers it. A
// remembered value that names neither button is Bilinear.
TEST_F(ResizeAllTest, TheInterpolationIsOneChoiceThatAlwaysWorks)
{
    Store({Jpeg("wide.jpg", 300, 200)});
    std::vector<std::pair<bool, bool>> seen; // Bilinear, Bicubic checked after each click
    CDialog::SetModalObserver([&](CDialog* d) {
        auto* size = dynamic_cast<CImageSizeDlog*>(d);
        if (!size) {
            Answer(d);
            return;
        }
        QWidget* top = size->m_hWnd;
        auto checked = [&] {
            seen.emplace_back(size->IsDlgButtonChecked(IDC_IMAGE_SIZE_BILINEAR) == BST_CHECKED,
                              size->IsDlgButtonChecked(IDC_IMAGE_SIZE_BICUBIC) == BST_CHECKED);
        };
        uitest::ClickThroughWindow(size->GetDlgItem(IDC_IMAGE_SIZE_WIDTH)->m_hWnd);
        uitest::KeyThroughWindow(top, Qt::Key_A, Qt::ControlModifier);
        uitest::TypeThroughWindow(top, "150");
        uitest::KeyThroughWindow(top, Qt::Key_Tab);
        QWidget* bicubic = size->GetDlgItem(IDC_IMAGE_SIZE_BICUBIC)->m_hWnd;
        uitest::ClickThroughWindow(bicubic);
        checked();
        fs::create_directories(QR_TEST_BUILD_DIR "/screenshots");
        uitest::Grab(top).save(QR_TEST_BUILD_DIR "/screenshots/image_size_after_bicubic.png");
        uitest::ClickThroughWindow(bicubic);
        checked();
        uitest::ClickThroughWindow(size->GetDlgItem(IDC_IMAGE_SIZE_BILINEAR)->m_hWnd);
        checked();
        uitest::ClickThroughWindow(bicubic);
        checked();
        uitest::ClickThroughWindow(size->GetDlgItem(IDC_IMAGE_SIZE_OK)->m_hWnd);
    });
    EXPECT_EQ(ResizeAllPictures(nullptr, {0}), ResizeAllResult::kDone);
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
    const std::vector<std::pair<bool, bool>> want{{false, true}, {false, true}, {true, false}, {false, true}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(JpegSize(Target() / "wide.jpg"), CSize(150, 100));
    EXPECT_EQ(GetResizeAllInterpolation(), CImageBuffer::kBicubic);
    for (int stored : {-1, 2, 99}) {
        SetResizeAllInterpolation(stored);
        EXPECT_EQ(GetResizeAllInterpolation(), CImageBuffer::kBilinear) << stored;
        CImageSizeDlog size(300, 200, 300, 200, stored, 24, nullptr);
        EXPECT_EQ(size.m_nInterpolation, CImageBuffer::kBilinear) << stored;
    }
}

TEST(ResizeAllNames, TheNameIsTheSourcesOrTheBaseWithItsSerialNumber)
{
    EXPECT_EQ(ResizeAllTargetName("/p/IMG1.TIF", "jpg", false, "X", "1", 3), "IMG1.jpg");
    EXPECT_EQ(ResizeAllTargetName("/p/a.b.JPG", "tif", false, "X", "1", 0), "a.b.tif");
    // A picture already of the chosen type keeps its own name, letter case and spelling.
    EXPECT_EQ(ResizeAllTargetName("/p/a.jpeg", "JPG", false, "X", "1", 0), "a.jpeg");
    EXPECT_EQ(ResizeAllTargetName("/p/b.JPG", "jpg", false, "X", "1", 0), "b.JPG");
    EXPECT_EQ(ResizeAllTargetName("/p/c.tif", "TIF", false, "X", "1", 0), "c.tif");
    EXPECT_EQ(ResizeAllTargetName("/p/noext", "JPG", false, "X", "1", 0), "noext.JPG");
    EXPECT_EQ(ResizeAllTargetName("/p/IMG1.TIF", "jpg", true, "TRIP", "0001", 0), "TRIP0001.jpg");
    EXPECT_EQ(ResizeAllTargetName("/p/IMG1.TIF", "jpg", true, "TRIP", "0098", 3), "TRIP0101.jpg");
    EXPECT_EQ(ResizeAllTargetName("/p/IMG1.TIF", "jpg", true, "TRIP", "7", 12), "TRIP19.jpg");
}

} // namespace

namespace {

// Peak signal-to-noise ratio of two decoded JPEG files of one size, in dB.
double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    CDibBitmap x, y;
    if (!JpegDecodeToDibSection(a.data(), a.size(), x) || !JpegDecodeToDibSection(b.data(), b.size(), y) ||
        x.GetSize() != y.GetSize())
        return 0;
    double squares = 0;
    const size_t bytes = x.GetDibImageSize();
    for (size_t i = 0; i < bytes; ++i) {
        const double d = double(x.GetBits()[i]) - double(y.GetBits()[i]);
        squares += d * d;
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (squares / double(bytes)));
}

} // namespace

// A JPEG file is decoded reduced when the target is at most half its size:
// the copy has the size the whole decode gives and nearly its pixels.
TEST_F(ResizeAllTest, AReducedDecodeKeepsTheSizeAndThePicture)
{
    // Light and grain over an odd size, so the reductions round.
    const int w = 1203, h = 803;
    std::vector<uint8_t> rows(size_t(w) * 3 * h);
    uint32_t noise = 5;
    for (size_t i = 0; i < rows.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const size_t x = i % (size_t(w) * 3) / 3, y = i / (size_t(w) * 3);
        rows[i] = uint8_t(x * 200 / w + y * 40 / h + (noise >> 29) + (i % 3) * 5);
    }
    std::vector<uint8_t> jpeg;
    size_t n = 0;
    JpegEncode(rows.data(), 11, false, w, h, 90, 72, 72, 0, nullptr, 0, nullptr, 0, jpeg, &n, nullptr, size_t(w) * 3);
    jpeg.resize(n);
    qrtest::WriteBytes(Pics() / "big.jpg", jpeg);
    Store({Pic("big.jpg")});
    struct Row {
        CSize bound;
        CSize expected;
    };
    for (const Row& r : {Row{{150, 150}, {150, 100}}, Row{{300, 300}, {300, 200}}, Row{{600, 400}, {600, 400}},
                         Row{{1000, 1000}, {1000, 667}}}) {
        const std::string reduced = (Target() / "reduced.jpg").string(), whole = (Target() / "whole.jpg").string();
        ASSERT_TRUE(ResizeOnePicture(nullptr, 0, reduced, r.bound, 0, true, 95, {}, true));
        ASSERT_TRUE(ResizeOnePicture(nullptr, 0, whole, r.bound, 0, true, 95, {}, false));
        EXPECT_EQ(JpegSize(reduced), r.expected) << r.bound.cx;
        EXPECT_EQ(JpegSize(whole), r.expected) << r.bound.cx;
        EXPECT_GE(Psnr(Bytes(reduced), Bytes(whole)), 40.0) << r.bound.cx;
    }
    EXPECT_TRUE(m_boxes.empty());
}

// What the README promises: a photograph too large for the message editor
// and the viewer (over 3840 pixels a side) gets a copy from Resize All that
// they open.
TEST_F(ResizeAllTest, APhotographTooLargeForTheEditorGetsACopyThatItOpens)
{
    const std::string wide = Jpeg("panorama.jpg", 5000, 120);
    Store({wide});
    EXPECT_FALSE(IsLoadableImageFile(wide));
    m_width = "1000";
    EXPECT_EQ(ResizeAllPictures(nullptr, {0}), ResizeAllResult::kDone);
    EXPECT_EQ(m_sizeShown, "5000x120");
    EXPECT_TRUE(m_boxes.empty());
    const fs::path copy = Target() / "panorama.jpg";
    EXPECT_EQ(JpegSize(copy), CSize(1000, 24));
    EXPECT_TRUE(IsLoadableImageFile(copy.string()));
}

namespace {

// A bottom-up BMP of bits 1, 4 or 8 per pixel, every pixel the palette's
// last colour (the others a dark blue the copy must not show).
std::vector<unsigned char> PaletteBmp(int width, int height, int bits, QRgb colour)
{
    const int colours = 1 << bits;
    const int stride = ((width * bits + 31) / 32) * 4;
    const uint32_t offset = 14 + 40 + 4 * uint32_t(colours), size = offset + uint32_t(stride * height);
    std::vector<unsigned char> b;
    auto u16 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    b.insert(b.end(), {'B', 'M'});
    u32(size), u32(0), u32(offset);
    u32(40), u32(uint32_t(width)), u32(uint32_t(height)), u16(1), u16(uint32_t(bits));
    u32(0), u32(uint32_t(stride * height)), u32(2835), u32(2835), u32(uint32_t(colours)), u32(0);
    for (int i = 0; i < colours; ++i) {
        const QRgb c = i == colours - 1 ? colour : qRgb(0, 0, 90);
        b.insert(b.end(), {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0});
    }
    // Every index the last: all bits set.
    std::vector<unsigned char> row(size_t(stride), 0);
    const int used = (width * bits + 7) / 8;
    std::fill(row.begin(), row.begin() + used, 0xFF);
    for (int y = 0; y < height; ++y)
        b.insert(b.end(), row.begin(), row.end());
    return b;
}

} // namespace

// The palette BMPs the browser lists are pictures Resize All takes: each is
// made smaller into a JPEG and into a BMP, in its own colours.
// A copy saved without the camera's note (no TIFF can place a note whose
// offsets lead in front of it) is told, once for the batch, at its end.
TEST_F(ResizeAllTest, CopiesSavedWithoutTheCamerasNoteAreToldOnceAtTheEnd)
{
    const std::vector<unsigned char> camera = qrtest::ReadBytes(qrtest::DataPath("camera_sony_dsc_s600.jpg"));
    qrtest::WriteBytes(Pic("first.jpg"), camera);
    qrtest::WriteBytes(Pic("second.jpg"), camera);
    const std::string plain = Jpeg("plain.jpg", 300, 200);
    Store({Pic("first.jpg"), plain, Pic("second.jpg")});
    m_tiff = true;
    ASSERT_EQ(ResizeAllPictures(nullptr, {0, 1, 2}), ResizeAllResult::kDone);
    EXPECT_EQ(qrtest::FolderNames(Target()), (std::vector<std::string>{"first.THM", "first.TIF", "plain.THM",
                                                                        "plain.TIF", "second.THM", "second.TIF"}));
    const std::string first = (Target() / "first.TIF").string(), second = (Target() / "second.TIF").string();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0], CameraDataLeftOutText(CameraDataLeftOut::kMakerNote, first) + "\n\n" +
                              CameraDataLeftOutText(CameraDataLeftOut::kMakerNote, second));
}

TEST_F(ResizeAllTest, PaletteBitmapsAreResizedInTheirOwnColours)
{
    const QRgb yellow = qRgb(240, 200, 0);
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(bits);
        const std::string name = "palette" + std::to_string(bits) + ".bmp";
        qrtest::WriteBytes(Pic(name), PaletteBmp(40, 30, bits, yellow));
        Store({Pic(name)});
        for (const char* type : {"jpg", "bmp"}) {
            const std::string target = (Target() / (name + "." + type)).string();
            ASSERT_TRUE(ResizeOnePicture(nullptr, 0, target, CSize(20, 20), 0, true, 95, {})) << type;
            const QImage copy(QString::fromStdString(target));
            ASSERT_EQ(copy.size(), QSize(20, 15)) << type;
            const QRgb middle = copy.pixel(10, 7);
            EXPECT_NEAR(qRed(middle), qRed(yellow), 8) << type;
            EXPECT_NEAR(qGreen(middle), qGreen(yellow), 8) << type;
            EXPECT_NEAR(qBlue(middle), qBlue(yellow), 8) << type;
        }
    }
    EXPECT_TRUE(m_boxes.empty()) << m_boxes.front();
}

// A palette picture that fits the memory budget but whose true colour would
// not is told as too large, the cause the load would give past the budget,
// and nothing is written.
TEST_F(ResizeAllTest, APalettePictureWhoseTrueColourPassesTheBudgetIsTooLarge)
{
    QImage drawing(64, 48, QImage::Format_Indexed8);
    drawing.setColorTable({qRgb(0, 0, 160), qRgb(240, 200, 0)});
    drawing.fill(1);
    const std::string path = Pic("drawing.bmp");
    ASSERT_TRUE(drawing.save(QString::fromStdString(path), "BMP"));
    Store({path});
    const uint64_t budget = PictureMemoryBudget();
    SetPictureMemoryBudget(64 * 48 * 2); // the indices, not three bytes a pixel
    const std::string copy = (Target() / "drawing.jpg").string();
    const bool resized = ResizeOnePicture(nullptr, 0, copy, CSize(32, 24), 0, true, 95, {});
    SetPictureMemoryBudget(budget);
    EXPECT_FALSE(resized);
    EXPECT_EQ(m_boxes, std::vector<std::string>{std::string(res::String(IDS_IMAGE_TOO_LARGE))});
    EXPECT_FALSE(fs::exists(copy));
}

// A picture wider than a JPEG frame can say is refused by Save As to JPEG
// with the reason, and nothing is written; the same picture saves as TIFF.
TEST_F(ResizeAllTest, SaveAsToJpegTellsThatASideOver65535DoesNotFit)
{
    CImageBuffer image;
    ASSERT_TRUE(image.Create(CImageBuffer::kHeap, CSize(65536, 2), 11));
    image.Fill(90);
    const std::string jpeg = (Target() / "wide.jpg").string();
    EXPECT_NE(ExportImageFile(nullptr, image, nullptr, nullptr, nullptr, nullptr, jpeg, jpeg, {}), 0);
    EXPECT_EQ(m_boxes, std::vector<std::string>{FormatWithStrings(res::String(IDS_JPEG_SIZE_OUT_OF_RANGE_FILE),
                                                                  {jpeg, "65536", "2"})});
    EXPECT_FALSE(fs::exists(jpeg));
    m_boxes.clear();
    const std::string tiff = (Target() / "wide.tif").string();
    EXPECT_EQ(ExportImageFile(nullptr, image, nullptr, nullptr, nullptr, nullptr, tiff, tiff, {}), 0);
    EXPECT_TRUE(m_boxes.empty());
}
