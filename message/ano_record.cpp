/*
 * Holds one comment on a picture: its kind (text, sound or image), its text or file stem, author,
 * date, marked area, font and colour. Any attached sound or JPEG bytes live in the record's own
 * memory-file contents, and image comments also keep a small thumbnail picture. Every attach and
 * every assignment starts with ClearContent, so data from an earlier kind never stays behind under
 * a new one. Serialize writes every field in a fixed order and reads them back according to the
 * file version, checking each byte count against what is left of the archive. LayoutCard measures
 * or draws the comment as a card, with the thumbnail or a sound mark beside the caption.
 */
#include "message/ano_record.h"

#include "util/draw_guards.h"
#include "util/geometry.h"
#include "util/print_text_settings.h"
#include "util/string_util.h"
#include "message/message_version.h"
#include "message/picture_jpeg.h"
#include "message/wave.h"
#include "platform/wave_riff.h"
#include "platform/archive.h"
#include "imaging/dib_bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/logfont.h"
#include "resources/picture_resources.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A sound comment's mark: the program's picture of a sound (a loudspeaker),
// as a sound file shows in the browser, fitted into the mark's square.
void DrawSoundMark(CDC& dc, const CRect& square)
{
    // The bitmap is loaded on the first call and shared by every later call. If the load fails, it
    // stays invalid and every call then returns without drawing.
    static const CDibBitmap mark = [] {
        CDibBitmap bitmap;
        bitmap.LoadFromResource(IDB_SOUND_FILE);
        return bitmap;
    }();
    if (!mark.IsValid() || square.IsRectEmpty())
        return;
    const CRect source(0, 0, mark.GetSize().cx, mark.GetSize().cy);
    // Resampled drawing is tried first. If it fails, the code falls back to a plain Draw into the
    // same square.
    if (!mark.DrawResampled(&dc, source, square))
        mark.Draw(&dc, square);
}

// The default comment size in tenths of a point, handed to LogFontFromPointSize by
// DefaultCommentFont.
constexpr int kDefaultPointTenths = 100;

// Every read failure in this file ends here. The exception carries the archive's file path and a
// generic cause, unless the caller passes endOfFile.
[[noreturn]] void Damaged(CArchive& ar, int cause = CArchiveException::genericException)
{
    throw CArchiveException(cause, ar.GetFilePath());
}

// A count read from the file that must fit into what is left of it.
uint64_t CheckedCount(CArchive& ar, int64_t count, uint64_t unitBytes)
{
    // A negative count cannot be a length. It is reported as damage rather than cast into a huge
    // unsigned value.
    if (count < 0)
        Damaged(ar);
    uint64_t bytes = static_cast<uint64_t>(count) * unitBytes;
    // Dividing the product by unitBytes must give back the count, or the multiply wrapped. For
    // example, a count of 10 with unitBytes 8 needs 80 bytes; if only 50 remain, this throws
    // endOfFile before anything is read.
    if (bytes / unitBytes != static_cast<uint64_t>(count) || bytes > ar.RemainingBytes())
        Damaged(ar, CArchiveException::endOfFile);
    return bytes;
}

// A 32-bit count and that many bytes, the count checked against what is left.
std::vector<uint8_t> ReadCountedBytes(CArchive& ar)
{
    int32_t count = 0;
    ar >> count;
    std::vector<uint8_t> bytes;
    // The count is checked before ReadBytes is asked for that many bytes, so a damaged count fails
    // here instead of in the read.
    ar.ReadBytes(bytes, CheckedCount(ar, count, 1));
    return bytes;
}

// The same passed over unread.
void SkipCountedBytes(CArchive& ar)
{
    int32_t count = 0;
    ar >> count;
    // The skip gets the same check as a read, so it can never be asked to pass the end of the
    // archive.
    ar.Skip(CheckedCount(ar, count, 1));
}

