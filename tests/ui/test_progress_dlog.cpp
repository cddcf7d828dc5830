/*
 * Tests the progress dialog's estimate and bar helpers through tables, and its life as a modal
 * window around a worker function. The worker functions reach the fixture's Job through the global
 * g_job, set in SetUp and cleared in TearDown. They spin in WaitOnWorker until the test sets go or
 * the dialog sets m_bCancel, so a test decides when the job ends relative to what its modal
 * observer does. The checks cover the code DoModal returns, that the job starts once, that
 * throwing jobs or refreshes still close the window, Escape handling, and where the next dialog
 * opens.
 */
#include "ui/progress_dlog.h"
#include "platform/exceptions.h"
#include "platform/framework/message_box.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "support/window_input.h"

#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Waits until the condition holds (the worker's side of a test), or until
// the test is stuck.
template <class F> bool WaitOnWorker(F cond)
{
    // Polls every millisecond. The deadline turns a hang into a failure. The final call reports
    // whether the condition really held.
    while (!cond() && std::chrono::steady_clock::now() < qrtest::StuckDeadline())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return cond();
}

// The fields are atomic because the worker thread writes them while the UI thread reads them, and
// the reverse.
struct Job {
    std::atomic<bool> go{false};
    std::atomic<int> runs{0};
    std::atomic<bool> finishedWork{false};
};
Job* g_job = nullptr;

UINT WaitForGo(void* p)
{
    // Counted on entry, so tests can tell how many times the job was started.
    ++g_job->runs;
    WaitOnWorker([] { return g_job->go.load(); });
    g_job->finishedWork = true;
    return 0;
}

UINT WaitForCancelThenFinish(void* p)
{
    auto* dlg = static_cast<CProgressDlog*>(p);
    // Ends only after the dialog has raised its cancel flag.
    WaitOnWorker([dlg] { return dlg->m_bCancel.load(); });
    g_job->finishedWork = true;
    return 0;
}

UINT Throws(void*) { throw std::runtime_error("job failed"); }

UINT EndsAtOnce(void*)
{
    ++g_job->runs;
    return 0;
}

class ProgressDlogTest : public ::testing::Test {
protected:
    void SetUp() override { g_job = &m_job; }
    void TearDown() override
    {
        CDialog::SetModalObserver(nullptr);
        g_job = nullptr;
    }
    Job m_job;
};

TEST(ProgressEstimate, RemainingTimeAndItsLabel)
{
    struct Row {
        uint32_t elapsed, total, done;
        int64_t remaining;
        const char* label;
    } rows[] = {
        {25000, 100, 10, 225000, "About 4 minutes remaining"},
        {46000, 2, 1, 46000, "About 50 seconds remaining"},
        {2000, 2, 1, 2000, "About 5 seconds remaining"},
        {10999, 2, 1, 10999, "About 10 seconds remaining"},
        {30999, 2, 1, 30999, "About 30 seconds remaining"},
        {31000, 2, 1, 31000, "About 40 seconds remaining"},
        {51000, 2, 1, 51000, "About 1 minutes remaining"},
        // 32-bit arithmetic would wrap here; the estimate is clamped instead.
        {4000000000u, 0xFFFFFFFFu, 1, 0x7FFFFFFF, "About 35792 minutes remaining"},
        {1000, 10, 10, 0, "About 5 seconds remaining"},
        {1000, 10, 0, 0, "About 5 seconds remaining"},
    };
    for (const Row& r : rows) {
        int64_t ms = CProgressDlog::RemainingMs(r.elapsed, r.total, r.done);
        EXPECT_EQ(ms, r.remaining) << r.elapsed << " " << r.total << " " << r.done;
        EXPECT_EQ(CProgressDlog::FormatRemaining(ms), r.label) << ms;
    }
}

