/*
 * CDC gives GDI-style drawing calls on top of a QPainter, which it either owns (begun on a device
 * or on a selected bitmap's image) or borrows from a caller. m_state holds the selected objects as
 * GdiRefs, the colours, modes, mapping, clip and current position, and SaveDC/RestoreDC push and
 * pop whole copies of it on m_saved. A drawing call first runs PrepareDevice, which applies the
 * clip and transform and resets painter state; shapes then take their pen and brush through
 * PrepareShape. When m_pSink is set, each drawn primitive is also passed to it with a RecordState
 * snapshot, and mapping changes are refused so the recording stays consistent.
 */
#include "platform/gdi/dc.h"

#include "platform/gdi/logfont.h"
#include "platform/gdi/metafile_dc.h"
#include "platform/gdi/record_sink.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>

#include <cmath>

// A default context has the stock objects but no painter, so drawing calls return without painting
// until a device, painter or bitmap is attached.
CDC::CDC()
{
    InitState();
}

// AttachPainter refuses a null or inactive painter, leaving the context without one.
CDC::CDC(QPainter* painter)
{
    InitState();
    AttachPainter(painter);
}

// If QPainter::begin fails on the device, the context is left without a painter.
CDC::CDC(QPaintDevice* device)
{
    InitState();
    AttachDevice(device);
}

// Release ends an owned painter, puts a borrowed one back to its recorded transform and clip, and
// drops this context's claim on any selected bitmap.
CDC::~CDC()
{
    Release();
}

// Resets every state field, then selects the stock pen, brush, font and palette. The painter and
// device are left alone, which is why callers run Release first.
void CDC::InitState()
{
    m_state = State();
    m_state.pen = GdiRef(GetStockObject(BLACK_PEN));
    m_state.brush = GdiRef(GetStockObject(WHITE_BRUSH));
    m_state.font = GdiRef(GetStockObject(SYSTEM_FONT));
    m_state.palette = GdiRef(GetStockObject(DEFAULT_PALETTE));
    m_saved.clear();
    m_clipDirty = true;
}

// The painter is ended before the state is cleared. Bitmap claims are cleared only where they
// point at this context, so a bitmap held elsewhere keeps its claim. m_state ends empty, without
// stock objects, so callers follow with InitState.
void CDC::Release()
{
    EndPainter();
    if (m_state.bitmap && m_state.bitmap->selectedIn == this)
        m_state.bitmap->selectedIn = nullptr;
    for (State& s : m_saved)
        if (s.bitmap && s.bitmap->selectedIn == this)
            s.bitmap->selectedIn = nullptr;
    m_saved.clear();
    m_state = State();
    m_device = nullptr;
    m_memory = false;
}

// Returns TRUE only when there was a painter or a memory context to delete; the context stays
// usable afterwards with the stock objects.
BOOL CDC::DeleteDC()
{
    const bool had = m_painter || m_memory;
    Release();
    InitState();
    return had ? TRUE : FALSE;
}

// Any previous painter is ended first. A painter this context begins starts with identity
// transform and no clip, so the base is reset to match; on a failed begin m_painter stays null.
void CDC::BeginPainter(QPaintDevice* device)
{
    EndPainter();
    if (!device)
        return;
    m_ownPainter = std::make_unique<QPainter>();
    if (!m_ownPainter->begin(device)) {
        m_ownPainter.reset();
        return;
    }
    m_painter = m_ownPainter.get();
    m_device = device;
    m_base = QTransform();
    m_baseClipping = false;
    m_baseClip = QRegion();
    m_clipDirty = true;
}

