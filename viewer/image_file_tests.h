#pragma once

#include "platform/types.h"

#include <string>

class CImageBuffer;
class CDibBitmap;

// The shared UI services that need the imaging layer: picture-size tests of
// buffers, bitmaps and files, and the program's own folders.

// The buffer is valid and each side is 8 to 3840 pixels.
BOOL IsBufferSizeSupported(const CImageBuffer& buffer);
BOOL IsDibSizeSupported(const CDibBitmap& bitmap);
// An importer reads the file's picture information and its size is accepted.
BOOL IsLoadableImageFile(const std::string& path);
// An importer reads the file's picture information, whatever its size.
BOOL IsImportableFile(const std::string& path);
// "Invalid file type." for a file no importer reads, naming the file and
// what is wrong with it.
void ReportNoImporterReads(const std::string& path);

// Whether the editor or the viewer may open the picture file; when not, the
// user is told why: an empty file as an empty message is told, a size
// outside 8 to 3840 a side with the file, its size and the way to a copy
// that fits, a file no importer reads as a wrong file type. A path that is no
// regular file is left to the open, which gives the system's reason.
BOOL CheckPictureFileOpens(const std::string& path);
// Tells the user that the picture opened was read from damaged data, in its
// decoder's words; nothing when there are none.
void ReportDamagedPicture(const std::string& path, const std::string& decoderWords);

// The home folder, ending in a separator.
std::string GetProgramFolder();
std::string GetReaderFolder();
// The colour profiles' folder: "Profiles", the spelling the colour engine uses.
std::string GetProfilesFolder();
