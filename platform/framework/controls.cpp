/*
 * Builds Qt widgets that stand in for the classic dialog controls and turns what the user does
 * with them into WM_COMMAND, WM_NOTIFY and WM_HSCROLL messages sent to the widget's parent.
 * CreateControlWidget picks a widget from the class name and style bits, and each control class's
 * CreateWidget goes through it. Every method then casts m_hWnd to the Qt type it expects and does
 * nothing, or returns a default, when the cast fails. Most changes made from code run under a
 * QSignalBlocker, so the notifications that reach the owner come from the user. Resource icons and
 * cursors come from a registry filled at run time, or else from pixel tables in the resource
 * module.
 */
#include "platform/framework/controls.h"

#include "platform/framework/dialog.h"
#include "platform/framework/paint_dc.h"
#include "platform/framework/tree_ctrl.h"
#include "platform/gdi/gdi_object.h"
#include "platform/framework/wnd_bridge.h"
#include "resources/icon_table.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTextLayout>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CTabCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The control id is kept as a widget property; a widget without the property reads as id 0.
int IdOf(QWidget* w) { return w->property("qr_ctrlid").toInt(); }

// wParam carries the id in its low word and the notification code in its high word, and lParam
// carries the widget. A widget with no parent sends nothing.
void NotifyCommand(QWidget* w, UINT code)
{
    if (QWidget* parent = w->parentWidget())
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(IdOf(w), int(code)), LPARAM(w));
}

// An edit's limit counts characters, as its callers mean it; Qt's own limit
// counts UTF-16 units, two for a character outside the basic plane, and cuts
// between them. What does not fit goes from before the caret, where the
// last typed or pasted text stands: a key typed into a full edit does nothing.
class CharLimitValidator : public QValidator {
public:
    CharLimitValidator(int maxChars, QObject* parent) : QValidator(parent), m_maxChars(maxChars) {}
    // Each pass removes one character, which is one or two UTF-16 units, ending at the caret.
    // Example: with a limit of 4, typing X into "abcd" after "ab" gives "abXcd" with the caret at
    // 3. The X is removed and the caret goes back to 2, so the text stays "abcd".
    State validate(QString& input, int& pos) const override
    {
        for (qsizetype count = input.toUcs4().size(); count > m_maxChars; --count) {
            // With the caret at the start, the characters are cut from the end of the text
            // instead.
            const qsizetype end = pos > 0 ? pos : input.size();
            // Two units are taken only when a whole surrogate pair ends there, so a character is
            // never split in half.
            const qsizetype units =
                end >= 2 && input.at(end - 1).isLowSurrogate() && input.at(end - 2).isHighSurrogate() ? 2 : 1;
            input.remove(end - units, units);
            if (pos > 0)
                pos -= int(units);
        }
        // The trimmed text is always accepted rather than rejected, so pasting too much keeps
        // whatever fits.
        return Acceptable;
    }

private:
    int m_maxChars;
};

// A static control's text breaks between words, and inside a word only where
// the word alone is wider than the control, as the old platform's statics
// broke it: a long file name without spaces is shown whole over lines, not
// cut at the edge. Text whose words all fit is laid out by Qt as before.
class StaticLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        // The frame is the widget's width less its contents width, and the margin applies on both
        // sides.
        const int textWidth = width - (this->width() - contentsRect().width()) - 2 * margin();
        // When every word fits, QLabel's own height is kept, so the usual labels are measured as
        // before.
        if (!BreaksInsideWord(textWidth))
            return QLabel::heightForWidth(width);
        QTextLayout layout;
        Lay(layout, textWidth, QTextOption::WrapAtWordBoundaryOrAnywhere);
        // Example: 3 lines with a line spacing of 16, a vertical frame of 2 and no margin give a
        // height of 50.
        return layout.lineCount() * fontMetrics().lineSpacing() + (height() - contentsRect().height()) + 2 * margin();
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // This must be the same area that heightForWidth measured, so the painted lines match the
        // height the layout gave the label.
        const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        if (!BreaksInsideWord(area.width())) {
            QLabel::paintEvent(e);
            return;
        }
        // Only the frame is drawn here. QLabel::paintEvent would draw the text again with its own
        // word wrap.
        QFrame::paintEvent(e);
        QPainter painter(this);
        // The disabled colour group greys the text the same way QLabel does for a disabled label.
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
        QTextLayout layout;
        Lay(layout, area.width(), QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.draw(&painter, area.topLeft());
    }

private:
    // Whether a word alone is wider than the text's width.
    bool BreaksInsideWord(int textWidth) const
    {
        // Without word wrap, with a pixmap shown, with no text or with no room, the check says no,
        // and QLabel does everything.
        if (!wordWrap() || !pixmap().isNull() || text().isEmpty() || textWidth <= 0)
            return false;
        QTextLayout layout;
        // Only word-boundary wrapping is allowed here. A line that still comes out wider than the
        // width holds a word that could not be broken.
        Lay(layout, textWidth, QTextOption::WordWrap);
        for (int i = 0; i < layout.lineCount(); ++i)
            if (layout.lineAt(i).naturalTextWidth() > textWidth)
                return true;
        return false;
    }
    void Lay(QTextLayout& layout, int textWidth, QTextOption::WrapMode mode) const
    {
        QString shown = text();
        // Each newline becomes a line separator, so an explicit break in the text still starts a
        // new line within the one layout.
        shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
        layout.setText(shown);
        layout.setFont(font());
        // Only the horizontal part of the alignment goes into the layout; the lines are placed
        // from the top of the area.
        QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
        option.setWrapMode(mode);
        layout.setTextOption(option);
        layout.beginLayout();
        const int lineSpacing = fontMetrics().lineSpacing();
        // Lines are created one below another, lineSpacing apart from y = 0, each textWidth wide.
        // createLine returns an invalid line once the text is used up.
        for (int y = 0;; y += lineSpacing) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(textWidth);
            line.setPosition(QPointF(0, y));
        }
        layout.endLayout();
    }
};

// A drop-down combo is as high as its font makes it, whatever height it is
// placed with: a dialog layout gives it the height of its dropped list.
class ComboWidget : public QComboBox {
public:
    ComboWidget(QWidget* parent, bool editable) : QComboBox(parent)
    {
        setEditable(editable);
        // The height is fixed at construction and again whenever the font or style changes. Only
        // the width follows the rectangle the combo is placed with.
        FitHeight();
    }

protected:
    void changeEvent(QEvent* e) override
    {
        QComboBox::changeEvent(e);
        // A new font or style changes the size hint, so the fixed height is taken again.
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            FitHeight();
    }

private:
    void FitHeight() { setFixedHeight(sizeHint().height()); }
};

