/*
 * A virtual list whose items live with its owner: the list keeps only a count and its columns, and
 * each text or icon is asked of the parent window through WM_NOTIFY (LVN_GETDISPINFO) when Qt
 * draws a row. One table model over the shared Impl state feeds two views, a report form and an
 * icon form, stacked so one shows at a time and sharing one selection model. Selection, focus,
 * column clicks, double clicks, drags and label edits go back to the parent as list-view
 * notifications. Label edits run through a delegate that records the text, and the owner is told
 * only after the editor has closed.
 */
#include "platform/framework/list_ctrl_owner.h"

#include "platform/framework/controls.h"
#include "platform/framework/image_list.h"
#include "platform/framework/wnd_bridge.h"
#include "platform/shell.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

// The longest text one request carries, with its terminating zero.
constexpr int kTextMax = 260;

// A column as inserted: its heading, the width given to it (for the first column, its least width)
// and its LVCFMT alignment.
struct Column {
    QString heading;
    int width = 0;
    int format = LVCFMT_LEFT;
};

} // namespace

// Fills the header with the list as sender and its qr_ctrlid property as id, and sends WM_NOTIFY
// to the parent widget at once; the parent's answer comes back, or 0 for a list with no parent.
LRESULT NotifyListParent(QWidget* list, int code, NMHDR& hdr)
{
    hdr.hwndFrom = list;
    hdr.idFrom = UINT_PTR(list->property("qr_ctrlid").toInt());
    hdr.code = code;
    QWidget* parent = list->parentWidget();
    return parent ? ::SendMessage(parent, WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr)) : 0;
}

// An item of -1 stands for every item.
void NotifyItemStateChanged(QWidget* list, int item, UINT oldState, UINT newState)
{
    NMLISTVIEW nm;
    nm.iItem = item;
    nm.uChanged = LVIF_STATE;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    NotifyListParent(list, LVN_ITEMCHANGED, nm.hdr);
}

class COwnerDataModel;
class COwnerLabelDelegate;
template <class View> class COwnerView;
using CReportView = COwnerView<QTreeView>;
using CIconView = COwnerView<QListView>;

// State shared by the list, its model, its delegate and both views, each holding a plain pointer
// to it; q is the list itself.
struct COwnerDataList::Impl {
    COwnerDataList* q = nullptr;
    DWORD style = 0;
    // The row count the owner last set; the model reports it and item indexes are checked against
    // it.
    int count = 0;
    std::vector<Column> columns;
    // The icons of one form: the shell's, or an image list of the owner's.
    struct Icons {
        CShellImageList* shell = nullptr;
        const CImageList* own = nullptr;
        QIcon Get(int image) const
        {
            // An owner's image list takes precedence over the shell's; an index outside it gives
            // no icon.
            if (own)
                return image >= 0 && image < own->GetImageCount() ? QIcon(QPixmap::fromImage(own->Image(image)))
                                                                   : QIcon();
            return shell && image >= 0 ? shell->GetIcon(image) : QIcon();
        }
        bool Any() const { return shell || own; }
        // Only asked when Any() holds, as ApplyIcons does: otherwise the shell list is read.
        QSize Size() const
        {
            return own ? QSize(own->GetImageSize().cx, own->GetImageSize().cy)
                       : QSize(shell->IconSize(), shell->IconSize());
        }
    };
    Icons normalImages;
    Icons smallImages;
    COwnerDataModel* model = nullptr;
    CReportView* report = nullptr;
    CIconView* icons = nullptr;
    QStackedLayout* stack = nullptr;
    COwnerLabelDelegate* delegate = nullptr;
    // The label editor while it is open.
    QPointer<QLineEdit> editor;
    // The open editor as a CEdit for GetEditControl; attached when Qt makes the editor, detached
    // when it closes.
    std::unique_ptr<CEdit> editWrapper;
    // The text of an accepted edit; empty when the edit was cancelled.
    std::optional<QString> committed;
    int editItem = -1;
    // The row under the last press, or -1; a drag and a release act on this row.
    int pressItem = -1;

