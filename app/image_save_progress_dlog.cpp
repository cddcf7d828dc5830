/*
 * Runs one picture export on a worker thread behind a progress dialog, then reports how it ended.
 * The constructor rewinds up to three metadata files, OnInitDialog fills the status line and hooks
 * the exporter's progress callback, and ImageSaveWorker calls Save. Save reads the metadata into
 * memory and calls Export, turning failures into m_nErrorId or m_heldException. The callback
 * stores bar values in atomics and requests a refresh, which OnRefresh applies on the dialog's
 * thread. DoModal shows whichever failure was recorded once the dialog has closed.
 */
#include "app/image_save_progress_dlog.h"

#include "imaging/image_buffer.h"
#include "imaging/image_exporter.h"
#include "imaging/image_save.h"
#include "platform/file.h"
#include "platform/framework/controls.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <vector>

namespace {

// Unknown codes fall back to the generic error string.
UINT MessageForExportCode(int code)
{
    switch (code) {
    case kExportGaveUp: return IDS_DISK_FULL;
    case kExportFileError: return IDS_UNABLE_TO_SAVE;
    case kExportOutOfMemory: return IDS_NO_MEMORY;
    default: return IDS_ERROR;
    }
}

std::vector<uint8_t> ReadAll(CFile* f)
{
    std::vector<uint8_t> bytes;
    if (!f)
        return bytes;
    uint64_t length = f->GetLength();
    // Empty files and files over 4 GiB give an empty vector, which Save passes to the exporter as
    // a null block.
    if (length == 0 || length > 0xFFFFFFFFull)
        return bytes;
    bytes.resize(size_t(length));
    f->SeekToBegin();
    // Shrinks the vector to the count Read returned, so a short read leaves no trailing zeros.
    bytes.resize(f->Read(bytes.data(), bytes.size()));
    return bytes;
}

} // namespace

CImageSaveProgressDlog::CImageSaveProgressDlog(CWnd* pParent, CImageBuffer* pImage, const std::string& exporterPattern,
                                               const std::string& displayPath, CFile* pMeta1, CFile* pMeta2,
                                               CFile* pMeta3, const std::string& targetPath, int nIndex, int nCount,
                                               BOOL bToggleBar, UINT nStatusStringId)
    : CProgressDlog(IDD_PROGRESS_SAVE, ImageSaveWorker, pParent), m_pImage(pImage), m_exporter(exporterPattern),
      m_strDisplayPath(displayPath), m_pMeta{pMeta1, pMeta2, pMeta3}, m_strTargetPath(targetPath), m_nIndex(nIndex),
      m_nCount(nCount), m_bToggleBar(bToggleBar), m_nStatusStringId(nStatusStringId)
{
    for (CFile* f : m_pMeta)
        if (f)
            f->SeekToBegin();
}

CImageSaveProgressDlog::~CImageSaveProgressDlog() = default;

std::string CImageSaveProgressDlog::FormatSavingStatus(const std::string& format, int nIndex, int nCount,
                                                       const std::string& name)
{
    // The numbers fill the "%d"s in turn and the name the "%s", wherever the
    // string puts them; any other '%' stays as written.
    const int numbers[2] = {nIndex, nCount};
    int nextNumber = 0;
    std::string text;
    // Example: "Saving %d of %d: %s" with 2, 5 and "a.jpg" gives "Saving 2 of 5: a.jpg". A third
    // "%d" adds nothing, "%%" gives "%", and a trailing lone '%' is copied as written.
    for (size_t i = 0; i < format.size(); ++i) {
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (format[i] != '%' || (next != 'd' && next != 's' && next != '%')) {
            text += format[i];
            continue;
        }
        // Steps past the character after '%', which has just been consumed.
        ++i;
        if (next == 'd')
            text += nextNumber < 2 ? std::to_string(numbers[nextNumber++]) : std::string();
        else if (next == 's')
            text += name;
        else
            text += '%';
    }
    return text;
}

BOOL CImageSaveProgressDlog::OnInitDialog()
{
    CProgressDlog::OnInitDialog();
    m_exporter.SetProgressCallback(ImageSaveProgressCallback, uintptr_t(this));
    std::string name = LastNameOf(m_strDisplayPath);
    // A caller's own status string is filled as the default one is.
    std::string status = FormatSavingStatus(std::string(res::String(m_nStatusStringId ? m_nStatusStringId : IDS_SAVING)),
                                            m_nIndex, m_nCount, name);
    // A status string that formats to nothing falls back to the processing text.
    if (status.empty())
        status = std::string(res::String(IDS_PROCESSING));
    SetStatusText(status);
    return FALSE;
}

UINT CImageSaveProgressDlog::ImageSaveWorker(void* pParam)
{
    static_cast<CImageSaveProgressDlog*>(pParam)->Save();
    return 0;
}

void CImageSaveProgressDlog::SetBar(int upper, int position)
{
    m_nBarUpper = upper;
    m_nBarPos = position;
    RequestRefresh();
}

