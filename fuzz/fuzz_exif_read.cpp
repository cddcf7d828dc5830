// Picture metadata from untrusted bytes: the first byte picks the file kind
// (JPEG, TIFF, raw format); every accessor, the thumbnail and profile calls follow.
#include "imaging/dib_bitmap.h"
#include "imaging/exif_file.h"
#include "imaging/exif_offsets.h"
#include "platform/file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Keeps the accessors' results alive.
uint64_t g_exifReadSink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An empty input has no kind byte, and returning here keeps size - 1 from wrapping around.
    if (size < 1)
        return 0;
    CMemFile file(data + 1, size - 1);
    CExifFile exif;
    // The first byte only picks the kind, as data[0] % 3 (0, 1 or 2); the metadata is read from
    // the bytes after it.
    exif.Attach(&file, data[0] % 3);
    uint64_t sink = 0;
    for (const auto& e : exif.GetEntries()) {
        // The count is capped at 64 and one is added, so i runs from -1 up to the count. For
        // example, a count of 3 gives n = 4 and indices -1 to 3, both ends lying outside the
        // entry's values.
        const int n = static_cast<int>(e->m_count > 64 ? 64 : e->m_count) + 1;
        for (int i = -1; i < n; ++i) {
            DWORD num, den;
            int sign;
            e->GetRational(num, den, sign, i);
            sink += e->GetByte(i) + e->GetShort(i) + e->GetSShort(i) + e->GetLong(i) + e->GetSLong(i) + num + den;
            sink += static_cast<uint64_t>(e->GetFloat(i) != 0) + static_cast<uint64_t>(e->GetDouble(i) != 0);
        }
        int code;
        if (auto text = e->GetUserComment(code))
            sink += text->size();
        int y, mo, d, h, mi, s;
        e->GetDateTime(y, mo, d, h, mi, s);
        sink += e->EncodeIntel().size();
    }
    sink += exif.GetQualityReduction();
    int kind = 0;
    DWORD bytes = 0;
    // The buffer is allocated only when the info call returns 0 and the claimed size is under 16
    // MiB; kinds other than 1 and 2 read nothing.
    if (exif.GetThumbnailInfo(kind, bytes) == 0 && bytes < (1u << 24)) {
        std::vector<BYTE> buffer(bytes);
        if (kind == 1)
            exif.ReadStripThumbnail(buffer.data(), buffer.size());
        else if (kind == 2)
            exif.ReadJpegThumbnail(buffer.data(), buffer.size());
    }
    int w, h;
    exif.GetThumbnailSize(w, h);
    CDibBitmap thumbnail, preview;
    sink += exif.GetThumbnail(thumbnail) + exif.GetMakerPreview(preview);
    sink += exif.GetColorProfile().size() + exif.GetFirstApp2().size() + exif.GetApp2Prefix().size();
    // Every area the offsets lead to is walked, and the file holds what it tells.
    const std::span<const uint8_t> input(data + 1, size - 1);
    const auto structure = LocateExifStructure(input, data[0] % 3);
    const std::vector<ExifArea> areas = WalkExifAreas(input, data[0] % 3);
    // With no structure located, the whole input counts as the end.
    const uint64_t end = structure ? structure->end : input.size();
    // Written and source are both set to the input itself, so Wrong() checks the area walk against
    // its own bytes; any complaint aborts.
    ExifAreaCheck self;
    self.written = self.source = input;
    self.writtenAreas = self.sourceAreas = areas;
    self.structureEnd = self.sourceStructureEnd = end;
    self.excuseSource = true;
    if (!self.Wrong().empty())
        abort();
    sink += areas.size();
    // The global store keeps every accessor's result observed.
    g_exifReadSink = sink;
    return 0;
}
