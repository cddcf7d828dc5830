#include "platform/framework/file_dialog.h"

#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>

int ExecFileDialog(QFileDialog& dlg)
{
    // Qt's own dialog makes its views when it shows.
    QTimer::singleShot(0, &dlg, [&dlg] {
        auto* details = dlg.findChild<QTreeView*>("treeView");
        if (!details)
            return; // the desktop's own dialog
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int i = 1; i < header->count(); ++i)
            header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
    });
    return dlg.exec();
}

namespace {

// A stray byte b of a name shows as the lone surrogate U+DC00 + b; well-formed
// UTF-8 never gives one, so the way back is exact.
constexpr char16_t kStrayByteBase = 0xDC00;

// The length of the well-formed UTF-8 character at the start of s, or 0.
size_t Utf8CharLength(std::string_view s, char32_t& cp)
{
    const auto b = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    size_t n = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        n = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        n = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        n = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < n)
        return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool Exists(const std::string& path)
{
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of the folder that Qt shows as the text, when exactly one does:
// Qt's listing shows a stray byte as U+FFFD, so a picked name may not be the
// file's own bytes.
std::string ListedName(const std::string& folder, const QString& shown)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (!dir)
        return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (QString::fromUtf8(name.data(), qsizetype(name.size())) == shown) {
            found = name;
            ++matches;
        }
    }
    return matches == 1 ? found : std::string();
}

} // namespace

QString CByteFileDialog::TextOfPath(std::string_view bytes)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    while (!bytes.empty()) {
        char32_t cp = 0;
        const size_t n = Utf8CharLength(bytes, cp);
        if (n == 0) {
            text += QChar(char16_t(kStrayByteBase + static_cast<unsigned char>(bytes[0])));
            bytes.remove_prefix(1);
            continue;
        }
        text += QString::fromUcs4(&cp, 1);
        bytes.remove_prefix(n);
    }
    return text;
}

std::string CByteFileDialog::PathOfText(const QString& text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (u >= kStrayByteBase + 0x80 && u <= kStrayByteBase + 0xFF) {
            out += char(u - kStrayByteBase);
        } else if (QChar::isSurrogate(u)) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

CByteFileDialog::CByteFileDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption)
{
    // The typed name is read here, not through the desktop's own dialog.
    setOption(QFileDialog::DontUseNativeDialog);
}

void CByteFileDialog::GoTo(const std::string& folder)
{
    const QString text = TextOfPath(folder);
    setDirectory(text);
    m_folders.emplace_back(QDir::cleanPath(QDir(text).absolutePath()), folder);
}

void CByteFileDialog::Start(const std::string& folder, const std::string& name)
{
    if (!folder.empty())
        GoTo(folder);
    if (!name.empty())
        if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
            edit->setText(TextOfPath(name));
}

std::string CByteFileDialog::FolderShown() const
{
    const QString shown = QDir::cleanPath(directory().absolutePath());
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it)
        if (it->first == shown)
            return it->second;
    return PathOfText(shown);
}

void CByteFileDialog::accept()
{
    auto* edit = findChild<QLineEdit*>("fileNameEdit");
    const QString typed = edit ? edit->text() : QString();
    // What Qt's own dialog does with what is left to it.
    auto qtAccept = [this] {
        QFileDialog::accept();
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            m_chosen = PathOfText(selectedFiles().front());
    };
    if (fileMode() == QFileDialog::Directory || typed.isEmpty()) {
        qtAccept();
        return;
    }
    const std::string folder = FolderShown();
    std::string name = PathOfText(typed);
    std::string path;
    if (name.front() == '/') {
        path = name;
    } else if (name == "~" || name.rfind("~/", 0) == 0) {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + name.substr(1);
    } else {
        path = Join(folder, name);
        if (!Exists(path))
            if (std::string listed = ListedName(folder, typed); !listed.empty())
                path = Join(folder, listed);
    }
    // A folder typed or picked is opened, as in Qt's own dialog.
    if (IsFolder(path)) {
        GoTo(path);
        if (edit)
            edit->clear();
        return;
    }
    const bool mustExist = fileMode() == QFileDialog::ExistingFile || fileMode() == QFileDialog::ExistingFiles;
    if (mustExist && !Exists(path)) {
        // Qt's own dialog says that the file is not there.
        qtAccept();
        return;
    }
    m_chosen = path;
    QDialog::accept();
}
