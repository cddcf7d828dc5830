#pragma once

#include "platform/types.h"

class CFile;
class CImageBuffer;

// The Exif thumbnail of a picture being saved: the picture scaled to the
// largest size of its aspect inside 160 x 120 (small pictures enlarged),
// centred on white, encoded as JPEG at quality 90 and 72 dots per inch and
// appended to out. Answers the byte count, 0 on any failure; size becomes
// 160 x 120 on success.
// smaller: 1 and up, each a smaller thumbnail than the one before (a lower
// quality, then a smaller size), for an Exif segment without room for the
// first; 0 past the last, whose size out tells.
DWORD MakeExifThumbnail(const CImageBuffer& image, CSize& size, CFile& out, int smaller = 0);