// An image comment's attachment: a 32-bit count and that many bytes of JPEG
// data. Throws CArchiveException when they do not decode.
void DecodeAttachedPicture(const std::vector<uint8_t>& attachment, CImageBuffer& out)
{
    CMemFile file(attachment);
    CArchive ar(&file, CArchive::load);
    // Reads back the 32-bit length prefix that AttachImage writes ahead of the JPEG data.
    const std::vector<uint8_t> jpeg = ReadCountedBytes(ar);
    // A zero-length JPEG is treated as a truncated attachment.
    if (jpeg.empty())
        throw CArchiveException(CArchiveException::endOfFile);
    msgjpeg::Decode(jpeg.data(), jpeg.size(), out);
}

int ParseNumber(const std::string& s)
{
    // Reads base 10. Text without leading digits gives 0, and anything after the digits is
    // ignored.
    return static_cast<int>(std::strtol(s.c_str(), nullptr, 10));
}

// JPEG and the thumbnail want whole bytes per channel: anything else becomes
// 24 bits first.
bool IsPlainColour(int type)
{
    // Only these two 24-bit layouts go straight to the encoder. AttachImage converts every other
    // type first.
    return type == PixelType::Bgr24 || type == PixelType::Rgb24;
}

} // namespace

LOGFONT DefaultCommentFont()
{
    // The face name comes from the string table. The point size is turned into a height using the
    // screen's vertical dots per inch.
    return LogFontFromPointSize(kDefaultPointTenths, std::string(res::String(IDS_COMMENT_FONT_FACE)),
                                ScreenDotsPerInchY());
}

CAnoRecord::CAnoRecord() : m_logFont(DefaultCommentFont()) {}

CAnoRecord::CAnoRecord(int32_t kind, std::string userName, const SYSTEMTIME& date, const CAreaMarquee& area)
    : m_strUserName(std::move(userName)), m_date(date), m_area(area), m_logFont(DefaultCommentFont()), m_nKind(kind)
{
}

// The CMemFile base starts empty, and the assignment then writes the other record's bytes into it.
CAnoRecord::CAnoRecord(const CAnoRecord& other) : CMemFile()
{
    *this = other;
}

CAnoRecord& CAnoRecord::operator=(const CAnoRecord& other)
{
    // Without this check, ClearContent would empty this record's bytes before they could be copied
    // from itself.
    if (this == &other)
        return *this;
    // Takes the other record's kind while emptying text, bytes and thumbnail.
    ClearContent(other.m_nKind);
    m_strContent = other.m_strContent;
    m_strUserName = other.m_strUserName;
    m_date = other.m_date;
    m_area = other.m_area;
    const auto& bytes = other.Data();
    if (!bytes.empty()) {
        // The copied bytes are rewound so the next read starts at the first byte.
        Write(bytes.data(), bytes.size());
        SeekToBegin();
    }
    // The thumbnail is copied as its full rectangle. If the other record has none, the one freed
    // by ClearContent stays empty.
    if (other.m_picture.IsValid())
        m_picture.CopyRect(other.m_picture, CRect(0, 0, other.m_picture.GetWidth(), other.m_picture.GetHeight()));
    m_logFont = other.m_logFont;
    m_color = other.m_color;
    return *this;
}

void CAnoRecord::ClearContent(int32_t kind)
{
    // Text, attachment and thumbnail are all dropped before the kind changes.
    m_strContent.clear();
    SetLength(0);
    m_picture.Free();
    m_nKind = kind;
}

void CAnoRecord::SetText(const char* text)
{
    ClearContent(CAnoRecord::text);
    // A null pointer gives empty text, which IsValid then rejects.
    m_strContent = text ? text : "";
}

bool CAnoRecord::AttachSound(const std::string& path)
{
    ClearContent(sound);
    // The stem is set before the file is opened. A failed open still leaves a sound comment with
    // its name but no bytes.
    m_strContent = StemOf(path);
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return false;
    try {
        uint64_t length = file.GetLength();
        // Files over kMaxAttachmentBytes are refused before any buffer is made.
        if (length > kMaxAttachmentBytes)
            return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(length));
        // A short read fails the attach with nothing yet written.
        if (file.Read(bytes.data(), bytes.size()) != bytes.size())
            return false;
        Write(bytes.data(), bytes.size());
        SeekToBegin();
    } catch (const CException&) {
        // A throw partway through Write may leave part of the file stored. Setting the length to 0
        // drops it.
        SetLength(0);
        return false;
    }
    return true;
}

