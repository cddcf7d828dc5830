/*
 * Shared helpers for the program's application objects: a global event filter that swallows input
 * to chosen top-level frames, and a one-shot call deferred until the active modal widget hides or
 * is destroyed. The single-instance flow is here too: checking the runtime folder, serving later
 * starts, finding and raising a running copy's window, and reporting failures. Settings are
 * committed at quit with a retry while another process holds a lock. Backslash- and
 * newline-separated resource strings are split into parts, and the recent-file list is kept in
 * four numbered registry values.
 */
#include "ui/app_shared.h"

#include "resources/string_table.h"
#include "util/reg_settings.h"
#include "util/string_util.h"
#include "platform/framework/doc_template.h"
#include "platform/framework/document.h"
#include "platform/framework/frame_wnd.h"
#include "platform/exceptions.h"
#include "platform/framework/message_box.h"
#include "platform/posted_call.h"
#include "platform/time_bound.h"
#include "resources/string_ids.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <stdexcept>

// Installing on qApp lets eventFilter see every event of every object, which it needs both to feed
// posted::TakeEvent and to stop input to blocked frames; the destructor removes it again.
CFrameInputBlock::CFrameInputBlock() { qApp->installEventFilter(this); }

CFrameInputBlock::~CFrameInputBlock() { qApp->removeEventFilter(this); }

void CFrameInputBlock::Block(const std::vector<QWidget*>& frames)
{
    // Only the outermost Block records frames; nested calls just raise the depth. For example,
    // Block({A}), Block({B}), Release() leaves A blocked, and B was never added. Null entries are
    // skipped.
    if (m_nDepth++ == 0)
        for (QWidget* w : frames)
            if (w)
                m_blocked.insert(w);
}

void CFrameInputBlock::Release()
{
    // An unmatched Release at depth zero does nothing; the set empties only when the depth returns
    // to zero, so each Block needs one Release.
    if (m_nDepth > 0 && --m_nDepth == 0)
        m_blocked.clear();
}

// The widget's top-level window is looked up, so a child control inside a blocked frame is blocked
// as well; null is never blocked.
bool CFrameInputBlock::IsBlocked(QWidget* w) const { return w && m_blocked.count(w->window()) != 0; }

bool CFrameInputBlock::eventFilter(QObject* obj, QEvent* e)
{
    // Runs before the type check, so posted calls are taken even for events aimed at blocked
    // frames.
    posted::TakeEvent(e); // sees the messages other threads post before their windows do
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::Drop:
        // Returning true stops delivery, only for these input kinds: paint and resize still reach
        // blocked frames. Non-widget targets cast to null and pass.
        return IsBlocked(qobject_cast<QWidget*>(obj));
    default: return false;
    }
}

CAfterModalWindows::CAfterModalWindows(std::function<void()> call) : m_call(std::move(call)) {}

CAfterModalWindows::~CAfterModalWindows() { Unwatch(); }

void CAfterModalWindows::Arm()
{
    if (m_bArmed)
        return;
    // Set before watching or posting, so a second Arm before Fire returns early and the call runs
    // once.
    m_bArmed = true;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        m_watched = modal;
        modal->installEventFilter(this);
        // Hide and destruction may both post a Fire; the armed check in Fire makes the later one
        // do nothing.
        connect(modal, &QObject::destroyed, this, [this] { Fire(); }, Qt::QueuedConnection);
        return;
    }
    // With no modal widget up, the call still waits for the next event-loop turn rather than
    // running inside Arm.
    QMetaObject::invokeMethod(this, [this] { Fire(); }, Qt::QueuedConnection);
}

bool CAfterModalWindows::eventFilter(QObject* obj, QEvent* e)
{
    // Posted: the box's own loop ends first.
    if (obj == m_watched && e->type() == QEvent::Hide)
        QMetaObject::invokeMethod(this, [this] { Fire(); }, Qt::QueuedConnection);
    return false;
}

void CAfterModalWindows::Unwatch()
{
    // m_watched is a QPointer, so it is already null if the widget was deleted, and removal is
    // skipped then.
    if (m_watched) {
        m_watched->removeEventFilter(this);
        disconnect(m_watched, nullptr, this, nullptr);
    }
    m_watched = nullptr;
}

