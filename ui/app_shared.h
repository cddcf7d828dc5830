#pragma once

#include "platform/instance.h"
#include "platform/registry.h"
#include "platform/types.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

class QWidget;

// What the two programs' application objects share: their message boxes,
// the search for a running copy, the parts of their registry and document
// strings, and the recent-file list in the framework's registry place.

// Keeps the given frames from taking input while a message box is up,
// without greying what they show (a disabled window would).
class CFrameInputBlock : public QObject {
public:
    CFrameInputBlock();
    ~CFrameInputBlock() override;
    void Block(const std::vector<QWidget*>& frames);
    void Release();
    bool IsBlocked(QWidget* w) const;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    std::set<QWidget*> m_blocked;
    int m_nDepth = 0;
};

// Runs a call once no box or dialog waits for the user: posted at once when
// none is up, else when the one that is up goes (its caller looks again and
// arms it anew should another be up then). Armed twice, it runs once.
class CAfterModalWindows : public QObject {
public:
    explicit CAfterModalWindows(std::function<void()> call);
    ~CAfterModalWindows() override;
    void Arm();
    bool IsArmed() const { return m_bArmed; }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    void Fire();
    void Unwatch();
    std::function<void()> m_call;
    QPointer<QWidget> m_watched;
    bool m_bArmed = false;
};

// The applications' rule for message-box icons: a box without an icon whose
// buttons are OK, OK/Cancel, Yes/No/Cancel or Yes/No gets the exclamation
// mark; other button sets stay without one; a given icon is kept.
UINT MessageBoxTypeWithIcon(UINT type);

// The window of a running copy: the last one whose title contains the
// program's title and whose class name starts with "Afx:". Null when none.
const InstanceWindow* FindRunningInstanceWindow(const std::vector<InstanceWindow>& windows, const std::string& title);

// How long a later start tries to reach the running copy's socket (made
// right after its lock), and how long it then waits for an answer: a
// starting copy answers once its main window is up, which a busy machine may
// take long for. The answer's bound is QR_INSTANCE_ANSWER_MS when set
// (tests set their stuck limit), read once.
inline constexpr int kInstanceConnectTimeoutMs = 2000;
inline constexpr int kInstanceAnswerTimeoutMs = 30000;
int InstanceAnswerTimeoutMs();

enum class RunningInstance {
    unreachable, // no answer: the running copy is stuck or gone
    noWindow,    // it answered, but shows no window with the title
    broughtToFront,
};
// The single-instance lock and server live in a private runtime folder.
// When there is none (a folder that is missing or that other users can
// reach), the user is told why and FALSE comes back: the program then runs on
// its own, with no lock and no server that another user could reach.
BOOL CheckInstanceRuntimeFolder();
// A later start that could not reach the running copy says so, and that the
// file it was given (when one was) was not opened.
void ReportUnreachableInstance(const std::string& file);
// From the program's start (TRUE) to its end (FALSE): the first commit of the
// settings that cannot write them tells the user so, once, and why.
void TellUnsavedSettings(BOOL bWatch);
// The quit's settings go to the disk. While another program holds a hive's
// lock past the lock wait, the user is told who holds it and may retry, or
// quit without them; nothing is left behind unsaved without a word.
void CommitSettingsAtQuit();
// The server through which later starts reach the holder of the lock just
// taken. When it cannot listen, the lock is let go, the user is told that
// this copy runs on its own, and null comes back.
std::unique_ptr<CInstanceServer> ServeLaterStarts(std::unique_ptr<CInstanceLock>& lock);

// A later start's look for the running copy: its window with the title is
// brought to the front and its id left in rId.
RunningInstance BringRunningInstanceToFront(CInstanceClient& client, const std::string& title, uint64_t& rId);

// Parts of strings split at a separator; an index outside them throws
// std::invalid_argument (a programming error). The registry path is string 36
// at its backslashes, a document string one of the templates' at '\n'.
std::string GetRegistryPathPart(int index);
std::string GetDocStringPart(UINT nStringId, int index);

// The recent-file list keeps this many paths, stored as the string values
// "File1" to "File4" under Software\<key>\<profile>\Recent File List.
inline constexpr int kRecentFileCount = 4;
// The list from those values in order: empty ones and values of another type
// are skipped.
std::vector<std::string> RecentFilesFromValues(std::span<const std::optional<RegValue>> values);
std::vector<std::string> LoadRecentFiles();
void SaveRecentFiles(const std::vector<std::string>& files);

class CSingleDocTemplate;

// File/New on the active frame's document: it is asked to save its changes
// (nothing more when the user cancels), takes its template's default title
// and starts again empty. FALSE when no frame is active with a document.
BOOL RestartActiveDocument();

// New Window: a new document of the template in a new frame, started empty
// and shown; "Failed to create empty document." when either cannot be made
// or the document refuses to start.
void OpenNewDocumentFrame(CSingleDocTemplate* pTemplate);
