/*
 * Checks the colour-matching progress dialog. The fixture points the registry at a temporary
 * store, saves the current colour settings and turns input matching on. The test then runs the
 * dialog modally over a picture with no pixels, reads its caption and status text while it is
 * open, and expects the match to be reported as failed.
 */
#include "message/cm_progress_dlog.h"
#include "imaging/colour_matcher.h"
#include "imaging/colour_settings.h"
#include "imaging/image_buffer.h"
#include "imaging/pelkor_engine.h"
#include "util/reg_settings.h"
#include "platform/registry.h"
#include "resources/string_ids.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

class CMProgressDlogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetRegistryStore(&store);
        SetRegRoot(HKEY_CURRENT_USER);
        SetRegBasePath(IDS_REG_KEYPATH);
        // The settings are read before input matching is switched on, so TearDown restores the
        // state that held before.
        GetColorSettings(saved);
        ColorSettings on;
        on.doInputCM = 1;
        ApplyColorSettings(on);
    }
    void TearDown() override
    {
        // Clearing the observer stops later dialogs from writing into this test's captured locals
        // after they are gone.
        CDialog::SetModalObserver(nullptr);
        ApplyColorSettings(saved);
        SetRegistryStore(nullptr);
    }

    qrtest::TempDir dir;
    CRegistryStore store{dir.path(), dir / "machine"};
    ColorSettings saved;
};

TEST_F(CMProgressDlogTest, TheColourMatchingDialogSaysWhatItDoesAndAFailedMatchEndsTheRun)
{
    CPelkorEngine engine;
    CColorMatcher matcher(&engine);
    // This confirms SetUp's doInputCM reached the matcher, so a failure below is not just matching
    // being off.
    ASSERT_TRUE(matcher.IsInputMatchingOn());
    // A picture without pixels cannot be matched.
    CImageBuffer empty;
    CCMProgressDlog::Job input;
    input.picture = &empty;
    std::string caption, status;
    // The observer is called while the dialog is open, so both texts are captured before DoModal
    // returns.
    CDialog::SetModalObserver([&](CDialog* d) {
        caption = d->GetWindowText();
        status = d->GetDlgItemText(IDC_PROGRESS_STATUS);
    });
    CCMProgressDlog dlg(nullptr, matcher, &input, nullptr, nullptr);
    dlg.DoModal();
    EXPECT_EQ(caption, "Progress");
    EXPECT_EQ(status, "Color Matching...");
    EXPECT_TRUE(dlg.MatchFailed());
}

} // namespace
