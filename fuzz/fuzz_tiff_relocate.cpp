// The TIFF writer's relocation of a picture's Exif block into the file it
// wrote. The block comes from the source picture. The first byte picks the
// file image: a small file as the writer makes it, or (odd) one taken from
// the input, whose next two bytes give its length. A block that is a TIFF
// structure is read back from the file as it read by itself.
#include "fuzz/exif_seen.h"
#include "fuzz/tiff_written_file.h"
#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"
#include "imaging/exif_types.h"
#include "platform/byte_reader.h"
#include "platform/file.h"
#include "plugins/tiff/exif_relocate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

// What the copy carries of a block that is a TIFF structure: each entry of
// its first directory, but for how the picture is coded and laid out and
// how its rows stand (the file's own), and the directories it leads to.
// The directories chained behind the first are the file's. A camera's note
// whose maker only the file names reads as that file tells.
void ReadsAsTheBlock(std::span<const uint8_t> block, const std::vector<uint8_t>& file)
{
    CMemFile blockFile(block.data(), block.size());
    CExifFile before;
    if (before.Attach(&blockFile, kExifTiff) != 0)
        return;
    CMemFile copyFile(file);
    CExifFile copy;
    if (copy.Attach(&copyFile, kExifTiff) != 0)
        abort();
    const auto blockAreas = WalkExifAreas(block, kExifTiff);
    const auto damaged = fuzzseen::DamagedDirectories(before, block, blockAreas);
    const bool makeOfFile = !before.FindEntry(271, 0, kSubMain) && copy.FindEntry(271, 0, kSubMain);
    fuzzseen::AbortOn(fuzzseen::EntriesUnlike(before, copy, [&](WORD directory, WORD sub, WORD tag, WORD) {
        using fuzzseen::Rule;
        if (directory != 0 || damaged.count({directory, sub}))
            return Rule::kSaveSets;
        if (sub == kSubMain && (IsExifPictureLayoutTag(tag) || tag == 274 || tag == 34675))
            return Rule::kSaveSets;
        if (sub == kSubMaker && makeOfFile)
            return Rule::kSaveSets;
        return Rule::kReadsTheSame;
    }, blockAreas));
    if (makeOfFile)
        return;
    const auto fileAreas = WalkExifAreas(file, kExifTiff);
    fuzzseen::AbortOn(fuzzseen::NoteUnlike(block, blockAreas, file, fileAreas));
    fuzzseen::AbortOn(fuzzseen::NoteValuesUnlike(block, blockAreas, file, fileAreas));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::vector<uint8_t> file = fuzztiff::WrittenFile();
    const uint8_t* block = data + 1;
    size_t blockSize = size - 1;
    if ((data[0] & 1) && size >= 3) {
        const size_t length = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
        file.assign(data + 3, data + 3 + length);
        block = data + 3 + length;
        blockSize = size - 3 - length;
    }
    const std::vector<uint8_t> before = file;
    if (!qrplugin::RelocateExifIntoTiff(file, block, blockSize)) {
        if (file != before)
            std::abort(); // a refused block leaves the file as it was
        return 0;
    }
    // The file grew behind what it held, and its first directory now stands
    // at the end, whole, with the pointer entries in it.
    if (file.size() <= before.size() || !std::equal(before.begin() + 8, before.end(), file.begin() + 8))
        std::abort();
    ByteReader r(file);
    const uint32_t first = r.U32At(4).value_or(0);
    const uint16_t count = r.U16At(first).value_or(0);
    if (first < before.size() || count == 0 || first + 2ull + 12ull * count + 4 != file.size())
        std::abort();
    std::span<const uint8_t> structure(block, blockSize);
    if (structure.size() >= 6 && std::memcmp(structure.data(), "Exif\0\0", 6) == 0)
        structure = structure.subspan(6);
    if (structure.size() >= 8 && std::memcmp(structure.data(), "II*\0", 4) == 0)
        ReadsAsTheBlock(structure, file);
    return 0;
}