bool CAnoRecord::AttachImage(const std::string& path, const CImageBuffer& picture)
{
    ClearContent(image);
    // An invalid picture fails the attach, leaving an empty image comment behind.
    if (!picture.IsValid())
        return false;
    m_strContent = StemOf(path);

    const CImageBuffer* source = &picture;
    CImageBuffer converted;
    // Other pixel types are copied into a separate buffer and converted to 24 bits, so the
    // caller's picture is untouched. From here on, source points at whichever buffer gets encoded.
    if (!IsPlainColour(picture.GetPixelType())) {
        if (!converted.CopyRect(picture, CRect(0, 0, picture.GetWidth(), picture.GetHeight())) ||
            !converted.ConvertToBitsPerPixel(24))
            return false;
        source = &converted;
    }

    // An image comment without its image would be a silent loss: a failed
    // encode fails the attach.
    std::vector<uint8_t> jpeg;
    // The encoded JPEG must also fit within kMaxAttachmentBytes. It is stored as a 32-bit length
    // followed by the data, the layout that DecodeAttachedPicture and WriteContent expect.
    if (!msgjpeg::Encode(*source, 95, jpeg) || jpeg.size() > kMaxAttachmentBytes)
        return false;
    {
        // The archive is closed at the end of this block, before the file is rewound.
        CArchive out(this, CArchive::store);
        out << static_cast<int32_t>(jpeg.size());
        out.Write(jpeg.data(), jpeg.size());
    }
    SeekToBegin();

    // The thumbnail keeps the picture's shape inside kThumbWidth by kThumbHeight. For example, a
    // 400 by 200 picture in a 100 by 100 bound comes out 100 by 50.
    const CRect bound(0, 0, kThumbWidth, kThumbHeight), whole(0, 0, source->GetWidth(), source->GetHeight());
    CRect thumb;
    FitRectKeepAspect(&bound, &whole, &thumb, 1);
    // The thumbnail is made with the source's pixel type, orientation and palette.
    if (!m_picture.Create(CImageBuffer::kHeap, thumb.Size(), source->GetPixelType(), source->GetOrientation(), nullptr,
                          source->GetPaletteEntries(), 96.0f, 96.0f))
        return false;
    try {
        source->ResampleInto(m_picture, CImageBuffer::kBilinear);
    } catch (const CException&) {
        // A failed resample drops only the thumbnail. The JPEG bytes written above stay in the
        // record.
        m_picture.Free();
        return false;
    }
    return true;
}

bool CAnoRecord::IsValid() const
{
    // Only the kind and the text or stem are checked here, not the attached bytes. The test relies
    // on text through image being one contiguous range of kinds.
    return m_nKind >= text && m_nKind <= image && !m_strContent.empty();
}

bool CAnoRecord::GetImage(CImageBuffer& out)
{
    // Returns false only for the wrong kind or no bytes. Decode failures come out as
    // CArchiveException from DecodeAttachedPicture.
    if (m_nKind != image || GetLength() == 0)
        return false;
    DecodeAttachedPicture(Data(), out);
    return true;
}

std::string CAnoRecord::UnreadableText() const
{
    // The quoted text and the heading name the comment in any message built below.
    const std::string comment = "\"" + m_strContent + "\" " + GetHeading();
    if (m_nKind == sound) {
        WaveRiff riff;
        WaveReadFailure why;
        // An empty string means the sound reads. Otherwise WaveReadFailureText says why it does
        // not.
        return ReadWaveRiff(Data(), riff, &why) ? std::string() : WaveReadFailureText(why, comment);
    }
    // Text comments never produce a message.
    if (m_nKind != image)
        return {};
    try {
        CImageBuffer picture;
        // Decoding is itself the test; the picture is thrown away afterwards.
        DecodeAttachedPicture(Data(), picture);
        return {};
    } catch (const CException&) {
        return FormatWithStrings(res::String(IDS_PICTURE_COMMENT_UNREADABLE), {comment});
    }
}

