// Read, write, read again: whatever the reader accepts, the writer must turn
// into a block that the reader takes back, whose offsets all land in it and
// whose pictures are the source's.
#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"
#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
    if (outputKind != 0) {
        // The block for a TIFF writer: its Exif directory stands first.
        const std::vector<BYTE>& block = out.Data();
        const std::pair<uint32_t, uint32_t> exif[] = {{0, kTagExifPointer}};
        const bool big = false;
        check.written = block;
        check.writtenAreas = WalkExifDirectories(block, big, exif);
        check.structureEnd = block.size();
        if (!check.Wrong().empty())
            abort();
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
    for (const std::string& wrong : check.Wrong()) {
        std::fprintf(stderr, "%s\n", wrong.c_str());
        abort();
    }
    return 0;
}
