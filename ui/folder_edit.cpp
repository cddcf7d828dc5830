/*
 * Creates and renames folders for the folder tree. Each failure is reported in a message box, and
 * the caller gets an empty path or FolderRename::refused. MakeNewFolder finds a free name by
 * attempting mkdir directly. RenameFolder checks the typed name, lengths and existence before a
 * rename that does not replace. MakeNewFolderIn and RenameEditedFolder tie these to a
 * CShellTreeCtrl item and a finished label edit.
 */
#include "ui/folder_edit.h"

#include "ui/shell_tree_ctrl.h"
#include "platform/framework/message_box.h"
#include "util/path_util.h"
#include "platform/file.h"
#include "platform/path.h"
#include "resources/string_ids.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <system_error>

namespace {

// Past this many numbered names something else is wrong with the folder.
constexpr int kMaxNewFolderNumber = 100000;

// lstat also counts a dangling symbolic link as existing, so its name is not taken.
bool Exists(const std::string& path)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}


} // namespace

// Trying mkdir directly leaves no gap between a check and the creation. For "New Folder" the tries
// are "New Folder", "New Folder(1)", "New Folder(2)" and so on. Only EEXIST moves on; any other
// error stops with the system message.
std::string MakeNewFolder(const std::string& parent, const std::string& baseName)
{
    const std::string base = JoinPath(parent, baseName);
    for (int n = 0; n <= kMaxNewFolderNumber; ++n) {
        const std::string candidate = n == 0 ? base : base + "(" + std::to_string(n) + ")";
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return candidate;
        if (errno != EEXIST) {
            AfxMessageBox(std::system_category().message(errno), MB_ICONEXCLAMATION);
            return {};
        }
    }
    // All kMaxNewFolderNumber + 1 names were taken.
    AfxMessageBox(std::system_category().message(EEXIST), MB_ICONEXCLAMATION);
    return {};
}

// newPath starts as oldPath, so refused and unchanged results leave the caller with the old path.
FolderRename RenameFolder(const std::string& oldPath, const std::string& typedName, std::string& newPath)
{
    newPath = oldPath;
    std::string name = typedName;
    if (!name.empty() && !IsOneFileName(name)) {
        AfxMessageBox(IDS_NAME_NOT_POSSIBLE, MB_ICONEXCLAMATION);
        return FolderRename::refused;
    }
    // Trailing dots are removed: "a.." becomes "a", while "." and ".." become empty.
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    // "." and ".." would name the folder itself or its parent.
    if (name.empty()) {
        AfxMessageBox(IDS_INVALID_NAME_CHARS, MB_ICONEXCLAMATION);
        return FolderRename::refused;
    }
    const std::string parent = ParentFolderOf(oldPath);
    // An empty parent means the folder sits at the root.
    const std::string target = JoinPath(parent.empty() ? std::string("/") : parent, name);
    if (target == oldPath)
        return FolderRename::unchanged;
    if (target.size() >= PATH_MAX || name.size() > NAME_MAX) {
        AfxMessageBox(IDS_PATH_TOO_LONG, MB_ICONEXCLAMATION);
        return FolderRename::refused;
    }
    // This early check gives a clear message. The EEXIST or ENOTEMPTY below still catches a folder
    // created in between.
    if (Exists(target)) {
        AfxMessageBox(IDS_FOLDER_EXISTS, MB_ICONEXCLAMATION);
        return FolderRename::refused;
    }
    const int error = RenameNoReplace(oldPath, target);
    if (error == EEXIST || error == ENOTEMPTY) {
        AfxMessageBox(IDS_FOLDER_EXISTS, MB_ICONEXCLAMATION);
        return FolderRename::refused;
    }
    if (error != 0) {
        AfxMessageBox(IDS_FOLDER_RENAME_FAILED, MB_ICONEXCLAMATION);
        return FolderRename::refused;
    }
    newPath = target;
    return FolderRename::renamed;
}

// Returns empty when the item has no path or creation fails. The tree is refreshed before
// expanding, so the new child can be selected.
std::string MakeNewFolderIn(CShellTreeCtrl& tree, HTREEITEM hParent, const std::string& baseName)
{
    std::string folder;
    BOOL fileSystem = FALSE;
    if (!tree.GetItemPath(hParent, folder, fileSystem))
        return {};
    const std::string created = MakeNewFolder(folder, baseName);
    if (created.empty())
        return {};
    tree.RefreshAll(created);
    tree.Expand(hParent, TVE_EXPAND);
    tree.SelectChildByPath(hParent, created);
    return created;
}

// A cancelled edit (null text) and items that are not plain folders leave everything unchanged.
FolderRename RenameEditedFolder(CShellTreeCtrl& tree, const NMTVDISPINFO& info, std::string& newPath)
{
    std::string oldPath;
    BOOL fileSystem = FALSE;
    if (!info.item.hItem || !info.item.pszText || !tree.IsPlainFolder(info.item.hItem) ||
        !tree.GetItemPath(info.item.hItem, oldPath, fileSystem))
        return FolderRename::unchanged;
    return RenameFolder(oldPath, info.item.pszText, newPath);
}