std::unique_ptr<CDibBitmap> CAnoRecord::CreateImageBitmap()
{
    try {
        CImageBuffer picture;
        // The image is shrunk to fit the screen size. A decode exception and a failed resize both
        // give null.
        if (!GetImage(picture) || !picture.ResizeToFit(kScreenWidth, kScreenHeight, CImageBuffer::kBilinear))
            return nullptr;
        return picture.CreateDib();
    } catch (const CException&) {
        return nullptr;
    }
}

CRect CAnoRecord::LayoutCard(CDC& dc, const CRect& rect, UINT format, int resolution, bool showCaption,
                             CRect* textArea)
{
    // With DT_CALCRECT in the format, nothing is drawn, but the card rectangle is still worked out
    // and returned.
    const bool measureOnly = (format & DT_CALCRECT) != 0;
    // Converts 96-per-inch units to the target resolution. At 300, for example, 24 becomes 75.
    auto scaled = [resolution](int64_t v) { return static_cast<LONG>(v * resolution / 96); };

    LOGFONT lf = m_logFont;
    // The font height is scaled the same way, so a printed card keeps the screen proportions.
    lf.lfHeight = scaled(lf.lfHeight);
    CFont font;
    font.CreateFontIndirect(&lf);
    CFontSelection selectFont(&dc, &font);

    CRect textRect = rect;
    CRect pictureRect;
    if (m_nKind == sound) {
        // A sound comment gets a square mark scaled(24) wide at the top left, with the text
        // starting scaled(4) to its right. An image puts its thumbnail above the text. An image
        // without a thumbnail leaves pictureRect empty, and the text uses the whole rectangle.
        const LONG side = scaled(24);
        pictureRect = CRect(rect.left, rect.top, rect.left + side, rect.top + side);
        textRect.left = pictureRect.right + scaled(4);
    } else if (m_nKind == image && m_picture.IsValid()) {
        pictureRect = CRect(rect.left, rect.top, rect.left + scaled(m_picture.GetWidth()),
                            rect.top + scaled(m_picture.GetHeight()));
        textRect.top = pictureRect.bottom;
    }

    // The caption adds the author and date heading under the text. Without it, the card shows only
    // the text or stem.
    const std::string caption = showCaption ? GetCaption() : m_strContent;
    CRect measured = textRect;
    // Text is always measured first, even when drawing, so textArea and the returned card use the
    // measured size.
    dc.DrawText(caption, &measured, format | DT_CALCRECT);
    if (textArea)
        *textArea = CRect(textRect.left, textRect.top, std::max(textRect.right, measured.right), measured.bottom);
    if (!measureOnly) {
        dc.SetTextColor(m_color);
        const int oldMode = dc.SetBkMode(TRANSPARENT);
        CRect drawn = textRect;
        // The drawing rectangle is stretched down to the measured height, so a short rectangle
        // does not cut off later lines.
        drawn.bottom = std::max(drawn.bottom, measured.bottom);
        dc.DrawText(caption, &drawn, format);
        dc.SetBkMode(oldMode);
        // A sound mark is drawn even when its bitmap is missing, and DrawSoundMark then returns
        // quietly. An image is drawn only when it has a thumbnail rectangle.
        if (m_nKind == sound) {
            DrawSoundMark(dc, pictureRect);
        } else if (!pictureRect.IsRectEmpty()) {
            if (std::unique_ptr<CDibBitmap> dib = m_picture.CreateDib())
                dib->Draw(&dc, pictureRect);
        }
    }
    CRect card;
    // The card is the measured text together with the picture area.
    card.UnionRect(measured, pictureRect);
    return card;
}

bool CAnoRecord::WriteContent(CFile& file) const
{
    const auto& bytes = Data();
    switch (m_nKind) {
    case text:
        // Text is written as raw characters with no terminator.
        file.Write(m_strContent.data(), m_strContent.size());
        return true;
    case sound:
        if (bytes.empty())
            return false;
        file.Write(bytes.data(), bytes.size());
        return true;
    case image:
        // An image's first 4 bytes are its length prefix. Anything not longer than that holds no
        // JPEG, and only the bytes after the prefix are written.
        if (bytes.size() <= 4)
            return false;
        file.Write(bytes.data() + 4, bytes.size() - 4);
        return true;
    default:
        return false;
    }
}