void CImageSaveProgressDlog::Save()
{
    // The bar sits at 20 of 100 while the metadata is read, until the exporter's first callback
    // resets its range.
    SetBar(100, 10);
    SetBar(100, 20);
    std::vector<uint8_t> blocks[3];
    for (int i = 0; i < 3; ++i)
        blocks[i] = ReadAll(m_pMeta[i]);
    // An empty block goes to the exporter as a null pointer with size 0.
    auto data = [&](int i) { return blocks[i].empty() ? nullptr : blocks[i].data(); };
    auto size = [&](int i) { return uint32_t(blocks[i].size()); };

    try {
        if (!m_pImage)
            throw int(kExportOtherError);
        // The old file stays whole until the new one is complete, and when
        // Cancel came after the exporter's last question.
        m_exporter.Export(m_strTargetPath, *m_pImage, data(0), size(0), data(1), size(1), data(2), size(2),
                          blocks[0].empty(), &m_bCancel);
    } catch (int code) {
        // A cancelled save reports nothing.
        if (!m_bCancel)
            m_nErrorId = MessageForExportCode(code);
        // Each failure path also sets m_bCancel, so a failed save ends the same way a cancelled
        // one does.
        m_bCancel = TRUE;
    } catch (const CFileException& e) {
        // Keeps the exception so that DoModal can show its text after the dialog has closed.
        m_heldException = e;
        m_bCancel = TRUE;
    } catch (...) {
        m_nErrorId = IDS_ERROR;
        m_bCancel = TRUE;
    }
}

int32_t CImageSaveProgressDlog::ImageSaveProgressCallback(int32_t position, int32_t total, uintptr_t user)
{
    auto* job = reinterpret_cast<CImageSaveProgressDlog*>(user);
    if (!job)
        return 0;
    // With the toggle option, the bar shows only once the exporter reports a position above 0;
    // otherwise its visibility stays as it was.
    const bool visible = job->m_bToggleBar ? position > 0 : job->m_bBarVisible.load();
    // The exporter's share starts one sixth into the bar.
    int64_t e = std::max<int64_t>(total, 0) / 5;
    const int upper = int(std::min<int64_t>(int64_t(std::max(total, 0)) + e, 0x7FFFFFFF));
    const int pos = int(std::min<int64_t>(int64_t(position) + e, 0x7FFFFFFF));
    // Exporters report every row: the bar is redrawn only when it moves
    // visibly, shows or hides, or Cancel is first offered.
    const bool changed = CProgressDlog::BarMovesVisibly(job->m_nBarPos, job->m_nBarUpper, pos, upper) ||
                         visible != job->m_bBarVisible || !job->m_bCancelEnabled;
    job->m_bBarVisible = visible;
    job->m_nBarUpper = upper;
    job->m_nBarPos = pos;
    job->m_bCancelEnabled = true;
    if (changed)
        job->RequestRefresh();
    // A nonzero return asks the exporter to stop.
    return job->m_bCancel ? 1 : 0;
}

void CImageSaveProgressDlog::DoDataExchange(CDataExchange* pDX)
{
    CProgressDlog::DoDataExchange(pDX);
    DDX_Control(pDX, IDCANCEL, m_wndCancel);
    DDX_Control(pDX, IDC_PROGRESS_BAR, m_wndProgress);
}

void CImageSaveProgressDlog::OnRefresh()
{
    // A refresh can come before the progress control is attached.
    if (m_wndProgress.m_hWnd) {
        m_wndProgress.SetRange32(0, m_nBarUpper);
        m_wndProgress.SetPos(m_nBarPos);
        m_wndProgress.ShowWindow(m_bBarVisible ? SW_SHOW : SW_HIDE);
    }
    // Cancel is enabled only after the exporter's first callback, and never once the save is
    // cancelled.
    if (m_bCancelEnabled && !m_bCancel)
        if (CWnd* button = GetDlgItem(IDCANCEL))
            button->EnableWindow(TRUE);
}

INT_PTR CImageSaveProgressDlog::DoModal()
{
    INT_PTR result = CProgressDlog::DoModal();
    // A stored error id takes precedence over a held exception. The unable-to-save message gets
    // the target path appended.
    if (m_nErrorId == IDS_UNABLE_TO_SAVE) {
        // The exporter's failure names no file: this does.
        AfxMessageBox(std::string(res::String(IDS_UNABLE_TO_SAVE)) + m_strTargetPath, MB_OK);
    } else if (m_nErrorId) {
        AfxMessageBox(m_nErrorId, MB_OK);
    } else if (m_heldException) {
        AfxMessageBox(SaveFailureText(*m_heldException), MB_OK);
    }
    m_heldException.reset();
    return result;
}

void InstallImageSaveProgressDlog()
{
    SetImageSaveJobRunner([](CImageSaveJob& job) {
        CImageSaveProgressDlog dlg(job.owner, job.image, job.exporterPattern, job.displayPath, job.blocks[0],
                                   job.blocks[1], job.blocks[2], job.targetPath, job.values.index, job.values.count,
                                   job.values.toggleBar, job.values.statusStringId);
        // The job runner gets 0 when the file was written and 1 otherwise.
        return dlg.DoModal() == IDOK ? 0 : 1;
    });
}