    QAbstractItemView* Shown() const;
    QItemSelectionModel* Selection() const;
    LRESULT Notify(int code, NMHDR& hdr) const { return NotifyListParent(q, code, hdr); }
    // The owner writes at most cchTextMax bytes into the buffer; the last byte is zeroed again, so
    // an owner that fills it all still gives a terminated text of at most 259 bytes.
    std::string AskText(int item, int subItem) const
    {
        char buffer[kTextMax] = {};
        NMLVDISPINFO info;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = item;
        info.item.iSubItem = subItem;
        info.item.pszText = buffer;
        info.item.cchTextMax = kTextMax;
        Notify(LVN_GETDISPINFO, info.hdr);
        buffer[kTextMax - 1] = 0;
        return buffer;
    }
    int AskImage(int item) const
    {
        NMLVDISPINFO info;
        info.item.mask = LVIF_IMAGE;
        info.item.iItem = item;
        Notify(LVN_GETDISPINFO, info.hdr);
        return info.item.iImage;
    }
    void ItemChanged(int item, UINT oldState, UINT newState) const { NotifyItemStateChanged(q, item, oldState, newState); }
    // The first column (the names) takes the room the others leave, never
    // less than the width it was given.
    void FitFirstColumn() const;
    // Keys with a virtual-key code become a MSG offered to the top-level window's
    // PreTranslateMessage; true means that window took the key.
    bool OfferKeyToFrame(QKeyEvent* e) const
    {
        CWnd* wnd = CWnd::FromHandlePermanent(q);
        MSG msg;
        if (!wnd || !fwdetail::VirtualKeyOf(e->key()) || !fwdetail::TranslateEvent(wnd, q, e, msg))
            return false;
        CWnd* top = wnd->GetTopLevelParent();
        return top && top->PreTranslateMessage(&msg);
    }
    int CurrentRow() const
    {
        const QModelIndex i = Selection()->currentIndex();
        return i.isValid() ? i.row() : -1;
    }
    // A new edit starts with no text recorded, so the text of an edit before it cannot be sent.
    void EditorCreated(QLineEdit* e)
    {
        editor = e;
        committed.reset();
        editWrapper = std::make_unique<CEdit>();
        editWrapper->Attach(e);
    }
    void CloseEditorNow(bool commit);
};

// The items as the owner tells them: a count of rows, the columns inserted,
// texts and icons asked for when a row is drawn.
class COwnerDataModel : public QAbstractTableModel {
public:
    explicit COwnerDataModel(COwnerDataList::Impl* d) : d(d) {}
    // A flat table: only the invisible root has rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : d->count; }
    int columnCount(const QModelIndex& parent) const override
    {
        // At least one column, so rows show before any column is inserted.
        return parent.isValid() ? 0 : std::max(1, int(d->columns.size()));
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A row at or past the count gives nothing.
        if (!index.isValid() || index.row() >= d->count)
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            // The editor starts from the same text the row shows.
            return QString::fromStdString(d->AskText(index.row(), index.column()));
        case Qt::DecorationRole: {
            // Only the first column has an icon: the large form uses the normal images, every
            // other form the small ones.
            const COwnerDataList::Impl::Icons& images = (d->style & LVS_TYPEMASK) == LVS_ICON ? d->normalImages : d->smallImages;
            if (index.column() != 0 || !images.Any())
                return {};
            const QIcon icon = images.Get(d->AskImage(index.row()));
            return icon.isNull() ? QVariant() : QVariant(icon);
        }
        case Qt::TextAlignmentRole:
            return QVariant(Alignment(index.column()));
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= int(d->columns.size()))
            return {};
        if (role == Qt::DisplayRole)
            return d->columns[size_t(section)].heading;
        if (role == Qt::TextAlignmentRole)
            return QVariant(Alignment(section));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
        if ((d->style & LVS_EDITLABELS) && index.column() == 0)
            f |= Qt::ItemIsEditable;
        return f;
    }
    // The owner decides once the editor has gone (LVN_ENDLABELEDIT).
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }

    // A reset makes the views ask for everything again and clears the shared selection and current
    // item.
    void Reset(int count)
    {
        beginResetModel();
        d->count = count;
        endResetModel();
    }
    // The range is clamped to the rows there are and covers every column. Example: with 10 rows,
    // (-1, 50) repaints rows 0 to 9; with no rows, nothing is sent.
    void RowsChanged(int first, int last)
    {
        if (d->count > 0)
            emit dataChanged(index(std::max(first, 0), 0), index(std::min(last, d->count - 1), columnCount({}) - 1));
    }

