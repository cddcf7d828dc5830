#pragma once

#include <functional>
#include <string>

class CDibBitmap;
class CImageBuffer;
class CPictureExif;

// File kinds by extension: 0 JPEG, 1 TIFF, 2 the raw format, 3 other.
int GetImageFileKind(const std::string& path);

// The ".THM" companion (any case of its extension) decoded as JPEG.
bool LoadCompanionThumbnail(const std::string& path, CDibBitmap& target);
// The thumbnail stored in the file's Exif data (JPEG, TIFF and raw files).
bool LoadExifThumbnail(const std::string& path, CDibBitmap& target);
// The same from the picture's metadata as read already.
bool LoadExifThumbnail(CPictureExif& picture, CDibBitmap& target);
// Asked as a decode goes on, between its rows: false ends it.
using DecodeGoOn = std::function<bool()>;

// A decode through the importer plug-ins, shrunk to fit the bound. The
// import lock is waited for lockTimeoutMs (-1: without limit); a decode that
// waits only a while also stops for a load that waits without limit. goOn,
// when given, is asked as the decode goes on. lockBusy, when given, tells
// whether the decode failed only for the lock, that load or goOn.
bool LoadFittedThumbnail(const std::string& importerPattern, const std::string& path, CDibBitmap& target,
                         int boundWidth = 120, int boundHeight = 160, int lockTimeoutMs = -1,
                         bool* lockBusy = nullptr, const DecodeGoOn* goOn = nullptr);
// The picture shrunk to fit the bound, aspect kept; false when it cannot be.
bool FitThumbnail(const CImageBuffer& picture, CDibBitmap& target, int boundWidth, int boundHeight);

// A small picture for an image file, from the cheapest source that has one:
// the companion file (TIFF and raw files), the Exif thumbnail, a fitted
// decode, else a black 64 x 64 placeholder.
class CThumbnailMaker {
public:
    explicit CThumbnailMaker(std::string importerPattern) : m_importerPattern(std::move(importerPattern)) {}
    // A decode fits the bound and waits lockTimeoutMs for the import lock.
    CThumbnailMaker(std::string importerPattern, int boundWidth, int boundHeight, int lockTimeoutMs)
        : m_importerPattern(std::move(importerPattern)), m_boundWidth(boundWidth), m_boundHeight(boundHeight),
          m_lockTimeoutMs(lockTimeoutMs)
    {
    }
    // Always true: the placeholder stands in when nothing else gives a
    // picture. Only when the import lock was busy, or the decode gave way,
    // the target stays empty (LockWasBusy), so that the caller tries again later.
    bool MakeThumbnail(const std::string& path, CDibBitmap& target);
    bool LockWasBusy() const { return m_lockBusy; }
    // A decode under way ends once goOn answers false (the program quits);
    // the target then stays empty.
    void SetGoOn(const DecodeGoOn* goOn) { m_goOn = goOn; }
    // The picture's metadata as its caller reads it too: the Exif thumbnail
    // is taken from it rather than from a read of its own.
    void SetPictureExif(CPictureExif* picture) { m_picture = picture; }

private:
    std::string m_importerPattern;
    int m_boundWidth = 120;
    int m_boundHeight = 160;
    int m_lockTimeoutMs = -1;
    bool m_lockBusy = false;
    const DecodeGoOn* m_goOn = nullptr;
    CPictureExif* m_picture = nullptr;
};
