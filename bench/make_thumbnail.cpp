// make_thumbnail IN OUT: one thumbnail of IN, made as the browser's loader
// makes it (through the importer plug-ins beside the programs), written to
// OUT as BMP. A thumbnailer process of ours, which thumbnail_kinds_bench
// measures beside other programs' as whole processes. Exit code 0 when the
// picture was read, 2 when only the placeholder stood in, 1 on bad use.
#include "imaging/dib_bitmap.h"
#include "imaging/thumbnail_maker.h"
#include "platform/exceptions.h"
#include "platform/file.h"

#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 1;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    CThumbnailMaker maker((exe.parent_path().parent_path() / "bin" / "Importer" / "*.gim").string());
    CDibBitmap thumbnail;
    // The placeholder is 64 x 64.
    if (!maker.MakeThumbnail(argv[1], thumbnail) || thumbnail.GetSize().cx == 64)
        return 2;
    try {
        CFile out(argv[2], CFile::modeCreate | CFile::modeWrite);
        return thumbnail.Write(out) ? 0 : 1;
    } catch (const CException&) {
        return 1;
    }
}
