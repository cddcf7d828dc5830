/*
 * Reads and writes the program's settings in the registry store, turning a section id or text into
 * a key path and turning the stored bytes into strings, numbers, byte blocks and rectangles. Every
 * section reader and writer goes through SectionKey, which calls BuildRegistryPath with the shared
 * RegState. SetRegRoot, SetRegBasePath and SetRegFrameworkNames must therefore run before the
 * first read or write they are meant to affect. Query and Store replace root 0 with the state's
 * root. The From*RegValue decoders turn a fetched value into a result or nothing, and the window
 * helpers convert between widget geometry and stored screen rectangles.
 */
#include "util/reg_settings.h"

#include "platform/archive.h"
#include "platform/byte_reader.h"
#include "resources/string_table.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Shared by every function here through State(). The root starts as the current user's hive and
// both names start empty, so a section key falls back to the framework names until a base path is
// set.
struct RegState {
    HKEY root = HKEY_CURRENT_USER;
    std::string basePath;
    std::string frameworkKey;
    std::string frameworkApp;
};

// A function-local static, built on first use, so it is ready whenever first asked for, even from
// another static's initializer.
RegState& State()
{
    static RegState state;
    return state;
}

// Zero picks the root set by SetRegRoot; any other handle is used as given.
HKEY RootOf(HKEY root) { return root ? root : State().root; }

std::string SectionKey(std::string_view section)
{
    std::string path;
    BuildRegistryPath(path, section);
    return path;
}

// Id 0 means no section, which BuildRegistryPath maps to the base path itself, or to the framework
// key when no base path is set.
std::string SectionKey(UINT sectionId)
{
    return SectionKey(sectionId ? res::String(sectionId) : std::string_view());
}

// Nothing comes back when the store has no such value; the readers treat that the same as a value
// of the wrong type.
std::optional<RegValue> Query(HKEY root, const std::string& key, std::string_view name)
{
    return GetRegistryStore().QueryValue(RootOf(root), key, name);
}

// The store's result is dropped, so a failed write is silent and the caller cannot tell.
void Store(HKEY root, const std::string& key, std::string_view name, DWORD type, const void* data, size_t size)
{
    (void)GetRegistryStore().SetValue(RootOf(root), key, name, type, data, size);
}

// Numbers and rectangles are stored little-endian, field by field.
std::vector<uint8_t> Pack(std::initializer_list<LONG> fields)
{
    // Detach hands over the bytes written so far; following the order above, Pack({1}) gives 01 00
    // 00 00.
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    for (LONG v : fields)
        ar << v;
    return file.Detach();
}

// rect is changed only when a whole rectangle block is stored; otherwise it keeps what the caller
// put there and FALSE comes back.
BOOL ReadRect(const std::string& key, std::string_view name, RECT& rect)
{
    const auto v = Query(0, key, name);
    const std::optional<RECT> stored = v ? RectFromRegValue(*v) : std::nullopt;
    if (!stored)
        return FALSE;
    rect = *stored;
    return TRUE;
}

void WriteRect(const std::string& key, std::string_view name, const RECT& rect)
{
    // Written in the same field order in which RectFromRegValue reads them back.
    std::vector<uint8_t> b = Pack({rect.left, rect.top, rect.right, rect.bottom});
    Store(0, key, name, REG_BINARY, b.data(), b.size());
}

RECT ScreenRect(const QWidget* wnd)
{
    // A window's frame includes its title bar and border; a child widget is placed by mapping its
    // origin to global coordinates. For example, a 100x50 frame at (10,20) becomes left 10, top
    // 20, right 110, bottom 70.
    QRect r = wnd->isWindow() ? wnd->frameGeometry() : QRect(wnd->mapToGlobal(QPoint(0, 0)), wnd->size());
    return CRect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

} // namespace

void SetRegRoot(HKEY root) { State().root = root; }

void SetRegBasePath(UINT stringId)
{
    // An id the table lacks leaves the earlier base path in place, so a failed lookup never clears
    // it.
    if (res::HasString(stringId))
        State().basePath = LoadResString(stringId);
}