// An owned painter is ended and destroyed. A borrowed one gets back the transform and clip
// AttachPainter recorded, and SourceOver composition. m_painter is cleared in every case.
void CDC::EndPainter()
{
    if (m_ownPainter) {
        if (m_ownPainter->isActive())
            m_ownPainter->end();
        m_ownPainter.reset();
    } else if (m_painter && m_painter->isActive()) {
        // A borrowed painter goes back as it came.
        m_painter->setTransform(m_base);
        if (m_baseClipping)
            m_painter->setClipRegion(m_baseClip);
        else
            m_painter->setClipping(false);
        m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    m_painter = nullptr;
}

// The painter's transform and clip at attach time become the base: ApplyClip intersects this
// context's clip with the base clip, and EndPainter restores both.
BOOL CDC::AttachPainter(QPainter* painter)
{
    Release();
    InitState();
    if (!painter || !painter->isActive())
        return FALSE;
    m_painter = painter;
    m_device = painter->device();
    m_base = painter->worldTransform();
    m_baseClipping = painter->hasClipping();
    m_baseClip = m_baseClipping ? painter->clipRegion() : QRegion();
    return TRUE;
}

BOOL CDC::AttachDevice(QPaintDevice* device)
{
    Release();
    InitState();
    BeginPainter(device);
    return m_painter ? TRUE : FALSE;
}

// A memory context starts with the stock bitmap and no painter, because the stock bitmap is set
// directly and never gets one, so drawing does nothing until a real bitmap is selected. DPI is
// copied from pDC, or from the screen when pDC is null, so GetDeviceCaps answers like the source.
BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    Release();
    InitState();
    m_memory = true;
    m_dpiX = pDC ? pDC->GetDeviceCaps(LOGPIXELSX) : ScreenDotsPerInchX();
    m_dpiY = pDC ? pDC->GetDeviceCaps(LOGPIXELSY) : ScreenDotsPerInchY();
    m_state.bitmap = GdiRef(StockBitmap());
    return TRUE;
}

// GetPixel depends on this; only a device that is a QImage can be read back.
QImage* CDC::GetImage() const
{
    if (m_device && m_device->devType() == QInternal::Image)
        return static_cast<QImage*>(m_device);
    return nullptr;
}

// Drives BITSPIXEL and NUMCOLORS in GetDeviceCaps.
bool CDC::IsMonochrome() const
{
    return m_memory && m_state.bitmap && m_state.bitmap->bitsPixel == 1;
}

// ---------------------------------------------------------------------------
// Objects

namespace {

// The static_cast assumes the handle's kind matches T; callers check the kind before selecting.
template <typename T>
T* Wrapper(const GdiRef& r)
{
    return static_cast<T*>(CGdiObject::FromHandle(r.get()));
}

} // namespace

// A null or non-pen handle returns nullptr and leaves the selection unchanged; otherwise the
// wrapper of the previous pen is returned.
CPen* CDC::SelectObject(CPen* pen)
{
    if (!pen || !pen->m_hObject || pen->m_hObject->kind != GdiKind::Pen)
        return nullptr;
    CPen* old = Wrapper<CPen>(m_state.pen);
    m_state.pen = GdiRef(pen->m_hObject);
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush)
{
    if (!brush || !brush->m_hObject || brush->m_hObject->kind != GdiKind::Brush)
        return nullptr;
    CBrush* old = Wrapper<CBrush>(m_state.brush);
    m_state.brush = GdiRef(brush->m_hObject);
    return old;
}

CFont* CDC::SelectObject(CFont* font)
{
    if (!font || !font->m_hObject || font->m_hObject->kind != GdiKind::Font)
        return nullptr;
    CFont* old = Wrapper<CFont>(m_state.font);
    m_state.font = GdiRef(font->m_hObject);
    return old;
}

// The previous bitmap is captured before SelectBitmapData replaces it. Returns nullptr when the
// context is not a memory one, the handle is not a bitmap, or another context holds it.
CBitmap* CDC::SelectObject(CBitmap* bitmap)
{
    if (!bitmap || !bitmap->m_hObject)
        return nullptr;
    GdiRef old = m_state.bitmap;
    if (!SelectBitmapData(GdiRef(bitmap->m_hObject)))
        return nullptr;
    return Wrapper<CBitmap>(old);
}

// Reselecting the current bitmap succeeds without change. On a switch the painter is ended before
// the old bitmap's claim is released, then a new painter begins on the new image; the stock bitmap
// gets neither a claim nor a painter.
bool CDC::SelectBitmapData(const GdiRef& bitmap)
{
    if (!m_memory || !bitmap || bitmap->kind != GdiKind::Bitmap)
        return false;
    if (bitmap.get() == m_state.bitmap.get())
        return true;
    // One bitmap is drawn on by one context at a time.
    if (bitmap->selectedIn && bitmap->selectedIn != this)
        return false;
    EndPainter();
    if (m_state.bitmap && m_state.bitmap->selectedIn == this)
        m_state.bitmap->selectedIn = nullptr;
    m_state.bitmap = bitmap;
    m_device = nullptr;
    if (!bitmap->stock) {
        bitmap->selectedIn = this;
        BeginPainter(&bitmap->image);
    }
    return true;
}

