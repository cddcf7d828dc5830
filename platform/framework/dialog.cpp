/*
 * Builds dialogs from templates registered by id and moves values between their controls and
 * member variables. CreateFromTemplate turns a template into a window whose items each get a Qt
 * widget from CreateControlWidget and a wrapper object chosen by window class. Create shows a
 * modeless dialog, while DoModal runs a nested QEventLoop until EndDialog or the window's
 * destruction ends it, with m_nModalResult carrying the result. UpdateData runs DoDataExchange
 * with a CDataExchange; on bad input the DDX and DDV helpers show a message, focus the last
 * prepared control and throw CUserException, which UpdateData turns into FALSE.
 * PreTranslateMessage turns Escape and Enter into commands or button presses.
 */
#include "platform/framework/dialog.h"

#include "platform/exceptions.h"
#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"
#include "platform/framework/system_metrics.h"
#include "platform/framework/tree_ctrl.h"
#include "platform/framework/wnd_bridge.h"
#include "resources/string_ids.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <map>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnIdOk)
    ON_COMMAND(IDCANCEL, &CDialog::OnIdCancel)
END_MESSAGE_MAP()

namespace {

// A function-local static is built on first use, so registrations from any file's static
// initialisers find the map already there.
std::map<UINT, DlgTemplate>& Templates()
{
    static std::map<UINT, DlgTemplate> t;
    return t;
}

// One observer for all modal dialogs; it stays empty until SetModalObserver sets it.
CDialog::ModalObserver& Observer()
{
    static CDialog::ModalObserver o;
    return o;
}

// The wrapper class a dialog item of a window class gets.
CWnd* MakeWrapper(const std::string& className)
{
    if (className == "BUTTON")
        return new CButton;
    if (className == "STATIC")
        return new CStatic;
    if (className == "EDIT")
        return new CEdit;
    if (className == "COMBOBOX")
        return new CComboBox;
    if (className == "LISTBOX")
        return new CListBox;
    if (className == "msctls_progress32")
        return new CProgressCtrl;
    if (className == "SysTabControl32")
        return new CTabCtrl;
    if (className == "msctls_trackbar32")
        return new CSliderCtrl;
    if (className == "msctls_updown32")
        return new CSpinButtonCtrl;
    if (className == "SysTreeView32")
        return new CTreeCtrl;
    // Classes not listed get a plain CWnd, so GetDlgItem finds them but dynamic_cast to a control
    // class yields null.
    return new CWnd;
}

// The dialog's default push button: the one its layout made default, kept
// when the program later draws the button itself.
QPushButton* DefaultButtonOf(QWidget* dialog)
{
    // Only direct children are searched, and the first default button found wins.
    for (QPushButton* b : dialog->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
        if (b->isDefault())
            return b;
    return nullptr;
}

} // namespace

// Registering an id again replaces the earlier template.
void RegisterDialogTemplate(UINT nID, DlgTemplate tmpl) { Templates()[nID] = std::move(tmpl); }

const DlgTemplate* FindDialogTemplate(UINT nID)
{
    auto it = Templates().find(nID);
    // The pointer points into the map, so a later registration under the same id changes what it
    // sees.
    return it == Templates().end() ? nullptr : &it->second;
}

CRect MapDialogRect(const CRect& r)
{
    // Base units of the dialog font: 6 pixels per average character, 13 per line.
    constexpr int bx = 6, by = 13;
    // Dialog units become pixels with x times 6/4 and y times 13/8, truncated. Example: (7, 7, 50,
    // 14) gives left 42/4 = 10, top 91/8 = 11, right 75, bottom 182/8 = 22.
    return CRect(r.left * bx / 4, r.top * by / 8, r.right * bx / 4, r.bottom * by / 8);
}

// ---------------------------------------------------------------------------

CWnd* CDataExchange::PrepareCtrl(int nIDC)
{
    // The id is kept for Fail and DDV_MaxChars, so a DDV call must follow the DDX call for the
    // same control.
    m_idLastControl = nIDC;
    return m_pDlgWnd->GetDlgItem(nIDC);
}

void CDataExchange::Fail()
{
    // The control that gave the bad value gets the focus, and an edit has all its text selected
    // for retyping.
    if (CWnd* c = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
        c->SetFocus();
        if (auto* e = dynamic_cast<CEdit*>(c))
            e->SetSel(0, -1);
    }
    throw CUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value)
{
    CWnd* c = pDX->PrepareEditCtrl(nIDC);
    // When no control has the id, the value is left as it is in both directions.
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate)
        value = c->GetWindowText();
    else
        c->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value)
{
    CWnd* c = pDX->PrepareEditCtrl(nIDC);
    if (!c)
        return;
    if (!pDX->m_bSaveAndValidate) {
        c->SetWindowText(std::to_string(value));
        return;
    }
    std::string text = c->GetWindowText();
    try {
        size_t used = 0;
        // stoll skips leading spaces and throws when there are no digits; trailing spaces pass,
        // but anything else after the digits fails. Example: "12 " is accepted, while "12a" and
        // "3000000000" (above INT32_MAX) are rejected.
        long long v = std::stoll(text, &used);
        while (used < text.size() && text[used] == ' ')
            ++used;
        if (used != text.size() || v < INT32_MIN || v > INT32_MAX)
            throw std::invalid_argument("not a number");
        value = int(v);
    } catch (const std::exception&) {
        // On failure the variable keeps its old value.
        AfxMessageBox(AFX_IDP_PARSE_INT, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value)
{
    auto* b = dynamic_cast<CButton*>(pDX->PrepareCtrl(nIDC));
    if (!b)
        return;
    if (pDX->m_bSaveAndValidate)
        value = b->GetCheck();
    else
        b->SetCheck(value);
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value)
{
    // The group runs from nIDC through the following radio buttons.
    CWnd* first = pDX->PrepareCtrl(nIDC);
    if (!first)
        return;
    // On save, -1 remains when no button of the group is checked.
    if (pDX->m_bSaveAndValidate)
        value = -1;
    int index = 0;
    // The group ends at the first window that is not a radio button or, after the first one, has
    // WS_GROUP. Example: loading value 2 checks the third button and unchecks the others.
    for (CWnd* w = first; w; w = w->GetWindow(GW_HWNDNEXT)) {
        auto* b = dynamic_cast<CButton*>(w);
        UINT type = b ? (b->GetButtonStyle() & BS_TYPEMASK) : 0;
        if (!b || (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON))
            break;
        if (w != first && (w->GetStyle() & WS_GROUP))
            break;
        if (pDX->m_bSaveAndValidate) {
            if (b->GetCheck() == BST_CHECKED)
                value = index;
        } else {
            b->SetCheck(index == value ? BST_CHECKED : BST_UNCHECKED);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index)
{
    auto* c = dynamic_cast<CComboBox*>(pDX->PrepareCtrl(nIDC));
    if (!c)
        return;
    if (pDX->m_bSaveAndValidate)
        index = c->GetCurSel();
    else
        c->SetCurSel(index);
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl)
{
    // A control already attached is not subclassed again, so later UpdateData calls leave it as it
    // is.
    if (rControl.m_hWnd)
        return;
    rControl.SubclassDlgItem(UINT(nIDC), pDX->m_pDlgWnd);
}

void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int nChars)
{
    // On load it only limits the edit's length, using the control the preceding DDX call prepared.
    if (!pDX->m_bSaveAndValidate) {
        if (auto* e = dynamic_cast<CEdit*>(pDX->m_pDlgWnd->GetDlgItem(pDX->m_idLastControl)))
            e->LimitText(nChars);
        return;
    }
    // Characters, not the UTF-16 units Qt counts.
    if (QString::fromStdString(value).toUcs4().size() > qsizetype(nChars)) {
        // Example: an emoji is two UTF-16 units but counts as one character here.
        AfxMessageBox(AfxFormatString(AFX_IDP_PARSE_STRING_SIZE, std::to_string(nChars)), MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal)
{
    // The range is checked only on save; on load nothing happens.
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
        AfxMessageBox(AfxFormatString(AFX_IDP_PARSE_INT_RANGE, std::to_string(minVal), std::to_string(maxVal)),
                      MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}

// ---------------------------------------------------------------------------

void CDialog::SetModalObserver(ModalObserver observer) { Observer() = std::move(observer); }

// Both constructors start from the system 3D face colour as the default background.
CDialog::CDialog() { m_crDefaultBack = GetSysColor(COLOR_3DFACE); }

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd) : m_nIDHelp(nIDTemplate), m_pParentWnd(pParentWnd)
{
    m_crDefaultBack = GetSysColor(COLOR_3DFACE);
}

CDialog::~CDialog()
{
    // A modal loop still running is ended with IDCANCEL.
    if (m_pLoop)
        m_pLoop->exit(IDCANCEL);
}

BOOL CDialog::CreateFromTemplate(const DlgTemplate& tmpl, CWnd* pParent)
{
    CRect px = MapDialogRect(tmpl.rect);
    // A modeless dialog may be a child window (a page inside a pane); a modal one never is.
    DWORD style = tmpl.style & ~(m_bModal ? WS_CHILD | WS_VISIBLE : WS_VISIBLE);
    // The window starts at the origin with the template's pixel size; the caller positions it.
    if (!CreateEx(tmpl.exStyle, "#32770", tmpl.title, style, CRect(0, 0, px.Width(), px.Height()), pParent, 0))
        return FALSE;
    // The template gives the client area: a caption and frame that the
    // program draws itself come on top of it, not out of it.
    const CRect ins = GetNonClientInsets();
    // Example: a 300 x 150 client with insets 3, 22, 3, 3 gives a 306 x 175 window.
    if (ins.left || ins.top || ins.right || ins.bottom)
        MoveWindow(0, 0, px.Width() + ins.left + ins.right, px.Height() + ins.top + ins.bottom, FALSE);
    QFont font = GetNonClientMetrics().lfMessageFont;
    if (!tmpl.faceName.empty())
        font.setFamily(QString::fromStdString(tmpl.faceName));
    // Without a point size in the template, 9 points is used.
    font.setPointSize(tmpl.pointSize > 0 ? tmpl.pointSize : 9);
    SetFont(font, FALSE);
    // Items are created in template order, and each gets its id, font, style and text before it is
    // placed in pixels.
    for (const DlgItemTemplate& item : tmpl.items) {
        QWidget* w = CreateControlWidget(item.className, item.style, m_hWnd);
        CWnd* wrapper = MakeWrapper(item.className);
        wrapper->Attach(w);
        wrapper->SetDlgCtrlID(int(item.id));
        wrapper->SetFont(font, FALSE);
        wrapper->SetupOwnedItem(item.style, item.exStyle, item.text);
        wrapper->MoveWindow(MapDialogRect(item.rect), FALSE);
        if (item.style & WS_DISABLED)
            w->setEnabled(false);
        if (item.style & WS_VISIBLE)
            w->show();
        else
            w->hide();
    }
    return TRUE;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd)
{
    m_nIDHelp = nIDTemplate;
    m_pParentWnd = pParentWnd;
    const DlgTemplate* tmpl = FindDialogTemplate(nIDTemplate);
    // A pop-up belongs to the opener's top-level window, as a modal one does,
    // so that it stays above that window; a child stays inside its parent.
    // Without an opener it is a window of its own (the start-up picture).
    CWnd* parent = pParentWnd && tmpl && !(tmpl->style & WS_CHILD) ? GetSafeOwner(pParentWnd) : pParentWnd;
    if (!tmpl || !CreateFromTemplate(*tmpl, parent))
        return FALSE;
    // A modeless pop-up's template place counts from its owner's client area,
    // not from the corner of the screen.
    if (!(tmpl->style & WS_CHILD) && pParentWnd && pParentWnd->m_hWnd) {
        CPoint origin(0, 0);
        pParentWnd->ClientToScreen(&origin);
        const CRect at = MapDialogRect(tmpl->rect);
        CRect window;
        GetWindowRect(&window);
        MoveWindow(origin.x + at.left, origin.y + at.top, window.Width(), window.Height(), FALSE);
    }
    // The result is ignored, so a dialog that sets focus itself keeps it.
    if (!OnInitDialog()) {
        // Returning FALSE means the dialog set the focus itself.
    }
    // Showing comes after OnInitDialog, so the dialog appears already filled.
    if (tmpl->style & WS_VISIBLE)
        ShowWindow(SW_SHOW);
    return TRUE;
}

void CDialog::GrowLabelsToText(int nID, int minLines)
{
    if (!m_hWnd)
        return;
    std::vector<QWidget*> children;
    for (QObject* o : m_hWnd->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
            children.push_back(w);
    // Labels are grown top to bottom; the stable sort keeps creation order among widgets at the
    // same y.
    std::stable_sort(children.begin(), children.end(),
                     [](const QWidget* a, const QWidget* b) { return a->y() < b->y(); });
    CWnd* named = nID ? GetDlgItem(nID) : nullptr;
    int grown = 0;
    for (QWidget* w : children) {
        auto* label = qobject_cast<QLabel*>(w);
        if (!label)
            continue;
        const int line = QFontMetrics(label->font()).lineSpacing() + label->frameWidth() * 2;
        // The label with nID needs at least minLines lines and every other label one line, or more
        // when its text needs it.
        const int lines = named && label == named->m_hWnd ? minLines : 1;
        const int whole = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        const int need = std::max(lines * line, whole);
        if (label->height() >= need)
            continue;
        // Example: with a line of 16, a 16-high label whose wrapped text needs 48 grows by 32,
        // everything starting below its old bottom moves down 32, and the dialog grows 32.
        const int delta = need - label->height(), below = label->geometry().bottom();
        label->resize(label->width(), need);
        for (QWidget* other : children)
            if (other != label && other->y() > below)
                other->move(other->x(), other->y() + delta);
        grown += delta;
    }
    if (grown > 0)
        m_hWnd->resize(m_hWnd->width(), m_hWnd->height() + grown);
}

INT_PTR CDialog::DoModal()
{
    // m_nIDHelp holds the template id here.
    const DlgTemplate* tmpl = FindDialogTemplate(m_nIDHelp);
    if (!tmpl)
        return -1;
    CWnd* parent = GetSafeOwner(m_pParentWnd);
    // m_bModal is set before creation so the modal style stripping applies, and it is reset if
    // creation fails.
    m_bModal = TRUE;
    // -1 means no result yet; an EndDialog call inside OnInitDialog sets it, and then the loop is
    // skipped.
    m_nModalResult = -1;
    if (!CreateFromTemplate(*tmpl, parent)) {
        m_bModal = FALSE;
        return -1;
    }
    // The QPointer becomes null if the widget is deleted, so later steps do not touch a deleted
    // window.
    QPointer<QWidget> self = m_hWnd;
    m_hWnd->setWindowModality(Qt::ApplicationModal);
    OnInitDialog();
    if (m_nModalResult == -1 && self) {
        CenterWindow();
        ShowWindow(SW_SHOW);
        QEventLoop loop;
        m_pLoop = &loop;
        if (Observer()) {
            // The zero timer belongs to the loop, so the observer runs once the loop is running;
            // it checks again that the dialog still exists.
            QTimer::singleShot(0, &loop, [this, self]() {
                if (self && Observer())
                    Observer()(this);
            });
        }
        // Checked again in case showing the window already ended the dialog.
        if (m_nModalResult == -1)
            loop.exec();
        m_pLoop = nullptr;
    }
    // The window is destroyed here after the loop, not by EndDialog.
    if (self && IsWindow(self))
        DestroyWindow();
    m_bModal = FALSE;
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult)
{
    m_nModalResult = nResult;
    // A modal dialog is hidden and its loop exited, while a modeless one is destroyed at once.
    if (m_bModal) {
        if (m_hWnd)
            m_hWnd->hide();
        if (m_pLoop)
            m_pLoop->exit(nResult);
    } else {
        DestroyWindow();
    }
}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate)
{
    // Only CUserException is caught; any other exception from DoDataExchange passes to the caller.
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CUserException&) {
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::OnInitDialog()
{
    // Overrides that skip the base call leave the controls as created.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // When validation fails, the dialog stays open.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The close box goes through the IDCANCEL command, so an IDCANCEL handler sees it too.
void CDialog::OnClose() { SendMessage(WM_COMMAND, IDCANCEL, 0); }

void CDialog::PostNcDestroy()
{
    // The loop receives IDCANCEL when no result was set, but m_nModalResult itself stays -1, which
    // DoModal then returns.
    if (m_pLoop)
        m_pLoop->exit(m_nModalResult == -1 ? IDCANCEL : m_nModalResult);
    CWnd::PostNcDestroy();
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        if (pMsg->wParam == VK_ESCAPE) {
            // Posting lets the key event finish before the dialog cancels.
            PostMessage(WM_COMMAND, IDCANCEL, 0);
            return TRUE;
        }
        if (pMsg->wParam == VK_RETURN) {
            // Enter in a multi-line edit stays there.
            CWnd* focus = GetFocus();
            // Only a multi-line CEdit keeps Enter; other multi-line controls still trigger the
            // buttons.
            if (focus && (focus->GetStyle() & ES_MULTILINE) && dynamic_cast<CEdit*>(focus))
                return FALSE;
            // On a push button that has the focus (Cancel, Quit) it presses
            // that button, as Space does, not the default one.
            QPointer<QPushButton> button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            if (button && button->window() == m_hWnd) {
                // The click waits for a zero timer, and the QPointer and the enabled check cover a
                // button deleted or disabled in the meantime.
                QTimer::singleShot(0, button, [button] {
                    if (button && button->isEnabled())
                        button->click();
                });
                return TRUE;
            }
            // Elsewhere it presses the button the layout made the default
            // (Search, Next, Print), which need not be OK; greyed (nothing
            // chosen yet), Return does nothing.
            if (QPointer<QPushButton> def = DefaultButtonOf(m_hWnd)) {
                // A disabled default button still swallows Enter.
                if (def->isEnabled())
                    QTimer::singleShot(0, def, [def] {
                        if (def && def->isEnabled())
                            def->click();
                    });
                return TRUE;
            }
            // With no default push button, a disabled OK swallows Enter, and otherwise IDOK is
            // posted.
            if (CWnd* ok = GetDlgItem(IDOK); ok && !ok->IsWindowEnabled())
                return TRUE;
            PostMessage(WM_COMMAND, IDOK, 0);
            return TRUE;
        }
    }
    return CWnd::PreTranslateMessage(pMsg);
}

void CDialog::SetDlgItemText(int nID, const std::string& text)
{
    // Ids with no control are ignored.
    if (CWnd* c = GetDlgItem(nID))
        c->SetWindowText(text);
}

std::string CDialog::GetDlgItemText(int nID) const
{
    CWnd* c = GetDlgItem(nID);
    // A missing control gives an empty string.
    return c ? c->GetWindowText() : std::string();
}

void CDialog::CheckDlgButton(int nID, UINT nCheck)
{
    if (auto* b = dynamic_cast<CButton*>(GetDlgItem(nID)))
        b->SetCheck(int(nCheck));
}

void CDialog::CheckRadioButton(int nIDFirst, int nIDLast, int nIDCheck)
{
    // The range includes both ends; if nIDCheck lies outside it, every button is unchecked, and
    // ids that are not buttons are skipped.
    for (int id = nIDFirst; id <= nIDLast; ++id)
        CheckDlgButton(id, id == nIDCheck ? BST_CHECKED : BST_UNCHECKED);
}

UINT CDialog::IsDlgButtonChecked(int nID) const
{
    auto* b = dynamic_cast<CButton*>(GetDlgItem(nID));
    // A missing control or one that is not a button reads as 0.
    return b ? UINT(b->GetCheck()) : 0;
}