// The header lives on this function's stack, so the pointer sent in lParam is only good until
// SendMessage returns.
void NotifyHeader(QWidget* w, int code)
{
    NMHDR hdr;
    hdr.hwndFrom = w;
    hdr.idFrom = UINT_PTR(IdOf(w));
    hdr.code = code;
    if (QWidget* parent = w->parentWidget())
        ::SendMessage(parent, WM_NOTIFY, WPARAM(hdr.idFrom), LPARAM(&hdr));
}

// The arrows of an up-down control: each click steps the buddy's number.
class UpDownWidget : public QWidget {
public:
    // The arrow-keys style is read once here and cannot change later. Two buttons, up (+1) above
    // down (-1), share a margin-free column and stretch to fill the control.
    UpDownWidget(QWidget* parent, DWORD style) : QWidget(parent), arrowKeys((style & UDS_ARROWKEYS) != 0)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int step : {1, -1}) {
            auto* b = new QToolButton(this);
            b->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            b->setObjectName(step > 0 ? "up" : "down");
            // The arrows are for the mouse: Tab passes them by, the number's box keeps the keys.
            b->setFocusPolicy(Qt::NoFocus);
            column->addWidget(b);
            // Each button captures its own step, so both go through the same Step path and the
            // same clamping.
            QObject::connect(b, &QToolButton::clicked, this, [this, step] { Step(step); });
        }
    }
    // Example: with a range of 0 to 100 and the buddy showing "100", the up arrow computes 101.
    // SetPos clamps that to 100, and the text is left as it is.
    void Step(int step) { SetPos(Pos() + step); }
    // The filter comes off the old buddy before the buddy changes, so a replaced buddy stops
    // stepping. The QPointer goes null if the buddy is destroyed.
    void SetBuddy(QWidget* w)
    {
        if (buddy)
            buddy->removeEventFilter(this);
        buddy = w;
        if (buddy && arrowKeys)
            buddy->installEventFilter(this);
    }
    // With the arrow-keys style, Up and Down in the number's box step it as
    // the arrows do.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Shift is let through, but Ctrl or Alt with an arrow is not. A consumed key returns true,
        // so the edit never moves its caret for it.
        if (o == buddy && e->type() == QEvent::KeyPress) {
            const auto* ke = static_cast<QKeyEvent*>(e);
            if ((ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down) &&
                !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                Step(ke->key() == Qt::Key_Up ? 1 : -1);
                return true;
            }
        }
        return QWidget::eventFilter(o, e);
    }
    // No buddy, a buddy that is not a line edit, or text that is not an integer (for example
    // "abc") all read as the lower bound.
    int Pos() const
    {
        auto* e = qobject_cast<QLineEdit*>(buddy.data());
        bool ok = false;
        const int v = e ? e->text().toInt(&ok) : lower;
        return ok ? v : lower;
    }
    void SetPos(int v)
    {
        // Clamping between the smaller and the larger bound lets the range be given in either
        // order. A range of 100 to 0 still clamps into 0 to 100.
        v = std::clamp(v, std::min(lower, upper), std::max(lower, upper));
        // The text is written only when it differs, so stepping at the end of the range leaves the
        // edit untouched.
        if (auto* e = qobject_cast<QLineEdit*>(buddy.data()); e && e->text() != QString::number(v))
            e->setText(QString::number(v));
    }
    const bool arrowKeys;
    QPointer<QWidget> buddy;
    // These bounds start at 0 and 100 until CSpinButtonCtrl::SetRange replaces them.
    int lower = 0;
    int upper = 100;
};

// This gives null for any widget that was not made as an up-down control, so the spin methods then
// do nothing.
UpDownWidget* UpDown(HWND h) { return dynamic_cast<UpDownWidget*>(h); }

// Sends the focus notifications of a control's class.
class FocusNotifier : public QObject {
public:
    // Because the notifier is parented to the widget, it is deleted together with it.
    FocusNotifier(QWidget* w, UINT setCode, UINT killCode) : QObject(w), m_set(setCode), m_kill(killCode)
    {
        w->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn)
            NotifyCommand(static_cast<QWidget*>(o), m_set);
        else if (e->type() == QEvent::FocusOut)
            NotifyCommand(static_cast<QWidget*>(o), m_kill);
        // The filter returns false, so the widget still handles its focus events as usual.
        return false;
    }

private:
    UINT m_set, m_kill;
};

// This is a function-local static, so the registry exists on first use in whatever order callers
// reach it. It is keyed by resource id and filled by RegisterResIcon.
std::map<UINT, QIcon>& Icons()
{
    static std::map<UINT, QIcon> icons;
    return icons;
}

// This is the cursor registry, filled by RegisterResCursor and read before any icon-based cursor
// is built.
std::map<UINT, QCursor>& Cursors()
{
    static std::map<UINT, QCursor> cursors;
    return cursors;
}

} // namespace

// A registered icon wins and is rendered at 32×32 as ARGB32. Otherwise the pixel table must have a
// positive width and a height from 1 to 32; if not, the result is a null image.
QImage LoadResIconImage(UINT nID)
{
    auto it = Icons().find(nID);
    if (it != Icons().end())
        return it->second.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    const res::IconPixels* px = res::Icon(nID);
    if (!px || px->width <= 0 || px->height <= 0 || px->height > 32)
        return QImage();
    std::map<char, QRgb> colours;
    std::string_view pal(px->palette);
    // The palette is ';'-separated entries of the form key=value, where the key is one character.
    // Example: "a=FF0000;.=none" maps 'a' to opaque 0xFFFF0000 and '.' to 0, which is fully
    // transparent. Entries shorter than three characters, or without '=' second, are skipped.
    while (!pal.empty()) {
        size_t end = pal.find(';');
        std::string_view entry = pal.substr(0, end);
        if (entry.size() >= 3 && entry[1] == '=')
            colours[entry[0]] = entry.substr(2) == "none" ? 0u : (0xFF000000u | std::stoul(std::string(entry.substr(2)), nullptr, 16));
        if (end == std::string_view::npos)
            break;
        pal.remove_prefix(end + 1);
    }
    QImage img(px->width, px->height, QImage::Format_ARGB32);
    // Starting from fully transparent pixels means short rows, missing rows and characters not in
    // the palette all stay see-through.
    img.fill(0);
    for (int y = 0; y < px->height; ++y) {
        std::string_view row(px->rows[y] ? px->rows[y] : "");
        // Characters past the table's width are ignored, and a null row counts as empty.
        for (int x = 0; x < px->width && x < int(row.size()); ++x) {
            auto c = colours.find(row[size_t(x)]);
            img.setPixel(x, y, c == colours.end() ? 0u : c->second);
        }
    }
    return img;
}

