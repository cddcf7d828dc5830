/*
 * A color-matching preferences dialog. It loads the current ColorSettings into check boxes, a
 * color-space list and two profile paths, and keeps the dependent controls enabled or disabled as
 * the boxes change. On OK it writes the settings back. Its layout is registered once, as a
 * template, when the first dialog is built. Profiles are picked with the chooser set by
 * SetProfileChooser or, when none is set, with the framework's file prompt and a filter that lists
 * each pattern in upper and lower case. After applying the settings, OK posts ID_PREFCHANGED to
 * the main window, and also ID_CMCHANGED when applying reports a change.
 */
#include "viewer/colour_pref_dlog.h"

#include "imaging/colour_settings.h"
#include "viewer/image_file_tests.h"
#include "ui/app_templates.h"
#include "ui/ui_services.h"
#include "resources/string_table.h"
#include "util/file_filter.h"
#include "platform/framework/controls.h"
#include "platform/framework/document.h"
#include "platform/framework/message_box.h"
#include "platform/framework/win_app.h"
#include "platform/path.h"
#include "resources/string_ids.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CColorPrefDlog, CDialogEx)

BEGIN_MESSAGE_MAP(CColorPrefDlog, CDialogEx)
    ON_BN_CLICKED(IDC_CP_MATCHING, &CColorPrefDlog::OnEnableRule)
    ON_BN_CLICKED(IDC_CP_DISPLAY, &CColorPrefDlog::OnEnableRule)
    ON_BN_CLICKED(IDC_CP_PRINTER, &CColorPrefDlog::OnEnableRule)
    ON_CBN_SELCHANGE(IDC_CP_SPACE, &CColorPrefDlog::OnEnableRule)
    ON_BN_CLICKED(IDC_CP_DISPLAY_LOAD, &CColorPrefDlog::OnLoadDisplay)
    ON_BN_CLICKED(IDC_CP_PRINTER_LOAD, &CColorPrefDlog::OnLoadPrinter)
END_MESSAGE_MAP()

namespace {

// List row i stands for code kColorSpaceCodes[i], in the order the three names are added in
// OnInitDialog.
constexpr int kColorSpaceCodes[] = {17, 14, 7}; // the list's rows
// Used for a list index outside the rows, such as -1 when nothing is selected.
constexpr int kDefaultColorSpace = 14;

// Null means the framework's file prompt is used.
CColorPrefDlog::ProfileChooser g_chooser = nullptr;

void RegisterColorPrefTemplate()
{
    // The lambda runs once per process, when the first dialog is built, and the static keeps the
    // template from being registered again.
    static const bool once = [] {
        const DWORD kChild = WS_CHILD | WS_VISIBLE;
        DlgTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        t.title = "Color Preferences";
        t.rect = CRect(0, 0, 297, 187);
        // Each rectangle gives a control's left, top, right and bottom.
        auto add = [&t](const char* cls, const char* text, UINT id, DWORD style, CRect r) {
            t.items.push_back({cls, text, id, style, r});
        };
        add("BUTTON", "Color Matching On", IDC_CP_MATCHING, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(60, 14, 200, 26));
        add("STATIC", "Color Space", IDC_CP_SPACE_LABEL, kChild, CRect(72, 38, 140, 48));
        add("COMBOBOX", "", IDC_CP_SPACE, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, CRect(144, 36, 280, 100));
        add("BUTTON", "Display Profile", IDC_CP_DISPLAY, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(72, 62, 200, 74));
        add("STATIC", "", IDC_CP_DISPLAY_NAME, kChild | SS_SUNKEN, CRect(84, 78, 226, 92));
        add("BUTTON", "Load...", IDC_CP_DISPLAY_LOAD, kChild | WS_TABSTOP | BS_OWNERDRAW, CRect(232, 77, 284, 93));
        add("BUTTON", "Printer Profile", IDC_CP_PRINTER, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, CRect(72, 104, 200, 116));
        add("STATIC", "", IDC_CP_PRINTER_NAME, kChild | SS_SUNKEN, CRect(84, 120, 226, 134));
        add("BUTTON", "Load...", IDC_CP_PRINTER_LOAD, kChild | WS_TABSTOP | BS_OWNERDRAW, CRect(232, 119, 284, 135));
        add("BUTTON", "OK", UINT(IDOK), kChild | WS_TABSTOP | BS_OWNERDRAW, CRect(176, 160, 226, 176));
        add("BUTTON", "Cancel", UINT(IDCANCEL), kChild | WS_TABSTOP | BS_OWNERDRAW, CRect(232, 160, 284, 176));
        RegisterDialogTemplate(IDD_COLOR_PREFS, t);
        return true;
    }();
    (void)once;
}

} // namespace

