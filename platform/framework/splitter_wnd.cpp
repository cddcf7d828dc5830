/*
 * Lays out a fixed grid of child panes inside one window and lets the user drag the bars between
 * them to resize rows and columns. CreateStatic sizes the row and column info vectors, and
 * CreateView makes each pane a child whose control id encodes its row and column, which is how
 * GetPane finds it again. RecalcLayout turns ideal sizes into current sizes with LayoutRowCol and
 * moves each existing pane to its PaneRect; OnSize and each mouse move during a drag call it. A
 * drag begins in OnLButtonDown, which stores the bar, the press point and the starting size, and
 * ends on button release or loss of capture, leaving the last ideal size in place.
 */
#include "platform/framework/splitter_wnd.h"

#include "platform/framework/paint_dc.h"
#include "platform/framework/view.h"

#include <QPainter>
#include <QWidget>

IMPLEMENT_DYNCREATE(CSplitterWnd, CWnd)

CSplitterWnd::CSplitterWnd() { m_crDefaultBack = GetSysColor(COLOR_3DFACE); }

BOOL CSplitterWnd::CreateStatic(CWnd* pParentWnd, int nRows, int nCols, DWORD dwStyle, UINT nID)
{
    // The limit of 16 matches IdFromRowCol, which packs row * 16 + col; a 17th column would share
    // ids with the next row.
    if (nRows < 1 || nCols < 1 || nRows > 16 || nCols > 16)
        return FALSE;
    m_nRows = m_nMaxRows = nRows;
    m_nCols = m_nMaxCols = nCols;
    m_pRowInfo.assign(size_t(nRows), CRowColInfo{});
    m_pColInfo.assign(size_t(nCols), CRowColInfo{});
    CRect rc(0, 0, 0, 0);
    if (pParentWnd) {
        pParentWnd->GetClientRect(&rc);
    }
    // The splitter starts out covering the parent's client area, or an empty rectangle when there
    // is no parent.
    return Create(nullptr, "", dwStyle | WS_CHILD, rc, pParentWnd, nID);
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* pViewClass, SIZE sizeInit, CCreateContext* pContext)
{
    if (row < 0 || row >= m_nRows || col < 0 || col >= m_nCols || !pViewClass)
        return FALSE;
    // The view's initial size becomes the ideal width of its column and the ideal height of its
    // row, so a later view in the same column or row overwrites it.
    m_pColInfo[size_t(col)].nIdealSize = sizeInit.cx;
    m_pRowInfo[size_t(row)].nIdealSize = sizeInit.cy;
    CObject* obj = pViewClass->CreateObject();
    auto* wnd = dynamic_cast<CWnd*>(obj);
    if (!wnd) {
        // The runtime class made something that is not a window; it is deleted and the pane stays
        // empty.
        delete obj;
        return FALSE;
    }
    // The child id is derived from row and column; GetPane looks the pane up by that id.
    if (!wnd->Create(nullptr, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, UINT(IdFromRowCol(row, col)), pContext)) {
        delete wnd;
        return FALSE;
    }
    return TRUE;
}

// Null when no child has that id, for example a cell whose view was never created.
CWnd* CSplitterWnd::GetPane(int row, int col) const { return GetDlgItem(IdFromRowCol(row, col)); }

void CSplitterWnd::GetColumnInfo(int col, int& cxCur, int& cxMin) const
{
    // A column outside the vector reports zero for both sizes.
    cxCur = cxMin = 0;
    if (col >= 0 && col < int(m_pColInfo.size())) {
        cxCur = m_pColInfo[size_t(col)].nCurSize;
        cxMin = m_pColInfo[size_t(col)].nMinSize;
    }
}

void CSplitterWnd::SetColumnInfo(int col, int cxIdeal, int cxMin)
{
    if (col >= 0 && col < int(m_pColInfo.size())) {
        m_pColInfo[size_t(col)].nIdealSize = cxIdeal;
        m_pColInfo[size_t(col)].nMinSize = cxMin;
    }
}