void CAfterModalWindows::Fire()
{
    if (!m_bArmed)
        return;
    m_bArmed = false;
    // State is cleared before m_call runs, so the call may Arm again when it finds another modal
    // widget up.
    Unwatch();
    m_call();
}

UINT MessageBoxTypeWithIcon(UINT type)
{
    // A given icon wins. Otherwise, for example, MB_YESNO gains MB_ICONEXCLAMATION, while
    // MB_RETRYCANCEL is returned unchanged.
    if ((type & MB_ICONMASK) != 0)
        return type;
    switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_YESNO: return type | MB_ICONEXCLAMATION;
    default: return type;
    }
}

const InstanceWindow* FindRunningInstanceWindow(const std::vector<InstanceWindow>& windows, const std::string& title)
{
    const InstanceWindow* found = nullptr;
    // The loop does not stop at a match, so the last matching window wins. Class names shorter
    // than four characters never match.
    for (const InstanceWindow& w : windows)
        if (w.title.find(title) != std::string::npos && w.className.compare(0, 4, "Afx:") == 0)
            found = &w;
    return found;
}

BOOL CheckInstanceRuntimeFolder()
{
    std::string refused;
    RuntimeFolderProblem problem = RuntimeFolderProblem::notPrivate;
    // A non-empty folder means it is usable; otherwise refused and problem have been filled in for
    // the message.
    if (!InstanceRuntimeFolder(&refused, &problem).empty())
        return TRUE;
    const std::string title(res::String(IDS_APP_TITLE));
    // This default id stays for the file, pipe, socket and device cases, which add the kind of
    // object found to the text.
    UINT id = IDS_RUNTIME_FOLDER_NOT_A_FOLDER;
    std::string text;
    switch (problem) {
    case RuntimeFolderProblem::missing: id = IDS_RUNTIME_FOLDER_MISSING; break;
    case RuntimeFolderProblem::notPrivate: id = IDS_RUNTIME_FOLDER_NOT_PRIVATE; break;
    case RuntimeFolderProblem::link: id = IDS_RUNTIME_FOLDER_LINK; break;
    case RuntimeFolderProblem::file:
    case RuntimeFolderProblem::pipe:
    case RuntimeFolderProblem::socket:
    case RuntimeFolderProblem::device: {
        const UINT kind = problem == RuntimeFolderProblem::file   ? IDS_FILE_KIND_REGULAR
                          : problem == RuntimeFolderProblem::pipe ? IDS_FILE_KIND_PIPE
                          : problem == RuntimeFolderProblem::socket ? IDS_FILE_KIND_SOCKET
                                                                    : IDS_FILE_KIND_DEVICE;
        text = FormatWithStrings(res::String(id), {refused, res::String(kind), title});
        break;
    }
    }
    // Text is set only in the file-kind branch, so every other problem gets the two-argument form
    // {refused, title}.
    if (text.empty())
        text = FormatWithStrings(res::String(id), {refused, title});
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION, id);
    return FALSE;
}

void ReportUnreachableInstance(const std::string& file)
{
    const std::string title(res::String(IDS_APP_TITLE));
    // An empty file name selects the wording without a file.
    if (file.empty())
        AfxMessageBox(FormatWithStrings(res::String(IDS_INSTANCE_NOT_ANSWERING), {title}), MB_OK,
                      IDS_INSTANCE_NOT_ANSWERING);
    else
        AfxMessageBox(FormatWithStrings(res::String(IDS_INSTANCE_NOT_ANSWERING_FILE), {title, file}), MB_OK,
                      IDS_INSTANCE_NOT_ANSWERING_FILE);
}