// Palettes go to SelectPalette with FALSE as the background flag; regions and unknown kinds return
// nullptr.
CGdiObject* CDC::SelectObject(CGdiObject* object)
{
    if (!object || !object->m_hObject)
        return nullptr;
    switch (object->m_hObject->kind) {
    case GdiKind::Pen: return SelectObject(static_cast<CPen*>(object));
    case GdiKind::Brush: return SelectObject(static_cast<CBrush*>(object));
    case GdiKind::Font: return SelectObject(static_cast<CFont*>(object));
    case GdiKind::Bitmap: return SelectObject(static_cast<CBitmap*>(object));
    case GdiKind::Palette: return SelectPalette(static_cast<CPalette*>(object), FALSE);
    default: return nullptr;
    }
}

// Returns nullptr when selection fails or nothing of that kind was selected.
HGDIOBJ CDC::SelectObject(HGDIOBJ h)
{
    CGdiObject* old = SelectObject(CGdiObject::FromHandle(h));
    return old ? old->m_hObject : nullptr;
}

CPen* CDC::GetCurrentPen() const { return Wrapper<CPen>(m_state.pen); }
CBrush* CDC::GetCurrentBrush() const { return Wrapper<CBrush>(m_state.brush); }
CFont* CDC::GetCurrentFont() const { return Wrapper<CFont>(m_state.font); }
CBitmap* CDC::GetCurrentBitmap() const { return Wrapper<CBitmap>(m_state.bitmap); }
CPalette* CDC::GetCurrentPalette() const { return Wrapper<CPalette>(m_state.palette); }

// The BOOL argument is ignored.
CPalette* CDC::SelectPalette(CPalette* palette, BOOL)
{
    if (!palette || !palette->m_hObject || palette->m_hObject->kind != GdiKind::Palette)
        return nullptr;
    CPalette* old = Wrapper<CPalette>(m_state.palette);
    m_state.palette = GdiRef(palette->m_hObject);
    return old;
}

// ---------------------------------------------------------------------------
// Attributes

COLORREF CDC::SetTextColor(COLORREF c) { return std::exchange(m_state.textColor, c & 0xFFFFFF); }
// Colours keep only the low 24 bits, so 0x02FF0000 is stored as 0x00FF0000; the previous colour is
// returned.
COLORREF CDC::SetBkColor(COLORREF c) { return std::exchange(m_state.bkColor, c & 0xFFFFFF); }

// Any mode other than TRANSPARENT or OPAQUE returns 0 and leaves the mode unchanged.
int CDC::SetBkMode(int mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return std::exchange(m_state.bkMode, mode);
}

// Out-of-range modes return 0 and keep the previous mode.
int CDC::SetStretchBltMode(int mode)
{
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(m_state.stretchMode, mode);
}

// A memory context measures its selected bitmap's image and reports 1x1 without one; a context
// with no device has an empty size.
QSize CDC::DeviceSize() const
{
    if (m_memory)
        return m_state.bitmap ? m_state.bitmap->image.size() : QSize(1, 1);
    if (m_device)
        return QSize(m_device->width(), m_device->height());
    return {};
}

