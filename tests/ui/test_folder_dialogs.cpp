/*
 * Drives the folder-choosing dialogs modally and checks what they show, do to the disk, and hand
 * back. The fixture builds a temporary home holding Pictures/Trips and Pictures/Family, a main
 * window for the dialogs to belong to, and a message-box handler that records each text and
 * answers OK. Run installs a modal observer that runs the test's body while the dialog is up and
 * then ends it, so a test can check both its actions inside and the values written back after
 * DoModal. TearDown undoes the observer, the handler and the shared export memory so that no test
 * sees another's state.
 */
#include "ui/export_folder_dlog.h"
#include "ui/select_folder_dlog.h"
#include "ui/window_helpers.h"
#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"
#include "platform/framework/win_app.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "support/command_recorder.h"
#include "support/shell_places.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"

#include <QAbstractButton>
#include <QDir>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <functional>

namespace fs = std::filesystem;

namespace {

// The contrast of two colours as text and background (1 to 21).
double ContrastRatio(const QColor& a, const QColor& b)
{
    // Relative luminance: each 0..255 channel is linearised, then weighted. White gives s = 1 for
    // each channel and a luminance of 1, and black gives 0. So white on black is (1 + 0.05) / (0 +
    // 0.05) = 21, and any colour against itself is 1.
    auto luminance = [](const QColor& c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            // Below the threshold the curve is linear. For example, v = 5 gives s ≈ 0.0196 and
            // 0.0196 / 12.92 ≈ 0.00152. Above it the power curve applies.
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    // The 0.05 added to both sides keeps black from dividing by zero. Taking max over min makes
    // the result the same whichever colour is text.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Each test runs one dialog: `during` acts in it while it is up, then the
// dialog ends with the button given. Message boxes are recorded and answered OK.
class FolderDialogTest : public ::testing::Test {
protected:
    // The two subfolders give Pictures known siblings, which the rename and listing checks count
    // on.
    void SetUp() override
    {
        fs::create_directories(dir / "home/Pictures/Trips");
        fs::create_directories(dir / "home/Pictures/Family");
        // Dialogs are built with &main as parent, and the app's main window points at it. A failed
        // creation stops the test here.
        ASSERT_TRUE(main.Create(nullptr, "main", WS_OVERLAPPED, CRect(0, 0, 100, 100), nullptr, 0));
        app.m_pMainWnd = &main;
        // The earlier handler is kept so TearDown can put it back.
        previousBoxes = SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The observer is cleared first, so that its lambda, which holds a reference to a dialog
        // from this test, cannot fire after the test.
        CDialog::SetModalObserver(nullptr);
        SetMessageBoxHandler(previousBoxes);
        app.m_pMainWnd = nullptr;
        main.DestroyWindow();
        // The export tests write lastFolder, nameBase and firstNumber into this global, so it is
        // reset to a fresh value.
        GetExportFolderMemory() = ExportFolderMemory();
    }

    // The observer ignores its argument and works on dlg. If `during` already ended the dialog
    // (m_hWnd is then null, as after OnOK), EndDialog is skipped, and DoModal returns the code of
    // whatever ended it.
    INT_PTR Run(CFolderTreeDlog& dlg, std::function<void(CFolderTreeDlog&)> during, int end = IDOK)
    {
        CDialog::SetModalObserver([&dlg, during, end](CDialog*) {
            during(dlg);
            if (dlg.m_hWnd)
                dlg.EndDialog(end);
        });
        return dlg.DoModal();
    }

    HTREEITEM Item(CFolderTreeDlog& dlg, const std::string& path)
    {
        // Selecting the path also moves the dialog's selection, which in the select dialog writes
        // the folder string. Null means the path is not in the tree.
        if (!dlg.Tree().SelectPath(path))
            return nullptr;
        return dlg.Tree().GetSelectedItem();
    }
    // Types a name into the item's label and ends the edit as Enter does.
    bool Rename(CFolderTreeDlog& dlg, HTREEITEM item, const std::string& name)
    {
        // EditLabel gives null for items that may not be renamed.
        CEdit* edit = dlg.Tree().EditLabel(item);
        if (!edit)
            return false;
        // In this framework the edit control's window is a QLineEdit. Sending Return commits the
        // edit the way a user would, so the dialog's name checks run.
        auto* line = qobject_cast<QLineEdit*>(edit->m_hWnd);
        line->setText(QString::fromStdString(name));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(line, &enter);
        return true;
    }
    static bool Enabled(CFolderTreeDlog& dlg, int id) { return dlg.GetDlgItem(id)->IsWindowEnabled(); }

    // Declared first: members are initialised in declaration order, and home and pictures are
    // computed from dir.
    qrtest::TempDir dir;
    std::string home = (dir / "home").string();
    std::string pictures = home + "/Pictures";
    qrtest::ScopedShellPlaces places{home};
    CWinApp app{"folders"};
    qrtest::CommandRecorder main;
    MessageBoxHandler previousBoxes;
    std::vector<std::string> boxes;
};

TEST_F(FolderDialogTest, NewFolderThreeTimesMakesANumberedSeriesEachSelected)
{
    std::string folder;
    CSelectFolderDlog dlg(&main, folder, "Copy to Folder");
    std::vector<std::string> selected;
    std::string caption;
    ASSERT_EQ(Run(dlg,
                  [&](CFolderTreeDlog& d) {
                      caption = d.GetWindowText();
                      // Only this first selection is asserted; it proves Pictures is in the tree
                      // at all.
                      ASSERT_TRUE(d.Tree().SelectPath(pictures));
                      for (int i = 0; i < 3; ++i) {
                          // The new folder becomes the selection, so Pictures is selected again
                          // before each click. That puts all three folders side by side instead of
                          // each inside the last.
                          d.Tree().SelectPath(pictures);
                          static_cast<CButton*>(d.GetDlgItem(IDC_NEW_FOLDER))->Click();
                          // The folder string follows the selection, so each entry records the
                          // folder just made.
                          selected.push_back(folder);
                      }
                  }),
              IDOK);
    EXPECT_EQ(caption, "Copy to Folder");
    EXPECT_EQ(selected, (std::vector<std::string>{pictures + "/New Folder", pictures + "/New Folder(1)",
                                                  pictures + "/New Folder(2)"}));
    // Names come back sorted, which puts the numbered series between Family and Trips.
    EXPECT_EQ(qrtest::FolderNames(pictures),
              (std::vector<std::string>{"Family", "New Folder", "New Folder(1)", "New Folder(2)", "Trips"}));
    EXPECT_EQ(folder, pictures + "/New Folder(2)");
    // Clashing names are resolved by numbering, with no prompt.
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FolderDialogTest, RenamingInPlaceChecksTheNameAndKeepsTheDialogOpen)
{
    std::string folder;
    CSelectFolderDlog dlg(&main, folder, "");
    bool openAfterEnter = false;
    struct Case {
        std::string from, typed, expectedBox, expectedPath;
    };
    // The expected box texts are loaded from the string table, so the test follows the resources.
    const std::string exists = LoadResString(6139), invalid = LoadResString(IDS_NAME_NOT_POSSIBLE);
    // The cases run in order on one tree. Trips survives four refused or empty renames, then
    // becomes Trip's "best", and that name is in turn renamed to Travels.
    const std::vector<Case> cases = {
        {"Trips", "Family", exists, pictures + "/Trips"},      // a sibling's name
        {"Trips", "Trips", "", pictures + "/Trips"},           // its own name: nothing at all
        {"Trips", "a/b", invalid, pictures + "/Trips"},        // no separators in a name
        {"Trips", "..", invalid, pictures + "/Trips"},         // dots alone name no folder
        {"Trips", "Trip's \"best\"", "", pictures + "/Trip's \"best\""}, // quotes as Save As writes them
        {"Trip's \"best\"", "Travels...", "", pictures + "/Travels"}, // trailing dots go
    };
    ASSERT_EQ(Run(dlg,
                  [&](CFolderTreeDlog& d) {
                      for (const Case& c : cases) {
                          // Cleared per case, so each case compares only the boxes its own rename
                          // raised.
                          boxes.clear();
                          HTREEITEM item = Item(d, pictures + "/" + c.from);
                          ASSERT_NE(item, nullptr) << c.from;
                          ASSERT_TRUE(Rename(d, item, c.typed)) << c.typed;
                          EXPECT_EQ(boxes, c.expectedBox.empty() ? std::vector<std::string>{}
                                                                 : std::vector<std::string>{c.expectedBox})
                              << c.typed;
                          // After a refusal the old folder must still exist; after a rename, the
                          // new one must.
                          EXPECT_TRUE(fs::is_directory(c.expectedPath)) << c.typed;
                      }
                      // Enter ends the label edit, not the dialog; this is read once all cases are
                      // done.
                      openAfterEnter = d.m_hWnd && d.m_hWnd->isVisible();
                  },
                  IDCANCEL),
              IDCANCEL);
    EXPECT_TRUE(openAfterEnter);
    // Only two folders remain, and the trailing dots of the last name were dropped on disk.
    EXPECT_EQ(qrtest::FolderNames(pictures), (std::vector<std::string>{"Family", "Travels"}));
    // The browser hears of each rename that happened.
    EXPECT_EQ(main.Count(ID_DIRECTORYRENAMED), 2u);
    // The folder string follows the renamed selected item to its new path.
    EXPECT_EQ(folder, pictures + "/Travels");
}

TEST_F(FolderDialogTest, PlacesCannotBeRenamedAndVirtualOnesChooseNoFolder)
{
    // A non-empty start value shows whether the dialog writes the string at all.
    std::string folder = "unchanged";
    CSelectFolderDlog dlg(&main, folder, "");
    ASSERT_EQ(Run(dlg,
                  [&](CFolderTreeDlog& d) {
                      CShellTreeCtrl& tree = d.Tree();
                      HTREEITEM root = tree.GetRootItem();
                      HTREEITEM homeItem = Item(d, home);
                      HTREEITEM computer = nullptr;
                      // The Computer place is found among the root's children by its shown text.
                      for (HTREEITEM c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c))
                          if (tree.GetItemText(c) == "Computer")
                              computer = c;
                      ASSERT_NE(computer, nullptr);
                      // The root, Computer and the home place all refuse label editing.
                      for (HTREEITEM place : {root, computer, homeItem})
                          EXPECT_EQ(tree.EditLabel(place), nullptr) << tree.GetItemText(place);

                      ASSERT_NE(Item(d, pictures), nullptr);
                      EXPECT_EQ(folder, pictures);
                      EXPECT_TRUE(Enabled(d, IDOK));
                      EXPECT_TRUE(Enabled(d, IDC_NEW_FOLDER));
                      // A virtual place has no path: selecting it empties the folder string and
                      // greys OK and New Folder.
                      tree.SelectItem(computer);
                      EXPECT_EQ(folder, "");
                      EXPECT_FALSE(Enabled(d, IDOK));
                      EXPECT_FALSE(Enabled(d, IDC_NEW_FOLDER));
                  }),
              IDOK);
    // Home was not renamed or removed by the refused edits.
    EXPECT_TRUE(fs::is_directory(home));
}

TEST_F(FolderDialogTest, ExportDialogStartsAtTheLastFolderAndHandsBackItsOptions)
{
    // Seeded so the dialog opens on Trips instead of its default folder.
    GetExportFolderMemory().lastFolder = pictures + "/Trips";
    const std::vector<std::string> types = {"JPEG (*.jpg)", "TIFF (*.tif)", "BMP (*.bmp)"};
    // Quality 95 goes in. It shows as slider position 6 with the label "6", and after the slider
    // is moved to 1, the value handed back is 100.
    int quality = 95;
    std::string folder;
    CExportFolderDlog dlg(types, 0, &quality, 48, &folder, FALSE, 1, &main);
    int startPos = 0;
    std::string startValue, startSelected;
    bool jpegCompression = false, tiffCompression = true, tiffBits = false, nameFields = true;
    ASSERT_EQ(Run(dlg,
                  [&](CFolderTreeDlog& d) {
                      auto& e = static_cast<CExportFolderDlog&>(d);
                      // Every label, greyed or not, shows its whole text.
                      for (QLabel* label : e.m_hWnd->findChildren<QLabel*>()) {
                          if (label->isVisible() && !label->text().isEmpty()) {
                              EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()),
                                        label->contentsRect().width())
                                  << label->text().toStdString();
                          }
                      }
                      // The save fails if the folder is missing, so the path is made first. The
                      // image is also the source for the contrast check below.
                      QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
                      const QImage shown = uitest::Grab(e.m_hWnd);
                      EXPECT_TRUE(shown.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/resize_all_folder_dialog.png"));
                      // Greyed-out texts read clearly on the dialog's colour:
                      // their darkest ink against their background at 4.5 to 1
                      // at least, as running text asks.
                      int greyed = 0;
                      // Only visible, disabled labels and buttons with text are measured.
                      for (QWidget* w : e.m_hWnd->findChildren<QWidget*>()) {
                          auto* label = qobject_cast<QLabel*>(w);
                          auto* button = qobject_cast<QAbstractButton*>(w);
                          const QString text = label ? label->text() : button ? button->text() : QString();
                          if (text.isEmpty() || !w->isVisible() || w->isEnabled())
                              continue;
                          ++greyed;
                          // The grab covers the whole dialog, so the widget's origin is mapped
                          // into dialog coordinates.
                          const QRect r(w->mapTo(e.m_hWnd, QPoint(0, 0)), w->size());
                          // The background: the colour most of the control shows.
                          std::map<QRgb, int> counts;
                          for (int y = r.top(); y <= r.bottom(); ++y)
                              for (int x = r.left(); x <= r.right(); ++x)
                                  ++counts[shown.pixel(x, y)];
                          // The background is taken as the most frequent pixel colour in the
                          // control's rectangle.
                          const QColor back(std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                                                return a.second < b.second;
                                            })->first);
                          // Starting at 1, the ratio of equal colours, the loop keeps the highest
                          // ratio of any pixel against the background: that of the darkest ink.
                          double best = 1;
                          for (int y = r.top(); y <= r.bottom(); ++y)
                              for (int x = r.left(); x <= r.right(); ++x)
                                  best = std::max(best, ContrastRatio(QColor(shown.pixel(x, y)), back));
                          EXPECT_GE(best, 4.5) << text.toStdString();
                      }
                      // At least six greyed texts must be found and measured; the message names
                      // them.
                      EXPECT_GE(greyed, 6) << "bit:, 24Bit, 48Bit, File Name, + Serial Number, First File Number:";
                      // JPEG holds 24 bits: that is what shows, greyed.
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_24BIT), BST_CHECKED);
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_48BIT), BST_UNCHECKED);
                      startSelected = folder;
                      auto* slider = static_cast<QSlider*>(e.GetDlgItem(IDC_EXPORT_QUALITY)->m_hWnd);
                      startPos = slider->value();
                      startValue = e.GetDlgItemText(IDC_EXPORT_QUALITY_VALUE);
                      // Read while JPEG is the chosen type: quality enabled, name fields greyed.
                      jpegCompression = Enabled(d, IDC_EXPORT_QUALITY);
                      nameFields = Enabled(d, IDC_EXPORT_NAME);
                      // The user's moves of the slider.
                      slider->setValue(1);
                      auto* list = static_cast<CComboBox*>(e.GetDlgItem(IDC_EXPORT_TYPE));
                      list->SetCurSel(1);
                      // SetCurSel sends no change notice, so the selection change is sent by hand,
                      // as the user's pick would send it.
                      e.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EXPORT_TYPE, CBN_SELCHANGE), LPARAM(list->m_hWnd));
                      // Under TIFF the quality slider is greyed and the bit-depth buttons are
                      // live.
                      tiffCompression = Enabled(d, IDC_EXPORT_QUALITY);
                      tiffBits = Enabled(d, IDC_EXPORT_24BIT);
                      // TIFF shows the depth chosen for it, 48 bits at first.
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_48BIT), BST_CHECKED);
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_24BIT), BST_UNCHECKED);
                      static_cast<CButton*>(e.GetDlgItem(IDC_EXPORT_24BIT))->Click();
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_24BIT), BST_CHECKED);
                      // Through JPEG and back, the choice for TIFF stays.
                      list->SetCurSel(0);
                      e.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EXPORT_TYPE, CBN_SELCHANGE), LPARAM(list->m_hWnd));
                      // Under JPEG a click on 48 bits does not take: 24 stays checked.
                      static_cast<CButton*>(e.GetDlgItem(IDC_EXPORT_48BIT))->Click();
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_24BIT), BST_CHECKED) << "JPEG holds no 48 bits";
                      list->SetCurSel(1);
                      e.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EXPORT_TYPE, CBN_SELCHANGE), LPARAM(list->m_hWnd));
                      // Back under TIFF, the 24 bits chosen for TIFF earlier are shown again.
                      EXPECT_EQ(e.IsDlgButtonChecked(IDC_EXPORT_24BIT), BST_CHECKED);
                      static_cast<CButton*>(e.GetDlgItem(IDC_EXPORT_CHANGE_NAME))->Click();
                      // Ticking the change-name box makes the name field editable.
                      EXPECT_TRUE(Enabled(d, IDC_EXPORT_NAME));
                      e.SetDlgItemText(IDC_EXPORT_NAME, "TRIP");
                      // Only digits stay in the first number.
                      e.SetDlgItemText(IDC_EXPORT_FIRST_NUMBER, "0a7x");
                      EXPECT_EQ(e.GetDlgItemText(IDC_EXPORT_FIRST_NUMBER), "07");
                      e.Tree().SelectPath(pictures + "/Family");
                      // OnOK ends the dialog itself, so Run skips its own EndDialog.
                      e.OnOK();
                  }),
              IDOK);
    EXPECT_EQ(startSelected, pictures + "/Trips");
    EXPECT_EQ(startPos, 6);
    EXPECT_EQ(startValue, "6");
    EXPECT_TRUE(jpegCompression);
    EXPECT_FALSE(nameFields);
    EXPECT_FALSE(tiffCompression);
    EXPECT_TRUE(tiffBits);
    // The slider's last position, not the starting 95, decides the quality handed back.
    EXPECT_EQ(quality, 100);
    EXPECT_EQ(dlg.m_nTypeIndex, 1);
    EXPECT_EQ(dlg.m_nBitDepth, 0);
    EXPECT_EQ(dlg.m_bChangeName, BST_CHECKED);
    EXPECT_EQ(folder, pictures + "/Family");
    // The shared memory keeps the name base, first number and folder for the next export.
    const ExportFolderMemory& memory = GetExportFolderMemory();
    EXPECT_EQ(memory.nameBase, "TRIP");
    EXPECT_EQ(memory.firstNumber, "07");
    EXPECT_EQ(memory.lastFolder, pictures + "/Family");
}