QIcon LoadResIcon(UINT nID)
{
    QImage img = LoadResIconImage(nID);
    // A missing icon gives an empty QIcon rather than an empty pixmap.
    return img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img));
}

// This returns FALSE, drawing nothing, for a null DC or a null image.
BOOL DrawImageTransparent(CDC* pDC, int x, int y, const QImage& img)
{
    if (!pDC || img.isNull())
        return FALSE;
    // As icons are drawn: the mask clears the opaque pixels, the colours are then OR-ed in.
    QImage mask(img.size(), QImage::Format_RGB32), colour(img.size(), QImage::Format_RGB32);
    for (int yy = 0; yy < img.height(); ++yy)
        for (int xx = 0; xx < img.width(); ++xx) {
            QRgb p = img.pixel(xx, yy);
            // Alpha is cut at 128. A pixel with alpha 100 is drawn as background, and one with
            // alpha 200 as its colour at full opacity.
            bool opaque = qAlpha(p) >= 128;
            mask.setPixel(xx, yy, opaque ? 0xFF000000u : 0xFFFFFFFFu);
            colour.setPixel(xx, yy, opaque ? (p | 0xFF000000u) : 0xFF000000u);
        }
    // The AND with the mask keeps the background where the mask is white and clears it to black
    // under opaque pixels. This must come before the OR, which then lays the colours into the
    // cleared holes and leaves the rest alone, since OR with black changes nothing.
    pDC->StretchImage(x, y, img.width(), img.height(), mask, 0, 0, img.width(), img.height(), SRCAND);
    pDC->StretchImage(x, y, img.width(), img.height(), colour, 0, 0, img.width(), img.height(), SRCPAINT);
    return TRUE;
}

BOOL DrawResIcon(CDC* pDC, int x, int y, UINT nID, CSize fit)
{
    QImage img = LoadResIconImage(nID);
    // Icons are only ever shrunk, keeping their aspect. A 32×32 icon with a fit of 16×16 becomes
    // 16×16, while a fit of 48×48, or any zero dimension, leaves it as it is.
    if (fit.cx > 0 && fit.cy > 0 && !img.isNull() && (img.width() > fit.cx || img.height() > fit.cy))
        img = img.scaled(int(fit.cx), int(fit.cy), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return DrawImageTransparent(pDC, x, y, img);
}

// Registering the same id again replaces the earlier icon.
void RegisterResIcon(UINT nID, const QIcon& icon) { Icons()[nID] = icon; }

void RegisterResCursor(UINT nID, const QCursor& cursor) { Cursors()[nID] = cursor; }

// This is true for a registered cursor or for any id that yields an icon image, whether registered
// or from the tables, since LoadResCursor can make a cursor from either.
bool HasResCursor(UINT nID) { return Cursors().count(nID) != 0 || !LoadResIconImage(nID).isNull(); }

QCursor LoadResCursor(UINT nID)
{
    auto it = Cursors().find(nID);
    if (it != Cursors().end())
        return it->second;
    const QImage image = LoadResIconImage(nID);
    if (image.isNull())
        return QCursor();
    // The hotspot is the image's centre; a 32×32 image puts it at (16, 16).
    return QCursor(QPixmap::fromImage(image), image.width() / 2, image.height() / 2);
}

namespace {

// This property is set at creation from WS_GROUP and read by RadioGroupOf.
constexpr const char* kGroupStartProperty = "qrGroupStart";

// The radio buttons of one's group: the siblings from the one that begins the
// group through the last before the next group or control.
QList<QRadioButton*> RadioGroupOf(QRadioButton* member)
{
    // Children are walked in the parent's child order. Non-widget objects and top-level windows
    // are skipped. A non-radio widget, or a radio that starts a group, closes the current run: the
    // walk stops if the member is in it, and otherwise starts over. Example: [R1 (start), R2,
    // label, R3 (start), R4] gives [R1, R2] for R2 and [R3, R4] for R4.
    QList<QRadioButton*> group;
    QWidget* parent = member->parentWidget();
    // A parentless button is a group of one.
    if (!parent)
        return {member};
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow())
            continue;
        auto* r = qobject_cast<QRadioButton*>(w);
        if (!r || r->property(kGroupStartProperty).toBool()) {
            if (group.contains(member))
                break;
            group.clear();
        }
        if (r)
            group.push_back(r);
    }
    return group;
}

// Tab stops at one radio button of a group, the checked one (the first
// while none is), and the arrows choose among them.
void SetRadioTabStops(QRadioButton* member)
{
    // The group always holds at least the member itself, so there is always a button to take the
    // stop.
    const QList<QRadioButton*> group = RadioGroupOf(member);
    const auto checked = std::find_if(group.begin(), group.end(), [](QRadioButton* r) { return r->isChecked(); });
    QRadioButton* stop = checked != group.end() ? *checked : group.value(0);
    // The other buttons keep click focus, so Tab passes them by but a mouse click still focuses
    // them.
    for (QRadioButton* r : group)
        r->setFocusPolicy(r == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

// A click on an automatic radio button checks it (a second click too) and
// clears the other radio buttons of its group.
void CheckAutoRadio(QRadioButton* clicked)
{
    // With auto-exclusion off, a click on a checked radio has just unchecked it. Setting it again
    // keeps the clicked button checked.
    clicked->setChecked(true);
    for (QRadioButton* r : RadioGroupOf(clicked))
        if (r != clicked)
            r->setChecked(false);
}

class RadioWidget : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    void showEvent(QShowEvent* e) override
    {
        // The tab stops are fixed when the button is shown, before any toggle has happened, so a
        // freshly shown group already has exactly one stop.
        SetRadioTabStops(this);
        QRadioButton::showEvent(e);
    }
    // An arrow moves to the next radio button of the group, round from the
    // last to the first, and chooses it as a click does; it never leaves the group.
    void keyPressEvent(QKeyEvent* e) override
    {
        const int key = e->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right) {
            QRadioButton::keyPressEvent(e);
            return;
        }
        // The arrow is accepted even when no other button can take it, so it never goes on to move
        // focus out of the group.
        e->accept();
        const QList<QRadioButton*> group = RadioGroupOf(this);
        // Going backwards steps by n − 1, which is −1 modulo n. Example: with 4 buttons and this
        // at index 0, Up visits 3, then 2, then 1. The loop ends on coming back round to this
        // button.
        const qsizetype n = group.size(), step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : n - 1;
        for (qsizetype i = (group.indexOf(this) + step) % n; group[i] != this; i = (i + step) % n) {
            QRadioButton* next = group[i];
            // Disabled buttons, and buttons hidden within the parent, are passed over.
            if (!next->isEnabled() || !next->isVisibleTo(parentWidget()))
                continue;
            // The focus moves first, then click() runs the clicked handlers, so an auto radio
            // checks itself and the owner gets BN_CLICKED, as with the mouse.
            next->setFocus(Qt::TabFocusReason);
            next->click();
            return;
        }
    }
};

} // namespace