void CAnoRecord::Scale(int oldWidth, int oldHeight, int newWidth, int newHeight, int attachWidth, int attachHeight)
{
    // A zero or negative old width would divide by zero. Only the width ratio is used, for both
    // axes.
    if (oldWidth <= 0)
        return; // nothing to scale from
    auto scale = [&](int64_t v) { return static_cast<LONG>(v * newWidth / oldWidth); };
    CRect& r = m_area.m_rect;
    // Width and height are scaled on their own and kept at least 2. For example, scaling from 400
    // to 200 turns a width of 3 into 1, which is raised to 2. Right and bottom are then rebuilt
    // from the scaled corner.
    const LONG width = std::max<LONG>(2, scale(static_cast<int64_t>(r.right) - r.left));
    const LONG height = std::max<LONG>(2, scale(static_cast<int64_t>(r.bottom) - r.top));
    r.left = scale(r.left);
    r.top = scale(r.top);
    r.right = r.left + width;
    r.bottom = r.top + height;

    if (m_nKind != image)
        return;
    CImageBuffer picture;
    try {
        if (!GetImage(picture))
            return;
    } catch (const CException&) {
        return; // a picture that does not decode is kept as it came, not lost
    }
    // The resize result is not checked; the picture is re-attached at whatever size it has.
    picture.ResizeToFit(attachWidth, attachHeight, CImageBuffer::kBilinear);
    const std::string name = m_strContent;
    // Copies are taken before AttachImage clears the thumbnail and bytes.
    const CImageBuffer previousThumb(m_picture);
    std::vector<uint8_t> previous = Data();
    if (AttachImage(name, picture)) {
        // AttachImage sets the text from the stem of the name it is given, so it is set back to
        // exactly the old text.
        m_strContent = name;
        return;
    }
    // Keep the comment as it was rather than lose its image.
    ClearContent(image);
    m_strContent = name;
    Write(previous.data(), previous.size());
    SeekToBegin();
    if (previousThumb.IsValid())
        m_picture.CopyRect(previousThumb, CRect(0, 0, previousThumb.GetWidth(), previousThumb.GetHeight()));
}

std::string CAnoRecord::FormatDate() const
{
    char buf[64];
    // This fixed numeric form is what Serialize stores and what ParseDate splits back into six
    // fields.
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", m_date.wYear, m_date.wMonth, m_date.wDay,
                  m_date.wHour, m_date.wMinute, m_date.wSecond);
    return buf;
}

void CAnoRecord::ParseDate(std::string_view textIn)
{
    std::vector<std::string> tokens;
    // Splits on parentheses, spaces, slashes and colons. The FormatDate layout gives year, month,
    // day, hour, minute and second as six tokens, in that order.
    SplitString(textIn, tokens, "() /:", true, false);
    const SYSTEMTIME now = GetCurrentLocalTime();
    const int fallback[6] = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
    int v[6];
    for (size_t i = 0; i < 6; ++i)
        v[i] = i < tokens.size() ? ParseNumber(tokens[i]) : fallback[i];
    // Two-digit years are this century's; a stored 1999 stays 1999.
    if (!tokens.empty() && v[0] >= 0 && v[0] < 100)
        v[0] += 2000;
    COleDateTime when;
    // SetDateTime returns nonzero on an invalid date, such as month 13. That case, or a failed
    // conversion, gives the current time instead.
    if (when.SetDateTime(v[0], v[1], v[2], v[3], v[4], v[5]) != 0 || !when.GetAsSystemTime(m_date))
        m_date = now;
}

std::string CAnoRecord::GetCaption() const
{
    // The text sits on its own line above the heading. Empty text gives the heading alone.
    const std::string content = m_strContent.empty() ? std::string() : m_strContent + "\r\n";
    return content + GetHeading();
}

