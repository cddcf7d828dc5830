/*
 * Lets the user pick a font in Qt's own font dialog, starting from a LOGFONT record and writing
 * the choice back into it. The record's height counts pixels at the record's resolution and is
 * turned into points for the dialog; the chosen size goes back through LogFontFromPointSize, and
 * weight, italic, underline and strike-out are set from the chosen font.
 */
#include "platform/framework/font_dialog.h"

#include "platform/framework/message_box.h"
#include "platform/framework/wnd.h"
#include "platform/gdi/logfont.h"

#include <QFontDialog>

#include <cmath>
#include <cstdlib>

// A resolution of zero or less falls back to kScreenDpi.
CFontDialog::CFontDialog(const LOGFONT& initial, int dotsPerInch, CWnd* pParent)
    : m_logFont(initial), m_nDotsPerInch(dotsPerInch > 0 ? dotsPerInch : kScreenDpi), m_pParent(pParent)
{
}

INT_PTR CFontDialog::DoModal()
{
    // Example: a height of -16 at 96 dots per inch gives 16 * 72 / 96 = 12 points; a height of
    // zero leaves the converted font's own size.
    QFont start = QFontFromLogFont(m_logFont);
    // The dialog speaks in points; the record counts pixels at its resolution.
    if (m_logFont.lfHeight != 0)
        start.setPointSizeF(std::abs(double(m_logFont.lfHeight)) * 72.0 / m_nDotsPerInch);
    CWnd* owner = CWnd::GetSafeOwner(m_pParent);
    QFontDialog dialog(start, owner ? owner->m_hWnd : nullptr);
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    dialog.setOption(QFontDialog::ScalableFonts);
    if (dialog.exec() != QDialog::Accepted)
        return IDCANCEL;
    const QFont chosen = dialog.selectedFont();
    // The size goes in tenths of a point: 10.5 points becomes 105.
    LOGFONT lf = LogFontFromPointSize(int(std::lround(chosen.pointSizeF() * 10)), chosen.family().toStdString(),
                                      m_nDotsPerInch);
    lf.lfWeight = chosen.bold() ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = chosen.italic() ? 1 : 0;
    lf.lfUnderline = chosen.underline() ? 1 : 0;
    lf.lfStrikeOut = chosen.strikeOut() ? 1 : 0;
    m_logFont = lf;
    return IDOK;
}
