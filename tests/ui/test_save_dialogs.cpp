/*
 * Checks the save dialog's type-dependent behaviour and the text entry dialog. Each CFileSaveDlog
 * is built from a quality variable, the source's bit depth, its type, a starting path and a
 * '|'-separated filter. From these it picks the filter entry and enables either the quality slider
 * or the bit-depth choice. ScriptedSaveDlog plays the user by overriding the run and the replace
 * question, so DoModal's extension completion, replace loop and quality write-back can be driven
 * from a script. The two tests that open the real QFileDialog poll for it with timers, since
 * DoModal does not return until the dialog closes.
 */
#include "ui/file_save_dlog.h"
#include "ui/text_entry_dlog.h"
#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::string kFilter = "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|TIFF (*.tif;*.tiff)|*.tif;*.tiff|PNG (*.png)|*.png|"
                            "All Files (*.*)|*.*||";
// These are the zero-based positions of the four description|patterns pairs in kFilter, which is
// what GetFilterIndex returns and OnFilterChanged takes in these tests.
enum { kJpeg = 0, kTiff = 1, kPng = 2, kAll = 3 };

// The user's side of the dialog, scripted: each run answers with a path and a
// filter, after doing what the test asks of the panel.
class ScriptedSaveDlog : public CFileSaveDlog {
public:
    using CFileSaveDlog::CFileSaveDlog;
    // One run's reply. ok is what the run returns, and path is the name as typed, before any
    // extension is added. during, when set, acts on the dialog after the type change and before
    // the reply is given.
    struct Answer {
        bool ok;
        std::string path;
        int filter;
        std::function<void(CFileSaveDlog&)> during;
    };
    std::vector<Answer> answers;
    std::vector<std::string> replaceAsked;
    bool replace = true;

protected:
    // Takes the front reply so that a second run, as after a declined replace, gets the next one.
    // With none left, the run returns FALSE as a cancel would. OnFilterChanged comes first so the
    // panel matches the chosen type before during moves its slider.
    BOOL RunDialog(std::string& path, int& filterIndex) override
    {
        if (answers.empty())
            return FALSE;
        Answer a = answers.front();
        answers.erase(answers.begin());
        OnFilterChanged(a.filter);
        if (a.during)
            a.during(*this);
        path = a.path;
        filterIndex = a.filter;
        return a.ok;
    }
    // Records each path the dialog asks about. In these tests that path already has its extension
    // added, and every ask gets the same answer from replace.
    BOOL ConfirmReplace(const std::string& path) override
    {
        replaceAsked.push_back(path);
        return replace;
    }
};

