// The TIFF writer's relocation of a picture's Exif block into the file it
// wrote. The block comes from the source picture. The first byte picks the
// file image: a small file as the writer makes it, or (odd) one taken from
// the input, whose next two bytes give its length.
#include "fuzz/tiff_written_file.h"
#include "plugins/tiff/exif_relocate.h"
#include "platform/byte_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
    return 0;
}