private:
    Qt::Alignment Alignment(int column) const
    {
        // Only LVCFMT_RIGHT aligns right; any other format, or a column not inserted, aligns left.
        const bool right = column >= 0 && column < int(d->columns.size()) &&
                           d->columns[size_t(column)].format == LVCFMT_RIGHT;
        return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    }
    COwnerDataList::Impl* d;
};

// The label editor: its text goes to the owner after it has closed.
class COwnerLabelDelegate : public QStyledItemDelegate {
public:
    COwnerLabelDelegate(COwnerDataList::Impl* d, QObject* parent) : QStyledItemDelegate(parent), d(d) {}
    // The editor is registered with the shared state, which is how closeEditor tells the label
    // editor from any other.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(true);
        d->EditorCreated(editor);
        return editor;
    }
    // Only records the text; the owner hears of it once the editor is closed.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override
    {
        if (auto* e = qobject_cast<QLineEdit*>(editor))
            d->committed = e->text();
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Enter and Escape end the edit and go no further: a dialog around
        // the list must not take them for its OK and Cancel.
        if (event->type() == QEvent::KeyPress && object == d->editor.data()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                d->CloseEditorNow(key != Qt::Key_Escape);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    COwnerDataList::Impl* d;
};

// One form of the list: label editing asks the owner first and tells it the
// text after the editor has gone; a drag is the owner's to run.
template <class View> class COwnerView : public View {
public:
    COwnerView(COwnerDataList::Impl* d, QWidget* parent) : View(parent), d(d) {}
    // Lets Impl close an editor through the protected closeEditor: a commit submits, anything else
    // reverts.
    void CloseEditor(QWidget* editor, bool commit)
    {
        closeEditor(editor, commit ? QAbstractItemDelegate::SubmitModelCache : QAbstractItemDelegate::RevertModelCache);
    }

protected:
    // A SelectedClicked trigger never opens an edit in this call: it is passed to Qt only when the
    // one selected item was pressed, and refused otherwise. Any edit that does open is first
    // offered to the owner.
    bool edit(const QModelIndex& index, QAbstractItemView::EditTrigger trigger, QEvent* event) override
    {
        // A click on the selection only starts Qt's delay; the edit opens when it ends.
        const bool opens = index.isValid() && !d->editor && trigger != QAbstractItemView::SelectedClicked &&
                           (trigger == QAbstractItemView::AllEditTriggers || (this->editTriggers() & trigger));
        if (trigger == QAbstractItemView::SelectedClicked && !m_soleSelected)
            return false;
        if (!opens)
            return View::edit(index, trigger, event);
        if (!(d->style & LVS_EDITLABELS))
            return false;
        const int row = index.row();
        NMLVDISPINFO info;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = row;
        // A nonzero answer to LVN_BEGINLABELEDIT refuses the edit; the row is checked against the
        // count after the owner has answered.
        if (d->Notify(LVN_BEGINLABELEDIT, info.hdr) != 0 || row >= d->count)
            return false;
        // Set before Qt opens the editor and cleared when Qt does not open one, so closeEditor
        // knows which row was edited.
        d->editItem = row;
        if (!View::edit(d->model->index(row, 0), QAbstractItemView::AllEditTriggers, event)) {
            d->editItem = -1;
            return false;
        }
        return true;
    }
    // The state is cleared before Qt closes the editor and before the owner is told, so the
    // owner's handler finds no edit open and may start another.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        if (editor != d->editor.data()) {
            View::closeEditor(editor, hint);
            return;
        }
        const int item = d->editItem;
        const std::optional<QString> text = d->committed;
        d->committed.reset();
        d->editItem = -1;
        d->editor = nullptr;
        if (d->editWrapper)
            d->editWrapper->Detach();
        View::closeEditor(editor, hint);
        if (item < 0 || item >= d->count)
            return;
        // A cancelled edit sends a null pszText; an accepted one sends its UTF-8 bytes, with room
        // for them and a terminating zero.
        QByteArray bytes = text ? text->toUtf8() : QByteArray();
        NMLVDISPINFO info;
        info.item.mask = LVIF_TEXT;
        info.item.iItem = item;
        info.item.pszText = text ? bytes.data() : nullptr;
        info.item.cchTextMax = int(bytes.size()) + 1;
        // Whatever the owner did, the row shows what it now says.
        d->Notify(LVN_ENDLABELEDIT, info.hdr);
        d->model->RowsChanged(item, item);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        View::resizeEvent(e);
        // Only the report form has columns to fit.
        if constexpr (std::is_same_v<View, QTreeView>)
            d->FitFirstColumn();
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        fwdetail::NoteInputModifiers(e->modifiers());
        // The frame's accelerators come first, as for the window's own keys:
        // Ctrl+C copies the files, not the row's text.
        if (d->OfferKeyToFrame(e)) {
            e->accept();
            return;
        }
        View::keyPressEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        fwdetail::NoteInputModifiers(e->modifiers());
        const QModelIndex at = this->indexAt(e->position().toPoint());
        d->pressItem = at.isValid() ? at.row() : -1;
        // A press on a selected item waits for a drag that may follow;
        // without one the release deselects it (Ctrl) or keeps it alone
        // (a plain click), and only a click on the one selected item edits.
        QItemSelectionModel* sel = this->selectionModel();
        const bool onSelected = at.isValid() && e->button() == Qt::LeftButton && sel->isRowSelected(at.row());
        const Qt::KeyboardModifiers mods = e->modifiers();
        // Example: with rows 2, 4 and 7 selected, a plain press on 4 keeps only 4 on release; a
        // Ctrl press deselects 4; a Shift press leaves the selection as Qt made it.
        m_release = !onSelected                    ? Release::Nothing
                    : (mods & Qt::ControlModifier) ? Release::Deselect
                    : !(mods & Qt::ShiftModifier)  ? Release::KeepAlone
                                                   : Release::Nothing;
        // Taken before Qt's press handling can change the selection; edit reads it for a click on
        // the selection.
        m_soleSelected = onSelected && sel->selectedRows().size() == 1;
        View::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        fwdetail::NoteInputModifiers(e->modifiers());
        const Release release = m_release;
        // Cleared before Qt's handler, and acted on only when released over the row pressed, so a
        // release elsewhere leaves the selection alone.
        m_release = Release::Nothing;
        View::mouseReleaseEvent(e);
        const QModelIndex at = this->indexAt(e->position().toPoint());
        if (release == Release::Nothing || !at.isValid() || at.row() != d->pressItem)
            return;
        QItemSelectionModel* sel = this->selectionModel();
        if (release == Release::Deselect && sel->isRowSelected(at.row()))
            sel->select(at, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        else if (release == Release::KeepAlone && sel->selectedRows().size() > 1)
            sel->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    void contextMenuEvent(QContextMenuEvent* e) override
    {
        // The list shows no menu itself: its window's owners may.
        ::SendMessage(d->q, WM_CONTEXTMENU, WPARAM(d->q), fwdetail::ContextMenuPoint(*e));
        e->accept();
    }
    // Qt's drag is not started: the owner gets LVN_BEGINDRAG for the pressed row, and the release
    // that follows changes no selection.
    void startDrag(Qt::DropActions) override
    {
        m_release = Release::Nothing;
        if (d->pressItem < 0 || d->pressItem >= d->count)
            return;
        NMLISTVIEW nm;
        nm.iItem = d->pressItem;
        d->Notify(LVN_BEGINDRAG, nm.hdr);
    }

private:
    COwnerDataList::Impl* d;
    enum class Release { Nothing, Deselect, KeepAlone };
    Release m_release = Release::Nothing;
    bool m_soleSelected = false;
};

// LVS_ICON shows the icon form; every other style shows the report.
QAbstractItemView* COwnerDataList::Impl::Shown() const
{
    return (style & LVS_TYPEMASK) == LVS_ICON ? static_cast<QAbstractItemView*>(icons)
                                               : static_cast<QAbstractItemView*>(report);
}

// The report's selection model is the only one; the icon form was given it in the constructor.
QItemSelectionModel* COwnerDataList::Impl::Selection() const { return report->selectionModel(); }

// An accepted edit records its text here, before the view closes the editor.
void COwnerDataList::Impl::CloseEditorNow(bool commit)
{
    if (!editor)
        return;
    QLineEdit* e = editor;
    if (commit)
        committed = e->text();
    if (Shown() == report)
        report->CloseEditor(e, commit);
    else
        icons->CloseEditor(e, commit);
}

namespace {

// Rows are selected whole, several at a time; an edit starts from a click on the selection or the
// edit key; drags go out only.
template <class View> void SetUpView(View* v, QAbstractItemDelegate* delegate)
{
    v->setSelectionMode(QAbstractItemView::ExtendedSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    v->setItemDelegate(delegate);
    v->setDragEnabled(true);
    v->setDragDropMode(QAbstractItemView::DragOnly);
}

} // namespace

// The model and the delegate are children of the list, and both views share them.
COwnerDataList::COwnerDataList(DWORD style, QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>())
{
    d->q = this;
    d->style = style;
    d->model = new COwnerDataModel(d.get());
    d->model->setParent(this);
    d->delegate = new COwnerLabelDelegate(d.get(), this);

    d->report = new CReportView(d.get(), this);
    SetUpView(d->report, d->delegate);
    d->report->setRootIsDecorated(false);
    d->report->setUniformRowHeights(true);
    d->report->setAllColumnsShowFocus(true);
    d->report->setItemsExpandable(false);
    d->report->header()->setSectionsClickable(true);
    d->report->header()->setStretchLastSection(false);
    d->report->header()->setSectionsMovable(false);
    d->report->setModel(d->model);

    d->icons = new CIconView(d.get(), this);
    SetUpView(d->icons, d->delegate);
    d->icons->setViewMode(QListView::IconMode);
    d->icons->setMovement(QListView::Static);
    d->icons->setResizeMode(QListView::Adjust);
    d->icons->setWrapping(true);
    d->icons->setWordWrap(true);
    d->icons->setGridSize(QSize(96, 72));
    d->icons->setIconSize(QSize(32, 32));
    d->icons->setModel(d->model);
    // One selection for both forms: switching keeps it.
    QItemSelectionModel* own = d->icons->selectionModel();
    d->icons->setSelectionModel(d->report->selectionModel());
    delete own;

    d->stack = new QStackedLayout(this);
    d->stack->setContentsMargins(0, 0, 0, 0);
    d->stack->addWidget(d->report);
    d->stack->addWidget(d->icons);
    // Needs the stack, which holds both forms.
    SetViewStyle(style & LVS_TYPEMASK);

    QItemSelectionModel* selection = d->Selection();
    // Each row that changed gets LVN_ITEMCHANGED, deselections first, with the focus bit unchanged
    // for the current row. Example: with 5 rows, selecting all sends one notification for item -1
    // going to LVIS_SELECTED; with a single row the notification names row 0.
    connect(selection, &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& on, const QItemSelection& off) {
                const int current = d->CurrentRow();
                auto rows = [](const QItemSelection& s) {
                    std::vector<int> out;
                    for (const QItemSelectionRange& r : s)
                        for (int row = r.top(); row <= r.bottom(); ++row)
                            out.push_back(row);
                    // A row may sit in more than one range; each is told once.
                    std::sort(out.begin(), out.end());
                    out.erase(std::unique(out.begin(), out.end()), out.end());
                    return out;
                };
                // Every item at once is one notification for all (-1).
                const std::vector<int> offRows = rows(off), onRows = rows(on);
                if (d->count > 1 && (int(onRows.size()) == d->count || int(offRows.size()) == d->count)) {
                    const bool all = int(onRows.size()) == d->count;
                    d->ItemChanged(-1, all ? 0u : UINT(LVIS_SELECTED), all ? UINT(LVIS_SELECTED) : 0u);
                    return;
                }
                for (int row : offRows) {
                    const UINT focus = row == current ? UINT(LVIS_FOCUSED) : 0u;
                    d->ItemChanged(row, LVIS_SELECTED | focus, focus);
                }
                for (int row : onRows) {
                    const UINT focus = row == current ? UINT(LVIS_FOCUSED) : 0u;
                    d->ItemChanged(row, focus, LVIS_SELECTED | focus);
                }
            });
    // A focus move is two notifications, off the old row and onto the new, each keeping the row's
    // selection bit.
    connect(selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                QItemSelectionModel* s = d->Selection();
                if (previous.isValid()) {
                    const UINT sel = s->isRowSelected(previous.row()) ? UINT(LVIS_SELECTED) : 0u;
                    d->ItemChanged(previous.row(), sel | LVIS_FOCUSED, sel);
                }
                if (current.isValid()) {
                    const UINT sel = s->isRowSelected(current.row()) ? UINT(LVIS_SELECTED) : 0u;
                    d->ItemChanged(current.row(), sel, sel | LVIS_FOCUSED);
                }
            });
    // A column click names the column in iSubItem and no item.
    connect(d->report->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        NMLISTVIEW nm;
        nm.iItem = -1;
        nm.iSubItem = section;
        d->Notify(LVN_COLUMNCLICK, nm.hdr);
    });
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(d->report), static_cast<QAbstractItemView*>(d->icons)})
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
            NMITEMACTIVATE nm;
            // A double click with no valid index names item -1.
            nm.iItem = index.isValid() ? index.row() : -1;
            d->Notify(NM_DBLCLK, nm.hdr);
        });
}

