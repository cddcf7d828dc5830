/*
 * CButtonEx is an owner-drawn button that paints an icon face or a text face into an offscreen
 * image and then copies that image to the control. It also reports loss of focus to its parent as
 * a WM_NOTIFY. CDropButton adds a drop target. CButtonDropTarget passes a drag event on only when
 * it arrives at the registered window and offers one of the registered formats. The button then
 * accepts the drag only when the first path in the dropped file list is an existing file that is
 * not a directory, and it asks its owner through WM_NOTIFY for the effect. During NM_DROP alone,
 * the data object is reachable through m_pDropData.
 */
#include "ui/button_ex.h"

#include "ui/draw_effects.h"
#include "ui/ui_services.h"
#include "platform/framework/paint_dc.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"

#include <QImage>

#include <filesystem>

IMPLEMENT_DYNAMIC(CButtonEx, CButton)
IMPLEMENT_DYNAMIC(CDropButton, CButtonEx)

BEGIN_MESSAGE_MAP(CButtonEx, CButton)
    ON_CONTROL_REFLECT(BN_KILLFOCUS, &CButtonEx::OnReflectKillFocus)
END_MESSAGE_MAP()

CButtonEx::CButtonEx() = default;

// BS_OWNERDRAW is added to whatever style the caller passes, so DrawItem always paints the face.
// The back colour is stored before creation, so the first paint already uses it.
BOOL CButtonEx::Create(const std::string& caption, DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID,
                       COLORREF crBack)
{
    m_crBack = crBack;
    return CButton::Create(caption, dwStyle | BS_OWNERDRAW, rect, pParent, nID);
}

// Invalidate makes the new colour appear at the next paint, instead of waiting for some other
// redraw.
void CButtonEx::SetBackColor(COLORREF cr)
{
    m_crBack = cr;
    Invalidate();
}

// The background is not erased here because DrawItem covers the whole item rectangle with its
// copied image.
BOOL CButtonEx::OnEraseBkgnd(CDC*) { return TRUE; }

// The NMHDR lives on the stack, which is enough because SendMessage returns only after the parent
// has handled it. With no parent, nothing is sent.
void CButtonEx::NotifyOwner(int code)
{
    NMHDR hdr;
    hdr.hwndFrom = m_hWnd;
    hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    hdr.code = code;
    if (CWnd* parent = GetParent())
        parent->SendMessage(WM_NOTIFY, WPARAM(m_hWnd), LPARAM(&hdr));
}

// Both the reflected BN_KILLFOCUS and the WM_KILLFOCUS handler below send the same
// NM_BUTTON_KILLFOCUS code.
void CButtonEx::OnReflectKillFocus() { NotifyOwner(NM_BUTTON_KILLFOCUS); }

void CButtonEx::OnKillFocus(CWnd* pNew)
{
    // The base handler runs first, so the focus change is complete before the owner hears of it.
    CButton::OnKillFocus(pNew);
    NotifyOwner(NM_BUTTON_KILLFOCUS);
}

void CButtonEx::DrawItem(LPDRAWITEMSTRUCT dis)
{
    if (!dis || !dis->pDC)
        return;
    // An empty item still gets a 1×1 image because of the max with 1, so the QImage is never
    // zero-sized.
    CRect rc(dis->rcItem);
    // Drawn in memory first: the disabled look reads back what was drawn.
    QImage pic(std::max<LONG>(1, rc.Width()), std::max<LONG>(1, rc.Height()), QImage::Format_RGB32);
    pic.fill(Qt::white);
    {
        CDC mem(&pic);
        CRect local(0, 0, rc.Width(), rc.Height());
        // What lies behind the rounded corners is the parent's background.
        mem.FillSolidRect(&local, GetSchemeSysColor(15));
        // The icon face is chosen only when the button's icon loads to a non-null image. Otherwise
        // the window text is drawn as the caption.
        if (LoadResIconImage(GetIcon()).isNull())
            DrawTextFace(&mem, local, dis->itemState);
        else
            DrawIconFace(&mem, local, dis->itemState);
        // Where the keyboard is: a dotted frame inside the face.
        if ((dis->itemState & ODS_FOCUS) && !(dis->itemState & ODS_DISABLED)) {
            CRect mark = local;
            mark.DeflateRect(4, 4);
            mem.DrawFocusRect(&mark);
        }
    }
    // Source and destination sizes are equal, so the stretch is a plain 1:1 copy of the offscreen
    // face.
    dis->pDC->StretchImage(rc.left, rc.top, rc.Width(), rc.Height(), pic, 0, 0, rc.Width(), rc.Height(), SRCCOPY);
}