void CSplitterWnd::GetRowInfo(int row, int& cyCur, int& cyMin) const
{
    cyCur = cyMin = 0;
    if (row >= 0 && row < int(m_pRowInfo.size())) {
        cyCur = m_pRowInfo[size_t(row)].nCurSize;
        cyMin = m_pRowInfo[size_t(row)].nMinSize;
    }
}

void CSplitterWnd::SetRowInfo(int row, int cyIdeal, int cyMin)
{
    if (row >= 0 && row < int(m_pRowInfo.size())) {
        m_pRowInfo[size_t(row)].nIdealSize = cyIdeal;
        m_pRowInfo[size_t(row)].nMinSize = cyMin;
    }
}

void CSplitterWnd::LayoutRowCol(std::vector<CRowColInfo>& info, int nMax, int nSize, int nSizeSplitter)
{
    // Each pane but the last takes its ideal size while room is left (one
    // smaller than its minimum collapses to nothing); the last takes the rest.
    int left = nSize;
    for (int i = 0; i < nMax; ++i) {
        CRowColInfo& c = info[size_t(i)];
        // Example: nSize 300, gap 7, ideal sizes 100 and 50 (minimum 60) and a last pane. The
        // first gets 100 and leaves 193; the second is capped at 50, falls below 60 and collapses
        // to 0, leaving 186; the last pane takes 186.
        if (i == nMax - 1) {
            c.nCurSize = std::max(0, left);
            break;
        }
        int size = std::min(c.nIdealSize, left);
        if (size < c.nMinSize)
            size = 0;
        c.nCurSize = std::max(0, size);
        // The gap is subtracted even after a pane collapses, so a collapsed pane still leaves its
        // bar on screen.
        left -= c.nCurSize + nSizeSplitter;
        // Clamping keeps later panes at zero rather than letting the remainder go negative.
        if (left < 0)
            left = 0;
    }
}

CRect CSplitterWnd::PaneRect(int row, int col) const
{
    // Each edge is the border plus every earlier pane and its gap; row and col are not
    // range-checked.
    int x = m_cxBorder, y = m_cyBorder;
    for (int c = 0; c < col; ++c)
        x += m_pColInfo[size_t(c)].nCurSize + m_cxSplitterGap;
    for (int r = 0; r < row; ++r)
        y += m_pRowInfo[size_t(r)].nCurSize + m_cySplitterGap;
    return CRect(x, y, x + m_pColInfo[size_t(col)].nCurSize, y + m_pRowInfo[size_t(row)].nCurSize);
}

void CSplitterWnd::RecalcLayout()
{
    // Nothing is laid out before the window exists or before CreateStatic has set a grid.
    if (!m_hWnd || m_nCols < 1 || m_nRows < 1)
        return;
    CRect rc;
    GetClientRect(&rc);
    // Borders on both sides come off the client size: a 400-pixel-wide client with a 2-pixel
    // border leaves 396 for columns and gaps.
    LayoutRowCol(m_pColInfo, m_nCols, rc.Width() - 2 * m_cxBorder, m_cxSplitterGap);
    LayoutRowCol(m_pRowInfo, m_nRows, rc.Height() - 2 * m_cyBorder, m_cySplitterGap);
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            if (CWnd* pane = GetPane(r, c))
                pane->MoveWindow(PaneRect(r, c));
    // The bars have moved with the panes, so the whole splitter is repainted.
    Invalidate();
}

void CSplitterWnd::OnSize(UINT nType, int cx, int cy)
{
    CWnd::OnSize(nType, cx, cy);
    RecalcLayout();
}

