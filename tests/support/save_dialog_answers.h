#pragma once

// The user's side of the program's save dialogs, for the tests that drive a
// frame end to end.
#include "support/window_input.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <filesystem>
#include <string>

namespace qrtest {

// Answers every save dialog while it lives, as the user does: types the
// target as a whole path (of the file type named, when one is) and accepts
// it, or cancels while the target is empty.
class SaveDialogAnswers {
public:
    SaveDialogAnswers()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dlg || !dlg->isVisible())
                return;
            ++dialogs;
            shownFolder = dlg->directory().absolutePath().toStdString();
            auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
            shownName = name ? name->text().toStdString() : std::string();
            if (asProposed) {
                uitest::KeyThroughWindow(dlg, Qt::Key_Return);
                return;
            }
            if (target.empty()) {
                dlg->reject();
                return;
            }
            for (const QString& filter : dlg->nameFilters())
                if (!type.empty() && filter.startsWith(QString::fromStdString(type)))
                    dlg->selectNameFilter(filter);
            const std::filesystem::path path(target);
            dlg->setDirectory(QString::fromStdString(path.parent_path().string()));
            // Typed as a whole path: the folder's listing, which the dialog reads on
            // a thread of its own, may not be there yet on a busy machine. Once it
            // is, the proposed name is selected in it, and a selection wins over a
            // typed name: typing clears it, as the user's typing does.
            for (auto* view : dlg->findChildren<QAbstractItemView*>())
                if (view->selectionModel())
                    view->selectionModel()->clearSelection();
            if (name)
                name->setText(QString::fromStdString(target));
            else
                dlg->selectFile(QString::fromStdString(target));
            static_cast<QDialog*>(dlg)->accept();
        });
        m_timer.start(20);
    }

    std::string target;
    std::string type;
    // Enter on what the dialog proposes instead of a typed target.
    bool asProposed = false;
    int dialogs = 0;
    // The folder the last dialog opened in and the name it proposed.
    std::string shownFolder;
    std::string shownName;

private:
    QTimer m_timer;
};

} // namespace qrtest
