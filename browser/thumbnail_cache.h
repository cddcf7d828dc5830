#pragma once

#include "resources/picture_resources.h"
#include "platform/types.h"

#include "imaging/thumbnail_maker.h"

#include <cstdint>
#include <string>

class CDibBitmap;
class CFileItem;
class CPictureExif;
class CImageBuffer;

// The thumbnails of the loaded folder and the decoded pictures kept for
// output. A folder of fewer than kDiskModeItemCount items keeps its
// thumbnails in memory, one 160 x 160 cell per item; a larger one keeps one
// BMP file per item in the cache folder ("S_IDX<n>.bmp"), so that memory does
// not grow with the folder. Either way the cache folder holds an item's fully
// decoded picture ("IDX<n>.raw") once it was written out. Files are named by
// the item's list index and follow it when an item is removed; they never
// outlive one folder. Files are written through the one file writer, so a
// reader never sees a half-written one.
//
// The loader thread makes thumbnails without the item lock, and readies
// them for the store without it too (a cell drawn, a file written whole
// under a temporary name); under the lock it only puts them in place, a
// rename at most. The gallery reads them on the main thread
// (GetItemThumbnail) without it, so stored thumbnails and thumbnail sizes
// have a short lock of their own.

inline constexpr int kDiskModeItemCount = 384;
inline constexpr int kThumbnailCellSize = 160;
// The import lock is waited for this long; a busy importer leaves the item
// for the loader's next round.
inline constexpr int kThumbnailLockWaitMs = 100;

// The largest thumbnail file read back: a thumbnail as large as a picture's
// Exif data may hold (4096 x 4096 at 24 bits) with its headers.
inline constexpr uint64_t kMaxThumbnailFileBytes = 4096ull * 4096ull * 3 + 1024;
// The limit in force: kMaxThumbnailFileBytes unless set otherwise.
uint64_t MaxThumbnailFileBytes();
void SetMaxThumbnailFileBytes(uint64_t bytes);

// The cache folder, set by the item store's start-up.
const std::string& GetThumbnailCacheFolder();
void SetThumbnailCacheFolder(std::string folder);

// Chooses memory or disk mode for a folder of n items and sizes the item
// array to n empty slots; in memory mode every cell shows the pending picture.
int PrepareThumbnailList(int n);
// Lets the memory cells go (exit).
void DestroyThumbnailList();
BOOL IsThumbnailMemoryMode();
// Cells in memory; 0 in disk mode.
int GetThumbnailCellCount();

std::string FormatRawCachePath(int number);
std::string FormatBmpCachePath(int number);
std::string GetItemRawCachePath(int index);
std::string GetItemBmpCachePath(int index);

// Makes and stores one item's thumbnail; 1 when one was stored, 0 when the
// item is to be tried again later. The item lock is taken only to look at
// the item and to put what was made in place: the file is read and decoded,
// and the thumbnail's cache file written, without it, so that the main
// thread, which takes it too, never waits on a picture or a file (a caller
// that holds the lock already keeps it throughout). With expected,
// only that item is made (0 when another stands at the index); goOn, when
// given, is asked as the decode goes on, and false ends it.
int LoadItemThumbnail(int index, const CFileItem* expected = nullptr, const DecodeGoOn* goOn = nullptr);
// The item's thumbnail: its camera thumbnail file (TIFF and raw pictures),
// its Exif thumbnail, a decode at its thumbnail size, else 64 x 64 black.
// Empty only when the importer was busy or goOn ended the decode. Always 1.
// picture, when given, is the file's metadata as the caller read it.
int MakeItemThumbnail(CFileItem* item, CDibBitmap& bitmap, const DecodeGoOn* goOn = nullptr,
                      CPictureExif* picture = nullptr);
void StoreItemThumbnail(int index, CDibBitmap& bitmap);
// The stored thumbnail, or the pending picture; 0 for an index outside the array.
int GetItemThumbnail(int index, CDibBitmap& bitmap);
// The thumbnail fitted into a white width x height 24-bit bitmap, centred.
int GetItemThumbnailFitted(int index, CDibBitmap& bitmap, int width, int height);
int HasItemThumbnail(int index, CDibBitmap& bitmap);
// Whether the item's own thumbnail is stored (not the pending picture).
BOOL IsItemThumbnailStored(int index);

// The item's decoded picture, when the raw cache holds it for the file as it
// is now: a file saved over or changed since drops its cache. 1 when read.
int LoadItemRawCache(int index, CImageBuffer& buffer);
// Keeps the decoded picture of the item's file as it is now; 1 when written.
int SaveItemRawCache(int index, const CImageBuffer& buffer);
// Deletes the item's file (index -1: every item's); with shift the files of
// later list indexes move down by one. Thumbnail files exist in disk mode only.
void RemoveItemBmpCache(int index, BOOL shift);
void RemoveItemRawCache(int index, BOOL shift);
// Deletes every thumbnail and raw file of the cache folder, whatever the
// case of their extensions; hidden files and folders stay.
void ClearThumbnailCache();