// The body runs before d is destroyed and before the QWidget base deletes its children, the model
// and the delegate; deleting the views here keeps them from reaching Impl once it is gone.
COwnerDataList::~COwnerDataList()
{
    // The views go before the state they ask.
    if (d->editWrapper)
        d->editWrapper->Detach();
    delete d->stack;
    delete d->report;
    delete d->icons;
}

namespace {

// Normal images serve the icon form, the others the report; each form takes the icon size of its
// images when there are any.
void ApplyIcons(COwnerDataList::Impl& d, const COwnerDataList::Impl::Icons& icons, int which)
{
    if (which == LVSIL_NORMAL) {
        d.normalImages = icons;
        if (icons.Any())
            d.icons->setIconSize(icons.Size());
        // The cells are measured again with the icons in them.
        d.icons->doItemsLayout();
    } else {
        d.smallImages = icons;
        if (icons.Any())
            d.report->setIconSize(icons.Size());
    }
    // Every row is repainted with its new icon.
    d.model->RowsChanged(0, d.count - 1);
}

} // namespace

void COwnerDataList::SetImageList(CShellImageList* images, int which) { ApplyIcons(*d, {images, nullptr}, which); }

void COwnerDataList::SetImageList(const CImageList* images, int which) { ApplyIcons(*d, {nullptr, images}, which); }

