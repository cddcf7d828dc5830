/*
 * Runs colour matching for up to three jobs (input, display, printer) on the progress dialog's
 * worker thread and feeds the matcher's progress to the bar. OnInitDialog gives the matcher the
 * static Progress callback with this dialog as its user value. Worker then calls Run, which walks
 * the jobs in order and copies the input picture into each later picture target before matching
 * it. Progress also carries cancellation back: it answers 1 once m_bCancel is set, and Run stops
 * at its next step.
 */
#include "message/cm_progress_dlog.h"

#include "imaging/colour_matcher.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"

CCMProgressDlog::CCMProgressDlog(CWnd* pParent, CColorMatcher& matcher, Job* input, Job* display, Job* print)
    : CProgressDlog(IDD_PROGRESS_COLOUR, &CCMProgressDlog::Worker, pParent), m_matcher(matcher), m_pInput(input),
      m_pDisplay(display), m_pPrint(print)
{
}

BOOL CCMProgressDlog::OnInitDialog()
{
    CProgressDlog::OnInitDialog();
    // Progress gets this pointer back as its user value and casts it to the dialog again.
    m_matcher.SetEngineArgs(&CCMProgressDlog::Progress, intptr_t(this));
    return FALSE;
}

UINT CCMProgressDlog::Worker(void* pParam)
{
    static_cast<CCMProgressDlog*>(pParam)->Run();
    return 0;
}

int CCMProgressDlog::Progress(int done, int total, intptr_t user)
{
    auto* dlg = reinterpret_cast<CCMProgressDlog*>(user);
    if (!dlg)
        return 0;
    // The bar starts a sixth full: the copy before the match is work too.
    const uint32_t t = uint32_t(std::max(total, 0));
    // Example: a total of 600 gives m_nTotal 720. With done at 0, m_nDone is 120, so the bar
    // starts at 120 of 720. A negative count counts as zero.
    dlg->m_nTotal = t + t / 5;
    dlg->m_nDone = t / 5 + uint32_t(std::max(done, 0));
    return dlg->m_bCancel ? 1 : 0;
}

bool CCMProgressDlog::Match(Job& job, int kind)
{
    void* bits = nullptr;
    int width = 0, height = 0, pixelType = 0;
    int64_t stride = 0;
    // A picture target wins over a bitmap. With neither, or with no bits, nothing is matched and
    // the step counts as failed.
    if (job.picture) {
        bits = job.picture->GetBits();
        width = job.picture->GetWidth();
        height = job.picture->GetHeight();
        pixelType = job.picture->GetPixelType();
        stride = int64_t(job.picture->GetStride());
    } else if (job.bitmap) {
        bits = job.bitmap->GetBits();
        width = int(job.bitmap->GetSize().cx);
        height = int(job.bitmap->GetSize().cy);
        pixelType = job.bitmap->GetPixelType();
        stride = job.bitmap->GetStride();
    }
    if (!bits)
        return false;
    // kind follows Run's step order: 0 is input, 1 is display, and anything else is printer.
    switch (kind) {
    case 0: return m_matcher.MatchForInput(job.profile, pixelType, 0, "", bits, width, height, stride) != 0;
    case 1: return m_matcher.MatchForDisplay(job.profile, pixelType, bits, width, height, stride) != 0;
    default: return m_matcher.MatchForPrinter(job.profile, pixelType, bits, width, height, stride) != 0;
    }
}

void CCMProgressDlog::Run()
{
    struct Step {
        Job* job;
        bool on;
    } steps[] = {
        {m_pInput, m_matcher.IsInputMatchingOn()},
        {m_pDisplay, m_matcher.IsDisplayMatchingOn()},
        {m_pPrint, m_matcher.IsPrintMatchingOn()},
    };
    // Input runs first, so the display and printer copies take the input picture already matched.
    // When input matching is off they take it unmatched.
    for (int kind = 0; kind < 3; ++kind) {
        const Step& s = steps[kind];
        if (!s.job || !s.on || !s.job->IsComplete())
            continue;
        // A screen or printer picture is made from the picture just matched
        // into the working space; bitmap targets are filled by their caller.
        if (kind > 0 && m_pInput && m_pInput->picture && s.job->picture && !m_bCancel) {
            CImageBuffer copy(*m_pInput->picture);
            s.job->picture->TakeOver(copy);
        }
        if (m_bCancel || !Match(*s.job, kind)) {
            // A cancel stops the run without marking a failure; any other false result marks one.
            m_bMatchFailed = !m_bCancel;
            return;
        }
    }
}