void TellUnsavedSettings(BOOL bWatch)
{
    // FALSE clears both handlers, so later commits report nothing.
    if (!bWatch) {
        CRegistryStore::SetCommitFailureHandler(nullptr);
        CRegistryStore::SetKeptAsideHandler(nullptr);
        return;
    }
    CRegistryStore::SetKeptAsideHandler([](const CRegistryStore::KeptAside& k) {
        AfxMessageBox(FormatWithStrings(res::String(IDS_SETTINGS_KEPT_ASIDE), {k.file.string(), k.keptAs.string()}),
                      MB_OK | MB_ICONEXCLAMATION, IDS_SETTINGS_KEPT_ASIDE);
    });
    CRegistryStore::SetCommitFailureHandler([](const CRegistryStore::CommitFailure& f) {
        // notAFile gives a fixed reason; otherwise the reason comes from the error code through
        // CFileException.
        const std::string reason = f.notAFile ? std::string(res::String(IDS_SETTINGS_NOT_A_FILE))
                                              : CFileException(0, f.error).SystemReason();
        AfxMessageBox(FormatWithStrings(res::String(IDS_SETTINGS_NOT_SAVED), {f.file.string(), reason}),
                      MB_OK | MB_ICONEXCLAMATION, IDS_SETTINGS_NOT_SAVED);
    });
}

void CommitSettingsAtQuit()
{
    CRegistryStore& store = GetRegistryStore();
    // A failure other than a busy lock has been told by the store's handler.
    while (!store.Commit()) {
        const std::vector<CRegistryStore::BusyLock> busy = store.BusyLocks();
        if (busy.empty())
            return;
        const CRegistryStore::BusyLock& lock = busy.front();
        // pid stays empty when the holder is unknown; the three wordings cover an unknown holder,
        // a pid only, and a program with its pid.
        const std::string pid = lock.holder ? std::to_string(lock.holder->pid) : std::string();
        const std::string holder =
            !lock.holder ? std::string(res::String(IDS_SETTINGS_LOCK_HOLDER_UNKNOWN))
            : lock.holder->program.empty()
                ? FormatWithStrings(res::String(IDS_SETTINGS_LOCK_HOLDER_PROCESS), {pid})
                : FormatWithStrings(res::String(IDS_SETTINGS_LOCK_HOLDER), {lock.holder->program, pid});
        if (AfxMessageBox(FormatWithStrings(res::String(IDS_SETTINGS_LOCK_HELD), {holder, lock.lockFile.string()}),
                          MB_RETRYCANCEL | MB_ICONEXCLAMATION, IDS_SETTINGS_LOCK_HELD) != IDRETRY) {
            store.DropUncommitted();
            return;
        }
    }
}

std::unique_ptr<CInstanceServer> ServeLaterStarts(std::unique_ptr<CInstanceLock>& lock)
{
    // lock is dereferenced, so it must be non-null here.
    auto server = std::make_unique<CInstanceServer>(lock->Name());
    if (server->Listen())
        return server;
    // A lock that nobody can reach would only make later starts report a
    // copy that does not answer: they run on their own as this one does.
    lock.reset();
    AfxMessageBox(FormatWithStrings(res::String(IDS_INSTANCE_NOT_LISTENING),
                                    {res::String(IDS_APP_TITLE), InstanceRuntimeFolder()}),
                  MB_OK | MB_ICONEXCLAMATION, IDS_INSTANCE_NOT_LISTENING);
    return nullptr;
}

int InstanceAnswerTimeoutMs()
{
    // As a function-local static, the environment is read on the first call only; later changes
    // are ignored.
    static const int bound = BoundFromEnvironment("QR_INSTANCE_ANSWER_MS", kInstanceAnswerTimeoutMs);
    return bound;
}

RunningInstance BringRunningInstanceToFront(CInstanceClient& client, const std::string& title, uint64_t& rId)
{
    // The running copy makes its socket right after taking the lock, so a
    // short wait finds it; its answer comes once its main window is up.
    std::vector<InstanceWindow> windows;
    // ListWindows is tried only after Connect succeeds; either failure counts as unreachable.
    if (!client.Connect(kInstanceConnectTimeoutMs) || !client.ListWindows(windows, InstanceAnswerTimeoutMs()))
        return RunningInstance::unreachable;
    const InstanceWindow* found = FindRunningInstanceWindow(windows, title);
    if (!found)
        return RunningInstance::noWindow;
    // rId is written only on this path. The result of BringToFront is not checked, so
    // broughtToFront is returned regardless.
    rId = found->id;
    client.BringToFront(found->id, InstanceAnswerTimeoutMs());
    return RunningInstance::broughtToFront;
}