void COwnerDataList::RedrawItems(int first, int last) { d->model->RowsChanged(first, last); }

// Only the view bits of the style change; the list's focus proxy follows the form now shown, and
// the focus moves to it if the list had it.
void COwnerDataList::SetViewStyle(DWORD lvsStyle)
{
    const bool hadFocus = hasFocus() || isAncestorOf(QApplication::focusWidget());
    d->style = (d->style & ~DWORD(LVS_TYPEMASK)) | (lvsStyle & LVS_TYPEMASK);
    QAbstractItemView* shown = d->Shown();
    d->stack->setCurrentWidget(shown);
    setFocusProxy(shown);
    if (hadFocus)
        shown->setFocus();
}

DWORD COwnerDataList::GetViewStyle() const { return d->style & LVS_TYPEMASK; }

// A negative count becomes 0; with LVSICF_NOSCROLL the vertical scroll position taken before the
// reset is put back.
void COwnerDataList::SetItemCount(int count, DWORD flags)
{
    QAbstractItemView* shown = d->Shown();
    const int scroll = shown->verticalScrollBar() ? shown->verticalScrollBar()->value() : 0;
    d->model->Reset(std::max(count, 0));
    if ((flags & LVSICF_NOSCROLL) && shown->verticalScrollBar())
        shown->verticalScrollBar()->setValue(scroll);
}