// DPI comes from the values set by CreateCompatibleDC when positive, else the device's logical
// DPI, else the screen's. HORZSIZE is millimetres: 960 pixels at 96 dpi give 960 * 25.4 / 96 =
// 254. Unknown indexes return 0.
int CDC::GetDeviceCaps(int index) const
{
    const QSize size = DeviceSize();
    const int dpiX = m_dpiX > 0 ? m_dpiX : (m_device ? m_device->logicalDpiX() : ScreenDotsPerInchX());
    const int dpiY = m_dpiY > 0 ? m_dpiY : (m_device ? m_device->logicalDpiY() : ScreenDotsPerInchY());
    const bool printer = m_device && m_device->devType() == QInternal::Printer;
    const bool picture = m_device && m_device->devType() == QInternal::Picture;
    switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return printer ? DT_RASPRINTER : picture ? DT_METAFILE : DT_RASDISPLAY;
    case HORZSIZE: return dpiX > 0 ? int(std::lround(size.width() * 25.4 / dpiX)) : 0;
    case VERTSIZE: return dpiY > 0 ? int(std::lround(size.height() * 25.4 / dpiY)) : 0;
    case HORZRES:
    case PHYSICALWIDTH: return size.width();
    case VERTRES:
    case PHYSICALHEIGHT: return size.height();
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    case BITSPIXEL: return IsMonochrome() ? 1 : 32;
    case PLANES: return 1;
    case NUMCOLORS: return IsMonochrome() ? 2 : -1;
    case SIZEPALETTE: return 0;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX: return dpiX;
    case LOGPIXELSY: return dpiY;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Coordinates

QRect CDC::DeviceRect(int l, int t, int r, int b) const
{
    // Swapped corners are normalised, with right and bottom exclusive: (10, 20, 2, 5) becomes
    // QRect(2, 5, 8, 15).
    const int x0 = std::min(l, r), x1 = std::max(l, r);
    const int y0 = std::min(t, b), y1 = std::max(t, b);
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// A logical point is scaled by viewport over window extent and then offset by the viewport origin:
// with origin x 10, viewport extent 200 and window extent 100, x 5 maps to 5 * 2 + 10 = 20. The
// extent setters refuse zero, which keeps the division defined.
QTransform CDC::Mapping() const
{
    const State& st = m_state;
    QTransform map = QTransform::fromTranslate(st.viewportOrg.x, st.viewportOrg.y);
    if (st.mapMode == MM_ANISOTROPIC)
        map.scale(double(st.viewportExt.cx) / st.windowExt.cx, double(st.viewportExt.cy) / st.windowExt.cy);
    return map;
}

// Only MM_TEXT and MM_ANISOTROPIC are taken, and no change is made while a sink records; refusals
// return 0.
int CDC::SetMapMode(int mode)
{
    if ((mode != MM_TEXT && mode != MM_ANISOTROPIC) || m_pSink)
        return 0;
    const int previous = m_state.mapMode;
    m_state.mapMode = mode;
    return previous;
}

// Extents change only in anisotropic mode and only when both are non-zero; the previous extent is
// returned either way.
CSize CDC::SetWindowExt(int cx, int cy)
{
    const CSize previous = m_state.windowExt;
    if (m_state.mapMode == MM_ANISOTROPIC && cx != 0 && cy != 0)
        m_state.windowExt = CSize(cx, cy);
    return previous;
}

CSize CDC::SetViewportExt(int cx, int cy)
{
    const CSize previous = m_state.viewportExt;
    if (m_state.mapMode == MM_ANISOTROPIC && cx != 0 && cy != 0)
        m_state.viewportExt = CSize(cx, cy);
    return previous;
}

// The origin stays fixed while a sink records.
CPoint CDC::SetViewportOrg(int x, int y)
{
    const CPoint previous = m_state.viewportOrg;
    if (!m_pSink)
        m_state.viewportOrg = CPoint(x, y);
    return previous;
}

// Results are rounded to the nearest device unit.
void CDC::LPtoDP(POINT* points, int count) const
{
    const QTransform map = Mapping();
    for (int i = 0; points && i < count; ++i) {
        const QPointF p = map.map(QPointF(points[i].x, points[i].y));
        points[i] = POINT{LONG(std::lround(p.x())), LONG(std::lround(p.y()))};
    }
}

// The RECT is read as two consecutive POINTs, top-left and bottom-right.
void CDC::LPtoDP(RECT* rc) const { LPtoDP(reinterpret_cast<POINT*>(rc), 2); }

// ---------------------------------------------------------------------------
// Clipping

QRegion CDC::DeviceLimit() const
{
    // The whole device stands in for "no clip". Under a scaling base transform the device is
    // mapped back through its inverse: with a base scale of 0.5, an 800-pixel-wide device is 1600
    // units wide here.
    const QSize size = DeviceSize();
    // Drawing through a scaling painter (a page shown small): the device in this context's units.
    if (m_base.isScaling() && m_base.isInvertible())
        return QRegion(m_base.inverted().mapRect(QRect(0, 0, size.width(), size.height())));
    return QRegion(0, 0, size.width(), size.height());
}

int CDC::SelectClipRgn(CRgn* region)
{
    return SelectClipRgn(region, RGN_COPY);
}

// A null region with RGN_COPY removes the clip; with any other mode it is an error.
int CDC::SelectClipRgn(CRgn* region, int mode)
{
    if (!region || !region->m_hObject) {
        if (mode != RGN_COPY)
            return RGN_ERROR;
        m_state.hasClip = false;
        m_state.clip = QRegion();
        ClipChanged();
        return SIMPLEREGION;
    }
    return SelectClipRegion(region->m_hObject->region, mode);
}

// Without a clip, the whole device is the current region, so RGN_DIFF with no clip yields the
// device less the given region. The region is in device coordinates.
int CDC::SelectClipRegion(const QRegion& deviceRegion, int mode)
{
    const QRegion current = m_state.hasClip ? m_state.clip : DeviceLimit();
    QRegion next;
    switch (mode) {
    case RGN_COPY: next = deviceRegion; break;
    case RGN_AND: next = current & deviceRegion; break;
    case RGN_OR: next = current | deviceRegion; break;
    case RGN_XOR: next = current ^ deviceRegion; break;
    case RGN_DIFF: next = current - deviceRegion; break;
    default: return RGN_ERROR;
    }
    m_state.hasClip = true;
    m_state.clip = next;
    ClipChanged();
    return RegionKind(next);
}

// The logical rectangle is mapped to device coordinates before being intersected with the clip.
int CDC::IntersectClipRect(int l, int t, int r, int b)
{
    return SelectClipRegion(Mapping().map(QRegion(DeviceRect(l, t, r, b))), RGN_AND);
}

// The borrowed painter's base clip also limits the answer. The bounding box is mapped back through
// the inverse mapping into logical units; an empty visible region gives an empty rectangle.
int CDC::GetClipBox(RECT* rc) const
{
    QRegion visible = m_state.hasClip ? m_state.clip : DeviceLimit();
    if (m_baseClipping)
        visible &= m_baseClip;
    // Answered in logical units.
    const QRect box = Mapping().inverted().mapRect(visible.boundingRect());
    const CRect out = visible.isEmpty() ? CRect() : FromQRect(box);
    if (rc)
        *rc = out;
    return RegionKind(visible);
}

// Returns 0 when there is no clip. Otherwise the clip is written into the region's existing data,
// or a region is created from it.
int CDC::GetClipRgn(CRgn* region) const
{
    if (!m_state.hasClip)
        return 0;
    if (region) {
        if (region->m_hObject && region->m_hObject->kind == GdiKind::Region)
            region->m_hObject->region = m_state.clip;
        else
            region->CreateFromRegion(m_state.clip);
    }
    return 1;
}

// Runs only when the clip is marked dirty. The base transform is set before the clip regions
// because QPainter reads a clip region in the current transform's coordinates.
void CDC::ApplyClip()
{
    if (!m_clipDirty || !m_painter)
        return;
    m_painter->setTransform(m_base);
    if (m_baseClipping) {
        m_painter->setClipRegion(m_baseClip);
        if (m_state.hasClip)
            m_painter->setClipRegion(m_state.clip, Qt::IntersectClip);
    } else if (m_state.hasClip) {
        m_painter->setClipRegion(m_state.clip);
    } else {
        m_painter->setClipping(false);
    }
    m_clipDirty = false;
}

// Every drawing call resets composition, background mode, antialiasing and opacity, because a
// borrowed painter or an earlier call (the focus rectangle's XOR) may have changed them. The clip
// is applied before the drawing transform is set.
bool CDC::PrepareDevice()
{
    if (!m_painter || !m_painter->isActive())
        return false;
    ApplyClip();
    m_painter->setTransform(LogicalToPainter());
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Text fills its own background when asked; a mode left by a styled pen must not do it again.
    m_painter->setBackgroundMode(Qt::TransparentMode);
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setOpacity(1.0);
    return true;
}

// ---------------------------------------------------------------------------
// Saved states

DCRecordState CDC::RecordState() const
{
    // Snapshot for the sink; each selected object may be null, so each is checked before its data
    // is copied.
    DCRecordState st;
    if (m_state.pen)
        st.pen = m_state.pen->pen;
    if (m_state.brush)
        st.brush = m_state.brush->brush;
    if (m_state.font)
        st.font = m_state.font->font;
    st.textColor = m_state.textColor;
    st.bkColor = m_state.bkColor;
    st.bkMode = m_state.bkMode;
    st.hasClip = m_state.hasClip;
    st.clip = m_state.clip;
    return st;
}

// The sink is told first; the returned level is the new stack depth, starting at 1.
int CDC::SaveDC()
{
    if (m_pSink)
        m_pSink->SaveDC();
    m_saved.push_back(m_state);
    return int(m_saved.size());
}

// A negative argument counts back from the top: with 3 saved states, -1 means level 3 and -3 means
// level 1. The sink gets the same level as a negative offset, so level 3 of 3 becomes -1. The
// stack is cut back to below the restored level.
BOOL CDC::RestoreDC(int saved)
{
    const int level = saved < 0 ? int(m_saved.size()) + 1 + saved : saved;
    if (level < 1 || level > int(m_saved.size()))
        return FALSE;
    if (m_pSink)
        m_pSink->RestoreDC(level - int(m_saved.size()) - 1);
    State target = m_saved[size_t(level - 1)];
    m_saved.resize(size_t(level - 1));
    // The saved bitmap is swapped out of the restored state so that SelectBitmapData sees a real
    // change and moves the painter and claim; a plain assignment would leave the painter on the
    // old image.
    const GdiRef bitmap = target.bitmap;
    target.bitmap = m_state.bitmap;
    m_state = std::move(target);
    if (m_memory && bitmap)
        SelectBitmapData(bitmap);
    ClipChanged();
    return TRUE;
}

// ---------------------------------------------------------------------------
// Pens, brushes and shapes

QPen CDC::DevicePen() const
{
    // A pen must be selected here. Widths of 1 or less (negative clamps to 0) become a cosmetic
    // zero-width pen, one device pixel whatever the transform; unknown styles draw solid.
    const LOGPEN& lp = m_state.pen->pen;
    const int style = int(lp.lopnStyle & PS_STYLE_MASK);
    if (style == PS_NULL)
        return QPen(Qt::NoPen);
    QPen pen(ToQColor(lp.lopnColor));
    const LONG width = std::max<LONG>(lp.lopnWidth.x, 0);
    if (width <= 1) {
        pen.setWidth(0); // one device pixel
        pen.setCosmetic(true);
    } else {
        pen.setWidth(width);
    }
    switch (style) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    default: pen.setStyle(Qt::SolidLine); break;
    }
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Only solid and pattern brushes draw; any other style gives no brush. Mono patterns are
// recoloured on each call from the current colours, on a copy, so the stored pattern is untouched:
// black pixels take the text colour and any other pixel the background colour, both made opaque.
QBrush CDC::DeviceBrush(GdiData* b) const
{
    if (!b)
        return QBrush(Qt::NoBrush);
    QBrush brush;
    switch (b->brush.lbStyle) {
    case BS_SOLID: brush = QBrush(ToQColor(b->brush.lbColor)); break;
    case BS_PATTERN: {
        QImage pattern = b->brushPattern;
        if (b->patternMono) {
            // 0 bits take the text colour, 1 bits the background colour.
            const QRgb fg = 0xFF000000u | ToQColor(m_state.textColor).rgb();
            const QRgb bg = 0xFF000000u | ToQColor(m_state.bkColor).rgb();
            for (int y = 0; y < pattern.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(pattern.scanLine(y));
                for (int x = 0; x < pattern.width(); ++x)
                    row[x] = (row[x] & 0xFFFFFF) ? bg : fg;
            }
        }
        brush = QBrush(pattern);
        break;
    }
    default: return QBrush(Qt::NoBrush);
    }
    return brush;
}

void CDC::UseBackground(bool styledPen)
{
    // The background colour shows only in the gaps of styled pens; elsewhere
    // the painter stays transparent, which keeps its exact shape rasterisers.
    const bool opaque = m_state.bkMode == OPAQUE && styledPen;
    m_painter->setBackgroundMode(opaque ? Qt::OpaqueMode : Qt::TransparentMode);
    m_painter->setBackground(ToQColor(m_state.bkColor));
}

// A pen counts as styled when it is neither solid nor null; only then can the background colour
// show.
bool CDC::PrepareShape()
{
    if (!PrepareDevice())
        return false;
    const QPen pen = DevicePen();
    const QBrush brush = DeviceBrush(m_state.brush.get());
    UseBackground(pen.style() != Qt::SolidLine && pen.style() != Qt::NoPen);
    m_painter->setPen(pen);
    m_painter->setBrush(brush);
    return true;
}

// Moves the current position without drawing and returns the previous one.
CPoint CDC::MoveTo(int x, int y)
{
    return std::exchange(m_state.position, CPoint(x, y));
}

// The position moves even when nothing is drawn. With a painter that is not active the call still
// returns TRUE; with no painter it returns FALSE.
BOOL CDC::LineTo(int x, int y)
{
    const QPoint a(m_state.position.x, m_state.position.y), b(x, y);
    m_state.position = CPoint(x, y);
    if (!PrepareDevice())
        return m_painter ? TRUE : FALSE;
    m_painter->setPen(DevicePen());
    // Flat caps leave the end point out, as the class library's lines do.
    m_painter->drawLine(a, b);
    if (m_pSink)
        m_pSink->Line(RecordState(), a, b);
    return TRUE;
}

namespace {

// The outline of a shape in [l, r) x [t, b): a one-pixel pen runs on the
// pixels just inside the right and bottom edges.
QRectF OutlineRect(const QRect& r)
{
    // For QRect(0, 0, 10, 5) the outline is QRectF(0, 0, 9, 4), so it covers pixels 0 to 9 across
    // and 0 to 4 down; empty sizes clamp to 0.
    return QRectF(r.left(), r.top(), std::max(0, r.width() - 1), std::max(0, r.height() - 1));
}

} // namespace

// An empty rectangle succeeds without drawing. The corner ellipse size w by h gives radii of w/2
// and h/2, and the sink receives the full rectangle with the absolute sizes.
BOOL CDC::RoundRect(int l, int t, int r, int b, int w, int h)
{
    const QRect rect = DeviceRect(l, t, r, b);
    if (rect.isEmpty())
        return TRUE;
    if (PrepareShape()) {
        m_painter->drawRoundedRect(OutlineRect(rect), std::abs(w) / 2.0, std::abs(h) / 2.0);
        if (m_pSink)
            m_pSink->Shape(RecordState(), CDCRecordSink::ShapeKind::roundRect, rect, QSize(std::abs(w), std::abs(h)));
    }
    return TRUE;
}

// An empty rectangle succeeds without drawing; the outline sits inside the right and bottom edges.
BOOL CDC::Rectangle(int l, int t, int r, int b)
{
    const QRect rect = DeviceRect(l, t, r, b);
    if (rect.isEmpty())
        return TRUE;
    if (PrepareShape()) {
        m_painter->drawRect(OutlineRect(rect));
        if (m_pSink)
            m_pSink->Shape(RecordState(), CDCRecordSink::ShapeKind::rectangle, rect, QSize());
    }
    return TRUE;
}

// The ellipse is inscribed in the same outline rectangle as Rectangle uses.
BOOL CDC::Ellipse(int l, int t, int r, int b)
{
    const QRect rect = DeviceRect(l, t, r, b);
    if (rect.isEmpty())
        return TRUE;
    if (PrepareShape()) {
        m_painter->drawEllipse(OutlineRect(rect));
        if (m_pSink)
            m_pSink->Shape(RecordState(), CDCRecordSink::ShapeKind::ellipse, rect, QSize());
    }
    return TRUE;
}

namespace {

// Yields an empty vector for null points or a count of zero or less.
std::vector<QPoint> QPoints(const POINT* points, int count)
{
    std::vector<QPoint> out;
    if (points && count > 0)
        for (int i = 0; i < count; ++i)
            out.emplace_back(points[i].x, points[i].y);
    return out;
}

} // namespace

// Fewer than two points fail. Odd-even filling leaves self-overlapping parts unfilled.
BOOL CDC::Polygon(const POINT* points, int count)
{
    if (!points || count < 2)
        return FALSE;
    const std::vector<QPoint> pts = QPoints(points, count);
    if (PrepareShape()) {
        m_painter->drawPolygon(pts.data(), int(pts.size()), Qt::OddEvenFill);
        if (m_pSink)
            m_pSink->Poly(RecordState(), pts, true);
    }
    return TRUE;
}

// Only solid fills reach the sink, as it takes a single colour.
void CDC::FillDeviceRect(const QRect& r, const QBrush& brush)
{
    if (r.isEmpty() || !PrepareDevice())
        return;
    UseBackground(false);
    m_painter->fillRect(r, brush);
    if (m_pSink && brush.style() == Qt::SolidPattern)
        m_pSink->FillRect(RecordState(), r, FromQColor(brush.color()));
}

// The fill also changes the background colour, and that change persists after the call.
void CDC::FillSolidRect(const RECT* rc, COLORREF clr)
{
    if (!rc)
        return;
    SetBkColor(clr);
    FillDeviceRect(DeviceRect(rc->left, rc->top, rc->right, rc->bottom), QBrush(ToQColor(clr)));
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    // Negative sizes give swapped corners, which DeviceRect normalises.
    const CRect rc(x, y, x + cx, y + cy);
    FillSolidRect(&rc, clr);
}

void CDC::Draw3dRect(const RECT* rc, COLORREF topLeft, COLORREF bottomRight)
{
    if (rc)
        Draw3dRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, topLeft, bottomRight);
}

// With x = 0 and cx = 10, the top row covers columns 0 to 8, and the right edge, built with width
// -1 from x + cx, is column 9 at full height. The bottom edge is likewise row y + cy - 1. The
// background colour ends as bottomRight.
void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx, y, -1, cy, bottomRight);
    FillSolidRect(x, y + cy, cx, -1, bottomRight);
}