CColorPrefDlog::ProfileChooser CColorPrefDlog::SetProfileChooser(ProfileChooser chooser)
{
    return std::exchange(g_chooser, chooser);
}

int CColorPrefDlog::IndexFromColorSpace(int code)
{
    const auto it = std::find(std::begin(kColorSpaceCodes), std::end(kColorSpaceCodes), code);
    // Gives -1 for a code not in the table, which leaves the list with no row selected.
    return it == std::end(kColorSpaceCodes) ? -1 : int(it - std::begin(kColorSpaceCodes));
}

int CColorPrefDlog::ColorSpaceFromIndex(int index)
{
    // Index 1 gives 14; index 3 or -1 gives the default, 14.
    return index >= 0 && index < int(std::size(kColorSpaceCodes)) ? kColorSpaceCodes[index] : kDefaultColorSpace;
}

std::string CColorPrefDlog::ProfileFilter()
{
    // Profile names are written in either case; the file system tells them apart.
    std::vector<FileFilterEntry> entries = ParseFileFilter(std::string(res::String(IDS_PROFILE_FILTER)));
    std::string out;
    for (FileFilterEntry& e : entries) {
        std::vector<std::string> both;
        // Pattern "*.icc" becomes "*.ICC" then "*.icc"; a pattern with no letters, such as "*", is
        // added only once.
        for (const std::string& p : e.patterns) {
            std::string lower = p;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            std::string upper = p;
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            both.push_back(upper);
            if (lower != upper)
                both.push_back(lower);
        }
        e.patterns = both;
        // Entries are joined with ";;", the separator Qt file dialogs use between filter lines.
        if (!out.empty())
            out += ";;";
        out += QtFilterLine(e);
    }
    return out;
}

CColorPrefDlog::CColorPrefDlog(CWnd* pParent) : CDialogEx(IDD_COLOR_PREFS, pParent)
{
    RegisterColorPrefTemplate();
    SetBackColor(GetSchemeSysColor(4));
}

void CColorPrefDlog::DoDataExchange(CDataExchange* pDX)
{
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CP_DISPLAY_LOAD, m_wndLoadDisplay);
    DDX_Control(pDX, IDC_CP_PRINTER_LOAD, m_wndLoadPrinter);
    DDX_Control(pDX, IDOK, m_wndOK);
    DDX_Control(pDX, IDCANCEL, m_wndCancel);
    DDX_Check(pDX, IDC_CP_MATCHING, m_bMatching);
    DDX_CBIndex(pDX, IDC_CP_SPACE, m_nColorSpace);
    DDX_Check(pDX, IDC_CP_DISPLAY, m_bDisplay);
    DDX_Check(pDX, IDC_CP_PRINTER, m_bPrinter);
    DDX_Text(pDX, IDC_CP_DISPLAY_NAME, m_strDisplayName);
    DDX_Text(pDX, IDC_CP_PRINTER_NAME, m_strPrinterName);
}

BOOL CColorPrefDlog::OnInitDialog()
{
    ColorSettings s;
    GetColorSettings(s);
    m_bMatching = s.doInputCM != 0;
    m_bDisplay = s.doDispCM != 0;
    m_bPrinter = s.doPrintCM != 0;
    // A stored code not in the table gives -1, so no row is selected.
    m_nColorSpace = IndexFromColorSpace(s.colorSpace);
    m_strDisplayPath = s.displayProfile;
    m_strPrinterPath = s.printerProfile;
    m_strDisplayName = LastNameOf(m_strDisplayPath);
    m_strPrinterName = LastNameOf(m_strPrinterPath);
    CDialogEx::OnInitDialog();
    if (auto* list = dynamic_cast<CComboBox*>(GetDlgItem(IDC_CP_SPACE))) {
        for (const char* name : {"Original Color Space", "sRGB", "AdobeRGB"})
            list->AddString(name);
        list->SetCurSel(m_nColorSpace);
    }
    m_wndLoadDisplay.SetBackColor(GetSchemeSysColor(4));
    m_wndLoadPrinter.SetBackColor(GetSchemeSysColor(4));
    // Run once more now that the list has rows, so the selected index and the names reach the
    // controls.
    UpdateData(FALSE);
    OnEnableRule();
    return TRUE;
}

