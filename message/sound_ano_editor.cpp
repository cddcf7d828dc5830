/*
 * Records, plays and stops the sound files of a folder listed by the file comment editor it
 * derives from. Record has CRecDlog fill m_wave with a mono take, writes the take to a fresh file
 * in m_strFolder, then relists and selects it. Play loads the selected file into the same m_wave
 * and plays it through the shared player, reporting to m_listener. Moving focus off the Play
 * button stops the sound. UpdateButtons enables Stop only while m_wave still has blocks queued on
 * a player.
 */
#include "message/sound_ano_editor.h"

#include "message/rec_dlog.h"
#include "ui/ui_services.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wait_cursor.h"
#include "resources/string_table.h"
#include "util/path_util.h"
#include "util/string_util.h"
#include "resources/string_ids.h"

IMPLEMENT_DYNAMIC(CSoundAnoEditor, CFileAnoEditor)

BEGIN_MESSAGE_MAP(CSoundAnoEditor, CFileAnoEditor)
    ON_BN_CLICKED(IDC_ANO_RECORD, &CSoundAnoEditor::Record)
    ON_BN_CLICKED(IDC_ANO_PLAY, &CSoundAnoEditor::Play)
    ON_BN_CLICKED(IDC_ANO_STOP, &CSoundAnoEditor::Stop)
    ON_NOTIFY(CButtonEx::NM_BUTTON_KILLFOCUS, IDC_ANO_PLAY, &CSoundAnoEditor::OnPlayKillFocus)
    ON_NOTIFY(LVN_ITEMCHANGED, IDC_ANO_FILES, &CSoundAnoEditor::OnListChanged)
END_MESSAGE_MAP()

namespace {

constexpr int kMargin = 5;
constexpr DWORD kTakeRate = 11025;
constexpr WORD kTakeBits = 8;

} // namespace

CSoundAnoEditor::CSoundAnoEditor() : CFileAnoEditor(IDD_SOUND_ANO_EDITOR, "SoundAnoDefault")
{
    RegisterAnoEditorTemplate(IDD_SOUND_ANO_EDITOR, {{IDC_ANO_UP, "Up"},
                                                     {IDC_ANO_ADD, "Add"},
                                                     {IDC_ANO_CLEAR, "Clear"},
                                                     {IDC_ANO_RECORD, "Record"},
                                                     {IDC_ANO_PLAY, "Play"},
                                                     {IDC_ANO_STOP, "Stop"}});
}

// Whatever still plays of the page's sound ends before the page goes.
CSoundAnoEditor::~CSoundAnoEditor()
{
    // The listener goes first: Stop returns the queued blocks at once, and the play's end must not
    // call into an editor that is being destroyed.
    m_wave.m_pListener = nullptr;
    m_wave.Stop();
}

void CSoundAnoEditor::DoDataExchange(CDataExchange* pDX)
{
    CFileAnoEditor::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ANO_RECORD, m_btnRecord);
    DDX_Control(pDX, IDC_ANO_PLAY, m_btnPlay);
    DDX_Control(pDX, IDC_ANO_STOP, m_btnStop);
}

BOOL CSoundAnoEditor::OnInitDialog()
{
    CFileAnoEditor::OnInitDialog();
    const COLORREF face = GetSchemeSysColor(COLOR_BTNFACE);
    m_btnRecord.SetBackColor(face);
    m_btnPlay.SetBackColor(face);
    m_btnStop.SetBackColor(face);
    m_btnRecord.SetIcon(4070);
    m_btnPlay.SetIcon(4067);
    m_btnStop.SetIcon(4069);
    UpdateButtons();
    return TRUE;
}

void CSoundAnoEditor::GetFilters(std::vector<std::string>& extensions) { extensions = {"wav"}; }

void CSoundAnoEditor::UpdateButtons()
{
    CFileAnoEditor::UpdateButtons();
    // The buttons have no windows until DoDataExchange attaches them, and calls made before that
    // only update the base buttons.
    if (!m_btnRecord.m_hWnd)
        return;
    m_btnRecord.EnableWindow(TRUE);
    m_btnPlay.EnableWindow(CanDoCommand(ID_ADDANOTATION));
    m_btnStop.EnableWindow(m_wave.IsPlaying());
}

