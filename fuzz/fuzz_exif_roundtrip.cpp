// Read, write, read again: whatever the reader accepts, the writer must turn
// into a block that the reader takes back, whose offsets all land in it and
// whose pictures are the source's.
#include "fuzz/exif_seen.h"
#include "fuzz/tiff_written_file.h"
#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"
#include "imaging/exif_types.h"
#include "platform/file.h"
#include "plugins/tiff/exif_relocate.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// What a block in front of a new picture sets by its rules: the new
// picture's size and coding, its thumbnail, the versions and values a block
// always settles; an entry of a type no reader knows goes.
fuzzseen::Rule RuleInFrontOfNewPicture(const CExifFile& writer, const CExifFile& copy, WORD directory, WORD sub,
                                       WORD tag, WORD type)
{
    using fuzzseen::Rule;
    if (directory != 0 || (CExifEntry::GetUnitSize(type) == 0 && !fuzzseen::IsPlace(tag, type)))
        return Rule::kSaveSets;
    // Beside what the writer leaves behind, it settles the resolutions and positioning.
    static const WORD kNewPictureMain[] = {282, 283, 531};
    static const WORD kSettledExif[] = {36864, 37121, 37384, 40960, 40962, 40963};
    // An Exif 2.1 block or older has no interoperability directory.
    const CExifEntry* version = copy.FindEntry(36864, 0, kSubExif);
    const bool old = !version || version->GetDataSize() < 4 || std::memcmp(version->GetData(), "0210", 4) <= 0;
    switch (sub) {
    case kSubMain:
        if (IsExifLeftOutOfJpegBlock(tag))
            return Rule::kSaveSets;
        for (WORD t : kNewPictureMain)
            if (t == tag)
                return Rule::kSaveSets;
        break;
    case kSubExif:
        for (WORD t : kSettledExif)
            if (t == tag)
                return Rule::kSaveSets;
        if (tag == kTagInteropPointer && old)
            return Rule::kSaveSets;
        if (tag == kTagMakerNote)
            return writer.MakerNoteLeftOut() ? Rule::kSaveSets : Rule::kIsThere;
        break;
    case kSubInterop:
        if (old || tag == 1 || tag == 2)
            return Rule::kSaveSets;
        break;
    default: break;
    }
    return Rule::kReadsTheSame;
}