void CColorPrefDlog::OnEnableRule()
{
    // Reads the controls first, so the rules below follow the boxes as they are now.
    UpdateData(TRUE);
    auto enable = [this](UINT id, BOOL on) {
        if (CWnd* w = GetDlgItem(id))
            w->EnableWindow(on);
    };
    for (UINT id : {IDC_CP_SPACE_LABEL, IDC_CP_SPACE, IDC_CP_DISPLAY, IDC_CP_PRINTER})
        enable(id, m_bMatching);
    // The load buttons and name fields need both matching and their own box to be checked.
    enable(IDC_CP_DISPLAY_LOAD, m_bMatching && m_bDisplay);
    enable(IDC_CP_DISPLAY_NAME, m_bMatching && m_bDisplay);
    enable(IDC_CP_PRINTER_LOAD, m_bMatching && m_bPrinter);
    enable(IDC_CP_PRINTER_NAME, m_bMatching && m_bPrinter);
}

BOOL CColorPrefDlog::ChooseProfile(std::string& path, std::string& name)
{
    std::string chosen = GetProfilesFolder();
    // The chooser starts from the profiles folder and replaces it with the chosen path; a false
    // answer changes nothing.
    const BOOL ok = g_chooser ? g_chooser(chosen) : AfxPromptFileName(chosen, TRUE, LoadResString(AFX_IDS_OPENFILE), ProfileFilter());
    if (!ok)
        return FALSE;
    // The controls are read before the member changes and shown again after, so the user's other
    // edits in the dialog are kept.
    UpdateData(TRUE);
    path = chosen;
    name = LastNameOf(chosen);
    UpdateData(FALSE);
    OnEnableRule();
    return TRUE;
}

void CColorPrefDlog::OnLoadDisplay() { ChooseProfile(m_strDisplayPath, m_strDisplayName); }
void CColorPrefDlog::OnLoadPrinter() { ChooseProfile(m_strPrinterPath, m_strPrinterName); }

void CColorPrefDlog::OnOK()
{
    if (!UpdateData(TRUE))
        return;
    // Turning matching on with a profile box checked but no path chosen is refused, and the dialog
    // stays open; an unchecked box may keep an empty path.
    if (m_bMatching && ((m_bDisplay && m_strDisplayPath.empty()) || (m_bPrinter && m_strPrinterPath.empty()))) {
        AfxMessageBox(IDS_NO_PROFILE, MB_OK);
        return;
    }
    ColorSettings s;
    // The display and printer flags are stored as set, even with matching off.
    s.doInputCM = m_bMatching ? 1 : 0;
    s.doDispCM = m_bDisplay ? 1 : 0;
    s.doPrintCM = m_bPrinter ? 1 : 0;
    s.colorSpace = ColorSpaceFromIndex(m_nColorSpace);
    s.printerProfile = m_strPrinterPath;
    s.displayProfile = m_strDisplayPath;
    // Applied before the dialog ends; a non-zero answer decides whether ID_CMCHANGED follows.
    const int changed = ApplyColorSettings(s);
    EndDialog(IDOK);
    if (CWnd* main = AfxGetMainWnd()) {
        // Posted rather than sent, so the main window handles them after this handler returns.
        main->PostMessage(WM_COMMAND, ID_PREFCHANGED, 0);
        if (changed)
            main->PostMessage(WM_COMMAND, ID_CMCHANGED, 0);
    }
}

void RunColorPreferences(CWnd* pParent)
{
    // Returns only when the dialog closes; its result is not used.
    CColorPrefDlog dlg(pParent);
    dlg.DoModal();
}