TEST_F(FolderDialogTest, ExportDialogRefusesANameBaseNoFileMayHaveAndNarrowsToTheTree)
{
    const std::vector<std::string> types = {"JPEG (*.jpg)"};
    int quality = 80;
    std::string folder = pictures;
    // Built this way, the change-name box comes checked and greyed, as the checks below show.
    CExportFolderDlog dlg(types, 0, &quality, 24, &folder, TRUE, 0, &main);
    bool stillOpen = false, forced = false, forcedEnabled = true;
    int clientWidth = 0, treeRight = 0, treeLeft = 0, cancelRight = 0;
    ASSERT_EQ(Run(dlg,
                  [&](CFolderTreeDlog& d) {
                      auto& e = static_cast<CExportFolderDlog&>(d);
                      forced = e.IsDlgButtonChecked(IDC_EXPORT_CHANGE_NAME) == BST_CHECKED;
                      forcedEnabled = Enabled(d, IDC_EXPORT_CHANGE_NAME);
                      CRect client, tree, cancel;
                      e.GetClientRect(&client);
                      GetDlgItemRectInParent(&tree, &e, IDC_FOLDER_TREE);
                      GetDlgItemRectInParent(&cancel, &e, IDCANCEL);
                      clientWidth = client.Width();
                      treeLeft = tree.left;
                      treeRight = tree.right;
                      cancelRight = cancel.right;
                      // A name with a character no file name may hold: OnOK raises one box and
                      // leaves the dialog up.
                      e.SetDlgItemText(IDC_EXPORT_NAME, "A*B");
                      e.OnOK();
                      stillOpen = e.m_hWnd != nullptr;
                  },
                  IDCANCEL),
              IDCANCEL);
    EXPECT_TRUE(forced);
    EXPECT_FALSE(forcedEnabled);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(boxes, std::vector<std::string>{LoadResString(6001)});
    // Cancel lines up with the tree's right edge, and the tree has equal margins left and right,
    // so the right margin (width - right) equals left.
    EXPECT_EQ(cancelRight, treeRight);
    EXPECT_EQ(clientWidth, treeRight + treeLeft);
    // After the refusal, neither the quality nor the remembered name base has been written.
    EXPECT_EQ(quality, 80);
    EXPECT_EQ(GetExportFolderMemory().nameBase, "IMAGE");
}

} // namespace