QWidget* CreateControlWidget(const std::string& className, DWORD style, QWidget* parent)
{
    // The button type mask is taken for every class but used only by BUTTON.
    const UINT type = style & BS_TYPEMASK;
    if (className == "BUTTON") {
        // A group box gets no click or focus notifications.
        if (type == BS_GROUPBOX)
            return new QGroupBox(parent);
        QAbstractButton* b = nullptr;
        if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
            auto* c = new QCheckBox(parent);
            // Only the two 3-state types allow the partly checked state; the plain checkbox types
            // toggle between two.
            c->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
            b = c;
        } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            auto* r = new RadioWidget(parent);
            // Groups are the dialog's (a button with WS_GROUP begins one),
            // not Qt's (every radio button of one parent).
            r->setAutoExclusive(false);
            r->setProperty(kGroupStartProperty, (style & WS_GROUP) != 0);
            // Only automatic radios check themselves. A plain radio button leaves its check to the
            // owner, which gets BN_CLICKED.
            if (type == BS_AUTORADIOBUTTON)
                QObject::connect(r, &QAbstractButton::clicked, r, [r] { CheckAutoRadio(r); });
            // Any change to the check, from a click or from code, moves the group's tab stop to
            // the checked button.
            QObject::connect(r, &QAbstractButton::toggled, r, [r] { SetRadioTabStops(r); });
            b = r;
        } else {
            // Every other type, owner-draw included, becomes a push button.
            auto* p = new QPushButton(parent);
            p->setDefault(type == BS_DEFPUSHBUTTON);
            // With auto-default off, only a BS_DEFPUSHBUTTON acts as the default; focusing another
            // push button does not make it the default.
            p->setAutoDefault(false);
            b = p;
        }
        // This connection is made after the auto-radio one, and Qt calls slots in connection
        // order, so the owner sees BN_CLICKED with the new check already set.
        QObject::connect(b, &QAbstractButton::clicked, b, [b]() { NotifyCommand(b, BN_CLICKED); });
        new FocusNotifier(b, BN_SETFOCUS, BN_KILLFOCUS);
        return b;
    }
    if (className == "STATIC") {
        auto* l = new StaticLabel(parent);
        // A label shows its text as it is: a file name is never taken for markup.
        l->setTextFormat(Qt::PlainText);
        // The low two style bits choose the horizontal alignment; anything other than SS_CENTER or
        // SS_RIGHT is left-aligned.
        int align = style & 0x3;
        l->setAlignment((align == SS_CENTER ? Qt::AlignHCenter : align == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                        (style & SS_CENTERIMAGE ? Qt::AlignVCenter : Qt::AlignTop));
        if (style & SS_SUNKEN)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // A vertically centred text is one line.
        l->setWordWrap(align != SS_ICON && !(style & SS_CENTERIMAGE));
        return l;
    }
    if (className == "EDIT") {
        // A multiline edit becomes a plain-text editor, which has no password mode and no text
        // limit.
        if (style & ES_MULTILINE) {
            auto* e = new QPlainTextEdit(parent);
            e->setReadOnly(style & ES_READONLY);
            // In a dialog Tab goes on to the next control, as it does in the
            // desktop's dialogs, rather than typing a tab that keeps the focus.
            if (dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(parent)))
                e->setTabChangesFocus(true);
            // textChanged fires for text set from code as well as for typing, so SetWindowText
            // also sends EN_CHANGE.
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [e]() { NotifyCommand(e, EN_CHANGE); });
            new FocusNotifier(e, EN_SETFOCUS, EN_KILLFOCUS);
            return e;
        }
        auto* e = new QLineEdit(parent);
        e->setReadOnly(style & ES_READONLY);
        if (style & ES_PASSWORD)
            e->setEchoMode(QLineEdit::Password);
        QObject::connect(e, &QLineEdit::textChanged, e, [e]() { NotifyCommand(e, EN_CHANGE); });
        new FocusNotifier(e, EN_SETFOCUS, EN_KILLFOCUS);
        return e;
    }
    if (className == "COMBOBOX") {
        // Only the drop-down kind is editable; every other value of the low two bits gives a fixed
        // list.
        auto* c = new ComboWidget(parent, (style & 0x3) == CBS_DROPDOWN);
        // activated fires only when the user chooses an item, so SetCurSel sends no CBN_SELCHANGE.
        QObject::connect(c, &QComboBox::activated, c, [c]() { NotifyCommand(c, CBN_SELCHANGE); });
        new FocusNotifier(c, CBN_SETFOCUS, CBN_KILLFOCUS);
        return c;
    }
    if (className == "LISTBOX") {
        auto* l = new QListWidget(parent);
        // currentRowChanged also fires for changes made in code, so the list-box methods that must
        // stay silent block signals. No focus notifications are set up for lists.
        QObject::connect(l, &QListWidget::currentRowChanged, l, [l]() { NotifyCommand(l, LBN_SELCHANGE); });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [l]() { NotifyCommand(l, LBN_DBLCLK); });
        return l;
    }
    if (className == "msctls_progress32") {
        // The range starts at 0 to 100 with no text, and the progress messages below change it.
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        p->setRange(0, 100);
        p->setValue(0);
        return p;
    }
    if (className == "msctls_trackbar32") {
        auto* s = new QSlider(Qt::Horizontal, parent);
        // Changes made in code block the signal: every change seen here is the user's.
        QObject::connect(s, &QSlider::valueChanged, s, [s](int value) {
            if (QWidget* parent = s->parentWidget())
                ::SendMessage(parent, WM_HSCROLL, MAKEWPARAM(int(TB_THUMBTRACK), value), LPARAM(s));
        });
        QObject::connect(s, &QSlider::sliderReleased, s, [s] {
            if (QWidget* parent = s->parentWidget())
                ::SendMessage(parent, WM_HSCROLL, MAKEWPARAM(int(TB_ENDTRACK), s->value()), LPARAM(s));
        });
        return s;
    }
    if (className == "msctls_updown32")
        return new UpDownWidget(parent, style);
    if (className == "SysTreeView32")
        return CreateTreeWidget(style, parent);
    if (className == "SysTabControl32") {
        // No base line is drawn and tabs keep their natural width.
        auto* t = new QTabBar(parent);
        t->setDrawBase(false);
        t->setExpanding(false);
        // Tab changes are reported through WM_NOTIFY with an NMHDR header, not through WM_COMMAND.
        QObject::connect(t, &QTabBar::currentChanged, t, [t]() { NotifyHeader(t, TCN_SELCHANGE); });
        return t;
    }
    // Any class name not listed above gets a plain widget.
    return new CWndWidget(parent);
}

