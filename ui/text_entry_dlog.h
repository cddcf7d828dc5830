#pragma once

#include "ui/dialog_ex.h"

#include <string>

enum : UINT { IDD_TEXT_ENTRY = 901, IDC_TEXT_ENTRY_EDIT = 2359, IDC_TEXT_ENTRY_LABEL = 2360 };

// Asks for one line of text of at most 32 characters, under a title and a
// label that say what the text is and what OK does with it.
class CTextEntryDlog : public CDialogEx {
public:
    CTextEntryDlog(CWnd* pParent, const std::string& initialText, std::string title = {}, std::string label = {});
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    static constexpr int kMaxChars = 32;
    std::string m_strText;

private:
    std::string m_strTitle;
    std::string m_strLabel;
};