// What the TIFF writer sets: its own picture's layout and how its rows
// stand in the first directory, the resolutions a block settles; the block
// it is given leaves out the interoperability directory, the profile (the
// save's second block), and what tells the compressed picture's layout. The
// light source chosen is set on every way.
fuzzseen::Rule RuleOfTiffWriter(const CExifFile& /*source*/, const CExifFile& writer, WORD directory, WORD sub,
                                WORD tag, WORD type)
{
    using fuzzseen::Rule;
    if (directory != 0 || sub == kSubInterop || (CExifEntry::GetUnitSize(type) == 0 && !fuzzseen::IsPlace(tag, type)))
        return Rule::kSaveSets;
    static const WORD kWritersMain[] = {274, 282, 283, 296, 34377, 34675, 50341};
    if (sub == kSubMain) {
        if (IsExifPictureLayoutTag(tag))
            return Rule::kSaveSets;
        for (WORD t : kWritersMain)
            if (t == tag)
                return Rule::kSaveSets;
    }
    static const WORD kSettledExif[] = {36864, 37121, 37122, 37384, 40960, 40962, 40963, 40965, 50341};
    if (sub == kSubExif) {
        for (WORD t : kSettledExif)
            if (t == tag)
                return Rule::kSaveSets;
        if (tag == kTagMakerNote)
            return writer.MakerNoteLeftOut() ? Rule::kSaveSets : Rule::kIsThere;
    }
    return Rule::kReadsTheSame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int kind = data[0] % 3;
    const int outputKind = data[1] & 1;
    CMemFile file(data + 2, size - 2);
    CExifFile exif;
    if (exif.Attach(&file, kind) != 0 || !exif.GetFirstEntry())
        return 0;
    if (CExifEntry* note = exif.FindEntry(37500, 0, kSubExif))
        note->m_fixedValueOffset = (data[1] & 2) ? 1148 : 0;
    static const BYTE thumbnail[] = {0xFF, 0xD8, 0xFF, 0xD9};
    CMemFile out;
    DWORD written = 0;
    const bool withThumbnail = outputKind == 0 && (data[1] & 4);
    if (exif.WriteExif(&out, written, withThumbnail ? thumbnail : nullptr, withThumbnail ? 4 : 0, 640, 480, 160, 120,
                       outputKind, static_cast<int16_t>((data[1] & 8) ? 1 : -1)) != 0)
        return 0;
    // What the source's offsets lead to, as the block's must match.
    const std::span<const uint8_t> source(data + 2, size - 2);
    const auto sourceStructure = LocateExifStructure(source, kind);
    ExifAreaCheck check;
    check.source = source;
    check.sourceAreas = WalkExifAreas(source, kind);
    check.sourceStructureEnd = sourceStructure ? sourceStructure->end : source.size();
    check.structureOnly = true;
    check.newThumbnail = withThumbnail;
    // What a reader sees of the copy against what it sees of the source.
    CMemFile sourceFile(source.data(), source.size());
    CExifFile before;
    if (before.Attach(&sourceFile, kind) != 0)
        abort();
    // A damaged directory's records that stand over another's belong to that
    // one: a writer need not copy them twice.
    const auto damaged = fuzzseen::DamagedDirectories(before, source, check.sourceAreas);
    auto readsAsTheSource = [&](const CExifFile& copy, std::span<const uint8_t> bytes,
                                const std::vector<ExifArea>& areas, const fuzzseen::Rules& rules) {
        fuzzseen::AbortOn(fuzzseen::EntriesUnlike(before, copy, [&](WORD directory, WORD sub, WORD tag, WORD type) {
            return damaged.count({directory, sub}) ? fuzzseen::Rule::kSaveSets : rules(directory, sub, tag, type);
        }));
        // This system's own note is written anew from its entries, which are compared above.
        if (before.FindFirstEntry(0, kSubMaker))
            return;
        fuzzseen::AbortOn(fuzzseen::NoteUnlike(source, check.sourceAreas, bytes, areas));
        fuzzseen::AbortOn(fuzzseen::NoteValuesUnlike(source, check.sourceAreas, bytes, areas));
    };
    if (outputKind != 0) {
        // The block for a TIFF writer: a structure of its own, whose first
        // directory the writer takes into the file's.
        const std::vector<BYTE>& block = out.Data();
        const CExifEntry* make = before.FindEntry(271, 0, kSubMain);
        check.written = block;
        check.writtenAreas = WalkExifStructure(block, std::nullopt);
        check.structureEnd = block.size();
        fuzzseen::AbortOn(check.Wrong());
        // As the TIFF writer places it, the block reads as the source did.
        std::vector<uint8_t> tiff = fuzztiff::WrittenFile(make ? make->GetText() : std::string());
        if (!qrplugin::RelocateExifIntoTiff(tiff, block.data(), block.size()))
            abort();
        CMemFile copyFile(tiff);
        CExifFile copy;
        if (copy.Attach(&copyFile, kExifTiff) != 0)
            abort();
        readsAsTheSource(copy, tiff, WalkExifAreas(tiff, kExifTiff), [&](WORD directory, WORD sub, WORD tag, WORD type) {
            return RuleOfTiffWriter(before, exif, directory, sub, tag, type);
        });
        return 0;
    }
    if (written > CExifFile::kMaxApp1Content)
        abort();
    std::vector<BYTE> jpeg = {0xFF, 0xD8, 0xFF, 0xE1, BYTE((written + 2) >> 8), BYTE(written + 2)};
    jpeg.insert(jpeg.end(), out.Data().begin(), out.Data().end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    CMemFile again(jpeg);
    CExifFile back;
    // The written block always has an Exif directory: reading it back must work.
    if (back.Attach(&again, kExifJpeg) != 0)
        abort();
    // In front of a new picture the block carries what it holds: every offset
    // lands inside it, every picture it tells is the source's, bytes and all.
    check.written = jpeg;
    check.writtenAreas = WalkExifAreas(jpeg, kExifJpeg);
    check.structureEnd = jpeg.size() - 2;
    fuzzseen::AbortOn(check.Wrong());
    readsAsTheSource(back, jpeg, check.writtenAreas, [&](WORD directory, WORD sub, WORD tag, WORD type) {
        return RuleInFrontOfNewPicture(exif, back, directory, sub, tag, type);
    });
    return 0;
}