// ---------------------------------------------------------------------------

HWND CStatic::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) { return CreateControlWidget("STATIC", cs.style, parent); }

BOOL CStatic::Create(const std::string& text, DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    // WS_CHILD is always added, so the control is always a child of pParent.
    return CWnd::Create("STATIC", text, dwStyle | WS_CHILD, rect, pParent, nID);
}

void CStatic::SetIcon(UINT nIconId)
{
    // The id is stored even when the widget is not a label.
    m_nIcon = nIconId;
    if (auto* l = qobject_cast<QLabel*>(m_hWnd)) {
        QIcon icon = LoadResIcon(nIconId);
        // A 32×32 pixmap is shown, and a missing icon clears it. While the pixmap is set,
        // StaticLabel leaves all drawing to QLabel.
        l->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(32, 32));
    }
}

void CStatic::SetWidgetText(const std::string& text)
{
    if (auto* l = qobject_cast<QLabel*>(m_hWnd))
        l->setText(Q(text));
}

std::string CStatic::GetWidgetText() const
{
    if (auto* l = qobject_cast<QLabel*>(m_hWnd))
        return l->text().toStdString();
    return CWnd::GetWidgetText();
}

// ---------------------------------------------------------------------------

HWND CButton::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) { return CreateControlWidget("BUTTON", cs.style, parent); }

BOOL CButton::Create(const std::string& caption, DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("BUTTON", caption, dwStyle | WS_CHILD, rect, pParent, nID);
}

void CButton::SetWidgetText(const std::string& text)
{
    // A group box is not a QAbstractButton, so its caption goes to the title instead.
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd))
        b->setText(Q(text));
    else if (auto* g = qobject_cast<QGroupBox*>(m_hWnd))
        g->setTitle(Q(text));
}

std::string CButton::GetWidgetText() const
{
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd))
        return b->text().toStdString();
    if (auto* g = qobject_cast<QGroupBox*>(m_hWnd))
        return g->title().toStdString();
    return CWnd::GetWidgetText();
}

int CButton::GetCheck() const
{
    // Checkboxes map their three states. Radio and push buttons are checked or unchecked, and a
    // push button, which is not checkable, always reads as unchecked.
    if (auto* c = qobject_cast<QCheckBox*>(m_hWnd))
        return c->checkState() == Qt::Checked ? BST_CHECKED : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd))
        return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    return BST_UNCHECKED;
}

void CButton::SetCheck(int nCheck)
{
    // setCheckState and setChecked do not emit clicked, so setting the check from code sends no
    // BN_CLICKED.
    if (auto* c = qobject_cast<QCheckBox*>(m_hWnd))
        c->setCheckState(nCheck == BST_CHECKED ? Qt::Checked : nCheck == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
    else if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd); b && b->isCheckable())
        b->setChecked(nCheck == BST_CHECKED);
}

UINT CButton::GetState() const
{
    // The check value fills the low bits, and the pushed and focus flags are OR-ed on top.
    UINT s = UINT(GetCheck());
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd)) {
        if (b->isDown())
            s |= BST_PUSHED;
        if (b->hasFocus())
            s |= BST_FOCUS;
    }
    return s;
}

void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw)
{
    // Only the low 16 bits, which hold the button style, are replaced, and the window style bits
    // stay. Example: 0x50010000 with nStyle 0x0001 gives 0x50010001. The widget is not rebuilt;
    // the new type counts only where code reads the style, such as OnPaint.
    m_dwStyle = (m_dwStyle & ~0xFFFFu) | (nStyle & 0xFFFF);
    if (bRedraw)
        Invalidate();
}

UINT CButton::SetIcon(UINT nIconId)
{
    // The previous id is returned.
    UINT old = m_nIcon;
    m_nIcon = nIconId;
    // An owner-draw button gets no Qt icon, since its DrawItem does the drawing.
    if ((GetButtonStyle() & BS_TYPEMASK) != BS_OWNERDRAW)
        if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd))
            b->setIcon(LoadResIcon(nIconId));
    Invalidate();
    return old;
}

void CButton::Click()
{
    // This runs the same clicked path as the mouse, so auto radios check themselves and the owner
    // gets BN_CLICKED.
    if (auto* b = qobject_cast<QAbstractButton*>(m_hWnd))
        b->click();
}

void CButton::OnPaint()
{
    // Only BS_OWNERDRAW buttons are painted here; every other button goes to Default.
    if ((GetButtonStyle() & BS_TYPEMASK) != BS_OWNERDRAW) {
        Default();
        return;
    }
    CPaintDC dc(this);
    DRAWITEMSTRUCT dis;
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = UINT(GetDlgCtrlID());
    dis.hwndItem = m_hWnd;
    dis.pDC = dc.GetDC();
    dis.painter = dc.Painter();
    GetClientRect(&dis.rcItem);
    auto* b = qobject_cast<QAbstractButton*>(m_hWnd);
    // A held-down button is reported as selected, so DrawItem can draw it pressed.
    if (b && b->isDown())
        dis.itemState |= ODS_SELECTED;
    if (!IsWindowEnabled())
        dis.itemState |= ODS_DISABLED;
    if (m_hWnd->hasFocus())
        dis.itemState |= ODS_FOCUS;
    // DrawItem receives the painter from the paint DC for this paint only.
    DrawItem(&dis);
}