std::string CAnoRecord::GetHeading() const
{
    const std::string user = m_strUserName.empty() ? std::string() : m_strUserName + " ";
    const COleDateTime when(m_date);
    // Locale formats are tried first. If either comes back empty, both date and time fall back to
    // fixed numeric forms.
    std::string date = FormatDateTimeLocale(when, true, false);
    std::string time = FormatDateTimeLocale(when, false, true);
    if (date.empty() || time.empty()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", m_date.wYear, m_date.wMonth, m_date.wDay);
        date = buf;
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", m_date.wHour, m_date.wMinute, m_date.wSecond);
        time = buf;
    }
    return "( " + user + " " + date + " " + time + " )";
}

void CAnoRecord::ReadAttachment(CArchive& ar)
{
    std::vector<uint8_t> data = ReadCountedBytes(ar);
    // A zero count attaches nothing and leaves the record's bytes as they were.
    if (!data.empty())
        Attach(std::move(data));
}

void CAnoRecord::ReadPicture(CArchive& ar)
{
    // The old thumbnail is freed first, so a zero count leaves none.
    m_picture.Free();
    std::vector<uint8_t> raw = ReadCountedBytes(ar);
    if (raw.empty())
        return;
    CMemFile file(std::move(raw));
    try {
        // Only CUserException from the picture read becomes a damaged-archive error; other
        // exceptions pass through.
        m_picture.ReadFile(file, CImageBuffer::kMapping, false);
    } catch (const CUserException&) {
        m_picture.Free();
        Damaged(ar);
    }
}

void CAnoRecord::Serialize(CArchive& ar, int version, bool withData)
{
    if (ar.IsStoring()) {
        // The store order must match the load order below at the newest version. Kinds, rectangle,
        // text, user, date string, counted attachment, font bytes, colour, counted points, then
        // thumbnail.
        ar << m_nKind << m_area.m_nKind;
        ar << m_area.m_rect.left << m_area.m_rect.top << m_area.m_rect.right << m_area.m_rect.bottom;
        ar << m_strContent << m_strUserName << FormatDate();
        const auto& bytes = Data();
        ar << static_cast<int32_t>(bytes.size());
        ar.Write(bytes.data(), bytes.size());
        uint8_t font[kLogFontBytes];
        LogFontToBytes(m_logFont, font);
        ar.Write(font, sizeof font);
        ar << m_color;
        ar.WriteCount(static_cast<uint32_t>(m_area.m_points.size()));
        for (const CPoint& p : m_area.m_points)
            ar << p.x << p.y;
        if (!m_picture.Serialize(ar))
            throw CMemoryException(); // the thumbnail could not be put into raw form
        return;
    }

    // Older files lack fields added later. Up to 101 there are no kinds, so text and square are
    // assumed; up to 100 there is no user name; up to 120 no attachment or thumbnail; up to 130 no
    // font or colour; up to 140 no points. A version 125 file, for example, keeps the current
    // font, colour and points.
    if (version > 101) {
        ar >> m_nKind >> m_area.m_nKind;
    } else {
        m_nKind = text;
        m_area.m_nKind = CAreaMarquee::square;
    }
    ar >> m_area.m_rect.left >> m_area.m_rect.top >> m_area.m_rect.right >> m_area.m_rect.bottom;
    ar >> m_strContent;
    if (version > 100)
        ar >> m_strUserName;
    std::string date;
    ar >> date;
    ParseDate(date);
    if (version > 120) {
        // Without data, the attachment bytes are passed over and the record's current bytes are
        // left as they were.
        if (withData)
            ReadAttachment(ar);
        else
            SkipCountedBytes(ar);
    }
    if (version > 130) {
        uint8_t font[kLogFontBytes];
        ar.ReadExact(font, sizeof font);
        m_logFont = LogFontFromBytes(font);
        ar >> m_color;
    }
    if (version > 140) {
        const uint32_t count = ar.ReadCount();
        // Each point counts as 8 bytes. The check comes before the resize, so a damaged count
        // fails before the vector grows.
        CheckedCount(ar, count, 8);
        m_area.m_points.resize(count);
        for (CPoint& p : m_area.m_points)
            ar >> p.x >> p.y;
    }
    if (version > 120) {
        if (withData)
            ReadPicture(ar);
        else
            SkipCountedBytes(ar);
    }
}
