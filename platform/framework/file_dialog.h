#pragma once

#include <QFileDialog>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Runs the file dialog modally; the answer is QDialog's. In Qt's own dialog
// the detail view's size, type and date columns are as wide as what they
// show, the names taking the rest, so that no size or type is cut short.
int ExecFileDialog(QFileDialog& dlg);

// Qt's own file dialog over paths that are bytes. The dialog shows text: a
// folder or a name that is not UTF-8 shows each stray byte as a lone
// surrogate, and reads back as that byte. A typed name is the name taken,
// whole: Qt alone would read a name holding double quotes as a list of
// names. A name picked from the listing, which Qt shows as text, is the
// listed file's own bytes.
class CByteFileDialog : public QFileDialog {
public:
    CByteFileDialog(QWidget* parent, const QString& caption = {});

    // Opens in the folder with the name proposed; either may be empty.
    void Start(const std::string& folder, const std::string& name);
    // The path the user accepted, as bytes; empty before.
    const std::string& ChosenPath() const { return m_chosen; }

    void accept() override;

    // The text the dialog shows for a path, and the path of such a text.
    static QString TextOfPath(std::string_view bytes);
    static std::string PathOfText(const QString& text);

private:
    // The folder the dialog shows now, as bytes.
    std::string FolderShown() const;
    void GoTo(const std::string& folder);

    // Each folder this dialog was sent to: the text Qt shows for it, and its bytes.
    std::vector<std::pair<QString, std::string>> m_folders;
    std::string m_chosen;
};