int COwnerDataList::GetItemCount() const { return d->count; }

// Example: a viewport 500 wide with other columns of 100 and 80 gives the first column 320; if it
// was given 400 it keeps 400 and the view scrolls.
void COwnerDataList::Impl::FitFirstColumn() const
{
    if (!report || columns.empty())
        return;
    int others = 0;
    for (size_t i = 1; i < columns.size(); ++i)
        others += report->columnWidth(int(i));
    report->setColumnWidth(0, std::max(columns[0].width, report->viewport()->width() - others));
}

int COwnerDataList::InsertColumn(int col, const std::string& heading, int width, int format)
{
    // A position out of range appends the column.
    const int at = col < 0 || col > int(d->columns.size()) ? int(d->columns.size()) : col;
    d->columns.insert(d->columns.begin() + at, Column{QString::fromStdString(heading), width, format});
    // The reset tells the views of the new column count; every column's width is then set again.
    d->model->Reset(d->count);
    for (size_t i = 0; i < d->columns.size(); ++i)
        d->report->setColumnWidth(int(i), d->columns[i].width);
    d->FitFirstColumn();
    return at;
}

BOOL COwnerDataList::SetColumnWidth(int col, int cx)
{
    if (col < 0 || col >= int(d->columns.size()))
        return FALSE;
    // The width given is kept for FitFirstColumn, which treats the first column's width as its
    // least.
    d->columns[size_t(col)].width = cx;
    d->report->setColumnWidth(col, cx);
    d->FitFirstColumn();
    return TRUE;
}