void CButtonEx::DrawIconFace(CDC* pDC, const CRect& rc, UINT state)
{
    const COLORREF outer = GetSchemeSysColor(15);
    if (state & ODS_SELECTED)
        Draw3DRoundFrame(pDC, rc, m_crBack, outer, RGB(42, 0, 85), RGB(85, 127, 170), CLR_INVALID, RGB(255, 255, 255));
    else if (state & ODS_DISABLED)
        Draw3DRoundFrame(pDC, rc, m_crBack, outer, RGB(85, 127, 170), CLR_INVALID, RGB(85, 127, 170), CLR_INVALID);
    else
        Draw3DRoundFrame(pDC, rc, m_crBack, outer, RGB(255, 255, 255), CLR_INVALID, RGB(85, 127, 170), RGB(42, 0, 85));
    // The icon is centred in a 32×32 box. For example, a 40×36 rect at the origin puts the box at
    // (4,2), or at (5,3) when pressed. Icons narrower than 32 are scaled to 32×32, while wider
    // ones keep their size at the same box origin.
    QImage icon = LoadResIconImage(GetIcon());
    if (icon.width() < 32)
        icon = icon.scaled(32, 32);
    const int shift = (state & ODS_SELECTED) ? 1 : 0;
    CRect box(rc.left + (rc.Width() - 32) / 2 + shift, rc.top + (rc.Height() - 32) / 2 + shift, 0, 0);
    box.right = box.left + 32;
    box.bottom = box.top + 32;
    DrawImageTransparent(pDC, box.left, box.top, icon);
    // When disabled, the icon box is embossed over the icon just drawn, using the scheme colour
    // and the system highlight and shadow.
    if (state & ODS_DISABLED)
        EmbossRectDisabled(pDC, box, GetSchemeSysColor(15), GetSysColor(COLOR_3DHILIGHT), GetSysColor(COLOR_3DSHADOW));
}