// The extension comes from the type's first pattern unless the name already ends in one of its
// patterns, in any case. So photo.jpg saved as TIFF becomes photo.jpg.tif, a dot in the folder
// counts for nothing, and *.* adds no extension.
TEST(FileSaveDlog, ExtensionIsCompletedFromTheSelectedType)
{
    struct Row {
        const char* path;
        std::vector<std::string> patterns;
        const char* result;
    } rows[] = {
        {"/p/photo", {"*.jpg", "*.jpeg"}, "/p/photo.jpg"},
        {"/p/photo.JPEG", {"*.jpg", "*.jpeg"}, "/p/photo.JPEG"},
        {"/p/photo.jpg", {"*.tif", "*.tiff"}, "/p/photo.jpg.tif"},
        {"/p.jpg/photo", {"*.jpg"}, "/p.jpg/photo.jpg"},
        {"/p/photo", {"*.*"}, "/p/photo"},
        {"/p/photo.raw", {"*.*"}, "/p/photo.raw"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CFileSaveDlog::CompleteExtension(r.path, r.patterns), r.result) << r.path;
}

TEST(FileSaveDlog, TheSourcesTypeOrExtensionPicksItsEntry)
{
    int quality = 80;
    const std::pair<const char*, int> rows[] = {{"JPEG", kJpeg}, {"jpg", kJpeg}, {"TIF", kTiff},
                                                {"tiff", kTiff}, {"png", kPng},  {"Png", kPng}};
    for (const auto& [type, index] : rows)
        EXPECT_EQ(CFileSaveDlog(&quality, 24, type, "", 0, kFilter, nullptr).GetFilterIndex(), index) << type;
}

// Both slider points in these tests fit position = 101 - quality: 80 gives 21 here, and position
// 41 gives 60 below. Choosing JPEG disables the bit-depth choice and drops it back to 0. A 24-bit
// source never gets the choice, so setting it has no effect.
TEST(FileSaveDlog, PanelFollowsTheTypeAndTheSourceDepth)
{
    int quality = 80;
    CFileSaveDlog raw48(&quality, 48, "tkf", "", 0, kFilter, nullptr);
    EXPECT_EQ(raw48.GetFilterIndex(), kTiff); // the camera's raw type saves as TIFF
    EXPECT_TRUE(raw48.IsBitDepthEnabled());
    EXPECT_FALSE(raw48.IsCompressionEnabled());
    EXPECT_EQ(raw48.GetSliderPos(), 21);
    raw48.SetBitDepthChoice(1);
    EXPECT_EQ(raw48.GetBitDepthChoice(), 1);
    raw48.OnFilterChanged(kJpeg);
    EXPECT_TRUE(raw48.IsCompressionEnabled());
    EXPECT_FALSE(raw48.IsBitDepthEnabled());
    EXPECT_EQ(raw48.GetBitDepthChoice(), 0);

    CFileSaveDlog tiff24(&quality, 24, "TIFF", "", 0, kFilter, nullptr);
    EXPECT_EQ(tiff24.GetFilterIndex(), kTiff);
    EXPECT_FALSE(tiff24.IsBitDepthEnabled());
    tiff24.SetBitDepthChoice(1);
    EXPECT_EQ(tiff24.GetBitDepthChoice(), 0);
}

// A slider move made while the dialog is open reaches the caller's quality only when the run ends
// with OK. The OK run also completes a to a.jpg.
TEST(FileSaveDlog, QualityReachesTheCallerOnlyOnOk)
{
    int quality = 80;
    ScriptedSaveDlog cancelled(&quality, 24, "JPEG", "", 0, kFilter, nullptr);
    cancelled.answers.push_back({false, "", kJpeg, [](CFileSaveDlog& d) { d.OnSliderMoved(41); }});
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(quality, 80);

    qrtest::TempDir dir;
    ScriptedSaveDlog confirmed(&quality, 24, "JPEG", "", 0, kFilter, nullptr);
    confirmed.answers.push_back({true, (dir / "a").string(), kJpeg, [](CFileSaveDlog& d) { d.OnSliderMoved(41); }});
    EXPECT_EQ(confirmed.DoModal(), IDOK);
    EXPECT_EQ(quality, 60);
    EXPECT_EQ(confirmed.GetPathName(), (dir / "a.jpg").string());
}

// a completes to a.jpg, which exists, so the replace question is asked. Declining makes DoModal
// run the dialog again, and b.jpg, which does not exist, is taken without a question.
TEST(FileSaveDlog, CompletedNameOfAnExistingFileIsAskedAbout)
{
    qrtest::TempDir dir;
    qrtest::WriteBytes(dir / "a.jpg", {1});
    int quality = 90;
    ScriptedSaveDlog dlg(&quality, 24, "JPEG", "", 0, kFilter, nullptr);
    dlg.replace = false;
    dlg.answers.push_back({true, (dir / "a").string(), kJpeg, nullptr});
    dlg.answers.push_back({true, (dir / "b").string(), kJpeg, nullptr});
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.replaceAsked, (std::vector<std::string>{(dir / "a.jpg").string()}));
    EXPECT_EQ(dlg.GetPathName(), (dir / "b.jpg").string());
}

