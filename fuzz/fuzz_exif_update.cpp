// Changing one tag of an untrusted file: UpdateTag and SetUserComment on a
// memory file, then the result is read again and its offsets walked, and
// judged by the update's own read-back as the file now holds it.
#include "fuzz/exif_seen.h"
#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"
#include "imaging/exif_read_back.h"
#include "imaging/exif_types.h"
#include "platform/file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int kind = data[0] % 3;
    const int code = data[1] % 4;
    const size_t textLength = data[2];
    CMemFile file(data + 3, size - 3);
    CExifFile writer;
    static const BYTE text[256] = {'q'};
    short result;
    const bool comment = data[1] & 0x80;
    const WORD changed = comment ? WORD(kTagUserComment) : static_cast<WORD>(0x9000 | data[1]);
    if (comment)
        result = writer.SetUserComment(&file, kind, code, text, textLength);
    else {
        CExifFile probe;
        probe.Attach(&file, kind);
        file.SeekToBegin();
        result = probe.UpdateTag(kind, static_cast<WORD>(0x9000 | data[1]), 7, text, textLength);
    }
    // A refused update leaves the file as it was.
    if (result != 0 && (file.Data().size() != size - 3 || !std::equal(file.Data().begin(), file.Data().end(), data + 3)))
        abort();
    if (result == 0) {
        file.SeekToBegin();
        CExifFile reader;
        if (reader.Attach(&file, kind) != 0)
            abort();
        // The file keeps what stands in it: no offset leads past its end that
        // did not before, every picture is where its offset says.
        const std::span<const uint8_t> source(data + 3, size - 3);
        const std::vector<BYTE>& updated = file.Data();
        const auto was = LocateExifStructure(source, kind);
        const auto now = LocateExifStructure(updated, kind);
        if (!now)
            abort();
        ExifAreaCheck check;
        check.written = updated;
        check.writtenAreas = WalkExifAreas(updated, kind);
        check.structureEnd = now->end;
        check.source = source;
        check.sourceAreas = WalkExifAreas(source, kind);
        check.sourceStructureEnd = was ? was->end : source.size();
        check.excuseSource = true;
        fuzzseen::AbortOn(check.Wrong());
        // What the update says it wrote reads back as the old file did: the
        // picture, its layout and every entry but the one set.
        CMemFile oldFile(source.data(), source.size());
        CExifFile old;
        old.Attach(&oldFile, kind);
        std::vector<BYTE> value(text, text + textLength);
        if (comment) {
            static constexpr const char* kCodes[3] = {"ASCII", "JIS", "UNICODE"};
            value.assign(8, 0);
            std::memcpy(value.data(), kCodes[code], std::strlen(kCodes[code]));
            value.insert(value.end(), text, text + textLength);
            if (code == 2 && reader.IsBigEndian())
                for (size_t at = 8; at + 2 <= value.size(); at += 2)
                    std::swap(value[at], value[at + 1]);
        }
        ExifUpdateReadBack readBack;
        readBack.kind = kind;
        readBack.before = &old;
        readBack.old = source;
        readBack.oldAreas = check.sourceAreas;
        readBack.oldStructureEnd = check.sourceStructureEnd;
        readBack.after = &reader;
        readBack.updated = updated;
        readBack.tag = changed;
        readBack.type = 7;
        readBack.value = value;
        if (const auto otherwise = readBack.Otherwise())
            fuzzseen::AbortOn({*otherwise});
        // A reader sees the file as it was but for the one entry changed.
        CMemFile sourceFile(source.data(), source.size());
        CExifFile before;
        if (before.Attach(&sourceFile, kind) == 0) {
            const auto damaged = fuzzseen::DamagedDirectories(before, source, check.sourceAreas);
            fuzzseen::AbortOn(fuzzseen::EntriesUnlike(before, reader, [&](WORD directory, WORD sub, WORD tag, WORD) {
                using fuzzseen::Rule;
                if (damaged.count({directory, sub}))
                    return Rule::kSaveSets;
                // A TIFF's picture stays where it is, told by its own entries as they stood.
                if (kind != kExifJpeg && sub == kSubMain && IsExifPictureLayoutTag(tag))
                    return Rule::kStays;
                if (directory != 0 || sub != kSubExif)
                    return Rule::kReadsTheSame;
                return tag == changed ? Rule::kSaveSets : tag == kTagMakerNote ? Rule::kIsThere : Rule::kReadsTheSame;
            }, check.sourceAreas));
            fuzzseen::AbortOn(fuzzseen::NoteUnlike(source, check.sourceAreas, updated, check.writtenAreas));
            fuzzseen::AbortOn(fuzzseen::NoteValuesUnlike(source, check.sourceAreas, updated, check.writtenAreas));
        }
    }
    return 0;
}