// ---------------------------------------------------------------------------

HWND CEdit::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) { return CreateControlWidget("EDIT", cs.style, parent); }

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("EDIT", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

void CEdit::SetWidgetText(const std::string& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->setText(Q(text));
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->setPlainText(Q(text));
}

std::string CEdit::GetWidgetText() const
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        return e->text().toStdString();
    if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        return p->toPlainText().toStdString();
    return CWnd::GetWidgetText();
}

void CEdit::GetSel(int& nStart, int& nEnd) const
{
    // Both values start at 0, so a widget that is neither edit kind reports an empty selection at
    // 0.
    nStart = nEnd = 0;
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd)) {
        if (e->hasSelectedText()) {
            nStart = e->selectionStart();
            nEnd = e->selectionEnd();
        } else {
            // With no selection, both ends are the caret position.
            nStart = nEnd = e->cursorPosition();
        }
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd)) {
        QTextCursor c = p->textCursor();
        nStart = c.selectionStart();
        nEnd = c.selectionEnd();
    }
}

DWORD CEdit::GetSel() const
{
    int s, e;
    GetSel(s, e);
    // The start goes in the low word and the end in the high word, each cut to 16 bits. Example: 3
    // and 7 give 0x00070003.
    return MAKELONG(WORD(s), WORD(e));
}

void CEdit::SetSel(int nStart, int nEnd, BOOL)
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd)) {
        int len = int(e->text().size());
        // A negative start removes the selection and leaves the caret where it is.
        if (nStart < 0) {
            e->deselect();
            return;
        }
        if (nEnd < 0 || nEnd > len)
            nEnd = len;
        nStart = std::min(nStart, len);
        // A start past the end gives a negative length, which Qt selects backwards. Example: 5 and
        // 2 select 2 to 5 with the caret at 2.
        e->setSelection(nStart, nEnd - nStart);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd)) {
        QTextCursor c = p->textCursor();
        // The document counts one more character than the text holds, for its final paragraph
        // separator. "abc" counts 4, so len is 3.
        int len = p->document()->characterCount() - 1;
        c.setPosition(std::clamp(nStart, 0, len));
        // The anchor stays at the start and the caret goes to the end, and a negative end selects
        // to the end of the text.
        c.setPosition(nEnd < 0 ? len : std::clamp(nEnd, 0, len), QTextCursor::KeepAnchor);
        p->setTextCursor(c);
    }
}

void CEdit::ReplaceSel(const std::string& text, BOOL)
{
    // insert replaces any selected text, so ReplaceSel also deletes when the text is empty.
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->insert(Q(text));
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->insertPlainText(Q(text));
}

void CEdit::LimitText(int nChars)
{
    // Only single-line edits are limited; a multiline edit ignores the call.
    auto* e = qobject_cast<QLineEdit*>(m_hWnd);
    if (!e)
        return;
    const QValidator* old = e->validator();
    // The edit lets go of the old validator before it is deleted, so it never holds a pointer to a
    // deleted object.
    e->setValidator(nullptr);
    delete old;
    if (nChars <= 0) {
        // Zero or a negative count removes the limit, setting Qt's own maximum of 32767 with no
        // validator.
        e->setMaxLength(32767);
        return;
    }
    // Qt's limit in units never binds before the one in characters.
    e->setMaxLength(std::min(nChars, 32767 / 2) * 2);
    auto* limit = new CharLimitValidator(nChars, e);
    e->setValidator(limit);
    // A text already there is held to the limit too, as Qt's own limit does.
    QString text = e->text();
    int pos = int(text.size());
    // Validating with the caret at the end trims from the end. Example: "abcdef" with a limit of 4
    // becomes "abcd".
    limit->validate(text, pos);
    if (text != e->text())
        e->setText(text);
}

BOOL CEdit::SetReadOnly(BOOL bReadOnly)
{
    // The style bit is kept in step with the widget, so code that reads the style sees the same
    // read-only state.
    if (bReadOnly)
        m_dwStyle |= ES_READONLY;
    else
        m_dwStyle &= ~DWORD(ES_READONLY);
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->setReadOnly(bReadOnly);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->setReadOnly(bReadOnly);
    return TRUE;
}

void CEdit::Cut()
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->cut();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->cut();
}

void CEdit::Copy()
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->copy();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->copy();
}

void CEdit::Paste()
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->paste();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->paste();
}

// With no selection, this changes nothing.
void CEdit::Clear() { ReplaceSel({}); }

BOOL CEdit::CanUndo() const
{
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        return e->isUndoAvailable();
    if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        return p->document()->isUndoAvailable();
    return FALSE;
}

BOOL CEdit::Undo()
{
    // This returns FALSE without touching the widget when there is nothing to undo.
    if (!CanUndo())
        return FALSE;
    if (auto* e = qobject_cast<QLineEdit*>(m_hWnd))
        e->undo();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(m_hWnd))
        p->undo();
    return TRUE;
}

// ---------------------------------------------------------------------------

namespace {
QSlider* Slider(HWND h) { return qobject_cast<QSlider*>(h); }
} // namespace

HWND CSliderCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    return CreateControlWidget("msctls_trackbar32", cs.style, parent);
}