TEST(ProgressBar, RedrawnWhenItMovesByAHundredthOrItsRangeChanges)
{
    struct Row {
        int pos, upper, newPos, newUpper;
        bool moves;
    } rows[] = {
        {0, 1440, 14, 1440, false},   {0, 1440, 15, 1440, true},   {28, 1440, 29, 1440, true},
        {29, 1440, 30, 1440, false},  {20, 100, 20, 1728, true},   {5, 0, 5, 0, false},
        {0, 0, 1, 0, true},           {0x40000000, 0x7FFFFFFF, 0x40000001, 0x7FFFFFFF, false},
    };
    // A redraw is due when the position crosses a hundredth of the range. Of 1440, 14 is 0.97% and
    // 15 is 1.04%; 28 → 29 crosses 2% but 29 → 30 does not. Any change of range redraws.
    for (const Row& r : rows)
        EXPECT_EQ(CProgressDlog::BarMovesVisibly(r.pos, r.upper, r.newPos, r.newUpper), r.moves)
            << r.pos << "/" << r.upper << " -> " << r.newPos << "/" << r.newUpper;
}

TEST_F(ProgressDlogTest, WithoutWorkerClosesWithOk)
{
    // With no worker the dialog closes with OK at once.
    CProgressDlog dlg(IDD_PROGRESS_LOAD, nullptr, nullptr);
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

TEST_F(ProgressDlogTest, CancelThenFinishGivesCancelAndTheThreadIsJoined)
{
    CProgressDlog dlg(IDD_PROGRESS_SAVE, WaitForCancelThenFinish, nullptr);
    CDialog::SetModalObserver([](CDialog* d) {
        // The button is enabled before the cancel command is sent. Afterwards the status text
        // reports the cancel and the button is greyed again.
        d->GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
        d->SendMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_EQ(d->GetDlgItemText(IDC_PROGRESS_STATUS), "Operation has been canceled as requested.");
        EXPECT_FALSE(d->GetDlgItem(IDCANCEL)->IsWindowEnabled());
    });
    // finishedWork is checked after DoModal returns, so the dialog waited for the worker to end.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(m_job.finishedWork);
}

TEST_F(ProgressDlogTest, ThrowingJobStillClosesTheDialog)
{
    CProgressDlog dlg(IDD_PROGRESS_SAVE, Throws, nullptr);
    // A job that throws ends the dialog with Cancel.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

// A dialog whose last refresh, made as its job ends, throws.
class RefreshThrowsAtTheEnd : public CProgressDlog {
public:
    using CProgressDlog::CProgressDlog;

protected:
    void OnRefresh() override
    {
        // m_bDone is set when the job ends, so only the last refresh throws.
        if (m_bDone)
            throw CMemoryException();
    }
};

// The end that throws still ends the window: the failure is told once the
// throwing call is over, and by then the window is gone.
TEST_F(ProgressDlogTest, AnEndWhoseRefreshThrowsStillEndsTheWindow)
{
    RefreshThrowsAtTheEnd dlg(IDD_PROGRESS_LOAD, EndsAtOnce, nullptr);
    std::vector<std::string> boxes;
    bool upWhenTold = false;
    const MessageBoxHandler before = SetMessageBoxHandler([&](const std::string& text, UINT, UINT) {
        boxes.push_back(text);
        // A box raised while the window is still up is caught here and ends the dialog with -5, so
        // both the flag and the return code would show it.
        if (uitest::IsUp(dlg)) {
            upWhenTold = true;
            dlg.EndDialog(-5);
        }
        return IDOK;
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The box can come after DoModal has returned, so the test waits for it.
    EXPECT_TRUE(uitest::WaitFor([&] { return !boxes.empty(); }));
    SetMessageBoxHandler(before);
    EXPECT_FALSE(upWhenTold);
    EXPECT_EQ(boxes, std::vector<std::string>{"Insufficient memory."});
    EXPECT_EQ(m_job.runs, 1);
}

TEST_F(ProgressDlogTest, EscapeLeavesAJobWithoutCancelButtonAlone)
{
    CProgressDlog dlg(IDD_PROGRESS_LOAD, WaitForGo, nullptr);
    CDialog::SetModalObserver([this, &dlg](CDialog* d) {
        // With Cancel hidden, the cancel command (Escape's) leaves m_bCancel unset, and the job,
        // once released, ends with OK.
        d->GetDlgItem(IDCANCEL)->ShowWindow(SW_HIDE);
        d->SendMessage(WM_COMMAND, IDCANCEL, 0);
        EXPECT_FALSE(dlg.m_bCancel);
        m_job.go = true;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
}

// A finished job ends its dialog by the call it posts as it ends, the one
// way a progress dialog ends: with the display's timer stopped, the dialog
// still ends when the job does.
TEST_F(ProgressDlogTest, FinishedJobEndsTheDialogWithoutAPoll)
{
    CProgressDlog dlg(IDD_PROGRESS_LOAD, WaitForGo, nullptr);
    CDialog::SetModalObserver([this](CDialog* d) {
        // Killing the display's timer leaves the job's posted end as the only way the dialog can
        // close.
        d->KillTimer(1);
        // Only a stuck test gets here: the dialog would wait for ever.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(qrtest::StuckDeadline() -
                                                                                std::chrono::steady_clock::now());
        // The fallback fires only at the stuck deadline, and its -5 would fail the IDOK check.
        QTimer::singleShot(int(std::max<int64_t>(left.count(), 0)), d->m_hWnd, [d] { d->EndDialog(-5); });
        m_job.go = true;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_TRUE(m_job.finishedWork);
}

// Escape pressed the moment the window is up cancels a job that ends at
// once: the job's end, which ends the window at once,
// comes neither before the window is seen nor between the key and its effect.
TEST_F(ProgressDlogTest, EscapeAsTheWindowComesUpCancelsAJobThatEndsAtOnce)
{
    // Twenty rounds give the ordering between the key and the job's end several chances to go
    // wrong. Each round must see the window exactly once and still return Cancel.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CProgressDlog dlg(IDD_PROGRESS_SAVE, EndsAtOnce, nullptr);
        int seen = 0;
        CDialog::SetModalObserver([&](CDialog* d) {
            ++seen;
            uitest::KeyThroughWindow(d->m_hWnd, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
        EXPECT_EQ(seen, 1);
    }
    EXPECT_EQ(m_job.runs, 20);
}

TEST_F(ProgressDlogTest, JobRunsOnceHoweverOftenTheDialogIsShown)
{
    CProgressDlog dlg(IDD_PROGRESS_LOAD, WaitForGo, nullptr);
    CDialog::SetModalObserver([this](CDialog* d) {
        // Hiding and showing again must not start the job a second time.
        d->ShowWindow(SW_HIDE);
        d->ShowWindow(SW_SHOW);
        m_job.go = true;
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(m_job.runs, 1);
}

TEST_F(ProgressDlogTest, NextDialogOpensWhereTheLastOneClosed)
{
    CProgressDlog::ResetLastPosition();
    {
        CProgressDlog first(IDD_PROGRESS_LOAD, nullptr, nullptr);
        CDialog::SetModalObserver([](CDialog* d) {
            CRect r;
            d->GetWindowRect(&r);
            // Moving the window by (17, 9) makes the recorded position differ from the default
            // placement.
            d->MoveWindow(r.left + 17, r.top + 9, r.Width(), r.Height());
        });
        first.DoModal();
    }
    POINT last = CProgressDlog::GetLastPosition();
    ASSERT_NE(last.x, -99999);
    CPoint seen;
    CProgressDlog second(IDD_PROGRESS_LOAD, nullptr, nullptr);
    CDialog::SetModalObserver([&seen](CDialog* d) {
        CRect r;
        d->GetWindowRect(&r);
        seen = r.TopLeft();
    });
    second.DoModal();
    // The second dialog opens at the top-left corner the first one closed at.
    EXPECT_EQ(seen.x, last.x);
    EXPECT_EQ(seen.y, last.y);
}

} // namespace