void SetRegFrameworkNames(std::string_view registryKey, std::string_view appName)
{
    State().frameworkKey = registryKey;
    State().frameworkApp = appName;
}

void BuildRegistryPath(std::string& path, std::string_view section)
{
    const RegState& s = State();
    // "#7" is section string 7 in text form.
    if (section.size() > 1 && section.front() == '#') {
        UINT id = 0;
        // Only an all-digit tail converts. "#7x" stays literal text, "#" alone is too short to be
        // tried, and "#0" becomes the empty section.
        auto [end, ec] = std::from_chars(section.data() + 1, section.data() + section.size(), id);
        if (ec == std::errc() && end == section.data() + section.size())
            section = id ? res::String(id) : std::string_view();
    }
    // With base path "App\Settings", section "View" gives "App\Settings\View". Without a base
    // path, key "Co" and app "Prog" give "Software\Co\Prog\View". An empty section gives the base
    // path, or the framework key alone.
    if (section.empty())
        path = s.basePath.empty() ? s.frameworkKey : s.basePath;
    else if (!s.basePath.empty())
        path = s.basePath + "\\" + std::string(section);
    else
        path = "Software\\" + s.frameworkKey + "\\" + s.frameworkApp + "\\" + std::string(section);
}

void RegReadString(std::string& text, UINT sectionId, std::string_view name, HKEY root)
{
    // Cleared first, so a missing or non-string value leaves an empty string rather than the
    // caller's old text.
    text.clear();
    if (const auto v = Query(root, SectionKey(sectionId), name))
        text = TextFromRegValue(*v).value_or(std::string());
}

void RegWriteString(UINT sectionId, std::string_view name, std::string_view text, HKEY root)
{
    std::string bytes(text);
    // The terminating zero is stored too; TextFromRegValue reads up to the first zero.
    bytes.push_back('\0');
    Store(root, SectionKey(sectionId), name, REG_SZ, bytes.data(), bytes.size());
}

void RegReadStringById(std::string& text, UINT sectionId, UINT nameId, HKEY root)
{
    RegReadString(text, sectionId, res::String(nameId), root);
}

void RegWriteStringById(UINT sectionId, UINT nameId, std::string_view text, HKEY root)
{
    RegWriteString(sectionId, res::String(nameId), text, root);
}

int RegReadInt(UINT sectionId, std::string_view name, int defaultValue, HKEY root)
{
    const auto v = Query(root, SectionKey(sectionId), name);
    // A missing value, a non-DWORD value and a DWORD that is not 4 bytes all give defaultValue.
    return v ? IntFromRegValue(*v).value_or(defaultValue) : defaultValue;
}

int RegReadIntInRange(UINT sectionId, std::string_view name, int defaultValue, int lowest, int highest, HKEY root)
{
    const int v = RegReadInt(sectionId, name, defaultValue, root);
    // With range 1..10 and default 5, a stored 0 or 11 gives 5. A missing value gives the default
    // unchecked, even when the default itself lies outside the range.
    return v >= lowest && v <= highest ? v : defaultValue;
}

void RegWriteInt(UINT sectionId, std::string_view name, int value, HKEY root)
{
    // The int is packed as one LONG field, the block IntFromRegValue decodes.
    std::vector<uint8_t> b = Pack({value});
    Store(root, SectionKey(sectionId), name, REG_DWORD, b.data(), b.size());
}

BOOL RegReadBinary(UINT sectionId, std::string_view name, void* buffer, size_t size)
{
    const auto v = Query(0, SectionKey(sectionId), name);
    return v && BinaryFromRegValue(*v, std::span(static_cast<uint8_t*>(buffer), size)) ? TRUE : FALSE;
}

void RegWriteBinary(UINT sectionId, std::string_view name, const void* buffer, size_t size)
{
    Store(0, SectionKey(sectionId), name, REG_BINARY, buffer, size);
}

BOOL RegReadRect(UINT sectionId, UINT nameId, RECT& rect)
{
    return ReadRect(SectionKey(sectionId), res::String(nameId), rect);
}