int COwnerDataList::GetColumnWidth(int col) const
{
    return col < 0 || col >= int(d->columns.size()) ? 0 : d->report->columnWidth(col);
}

int COwnerDataList::GetNextItem(int item, UINT flags) const
{
    // Starts after item, so -1 starts at row 0; of the flags only LVNI_SELECTED is looked at.
    // Example: with rows 1 and 5 selected, (3, LVNI_SELECTED) gives 5.
    for (int i = std::max(item + 1, 0); i < d->count; ++i)
        if (!(flags & LVNI_SELECTED) || d->Selection()->isRowSelected(i))
            return i;
    return -1;
}

BOOL COwnerDataList::SetItemState(int item, UINT state, UINT mask)
{
    // Item -1 means every row; in an empty list that changes nothing and succeeds.
    if (item < -1 || item >= d->count)
        return FALSE;
    if (d->count == 0)
        return TRUE;
    QItemSelectionModel* s = d->Selection();
    const int first = item < 0 ? 0 : item, last = item < 0 ? d->count - 1 : item;
    if (mask & LVIS_SELECTED) {
        const QItemSelection rows(d->model->index(first, 0), d->model->index(last, d->model->columnCount({}) - 1));
        s->select(rows, (state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    }
    // Focus can be set but not cleared here; with -1 it goes to the last row.
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
        s->setCurrentIndex(d->model->index(last, 0), QItemSelectionModel::NoUpdate);
    return TRUE;
}

UINT COwnerDataList::GetItemState(int item, UINT mask) const
{
    if (item < 0 || item >= d->count)
        return 0;
    UINT state = 0;
    if (d->Selection()->isRowSelected(item))
        state |= LVIS_SELECTED;
    if (d->CurrentRow() == item)
        state |= LVIS_FOCUSED;
    // Only the bits asked for in mask come back.
    return state & mask;
}

BOOL COwnerDataList::EnsureVisible(int item)
{
    if (item < 0 || item >= d->count)
        return FALSE;
    d->Shown()->scrollTo(d->model->index(item, 0));
    return TRUE;
}

BOOL COwnerDataList::GetItemRect(int item, RECT* rect) const
{
    if (item < 0 || item >= d->count)
        return FALSE;
    // The first cell's rectangle, in the list's own coordinates with exclusive right and bottom; a
    // report row spans at least to the viewport's right edge.
    QAbstractItemView* shown = d->Shown();
    QRect r = shown->visualRect(d->model->index(item, 0));
    if (shown == d->report)
        r.setRight(std::max(r.right(), shown->viewport()->width() - 1));
    // In the list's own coordinates.
    r.translate(shown->viewport()->mapTo(this, QPoint(0, 0)));
    *rect = CRect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    return TRUE;
}

std::string COwnerDataList::GetItemText(int item, int subItem) const
{
    return item < 0 || item >= d->count ? std::string() : d->AskText(item, subItem);
}

// The edit goes through the owner's LVN_BEGINLABELEDIT like any other; a refused edit gives null.
CEdit* COwnerDataList::EditLabel(int item)
{
    if (item < 0 || item >= d->count || !(d->style & LVS_EDITLABELS))
        return nullptr;
    QAbstractItemView* shown = d->Shown();
    shown->setFocus();
    shown->edit(d->model->index(item, 0));
    return GetEditControl();
}

CEdit* COwnerDataList::GetEditControl() const
{
    // Null whenever no label editor is open.
    return d->editor && d->editWrapper && d->editWrapper->m_hWnd ? d->editWrapper.get() : nullptr;
}
