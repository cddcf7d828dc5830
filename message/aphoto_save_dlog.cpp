/*
 * Asks for the name of a file to save, either through a Qt save dialog or through an answer
 * function set with SetAnswer. The dialog has one name filter built from an extension list and a
 * Read Only check box added below it. DoModal takes the name from whichever source is active and
 * adds the default extension when the name has none. With the real dialog only, it then asks
 * before replacing an existing file. It rejects paths too long for the file system and confirms a
 * read-only save; only after all of these does it store the path and the flag.
 */
#include "message/aphoto_save_dlog.h"

#include "platform/framework/file_dialog.h"
#include "platform/framework/message_box.h"
#include "platform/framework/wnd.h"
#include "util/string_util.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "platform/path.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QWidget>

#include <climits>
#include <filesystem>
#include <utility>
#include <vector>

namespace {


// One answer shared by every instance. While it holds a callable, DoModal calls it in place of the
// dialog and never asks about replacing a file.
CAPhotoSaveDlog::Answer& AnswerHook()
{
    static CAPhotoSaveDlog::Answer answer;
    return answer;
}

} // namespace

CAPhotoSaveDlog::CAPhotoSaveDlog(const std::string& title, const std::string& filterName,
                                 const std::string& extensions, const std::string& proposal, BOOL bReadOnly,
                                 CWnd* pParent)
    : m_strTitle(title), m_strProposal(proposal), m_bReadOnly(bReadOnly), m_pParent(pParent)
{
    // The filter: its name, then "*" and each extension of the list.
    m_filter.label = filterName;
    // Example: ".emf;wmf" gives the patterns "*.emf" and "*.wmf" and the default extension "emf".
    // A leading dot is dropped, and entries left empty are skipped.
    std::vector<std::string> list;
    SplitString(extensions, list, ";", true, false);
    for (std::string& ext : list) {
        if (ext[0] == '.')
            ext.erase(0, 1);
        if (ext.empty())
            continue;
        m_filter.patterns.push_back("*." + ext);
        if (m_strDefaultExt.empty())
            m_strDefaultExt = ext;
    }
}

// Returns the answer that was set before, so a caller can put it back afterwards.
CAPhotoSaveDlog::Answer CAPhotoSaveDlog::SetAnswer(Answer answer) { return std::exchange(AnswerHook(), std::move(answer)); }

// Example: "Letter" becomes "Letter.emf", while "Letter.txt", an empty path and a folder path
// ending in '/' come back unchanged.
std::string CAPhotoSaveDlog::CompleteExtension(const std::string& path) const
{
    if (m_strDefaultExt.empty() || !DottedExtensionOf(path).empty() || path.empty() || path.back() == '/')
        return path;
    return path + "." + m_strDefaultExt;
}

// Checks the whole path against PATH_MAX and each component of the path against NAME_MAX.
bool CAPhotoSaveDlog::IsPathLengthSupported(const std::string& path)
{
    if (path.size() >= PATH_MAX)
        return false;
    for (const auto& part : std::filesystem::path(path))
        if (part.native().size() > NAME_MAX)
            return false;
    return true;
}

BOOL CAPhotoSaveDlog::RunDialog(std::string& path, BOOL& readOnly)
{
    QWidget* parent = m_pParent && m_pParent->m_hWnd ? m_pParent->m_hWnd->window() : nullptr;
    CByteFileDialog dlg(parent, QString::fromStdString(m_strTitle));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setNameFilter(QString::fromStdString(QtFilterLine(m_filter)));
    // "*" proposes no name: the folder alone.
    const std::string name = LastNameOf(path);
    dlg.Start(ParentFolderOf(path), name == "*" ? std::string() : name);

    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    auto* box = new QCheckBox("Read Only");
    box->setObjectName("ReadOnly");
    box->setChecked(readOnly);
    row->addWidget(box);
    row->addStretch(1);
    // Where the dialog uses a grid layout, the panel takes a new last row spanning every column;
    // otherwise it is only parented to the dialog.
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
        grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
    else
        panel->setParent(&dlg);

    if (ExecFileDialog(dlg) != QDialog::Accepted || dlg.ChosenPath().empty())
        return FALSE;
    path = dlg.ChosenPath();
    readOnly = box->isChecked() ? TRUE : FALSE;
    return TRUE;
}

int CAPhotoSaveDlog::DoModal()
{
    std::string path = m_strProposal;
    BOOL readOnly = m_bReadOnly;
    if (const Answer& answer = AnswerHook()) {
        if (answer(path, readOnly) != IDOK)
            return IDCANCEL;
        path = CompleteExtension(path);
    } else {
        // On No the loop runs the dialog again with the completed name as its proposal. An
        // existence check that fails counts as "not there".
        for (;;) {
            if (!RunDialog(path, readOnly))
                return IDCANCEL;
            // Asked once the name is complete; No shows the dialog again.
            path = CompleteExtension(path);
            std::error_code ec;
            if (!std::filesystem::exists(path, ec) ||
                AfxMessageBox(LastNameOf(path) + "\n" + LoadResString(IDS_REPLACE_FILE), MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
                break;
        }
    }
    // Checked after either source has produced the name, so names from the answer function are
    // held to the same limits.
    if (!IsPathLengthSupported(path)) {
        AfxMessageBox(IDS_NAME_TOO_LONG, MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    if (readOnly && AfxMessageBox(IDS_SAVE_READ_ONLY, MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return IDCANCEL;
    m_strPath = path;
    m_bReadOnly = readOnly;
    return IDOK;
}
