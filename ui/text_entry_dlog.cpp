/*
 * Registers the text-entry dialog's layout once, then runs it as a one-line text prompt. The
 * constructor registers the template before the base dialog can look it up by IDD_TEXT_ENTRY.
 * OnInitDialog puts the caller's title and label on screen, grows the label to its text, and
 * selects all of the edit's text with the focus on it. DoDataExchange moves the text between the
 * edit and m_strText and checks it against kMaxChars.
 */
#include "ui/text_entry_dlog.h"

#include "platform/framework/controls.h"
#include "platform/framework/message_box.h"

namespace {

void RegisterTextEntryTemplate()
{
    // The static's initializer runs on the first call only, so later dialogs reuse the registered
    // template instead of registering it again.
    static const bool once = [] {
        DlgTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        t.rect = CRect(0, 0, 230, 78);
        // Room for three lines of label above the edit.
        t.items.push_back({"STATIC", "", IDC_TEXT_ENTRY_LABEL, WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(7, 7, 223, 33)});
        t.items.push_back({"EDIT", "", IDC_TEXT_ENTRY_EDIT, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER,
                           CRect(7, 36, 223, 50)});
        t.items.push_back({"BUTTON", "OK", UINT(IDOK), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                           CRect(119, 57, 169, 71)});
        t.items.push_back(
            {"BUTTON", "Cancel", UINT(IDCANCEL), WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(173, 57, 223, 71)});
        RegisterDialogTemplate(IDD_TEXT_ENTRY, t);
        return true;
    }();
    (void)once;
}

} // namespace

CTextEntryDlog::CTextEntryDlog(CWnd* pParent, const std::string& initialText, std::string title, std::string label)
    : CDialogEx(IDD_TEXT_ENTRY, pParent), m_strText(initialText), m_strTitle(std::move(title)),
      m_strLabel(std::move(label))
{
    RegisterTextEntryTemplate();
}

void CTextEntryDlog::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_TEXT_ENTRY_EDIT, m_strText);
    // Runs after the text is exchanged, so on saving it checks the text the user typed, not the
    // initial one.
    DDV_MaxChars(pDX, m_strText, kMaxChars);
}

BOOL CTextEntryDlog::OnInitDialog()
{
    CDialogEx::OnInitDialog();
    SetWindowText(m_strTitle);
    if (CWnd* label = GetDlgItem(IDC_TEXT_ENTRY_LABEL))
        label->SetWindowText(m_strLabel);
    // A long file name in the label takes more lines than were laid out.
    GrowLabelsToText();
    if (auto* edit = dynamic_cast<CEdit*>(GetDlgItem(IDC_TEXT_ENTRY_EDIT))) {
        edit->SetSel(0, int(edit->GetWindowText().size()));
        edit->SetFocus();
    }
    // FALSE because the focus was already set on the edit, which the framework would otherwise
    // move to the first control.
    return FALSE;
}
