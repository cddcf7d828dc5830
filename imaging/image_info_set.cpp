/*
 * Turns a picture file's Exif and maker metadata into display text keyed by item names. Item
 * definitions come from resource strings of the form key, tab, then hex tag numbers. Each camera
 * set fills its text map by trying an item's tags in order, using the formatter first and raw
 * value formatting as the fallback. CPictureExif opens the file once, on first use. A shared
 * key-to-group map, loaded from and saved to settings, decides which group each item is listed
 * under.
 */
#include "imaging/image_info_set.h"

#include "util/path_util.h"
#include "util/reg_settings.h"
#include "imaging/exif_file.h"
#include "imaging/exif_text_formatter.h"
#include "imaging/metadata_file_kind.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "resources/string_table.h"
#include "resources/string_ids.h"
#include "platform/path.h"

#include <charconv>
#include <cstdio>

namespace {

// Display group of each valid camera item, by key.
std::map<std::string, WORD>& DisplayGroups()
{
    // Shared by every camera set. Until LoadInfoItemSettings runs it is empty, and every item
    // counts as group 0.
    static std::map<std::string, WORD> groups;
    return groups;
}

constexpr UINT kFileItems[] = {IDS_INFO_NAME, IDS_INFO_SIZE, IDS_INFO_UPDATED, IDS_INFO_TYPE, IDS_INFO_PIXELS_WIDE, IDS_INFO_PIXELS_HIGH, IDS_INFO_DEPTH};
constexpr WORD kFocalLength35Tag = 0xA405;
constexpr WORD kModelTag = 272;
constexpr WORD kMakerByteTag = 0x0D00;
constexpr WORD kMakerWordTag = 0x0D02;

template <typename F>
void ForEachValidItem(F&& f)
{
    // Walks both the Exif and maker id ranges inclusively, skipping ids whose resource string does
    // not parse.
    for (UINT first : {UINT(kExifItemFirst), UINT(kMakerItemFirst)}) {
        const UINT last = first == kExifItemFirst ? kExifItemLast : kMakerItemLast;
        for (UINT id = first; id <= last; ++id) {
            InfoItemDefinition def;
            if (GetInfoItemDefinition(id, def))
                f(def);
        }
    }
}

std::string Format(const char* format, auto... values)
{
    char buffer[128];
    // snprintf truncates anything past 127 characters.
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

} // namespace

bool GetInfoItemDefinition(UINT id, InfoItemDefinition& out)
{
    return ParseInfoItemDefinition(res::String(id), out);
}

// Example: "Model\t110" gives key "Model" and tags {0x110}. Fields that are not whole hex numbers,
// or exceed 0xFFFF, are skipped silently, including the empty field after a trailing tab. The
// result is valid only with a key and at least one tag.
bool ParseInfoItemDefinition(std::string_view text, InfoItemDefinition& out)
{
    out = {};
    const size_t tab = text.find('\t');
    if (tab == std::string_view::npos)
        return false;
    out.key.assign(text.substr(0, tab));
    size_t at = tab + 1;
    while (at <= text.size()) {
        size_t end = text.find('\t', at);
        if (end == std::string_view::npos)
            end = text.size();
        unsigned value = 0;
        const auto r = std::from_chars(text.data() + at, text.data() + end, value, 16);
        if (r.ec == std::errc() && r.ptr == text.data() + end && value <= 0xFFFF)
            out.tags.push_back(static_cast<WORD>(value));
        at = end + 1;
    }
    return !out.key.empty() && !out.tags.empty();
}

std::string FormatTagValue(const CExifEntry& entry, int index)
{
    const unsigned unit = CExifEntry::GetUnitSize(entry.m_type);
    // Checks the index against both the count and the stored bytes. Example: a type-3 value with
    // unit 2, count 4 and 8 data bytes accepts index 3, since 4 × 2 = 8, and rejects index 4. Text
    // (type 2) skips this check because it ignores the index.
    if (entry.m_type != 2 && (index < 0 || unit == 0 || static_cast<uint64_t>(index) >= entry.m_count ||
                              (static_cast<uint64_t>(index) + 1) * unit > entry.GetDataSize()))
        return {};
    // The cases follow the TIFF/Exif field types: byte, ASCII, short, long, rational, signed byte,
    // undefined, signed short, signed long, signed rational, float, double.
    switch (entry.m_type) {
    case 1: return Format("%d", entry.GetByte(index));
    case 2: {
        // The text ends at its count, the value's end or its first NUL.
        const BYTE* data = entry.GetData();
        const size_t n = std::min<size_t>(entry.m_count, entry.GetDataSize());
        size_t length = 0;
        while (length < n && data[length] != 0)
            ++length;
        return std::string(reinterpret_cast<const char*>(data), length);
    }
    case 3: return Format("%u", unsigned(entry.GetShort(index)));
    case 4: return Format("%u", unsigned(entry.GetLong(index)));
    case 5:
    case 10: {
        DWORD numerator = 0, denominator = 0;
        int sign = 1;
        entry.GetRational(numerator, denominator, sign, index);
        return Format("%s%u/%u", sign < 0 ? "-" : "", unsigned(numerator), unsigned(denominator));
    }
    case 6: return Format("%d", int(static_cast<int8_t>(entry.GetByte(index))));
    case 7: return "Undefined";
    case 8: return Format("%d", int(entry.GetSShort(index)));
    case 9: return Format("%d", int(entry.GetSLong(index)));
    case 11: return Format("%f", double(entry.GetFloat(index)));
    case 12: return Format("%e", entry.GetDouble(index));
    default: return {};
    }
}

// --- camera sets

CCameraInfoSet::CCameraInfoSet(CExifTextFormatter* formatter, UINT first, UINT last, int subDirectory)
    : m_formatter(formatter), m_first(first), m_last(last), m_subDirectory(subDirectory)
{
}

void CCameraInfoSet::ListItems(std::vector<std::string>& keys, std::vector<UINT>& ids, int group) const
{
    const auto& groups = DisplayGroups();
    // m_first and m_last are inclusive; items missing from the group map are listed under group 0.
    for (UINT id = m_first; id <= m_last; ++id) {
        InfoItemDefinition def;
        if (!GetInfoItemDefinition(id, def))
            continue;
        const auto it = groups.find(def.key);
        if ((it == groups.end() ? 0 : it->second) != group)
            continue;
        keys.push_back(def.key);
        ids.push_back(id);
    }
}

std::string CCameraInfoSet::GetItemKey(UINT id) const
{
    InfoItemDefinition def;
    return GetInfoItemDefinition(id, def) ? def.key : std::string();
}

std::string CCameraInfoSet::GetItemText(UINT id) const
{
    const auto it = m_texts.find(GetItemKey(id));
    if (it == m_texts.end())
        return {};
    std::string text = it->second;
    // The comment item drops trailing whitespace, and one that is all whitespace becomes empty.
    if (id == kExifItemComment) {
        const size_t end = text.find_last_not_of(" \t\r\n\v\f");
        text.erase(end == std::string::npos ? 0 : end + 1);
    }
    return text;
}

void CCameraInfoSet::SetItemText(UINT id, const std::string& text)
{
    InfoItemDefinition def;
    if (GetInfoItemDefinition(id, def))
        m_texts[def.key] = text;
}

void CCameraInfoSet::Clear()
{
    m_valid = FALSE;
    m_texts.clear();
}

// An item in the maker set looks only in the maker sub-directory. The model text is passed so the
// formatter can vary its wording by camera. When there is no formatter, or it declines, index 0 is
// formatted raw.
std::string CCameraInfoSet::TagText(const CExifFile& metadata, WORD tag, const std::string& model) const
{
    const CExifEntry* entry = metadata.FindEntry(tag, 0, m_subDirectory);
    // An entry stored without a value has nothing to show.
    if (!entry || entry->m_count == 0 || entry->GetDataSize() == 0)
        return {};
    std::string text;
    if (m_formatter) {
        const bool done = m_subDirectory == kSubMaker ? m_formatter->FormatMakerValue(*entry, text, model)
                                                      : m_formatter->FormatExifValueText(*entry, text, model);
        if (done)
            return text;
    }
    return FormatTagValue(*entry, 0);
}

void CCameraInfoSet::FillItem(const CExifFile& metadata, UINT id, const std::string& model)
{
    InfoItemDefinition def;
    if (!GetInfoItemDefinition(id, def))
        return;
    // The 35 mm focal-length item looks at its first tag only. Unlike other items, it leaves no
    // map entry when that tag gives no text.
    if (def.tags.front() == kFocalLength35Tag) {
        std::string text = TagText(metadata, def.tags.front(), model);
        if (!text.empty())
            m_texts[def.key] = std::move(text);
        return;
    }
    // The first tag that gives non-empty text wins; when none does, the key is stored with empty
    // text.
    for (WORD tag : def.tags) {
        std::string text = TagText(metadata, tag, model);
        if (!text.empty()) {
            m_texts[def.key] = std::move(text);
            return;
        }
    }
    m_texts[def.key].clear();
}

void CCameraInfoSet::Fill(const CExifFile& metadata)
{
    Clear();
    // The model is read once, before any item, so that every item's formatting receives it.
    const std::string model = TagText(metadata, kModelTag, std::string());
    for (UINT id = m_first; id <= m_last; ++id)
        FillItem(metadata, id, model);
    m_valid = TRUE;
}

CExifInfoSet::CExifInfoSet(CExifTextFormatter* formatter)
    : CCameraInfoSet(formatter, kExifItemFirst, kExifItemLast, kSubAny)
{
}

void CExifInfoSet::Fill(const CExifFile& metadata, int fileKind)
{
    // The profile from an earlier file is dropped first; only JPEG and TIFF kinds keep a new one.
    m_profile.Free();
    CCameraInfoSet::Fill(metadata);
    if (fileKind == kExifJpeg || fileKind == kExifTiff) {
        const auto profile = metadata.GetColorProfile();
        if (!profile.empty())
            m_profile.Set(profile.data(), profile.size());
    }
    m_valid = TRUE;
}

CMakerInfoSet::CMakerInfoSet(CExifTextFormatter* formatter)
    : CCameraInfoSet(formatter, kMakerItemFirst, kMakerItemLast, kSubMaker)
{
}

// --- file set

void CFileInfoSet::SetName(const std::string& path)
{
    m_path = path;
    m_valid = TRUE;
}

void CFileInfoSet::ListItems(std::vector<std::string>& labels, std::vector<UINT>& ids, int) const
{
    // The group argument is ignored: the file set always lists all seven items in their fixed
    // order.
    for (UINT id : kFileItems) {
        labels.push_back(GetItemKey(id));
        ids.push_back(id);
    }
}

std::string CFileInfoSet::GetItemKey(UINT id) const
{
    return LoadResString(id);
}

std::string CFileInfoSet::GetItemText(UINT id) const
{
    switch (id) {
    case IDS_INFO_NAME: {
        return LastNameOf(m_path);
    }
    case IDS_INFO_SIZE: return FormatFileSizeText(m_path);
    case IDS_INFO_UPDATED: return FormatFileWriteTime(m_path);
    case IDS_INFO_TYPE: return GetShellTypeName(m_path);
    case IDS_INFO_PIXELS_WIDE: return Format("%d %s", m_width, LoadResString(IDS_PIXELS).c_str());
    case IDS_INFO_PIXELS_HIGH: return Format("%d %s", m_height, LoadResString(IDS_PIXELS).c_str());
    case IDS_INFO_DEPTH: return Format("%d", m_depth / 3);
    default: return {};
    }
}

// --- reading a file

CExifFile* CPictureExif::Get()
{
    // The file is read at most once: the state leaves kUnread before the attempt, so a failure is
    // not retried.
    if (m_state == kUnread) {
        m_state = kNone;
        const int kind = GetMetadataFileKind(m_path);
        try {
            if (kind != kExifUnsupported && m_file.Open(m_path, CFile::modeRead) && m_exif.Attach(&m_file, kind) == 0)
                m_state = kRead;
        } catch (const CException&) {
            // A file that cannot be read has no metadata to tell.
        }
    }
    return m_state == kRead ? &m_exif : nullptr;
}

bool QueryImageFileInfo(CPictureExif& picture, CExifInfoSet& exif, CMakerInfoSet& maker, BYTE* makerByte,
                        WORD* makerWord)
{
    // Both sets are cleared first, so a file without readable metadata leaves them empty.
    exif.Clear();
    maker.Clear();
    CExifFile* metadata = picture.Get();
    if (!metadata)
        return false;
    exif.Fill(*metadata, metadata->GetFileKind());
    maker.Fill(*metadata);
    // The out-values are written only when the entry exists and the caller passed a pointer;
    // otherwise they are left untouched.
    if (const CExifEntry* e = metadata->FindEntry(kMakerByteTag, 0, kSubMaker); e && makerByte)
        *makerByte = e->GetByte(0);
    if (const CExifEntry* e = metadata->FindEntry(kMakerWordTag, 0, kSubMaker); e && makerWord)
        *makerWord = e->GetShort(0);
    return true;
}

bool QueryImageFileInfo(const std::string& path, CExifInfoSet& exif, CMakerInfoSet& maker, BYTE* makerByte,
                        WORD* makerWord)
{
    CPictureExif picture(path);
    return QueryImageFileInfo(picture, exif, maker, makerByte, makerWord);
}

// --- display settings

void LoadInfoItemSettings()
{
    auto& groups = DisplayGroups();
    // Groups are rebuilt from scratch, and an item without a stored setting gets group 1.
    groups.clear();
    ForEachValidItem([&](const InfoItemDefinition& def) {
        groups[def.key] = static_cast<WORD>(RegReadInt(IDS_REG_PREFERENCE, def.key, 1));
    });
}

void SaveInfoItemSettings()
{
    const auto& groups = DisplayGroups();
    // Only items whose definitions parse are written, and any not in the map are saved as group 0.
    ForEachValidItem([&](const InfoItemDefinition& def) {
        const auto it = groups.find(def.key);
        RegWriteInt(IDS_REG_PREFERENCE, def.key, it == groups.end() ? 0 : it->second);
    });
}