void CSplitterWnd::OnDrawSplitter(CDC* pDC, ESplitType nType, const CRect& rect)
{
    // Without a DC the rectangle is only invalidated, leaving the child panes alone, and the
    // drawing happens in a later paint.
    if (!pDC) {
        RedrawWindow(&rect, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
        return;
    }
    if (nType == splitBorder) {
        pDC->Draw3dRect(&rect, GetSysColor(COLOR_3DSHADOW), GetSysColor(COLOR_3DHILIGHT));
        return;
    }
    pDC->FillSolidRect(&rect, GetSysColor(COLOR_3DFACE));
}

void CSplitterWnd::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Column widths are shared by every row, so row 0's panes place each vertical bar, drawn for
    // the full client height; n columns give n - 1 bars.
    for (int c = 0; c + 1 < m_nCols; ++c) {
        CRect pane = PaneRect(0, c);
        OnDrawSplitter(dc.GetDC(), splitBar, CRect(pane.right, 0, pane.right + m_cxSplitterGap, rc.bottom));
    }
    for (int r = 0; r + 1 < m_nRows; ++r) {
        CRect pane = PaneRect(r, 0);
        OnDrawSplitter(dc.GetDC(), splitBar, CRect(0, pane.bottom, rc.right, pane.bottom + m_cySplitterGap));
    }
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c) {
            CRect pane = PaneRect(r, c);
            // Each pane's frame lies just outside it, so the pane rectangle is grown by the border
            // width before drawing.
            pane.InflateRect(m_cxBorder, m_cyBorder);
            OnDrawSplitter(dc.GetDC(), splitBorder, pane);
        }
}

int CSplitterWnd::HitTestBar(CPoint point) const
{
    // Column bars are tested first, so where a row bar and a column bar cross, the column bar
    // wins.
    for (int c = 0; c + 1 < m_nCols; ++c) {
        CRect pane = PaneRect(0, c);
        if (point.x >= pane.right && point.x < pane.right + m_cxSplitterGap)
            return c;
    }
    for (int r = 0; r + 1 < m_nRows; ++r) {
        CRect pane = PaneRect(r, 0);
        if (point.y >= pane.bottom && point.y < pane.bottom + m_cySplitterGap)
            return 1000 + r;
    }
    return -1;
}

void CSplitterWnd::OnLButtonDown(UINT, CPoint point)
{
    // Every left click sets m_nTracking; -1 from HitTestBar means no drag is under way.
    m_nTracking = HitTestBar(point);
    if (m_nTracking < 0)
        return;
    m_ptTrackStart = point;
    // The starting size is kept so each move can add the distance travelled since the press, not
    // since the last move.
    m_nTrackStartSize = m_nTracking >= 1000 ? m_pRowInfo[size_t(m_nTracking - 1000)].nCurSize
                                            : m_pColInfo[size_t(m_nTracking)].nCurSize;
    // Capture keeps mouse moves and the release arriving even when the pointer leaves the
    // splitter.
    SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint point)
{
    // Outside a drag the mouse only sets the cursor: a vertical split cursor over row bars, a
    // horizontal one over column bars.
    if (m_hWnd && m_nTracking < 0) {
        int bar = HitTestBar(point);
        m_hWnd->setCursor(bar < 0 ? Qt::ArrowCursor : bar >= 1000 ? Qt::SplitVCursor : Qt::SplitHCursor);
        return;
    }
    if (m_nTracking < 0)
        return;
    if (m_nTracking >= 1000) {
        auto& info = m_pRowInfo[size_t(m_nTracking - 1000)];
        // Example: start size 120, pressed at y 130, now at y 100, gives an ideal size of 90; it
        // is never below 0, and LayoutRowCol may still cap it.
        info.nIdealSize = std::max(0, m_nTrackStartSize + point.y - m_ptTrackStart.y);
    } else {
        auto& info = m_pColInfo[size_t(m_nTracking)];
        info.nIdealSize = std::max(0, m_nTrackStartSize + point.x - m_ptTrackStart.x);
    }
    // Laying out on every move makes the panes follow the mouse live.
    RecalcLayout();
}

// The bar stays where the drag had taken it.
void CSplitterWnd::OnCaptureChanged(CWnd*) { m_nTracking = -1; }

void CSplitterWnd::OnLButtonUp(UINT, CPoint)
{
    if (m_nTracking < 0)
        return;
    // Capture is released only if this window still holds it; tracking ends either way.
    m_nTracking = -1;
    if (GetCapture() == this)
        ReleaseCapture();
}