// Needs at least 2x2. The dots form a checkerboard counted from the top-left corner; side loops
// skip the corner rows and the QRegion merges duplicates, so no pixel is filled twice. Under XOR,
// drawing the same rectangle again erases it.
void CDC::DrawFocusRect(const RECT* rc)
{
    if (!rc)
        return;
    const QRect r = DeviceRect(rc->left, rc->top, rc->right, rc->bottom);
    if (r.width() < 2 || r.height() < 2 || !PrepareDevice())
        return;
    QRegion dots;
    const auto dot = [&](int x, int y) {
        if (((x - r.left()) + (y - r.top())) % 2 == 0)
            dots += QRect(x, y, 1, 1);
    };
    for (int x = r.left(); x <= r.right(); ++x) {
        dot(x, r.top());
        dot(x, r.bottom());
    }
    for (int y = r.top() + 1; y < r.bottom(); ++y) {
        dot(r.left(), y);
        dot(r.right(), y);
    }
    // A device that cannot invert (a printer) shows the dots black.
    const bool invert = m_painter->paintEngine() && m_painter->paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    if (invert)
        m_painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (const QRect& d : dots)
        m_painter->fillRect(d, invert ? Qt::white : Qt::black);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Returns the requested colour with its high byte removed, not the colour read back from the
// device.
COLORREF CDC::SetPixel(int x, int y, COLORREF c)
{
    if (!PrepareDevice())
        return CLR_INVALID;
    m_painter->fillRect(QRect(x, y, 1, 1), ToQColor(c));
    return c & 0xFFFFFF;
}

// A logical point goes through the mapping to device coordinates, where the clip is tested, then
// through the base transform to an image pixel. Devices that are not images, points off the image
// and clipped points give CLR_INVALID.
COLORREF CDC::GetPixel(int x, int y) const
{
    const QImage* img = GetImage();
    if (!img)
        return CLR_INVALID;
    const QPoint device = Mapping().map(QPoint(x, y));
    const QPoint p = m_base.map(device);
    if (!img->rect().contains(p))
        return CLR_INVALID;
    if (m_state.hasClip && !m_state.clip.contains(device))
        return CLR_INVALID;
    return FromQColor(QColor::fromRgb(img->pixel(p)));
}

// ---------------------------------------------------------------------------
// Recorded pictures

BOOL DeleteEnhMetaFile(HENHMETAFILE h)
{
    // Deleting a null handle does nothing; the result only reports whether the handle was
    // non-null.
    delete h;
    return h ? TRUE : FALSE;
}