BOOL CSliderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("msctls_trackbar32", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

void CSliderCtrl::SetRange(int nMin, int nMax, BOOL)
{
    if (QSlider* s = Slider(m_hWnd)) {
        // Blocking the slider's signals keeps a position clamped by the new range from sending
        // WM_HSCROLL as if the user had moved it.
        QSignalBlocker block(s);
        s->setRange(nMin, nMax);
    }
}

void CSliderCtrl::SetPos(int nPos)
{
    if (QSlider* s = Slider(m_hWnd)) {
        QSignalBlocker block(s);
        s->setValue(nPos);
    }
}

// With no slider the position reads as 0.
int CSliderCtrl::GetPos() const { return Slider(m_hWnd) ? Slider(m_hWnd)->value() : 0; }

// ---------------------------------------------------------------------------

HWND CComboBox::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) { return CreateControlWidget("COMBOBOX", cs.style, parent); }

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("COMBOBOX", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

namespace {
QComboBox* Combo(HWND h) { return qobject_cast<QComboBox*>(h); }
QListWidget* List(HWND h) { return qobject_cast<QListWidget*>(h); }
} // namespace

int CComboBox::AddString(const std::string& text)
{
    QComboBox* c = Combo(m_hWnd);
    if (!c)
        return -1;
    // Signals are blocked, so the first item becoming current sends nothing. The return value is
    // the new item's index.
    QSignalBlocker block(c);
    c->addItem(Q(text));
    return c->count() - 1;
}

void CComboBox::ResetContent()
{
    if (QComboBox* c = Combo(m_hWnd))
        c->clear();
}

int CComboBox::GetCount() const { return Combo(m_hWnd) ? Combo(m_hWnd)->count() : 0; }
int CComboBox::GetCurSel() const { return Combo(m_hWnd) ? Combo(m_hWnd)->currentIndex() : -1; }

int CComboBox::SetCurSel(int nSelect)
{
    QComboBox* c = Combo(m_hWnd);
    // A negative index is passed on and clears the selection, returning that index. An index past
    // the end returns −1 and changes nothing.
    if (!c || nSelect >= c->count())
        return -1;
    c->setCurrentIndex(nSelect);
    return nSelect;
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR data)
{
    QComboBox* c = Combo(m_hWnd);
    if (!c || nIndex < 0 || nIndex >= c->count())
        return -1;
    // The data is stored as a 64-bit value in the item's user role, and GetItemData reads it back
    // from there.
    c->setItemData(nIndex, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const
{
    QComboBox* c = Combo(m_hWnd);
    // This returns 0 for an index out of range and for an item that has no data.
    return c && nIndex >= 0 && nIndex < c->count() ? DWORD_PTR(c->itemData(nIndex).toULongLong()) : 0;
}

void CComboBox::SetWidgetText(const std::string& text)
{
    // A fixed-list combo ignores the text.
    if (QComboBox* c = Combo(m_hWnd); c && c->isEditable())
        c->setEditText(Q(text));
}

std::string CComboBox::GetWidgetText() const
{
    QComboBox* c = Combo(m_hWnd);
    // For an editable combo this is the edit text, otherwise the current item's text, and empty
    // with no item.
    return c ? c->currentText().toStdString() : std::string();
}

// ---------------------------------------------------------------------------

HWND CListBox::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) { return CreateControlWidget("LISTBOX", cs.style, parent); }

BOOL CListBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("LISTBOX", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

int CListBox::AddString(const std::string& text)
{
    QListWidget* l = List(m_hWnd);
    if (!l)
        return -1;
    // This is not signal-blocked; adding an item does not change the current row.
    l->addItem(Q(text));
    return l->count() - 1;
}

void CListBox::ResetContent()
{
    if (QListWidget* l = List(m_hWnd))
        l->clear();
}

int CListBox::GetCount() const { return List(m_hWnd) ? List(m_hWnd)->count() : 0; }
int CListBox::GetCurSel() const { return List(m_hWnd) ? List(m_hWnd)->currentRow() : -1; }

int CListBox::SetCurSel(int nSelect)
{
    QListWidget* l = List(m_hWnd);
    // As in the combo box, a negative index clears the selection, and one past the end returns −1.
    if (!l || nSelect >= l->count())
        return -1;
    // Blocked, so selecting from code sends no LBN_SELCHANGE.
    QSignalBlocker block(l);
    l->setCurrentRow(nSelect);
    return nSelect;
}

int CListBox::SetItemData(int nIndex, DWORD_PTR data)
{
    QListWidget* l = List(m_hWnd);
    if (!l || nIndex < 0 || nIndex >= l->count())
        return -1;
    // The data is kept in the item's user role as a 64-bit value.
    l->item(nIndex)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(data));
    return 0;
}

DWORD_PTR CListBox::GetItemData(int nIndex) const
{
    QListWidget* l = List(m_hWnd);
    return l && nIndex >= 0 && nIndex < l->count() ? DWORD_PTR(l->item(nIndex)->data(Qt::UserRole).toULongLong()) : 0;
}

// ---------------------------------------------------------------------------

HWND CProgressCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    return CreateControlWidget("msctls_progress32", cs.style, parent);
}

BOOL CProgressCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("msctls_progress32", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

LRESULT CProgressCtrl::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* p = qobject_cast<QProgressBar*>(m_hWnd);
    // A widget that is not a progress bar passes every message on to the base class.
    if (!p)
        return CWnd::WindowProc(msg, wParam, lParam);
    switch (msg) {
    case PBM_SETRANGE: {
        // The old range is packed as the minimum in the low word and the maximum in the high word.
        LRESULT old = MAKELPARAM(p->minimum(), p->maximum());
        // Both bounds are signed 16-bit. Example: lParam 0x00640000 gives a range of 0 to 100.
        p->setRange(int16_t(LOWORD(DWORD(lParam))), int16_t(HIWORD(DWORD(lParam))));
        return old;
    }
    case PBM_SETRANGE32: {
        LRESULT old = MAKELPARAM(p->minimum(), p->maximum());
        // The 32-bit form takes the minimum from wParam and the maximum from lParam, each as a
        // full int.
        p->setRange(int(wParam), int(lParam));
        return old;
    }
    case PBM_SETPOS: {
        int old = p->value();
        // The position is clamped into the range, and the old position is returned.
        p->setValue(std::clamp(int(wParam), p->minimum(), p->maximum()));
        return old;
    }
    case PBM_DELTAPOS: {
        int old = p->value();
        p->setValue(std::clamp(old + int(wParam), p->minimum(), p->maximum()));
        return old;
    }
    // The previous step is returned, and the new one is used by PBM_STEPIT.
    case PBM_SETSTEP: return std::exchange(m_nStep, int(wParam));
    case PBM_STEPIT: {
        int old = p->value();
        int next = old + m_nStep;
        // The bar wraps round at the end, as the control does.
        if (next > p->maximum())
            next = p->minimum() + (next - p->maximum());
        p->setValue(std::clamp(next, p->minimum(), p->maximum()));
        return old;
    }
    case PBM_GETPOS: return p->value();
    case PBM_SETBKCOLOR: {
        // CLR_DEFAULT returns to the application palette's base colour for this widget. Both Base
        // and Window are set, since a style may paint the groove with either.
        const COLORREF old = std::exchange(m_crBack, COLORREF(lParam));
        QPalette palette = p->palette();
        const QColor back = m_crBack == CLR_DEFAULT ? QApplication::palette(p).color(QPalette::Base) : ToQColor(m_crBack);
        palette.setColor(QPalette::Base, back);
        palette.setColor(QPalette::Window, back);
        p->setPalette(palette);
        return old;
    }
    default: return CWnd::WindowProc(msg, wParam, lParam);
    }
}

int CProgressCtrl::GetPos() const
{
    auto* p = qobject_cast<QProgressBar*>(m_hWnd);
    return p ? p->value() : 0;
}

// ---------------------------------------------------------------------------

HWND CTabCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent) { return CreateControlWidget("SysTabControl32", cs.style, parent); }