int CSoundAnoEditor::GetPreferredHeight()
{
    CRect play, up;
    m_btnPlay.GetWindowRect(&play);
    m_btnUp.GetWindowRect(&up);
    // Room for four button rows and the Up button, plus 30 pixels: with both buttons 24 high that
    // is 4 * 24 + 24 + 30 = 150.
    return 4 * play.Height() + up.Height() + 30;
}

void CSoundAnoEditor::RecalcLayout()
{
    if (!m_list.m_hWnd)
        return;
    CRect client;
    GetClientRect(&client);
    const int column = LayoutButtonColumn(client, kMargin);
    CRect b;
    m_btnRecord.GetWindowRect(&b);
    // The three buttons share the Record button's size and stand right-aligned against the column
    // the base layout returns, one margin away from it.
    const int left = column - kMargin - b.Width();
    int y = kMargin;
    // Each button sits one margin below the last: with 24-pixel buttons and kMargin 5 the tops are
    // 5, 34 and 63.
    for (CButtonEx* btn : {&m_btnRecord, &m_btnPlay, &m_btnStop}) {
        btn->MoveWindow(CRect(left, y, left + b.Width(), y + b.Height()));
        y += b.Height() + kMargin;
    }
    PlaceList(client, left);
}

std::string CSoundAnoEditor::NewTakePath() const
{
    if (m_strFolder.empty())
        return std::string();
    // The root folder already ends in a slash, so it gives "/New.wav" rather than "//New.wav".
    const std::string folder = m_strFolder == "/" ? m_strFolder : m_strFolder + "/";
    std::string name;
    // The returned name is joined to the folder. A failure or an empty name gives no path, and
    // Record then writes nothing.
    if (!MakeUniqueFilePath(folder + "New.wav", name, true, '~') || name.empty())
        return std::string();
    return folder + name;
}

void CSoundAnoEditor::Record()
{
    // Any play is stopped and the old blocks are dropped before the sound is set up as an empty
    // take at kTakeRate and kTakeBits, which Create accepts. With nSamples 0, no block is made,
    // and the dialog's recording supplies the blocks.
    m_wave.Stop();
    m_wave.FreeBlocks();
    m_wave.Create(kTakeRate, kTakeBits, 0);
    CRecDlog dlg(this, &m_wave);
    // A cancelled dialog writes no file, although the recorded blocks stay in m_wave.
    if (dlg.DoModal() != IDOK)
        return;
    // A take goes to a file of its own: an existing sound is never replaced.
    const std::string path = NewTakePath();
    if (path.empty())
        return;
    // When the write fails, the user is shown the path that could not be saved, and the list stays
    // as it was.
    if (!m_wave.WriteWav(path)) {
        AfxMessageBox(FormatWithStrings(res::String(IDS_TAKE_NOT_SAVED), {path}), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The list is read again so that it shows the new file, which is then selected by its path.
    ListFolderItems();
    SelectByName(path);
    m_list.SetFocus();
    UpdateButtons();
}

void CSoundAnoEditor::Play()
{
    // Empty content means no file is chosen, and nothing is played or stopped.
    const std::string path = GetContent();
    if (path.empty())
        return;
    CWaitCursor wait;
    // Any earlier play ends before the file replaces the blocks, so the new play does not queue
    // behind the old one.
    m_wave.Stop();
    if (m_wave.LoadFile(path.c_str()))
        m_wave.PlayForUser(&CWave::SharedPlayer(), &m_listener);
    UpdateButtons();
}

void CSoundAnoEditor::Stop()
{
    m_wave.Stop();
    UpdateButtons();
}

void CSoundAnoEditor::OpenFile(const std::string&)
{
    // The path is ignored, and the selected file is played. Play gets the focus first, so that a
    // later move of focus away from it stops the sound through OnPlayKillFocus.
    m_btnPlay.SetFocus();
    Play();
}

void CSoundAnoEditor::OnPlayKillFocus(NMHDR*, LRESULT* pResult)
{
    m_wave.Stop();
    *pResult = 0;
}

void CSoundAnoEditor::OnListChanged(NMHDR*, LRESULT* pResult)
{
    UpdateButtons();
    *pResult = 0;
}

void CSoundAnoEditor::OnClear()
{
    // Item -1 applies the state to every item, so all selections are cleared before the frame is
    // asked to clear the comment.
    m_list.SetItemState(-1, 0, LVIS_SELECTED);
    PostToFrame(ID_CLEARANOTATION);
}
