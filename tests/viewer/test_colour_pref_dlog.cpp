/*
 * Tests the colour-preferences dialog. They cover the static mapping between list rows and
 * colour-space codes, the profile file filter, and the dialog run modally over a temporary
 * registry store. The fixture swaps in the store, a recording main window, and a message-box
 * handler that collects texts and answers OK. Each test drives the dialog from the modal observer
 * while it is up, then reads the stored settings and counts the commands the main window received.
 * TearDown clears the hooks and applies the saved settings again.
 */
#include "imaging/colour_settings.h"
#include "viewer/colour_pref_dlog.h"
#include "ui/export_folder_dlog.h"
#include "support/command_recorder.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "util/reg_settings.h"
#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"
#include "platform/framework/win_app.h"
#include "platform/registry.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(ColorPrefs, ListRowsAndColourSpaceCodes)
{
    struct Row {
        int code, index;
    } rows[] = {{17, 0}, {14, 1}, {7, 2}, {18, -1}, {0, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(CColorPrefDlog::IndexFromColorSpace(r.code), r.index) << r.code;
    struct Back {
        int index, code;
    } back[] = {{0, 17}, {1, 14}, {2, 7}, {-1, 14}, {3, 14}};
    for (const Back& b : back)
        EXPECT_EQ(CColorPrefDlog::ColorSpaceFromIndex(b.index), b.code) << b.index;
    // Linux tells the cases apart: the filter lists both.
    const std::string filter = CColorPrefDlog::ProfileFilter();
    for (const char* p : {"*.ICM", "*.icm", "*.ICC", "*.icc"})
        EXPECT_NE(filter.find(p), std::string::npos) << filter;
    // The filter must hold no '|' separator at all.
    EXPECT_EQ(filter.find('|'), std::string::npos) << filter;
}

// The dialog over the stored settings; the test acts on it while it is up
// and the main window records what it is told afterwards.
class ColorPrefTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before GetColorSettings so that the snapshot in saved is read through the temporary
        // store.
        SetRegistryStore(&store);
        GetColorSettings(saved);
        ASSERT_TRUE(main.Create(nullptr, "main", WS_OVERLAPPED, CRect(0, 0, 100, 100), nullptr, 0));
        app.m_pMainWnd = &main;
        // Every box's text is kept and answered IDOK; the handler it replaces is kept for TearDown
        // to put back.
        previousBoxes = SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            boxes.push_back(text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        // The hooks go first, so no later dialog in another test runs this test's lambdas.
        CDialog::SetModalObserver(nullptr);
        CColorPrefDlog::SetProfileChooser(nullptr);
        ApplyColorSettings(saved);
        SetMessageBoxHandler(previousBoxes);
        app.m_pMainWnd = nullptr;
        main.DestroyWindow();
        SetRegistryStore(nullptr);
    }
    // Runs the dialog; act runs while it is up. The dialog's answer.
    INT_PTR Run(std::function<void(CColorPrefDlog&)> act)
    {
        // The observer gets the dialog once it is up; every act here ends it by clicking IDOK or
        // IDCANCEL so DoModal returns.
        CDialog::SetModalObserver([act](CDialog* d) { act(*static_cast<CColorPrefDlog*>(d)); });
        CColorPrefDlog dlg(&main);
        INT_PTR r = dlg.DoModal();
        // Commands the dialog posts to the main window are counted only after the event loop has
        // delivered them.
        QApplication::processEvents(); // the posted commands
        return r;
    }
    static void Click(CDialog& d, UINT id) { d.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Setting the check state alone sends no notification; the click lets the dialog react as to a
    // user's toggle.
    static void Check(CDialog& d, UINT id, bool on)
    {
        d.CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
        Click(d, id);
    }

    qrtest::TempDir hives;
    CRegistryStore store{hives.path(), hives / "machine"};
    CWinApp app{"colourprefs"};
    qrtest::CommandRecorder main;
    ColorSettings saved;
    MessageBoxHandler previousBoxes;
    std::vector<std::string> boxes;
};

// A drop-down list from a dialog layout is as high as its font makes it
// (the layout's height is that of the list dropped), and covers nothing.
TEST_F(ColorPrefTest, DropDownListsOfDialogLayoutsCoverNoOtherControl)
{
    auto check = [](CDialog& d) {
        int combos = 0;
        // Only direct children are compared, and among them only visible ones that are not
        // separate windows.
        for (auto* combo : d.m_hWnd->findChildren<QComboBox*>(Qt::FindDirectChildrenOnly)) {
            ++combos;
            EXPECT_EQ(combo->height(), combo->sizeHint().height());
            for (auto* other : d.m_hWnd->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != combo && !other->isWindow() && !other->isHidden()) {
                    EXPECT_FALSE(combo->geometry().intersects(other->geometry()))
                        << other->metaObject()->className() << " " << other->property("text").toString().toStdString();
                }
            }
        }
        // Each dialog checked here has exactly one combo box.
        EXPECT_EQ(combos, 1);
    };
    QImage shot;
    CColorPrefDlog colours(&main);
    CDialog::SetModalObserver([&](CDialog* d) {
        check(*d);
        shot = uitest::Grab(d->m_hWnd);
        // Cancel ends the modal loop, so DoModal returns after the grab.
        d->EndDialog(IDCANCEL);
    });
    colours.DoModal();
    QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
    EXPECT_TRUE(shot.save(QString(QR_TEST_BUILD_DIR) + "/screenshots/colour_preferences.png"));

    int quality = 80;
    std::string folder;
    // The same layout check is run over the export-folder dialog.
    CExportFolderDlog exportTo({"JPEG", "PNG"}, 0, &quality, 24, &folder, FALSE, 0, &main);
    CDialog::SetModalObserver([&](CDialog* d) {
        check(*d);
        d->EndDialog(IDCANCEL);
    });
    exportTo.DoModal();
}

TEST_F(ColorPrefTest, UnknownSpaceShowsNoRowAndIsSavedAsSrgbWithoutChange310Only)
{
    ColorSettings s;
    s.colorSpace = 18;
    ApplyColorSettings(s);
    int shownRow = 99;
    ASSERT_EQ(Run([&](CColorPrefDlog& d) {
                  // Read while the dialog is up; -1 means no row is selected.
                  shownRow = dynamic_cast<CComboBox*>(d.GetDlgItem(IDC_CP_SPACE))->GetCurSel();
                  // Matching off: the list and the profile boxes wait.
                  EXPECT_FALSE(d.GetDlgItem(IDC_CP_SPACE)->IsWindowEnabled());
                  EXPECT_FALSE(d.GetDlgItem(IDC_CP_DISPLAY_LOAD)->IsWindowEnabled());
                  Click(d, IDOK);
              }),
              IDOK);
    EXPECT_EQ(shownRow, -1);
    ColorSettings after;
    GetColorSettings(after);
    EXPECT_EQ(after.colorSpace, 14);
    // Command 310 goes out on each OK.
    EXPECT_EQ(main.Count(310), 1u);
    // Command 229 goes out only when the stored space changes.
    EXPECT_EQ(main.Count(229), 1u); // 18 became 14

    main.commands.clear();
    ASSERT_EQ(Run([](CColorPrefDlog& d) { Click(d, IDOK); }), IDOK);
    EXPECT_EQ(main.Count(310), 1u);
    // On the second run the stored 14 is unchanged, so 229 is absent.
    EXPECT_EQ(main.Count(229), 0u);
}

TEST_F(ColorPrefTest, ProfilesAreAskedForOnlyWhileMatchingIsOn)
{
    ApplyColorSettings(ColorSettings{});
    // Matching off: checked boxes without profiles are accepted.
    ASSERT_EQ(Run([](CColorPrefDlog& d) {
                  Check(d, IDC_CP_DISPLAY, true);
                  Click(d, IDOK);
              }),
              IDOK);
    EXPECT_TRUE(boxes.empty());
    main.commands.clear();
    // On, with the display box checked and no profile: the dialog stays up.
    static std::string chosen;
    chosen = "/profiles/Monitor Profile.icc";
    // Replaces the file dialog behind the load buttons: it fills in the path and returns TRUE.
    CColorPrefDlog::SetProfileChooser([](std::string& path) {
        path = chosen;
        return TRUE;
    });
    ASSERT_EQ(Run([&](CColorPrefDlog& d) {
                  Check(d, IDC_CP_MATCHING, true);
                  EXPECT_TRUE(d.GetDlgItem(IDC_CP_DISPLAY_LOAD)->IsWindowEnabled());
                  EXPECT_FALSE(d.GetDlgItem(IDC_CP_PRINTER_LOAD)->IsWindowEnabled());
                  Click(d, IDOK);
                  // With matching on, the display box checked and no profile loaded, OK shows
                  // exactly one box.
                  EXPECT_EQ(boxes, std::vector<std::string>{"ICC profile not selected."});
                  EXPECT_TRUE(d.IsWindowVisible());
                  Click(d, IDC_CP_DISPLAY_LOAD);
                  EXPECT_EQ(d.GetDlgItemText(IDC_CP_DISPLAY_NAME), "Monitor Profile.icc");
                  // Row 2 is code 7, as after.colorSpace is then expected to be.
                  dynamic_cast<CComboBox*>(d.GetDlgItem(IDC_CP_SPACE))->SetCurSel(2);
                  Click(d, IDOK);
              }),
              IDOK);
    ColorSettings after;
    GetColorSettings(after);
    // doInputCM follows the matching box checked above.
    EXPECT_EQ(after.doInputCM, 1);
    EXPECT_EQ(after.doDispCM, 1);
    EXPECT_EQ(after.doPrintCM, 0);
    EXPECT_EQ(after.colorSpace, 7);
    EXPECT_EQ(after.displayProfile, chosen);
    EXPECT_EQ(main.Count(229), 1u);
}

TEST_F(ColorPrefTest, CancelChangesNothing)
{
    ColorSettings s;
    s.doInputCM = 1;
    s.colorSpace = 7;
    ApplyColorSettings(s);
    ASSERT_EQ(Run([](CColorPrefDlog& d) {
                  // Matching is unchecked, then Cancel: neither the settings nor the main window's
                  // commands may change.
                  Check(d, IDC_CP_MATCHING, false);
                  Click(d, IDCANCEL);
              }),
              IDCANCEL);
    ColorSettings after;
    GetColorSettings(after);
    EXPECT_EQ(after, s);
    EXPECT_TRUE(main.commands.empty());
}

} // namespace