void RegWriteRect(UINT sectionId, UINT nameId, const RECT& rect)
{
    WriteRect(SectionKey(sectionId), res::String(nameId), rect);
}

BOOL RegReadRectAt(std::string_view section, std::string_view name, RECT& rect)
{
    return ReadRect(SectionKey(section), name, rect);
}

void RegWriteRectAt(std::string_view section, std::string_view name, const RECT& rect)
{
    WriteRect(SectionKey(section), name, rect);
}

void RegSaveWindowRect(QWidget* wnd, UINT sectionId, UINT nameId)
{
    // A null widget writes nothing.
    if (wnd)
        RegWriteRect(sectionId, nameId, ScreenRect(wnd));
}

void RegSaveWindowRectAt(QWidget* wnd, std::string_view section, std::string_view name)
{
    if (wnd)
        RegWriteRectAt(section, name, ScreenRect(wnd));
}

BOOL RegRestoreWindowPos(QWidget* wnd, UINT sectionId, UINT nameId)
{
    RECT rect;
    // Any failure returns before the widget moves: no widget, nothing stored, a block of the wrong
    // size, an empty rectangle, or one off the primary display.
    if (!wnd || !RegReadRect(sectionId, nameId, rect) || !IsRectOnDisplay(rect))
        return FALSE;
    QPoint topLeft(rect.left, rect.top);
    // move() takes parent coordinates for a child, so the stored screen point is mapped into the
    // parent; a window moves to the screen point as stored.
    if (!wnd->isWindow() && wnd->parentWidget())
        topLeft = wnd->parentWidget()->mapFromGlobal(topLeft);
    wnd->move(topLeft);
    wnd->update();
    return TRUE;
}

std::optional<std::string> TextFromRegValue(const RegValue& value)
{
    if (value.type != REG_SZ)
        return std::nullopt;
    // Stored with its terminating zero; the text ends at the first one.
    ByteReader r(value.data);
    if (const std::optional<std::string_view> text = r.ZString())
        return std::string(*text);
    // When ZString yields nothing, the whole block becomes the text.
    return std::string(value.data.begin(), value.data.end());
}

std::optional<int32_t> IntFromRegValue(const RegValue& value)
{
    ByteReader r(value.data);
    // The type is checked first; a DWORD-typed value of 2 or 8 bytes then fails the size test and
    // gives nothing.
    if (value.type != REG_DWORD || !r.Require(r.Size() == 4))
        return std::nullopt;
    return r.I32();
}

bool BinaryFromRegValue(const RegValue& value, std::span<uint8_t> buffer)
{
    // A block larger than the buffer is refused whole rather than cut. A 10-byte value in a
    // 16-byte buffer fills bytes 0..9 and leaves the rest.
    if (value.type != REG_BINARY || value.data.size() > buffer.size())
        return false;
    std::copy(value.data.begin(), value.data.end(), buffer.begin());
    return true;
}

std::optional<RECT> RectFromRegValue(const RegValue& value)
{
    // Only a whole rectangle counts: a shorter block would leave fields unset.
    ByteReader r(value.data);
    if (value.type != REG_BINARY || !r.Require(r.Size() == kRectBytes))
        return std::nullopt;
    RECT rect;
    for (LONG* field : {&rect.left, &rect.top, &rect.right, &rect.bottom})
        *field = r.I32().value_or(0);
    return rect;
}

BOOL IsRectOnDisplay(const RECT& rect)
{
    // Compared, not subtracted: stored corners may be anywhere in 32 bits.
    const CRect r(rect);
    // A rectangle whose right equals its left is 0 wide and is rejected.
    if (r.right <= r.left || r.bottom <= r.top)
        return FALSE;
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, every rectangle counts as off the display.
    if (!screen)
        return FALSE;
    const QRect g = screen->geometry();
    CRect display(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
    CRect meet;
    // Any overlap counts, so a rectangle with one pixel on the display passes.
    return meet.IntersectRect(r, display) ? TRUE : FALSE;
}