namespace {

// Splits s at sep and returns part index. For "a\b\c" with '\', index 1 finds the separator at 1,
// start becomes 2, end is 3, giving "b". Index 2 gives "c"; index 3 throws. Empty parts come back
// as "".
std::string StringPart(std::string_view s, char sep, int index)
{
    if (index < 0)
        throw std::invalid_argument("string part");
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t p = s.find(sep, start);
        if (p == std::string_view::npos)
            throw std::invalid_argument("string part");
        start = p + 1;
    }
    size_t end = s.find(sep, start);
    return std::string(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

// The framework's recent-file list lives under Software\<key>\<profile>.
std::string RecentFileKey()
{
    // Parts 1 and 2 of the registry path are joined under Software.
    return "Software\\" + GetRegistryPathPart(1) + "\\" + GetRegistryPathPart(2) + "\\Recent File List";
}

} // namespace

std::string GetRegistryPathPart(int index) { return StringPart(res::String(IDS_REG_KEYPATH), '\\', index); }

std::string GetDocStringPart(UINT nStringId, int index) { return StringPart(res::String(nStringId), '\n', index); }

std::vector<std::string> RecentFilesFromValues(std::span<const std::optional<RegValue>> values)
{
    std::vector<std::string> files;
    // Only the first kRecentFileCount values are read. Missing values, non-text ones and empty
    // strings are skipped, so later entries move up: File1 empty and File2 "x" give {"x"}.
    for (const std::optional<RegValue>& v : values.first(std::min<size_t>(values.size(), kRecentFileCount))) {
        std::string path = v ? TextFromRegValue(*v).value_or(std::string()) : std::string();
        if (!path.empty())
            files.push_back(std::move(path));
    }
    return files;
}

std::vector<std::string> LoadRecentFiles()
{
    const std::string key = RecentFileKey();
    std::vector<std::optional<RegValue>> values;
    for (int i = 1; i <= kRecentFileCount; ++i)
        values.push_back(GetRegistryStore().QueryValue(HKEY_CURRENT_USER, key, "File" + std::to_string(i)));
    return RecentFilesFromValues(values);
}

void SaveRecentFiles(const std::vector<std::string>& files)
{
    const std::string key = RecentFileKey();
    for (int i = 1; i <= kRecentFileCount; ++i) {
        // Slots past the list get empty strings, clearing stale entries; paths beyond the fourth
        // are dropped. The size passed includes the terminating null.
        std::string s = size_t(i) <= files.size() ? files[size_t(i - 1)] : std::string();
        GetRegistryStore().SetValue(HKEY_CURRENT_USER, key, "File" + std::to_string(i), REG_SZ, s.c_str(), s.size() + 1);
    }
}

namespace {
}

BOOL RestartActiveDocument()
{
    // An active window that is not a CFrameWnd yields FALSE, just as a frame without a document
    // does.
    auto* frame = dynamic_cast<CFrameWnd*>(CWnd::GetActiveWindow());
    CDocument* doc = frame ? frame->GetActiveDocument() : nullptr;
    if (!doc)
        return FALSE;
    // A cancelled save still returns TRUE, since the command was handled.
    if (!doc->SaveModified())
        return TRUE;
    if (CDocTemplate* t = doc->GetDocTemplate())
        t->SetDefaultTitle(doc);
    doc->OnNewDocument();
    return TRUE;
}

void OpenNewDocumentFrame(CSingleDocTemplate* pTemplate)
{
    if (!pTemplate)
        return;
    CDocument* doc = pTemplate->CreateNewDocument();
    if (!doc) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
        return;
    }
    // The flag is saved and restored around CreateNewFrame, so a frame that fails while being made
    // cannot delete the document; the delete below then owns it.
    BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE; // a failing frame must not take the document
    CFrameWnd* frame = pTemplate->CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
        delete doc;
        return;
    }
    pTemplate->SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
        AfxMessageBox(AFX_IDP_FAILED_TO_CREATE_DOC);
        // Unlike the branch above, only the frame is destroyed here; this function does not delete
        // the document.
        frame->DestroyWindow();
        return;
    }
    pTemplate->InitialUpdateFrame(frame, doc, TRUE);
}