BOOL CTabCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("SysTabControl32", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

// This is null for any other widget, and every tab method then returns its failure value.
QTabBar* CTabCtrl::TabBar() const { return qobject_cast<QTabBar*>(m_hWnd); }

int CTabCtrl::InsertItem(int nItem, const std::string& text, LPARAM lParam)
{
    QTabBar* t = TabBar();
    if (!t)
        return -1;
    QSignalBlocker block(t);
    // A negative index appends, as does one past the end. Signals are blocked, so the first tab
    // becoming current sends no TCN_SELCHANGE.
    int at = t->insertTab(nItem < 0 ? t->count() : nItem, Q(text));
    t->setTabData(at, QVariant::fromValue<qlonglong>(lParam));
    return at;
}

BOOL CTabCtrl::GetItem(int nItem, TCITEM* pItem) const
{
    QTabBar* t = TabBar();
    if (!t || !pItem || nItem < 0 || nItem >= t->count())
        return FALSE;
    // Only the fields named in the mask are filled; the rest of the item is left as it was.
    if (pItem->mask & TCIF_TEXT)
        pItem->pszText = t->tabText(nItem).toStdString();
    if (pItem->mask & TCIF_PARAM)
        pItem->lParam = LPARAM(t->tabData(nItem).toLongLong());
    return TRUE;
}

BOOL CTabCtrl::SetItem(int nItem, const TCITEM* pItem)
{
    QTabBar* t = TabBar();
    if (!t || !pItem || nItem < 0 || nItem >= t->count())
        return FALSE;
    if (pItem->mask & TCIF_TEXT)
        t->setTabText(nItem, Q(pItem->pszText));
    if (pItem->mask & TCIF_PARAM)
        t->setTabData(nItem, QVariant::fromValue<qlonglong>(pItem->lParam));
    t->update();
    return TRUE;
}

BOOL CTabCtrl::DeleteItem(int nItem)
{
    QTabBar* t = TabBar();
    if (!t || nItem < 0 || nItem >= t->count())
        return FALSE;
    // This is not blocked. Removing the current tab can move the selection, which sends
    // TCN_SELCHANGE.
    t->removeTab(nItem);
    return TRUE;
}

BOOL CTabCtrl::DeleteAllItems()
{
    QTabBar* t = TabBar();
    if (!t)
        return FALSE;
    // Blocked, so clearing the tabs sends no selection notifications.
    QSignalBlocker block(t);
    while (t->count())
        t->removeTab(0);
    return TRUE;
}

int CTabCtrl::GetItemCount() const { return TabBar() ? TabBar()->count() : 0; }
int CTabCtrl::GetCurSel() const { return TabBar() ? TabBar()->currentIndex() : -1; }

int CTabCtrl::SetCurSel(int nItem)
{
    QTabBar* t = TabBar();
    if (!t || nItem < 0 || nItem >= t->count())
        return -1;
    // The previous selection is returned, or −1 for a bad index, with nothing changed.
    int old = t->currentIndex();
    QSignalBlocker block(t); // a selection made in code sends no notification
    t->setCurrentIndex(nItem);
    return old;
}

BOOL CTabCtrl::GetItemRect(int nItem, RECT* lpRect) const
{
    QTabBar* t = TabBar();
    if (!t || nItem < 0 || nItem >= t->count())
        return FALSE;
    QRect r = t->tabRect(nItem);
    *lpRect = CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    return TRUE;
}

// Nothing is erased, so an owner-draw DrawItem must paint each tab's whole rectangle.
BOOL CTabCtrl::OnEraseBkgnd(CDC*) { return FALSE; }

void CTabCtrl::OnPaint()
{
    // Only TCS_OWNERDRAWFIXED tab controls are painted here; all others go to Default.
    if (!(GetStyle() & TCS_OWNERDRAWFIXED)) {
        Default();
        return;
    }
    CPaintDC dc(this);
    OnEraseBkgnd(&dc);
    for (int i = 0; i < GetItemCount(); ++i) {
        DRAWITEMSTRUCT dis;
        dis.CtlType = ODT_TAB;
        dis.CtlID = UINT(GetDlgCtrlID());
        dis.itemID = UINT(i);
        dis.hwndItem = m_hWnd;
        dis.pDC = dc.GetDC();
        dis.painter = dc.Painter();
        GetItemRect(i, &dis.rcItem);
        if (i == GetCurSel())
            dis.itemState |= ODS_SELECTED;
        TCITEM item;
        item.mask = TCIF_PARAM;
        GetItem(i, &item);
        // Each tab's lParam from InsertItem or SetItem reaches DrawItem as itemData.
        dis.itemData = item.lParam;
        DrawItem(&dis);
    }
}

// ---------------------------------------------------------------------------

HWND CSpinButtonCtrl::CreateWidget(const CREATESTRUCT& cs, QWidget* parent)
{
    return CreateControlWidget("msctls_updown32", cs.style, parent);
}

BOOL CSpinButtonCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParent, UINT nID)
{
    return CWnd::Create("msctls_updown32", "", dwStyle | WS_CHILD, rect, pParent, nID);
}

void CSpinButtonCtrl::SetBuddy(CWnd* pBuddy)
{
    // A null buddy detaches the arrows from any edit.
    if (UpDownWidget* w = UpDown(m_hWnd))
        w->SetBuddy(pBuddy ? pBuddy->m_hWnd : nullptr);
}

void CSpinButtonCtrl::SetRange(int nLower, int nUpper)
{
    // The bounds may come in either order, since SetPos clamps between the smaller and the larger.
    // The buddy's number is not moved into a new range until the next step.
    if (UpDownWidget* w = UpDown(m_hWnd)) {
        w->lower = nLower;
        w->upper = nUpper;
    }
}