void CButtonEx::DrawTextFace(CDC* pDC, const CRect& rc, UINT state)
{
    const COLORREF outer = RGB(255, 251, 240), grey = RGB(160, 160, 164);
    if (state & ODS_SELECTED)
        Draw3DRoundFrame(pDC, rc, m_crBack, outer, RGB(0, 0, 0), grey, grey, CLR_INVALID);
    else if (state & ODS_DISABLED)
        Draw3DRoundFrame(pDC, rc, m_crBack, outer, grey, CLR_INVALID, grey, m_crBack);
    else
        Draw3DRoundFrame(pDC, rc, m_crBack, outer, grey, CLR_INVALID, grey, RGB(0, 0, 0));
    // The caption rect is inset by 2 and shifted by (1,1) when pressed, so the text appears pushed
    // in with the face.
    CRect t = rc;
    t.DeflateRect(2, 2);
    if (state & ODS_SELECTED)
        t.OffsetRect(1, 1);
    CFont font;
    // A 9-point font (90 tenths) is created on each paint from the string table's face name. The
    // old font is selected back before the CFont goes out of scope.
    font.CreatePointFont(90, std::string(res::String(IDS_BUTTON_FONT_FACE)).c_str(), pDC);
    CFont* old = pDC->SelectObject(&font);
    pDC->SetTextColor((state & ODS_DISABLED) ? grey : RGB(0, 0, 0));
    pDC->SetBkMode(TRANSPARENT);
    pDC->DrawText(GetWindowText(), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
    pDC->SelectObject(old);
}

// ---------------------------------------------------------------------------

CDropButton* CButtonDropTarget::Target(CWnd* pWnd) const
{
    // Only events for the window this target was registered with get through. An explicit
    // m_pButton wins; otherwise the dynamic_cast yields null for a window that is not a
    // CDropButton.
    if (!m_pWnd || pWnd != m_pWnd)
        return nullptr;
    return m_pButton ? m_pButton : dynamic_cast<CDropButton*>(pWnd);
}

// The format list is the one filled by SetDropFormat.
bool CButtonDropTarget::Offers(COleDataObject* pData) const { return IsAnyFormatAvailable(pData, m_formats); }

DROPEFFECT CButtonDropTarget::OnDragEnter(CWnd* pWnd, COleDataObject* pData, DWORD keys, CPoint pt)
{
    CDropButton* b = Target(pWnd);
    return b && Offers(pData) ? b->DoDragEnter(pData, keys, pt) : DROPEFFECT_NONE;
}

DROPEFFECT CButtonDropTarget::OnDragOver(CWnd* pWnd, COleDataObject* pData, DWORD keys, CPoint pt)
{
    CDropButton* b = Target(pWnd);
    return b && Offers(pData) ? b->DoDragOver(pData, keys, pt) : DROPEFFECT_NONE;
}

BOOL CButtonDropTarget::OnDrop(CWnd* pWnd, COleDataObject* pData, DROPEFFECT effect, CPoint pt)
{
    CDropButton* b = Target(pWnd);
    return b && Offers(pData) ? b->DoDrop(pData, effect, pt) : FALSE;
}

// Drag scrolling carries no data object, so no format is checked and the owner answers directly.
DROPEFFECT CButtonDropTarget::OnDragScroll(CWnd* pWnd, DWORD keys, CPoint pt)
{
    CDropButton* b = Target(pWnd);
    return b ? b->DoDragScroll(keys, pt) : DROPEFFECT_NONE;
}

// The owner is set before creation so notifications during creation find it. Create reports FALSE
// when drop registration fails, even though the window then exists.
BOOL CDropButton::Create(const std::string& caption, DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID,
                         COLORREF crBack)
{
    m_pNotifyOwner = pParent;
    if (!CButtonEx::Create(caption, dwStyle, rect, pParent, nID, crBack))
        return FALSE;
    return m_dropTarget.Register(this);
}

// A zero format is not added to the target's list but still replaces m_cfDrop. Repeated calls add
// formats to the list, while Accepts reads only the last one.
void CDropButton::SetDropFormat(UINT cf)
{
    if (cf)
        m_dropTarget.m_formats.push_back(cf);
    m_cfDrop = cf;
}

bool CDropButton::Accepts(COleDataObject* pData) const
{
    // Null data is passed on as an empty block.
    std::vector<uint8_t> block = pData ? pData->GetGlobalData(m_cfDrop) : std::vector<uint8_t>();
    std::vector<std::string> paths;
    if (!ReadDropFilesBlock(block, paths) || paths.empty())
        return false;
    std::error_code ec;
    // The error_code overloads do not throw, so a failing query yields false.
    return std::filesystem::exists(paths.front(), ec) && !std::filesystem::is_directory(paths.front(), ec);
}

DWORD CDropButton::Notify(int code)
{
    // m_notify is reset each time, so dwResult stays 0 (DROPEFFECT_NONE) unless the owner writes
    // an answer into it during SendMessage.
    m_notify = DropButtonNotify{};
    m_notify.hdr.hwndFrom = m_hWnd;
    m_notify.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
    m_notify.hdr.code = code;
    if (m_pNotifyOwner)
        m_pNotifyOwner->SendMessage(WM_NOTIFY, WPARAM(m_hWnd), LPARAM(&m_notify));
    return m_notify.dwResult;
}

DROPEFFECT CDropButton::DoDragEnter(COleDataObject* pData, DWORD, CPoint)
{
    return Accepts(pData) ? Notify(NM_DRAGENTER) : DROPEFFECT_NONE;
}

DROPEFFECT CDropButton::DoDragOver(COleDataObject* pData, DWORD, CPoint)
{
    return Accepts(pData) ? Notify(NM_DRAGOVER) : DROPEFFECT_NONE;
}

// The result is TRUE once the data is accepted, whatever the owner does with NM_DROP. m_pDropData
// points at the data only while the owner handles that notification.
BOOL CDropButton::DoDrop(COleDataObject* pData, DROPEFFECT, CPoint)
{
    if (!Accepts(pData))
        return FALSE;
    m_pDropData = pData;
    Notify(NM_DROP);
    m_pDropData = nullptr;
    return TRUE;
}

DROPEFFECT CDropButton::DoDragScroll(DWORD, CPoint) { return Notify(NM_DRAGSCROLL); }