// The poll runs every 20 ms inside DoModal's loop. A missing or hidden details view closes the
// dialog at once, leaving listed false. Otherwise the poll waits until all three photos are listed
// or the test is stuck. It then records the header of every column after the name that is narrower
// than its widest cell text, saves a screenshot at a fixed size and cancels.
TEST(FileSaveDlog, TheListingShowsEachPhotosSizeTypeAndDateWhole)
{
    qrtest::TempDir dir;
    const char* photos[] = {"camera_nikon_d70s.jpg", "camera_canon_eos_t4i.jpg", "camera_sony_dsc_w15.jpg"};
    for (const char* name : photos)
        std::filesystem::copy_file(qrtest::DataPath(name), dir / name);
    int quality = 90;
    CFileSaveDlog dlg(&quality, 24, "JPEG", (dir / "harbour.jpg").string(), 0, kFilter, nullptr);
    std::vector<std::string> cut;
    bool listed = false;
    QTimer poll;
    const QDeadlineTimer deadline(qrtest::StuckDeadline());
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd || !fd->isVisible())
            return;
        auto* details = fd->findChild<QTreeView*>("treeView");
        if (!details || !details->isVisible()) {
            fd->reject();
            return;
        }
        const QModelIndex root = details->rootIndex();
        listed = details->model()->rowCount(root) >= int(std::size(photos));
        if (!listed && !deadline.hasExpired())
            return;
        // Handles pending events so the view's state after the rows arrived is in place before any
        // width is read.
        QApplication::processEvents();
        const QFontMetrics metrics(details->font());
        for (int column = 1; column < details->header()->count(); ++column) {
            int widest = 0;
            for (int row = 0; row < details->model()->rowCount(root); ++row)
                widest = std::max(widest, metrics.horizontalAdvance(
                                              details->model()->index(row, column, root).data().toString()));
            if (details->header()->sectionSize(column) < widest)
                cut.push_back(details->model()->headerData(column, Qt::Horizontal).toString().toStdString());
        }
        fd->resize(760, 480);
        QApplication::processEvents();
        QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
        EXPECT_TRUE(uitest::Grab(fd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/save_dialog_photos.png"));
        fd->reject();
    });
    poll.start(20);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(cut.empty()) << cut.front();
}

TEST(FileSaveDlog, RealDialogCarriesThePanelAndCancelKeepsTheQuality)
{
    int quality = 70;
    CFileSaveDlog dlg(&quality, 48, "TIFF", "", 0, kFilter, nullptr);
    bool sawPanel = false;
    // The zero-delay shot fires once DoModal's loop runs and the dialog is the active modal
    // widget. A 48-bit TIFF source must show a disabled slider and an enabled second radio, and
    // moving the slider then cancelling must leave quality at 70.
    QTimer::singleShot(0, [&sawPanel]() {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(fd, nullptr);
        auto* slider = fd->findChild<QSlider*>();
        auto radios = fd->findChildren<QRadioButton*>();
        sawPanel = slider && radios.size() == 2 && !slider->isEnabled() && radios[1]->isEnabled();
        if (slider)
            slider->setValue(11);
        fd->reject();
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(sawPanel);
    EXPECT_EQ(quality, 70);
}

// The observer runs while each dialog is modal. The seven-character starting text is selected
// whole, and of the 33 characters set, 32 reach m_strText on OK. Cancel keeps the starting text
// despite the edit. Clearing the observer after each dialog keeps it from driving later ones.
TEST(TextEntryDlog, TakesAtMost32CharactersAndStartsSelected)
{
    CTextEntryDlog dlg(nullptr, "Holiday");
    CDialog::SetModalObserver([](CDialog* d) {
        auto* edit = dynamic_cast<CEdit*>(d->GetDlgItem(IDC_TEXT_ENTRY_EDIT));
        ASSERT_NE(edit, nullptr);
        int start = -1, end = -1;
        edit->GetSel(start, end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 7);
        // The edit takes no more than the dialog accepts.
        edit->SetWindowText(std::string(33, 'x'));
        d->SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    CDialog::SetModalObserver(nullptr);
    EXPECT_EQ(dlg.m_strText, std::string(32, 'x'));

    CTextEntryDlog cancelled(nullptr, "Holiday");
    CDialog::SetModalObserver([](CDialog* d) {
        d->GetDlgItem(IDC_TEXT_ENTRY_EDIT)->SetWindowText("other");
        d->SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    CDialog::SetModalObserver(nullptr);
    EXPECT_EQ(cancelled.m_strText, "Holiday");
}

} // namespace
