// The roads a picture file takes in the program, for tests that run them in
// a process of their own (support/child_part.h): the folder scan and its
// thumbnail, the viewer's and the editor's open, Save As's load and Resize
// All, as the browser, the viewer and the editor take them.
#pragma once

#include "../browser/browser_fixture.h"

#include "browser/file_item.h"
#include "browser/item_output.h"
#include "browser/resize_all.h"
#include "imaging/dib_bitmap.h"
#include "imaging/image_buffer.h"
#include "imaging/image_save.h"
#include "imaging/program_folders.h"
#include "message/aphoto_doc.h"
#include "platform/framework/message_box.h"
#include "util/reg_settings.h"
#include "viewer/image_file_tests.h"
#include "viewer/image_load_progress_dlog.h"
#include "viewer/viewer_ids.h"

#include <filesystem>
#include <string>
#include <vector>

namespace roads {

struct Child : qrtest::BrowserTest {
    using BrowserTest::Fill;
    using BrowserTest::m_dir;
    using BrowserTest::Pic;
    using BrowserTest::Pics;
    using BrowserTest::SetUp;
    using BrowserTest::TearDown;
    void TestBody() override {}
};

// Makes the child's program take its plug-ins from the build and collect
// every message box in boxes (until Release), and copies the picture file
// at source among the child's pictures: its path there.
inline std::string TakePicture(Child& t, const std::string& source, std::vector<std::string>& boxes)
{
    RegWriteString(0, "HomePath", QR_BIN_DIR, HKEY_LOCAL_MACHINE);
    SetMessageBoxHandler([&boxes](const std::string& text, UINT, UINT) {
        boxes.push_back(text);
        return IDOK;
    });
    const std::string path = t.Pic(std::filesystem::path(source).filename().string());
    std::filesystem::copy_file(source, path);
    return path;
}

// The folder scan of the one picture at path: its item, the information its
// order may need, and its thumbnail.
inline CDibBitmap ScanAndThumbnail(Child& t, const std::string& path)
{
    t.Fill({path});
    CImageImporter importer(GetItemImporterPattern());
    GetFileItem(0)->ResetThumbnail(TRUE, &importer);
    CDibBitmap thumbnail;
    MakeItemThumbnail(GetFileItem(0), thumbnail);
    return thumbnail;
}

// What the opening roads made of the scanned picture at path.
struct Opened {
    bool viewed = false, edited = false, loaded = false, resized = false;
};

// The viewer's and the editor's open (for a file they take), Save As's load
// and Resize All to a JPEG copy.
inline Opened OpenEveryWay(Child& t, const std::string& path)
{
    Opened opened;
    if (IsImportableFile(path) && IsLoadableImageFile(path)) {
        CImageBuffer viewed;
        CImageLoadProgressDlog job(nullptr, IDD_VIEWER_LOAD_PROGRESS, GetHomePath(), FALSE, 0, path, &viewed, 0, 1,
                                   TRUE);
        job.DoModal();
        opened.viewed = viewed.IsValid();
        CImageBuffer edited;
        opened.edited = CAPhotoDoc::LoadPictureFile(path, edited, FALSE) != FALSE;
    }
    CImageBuffer saved;
    opened.loaded = LoadItemImageBuffer(0, saved, 8, TRUE) != 0;
    std::filesystem::create_directories(t.m_dir / "out");
    const std::filesystem::path copy = t.m_dir / "out" / "copy.jpg";
    ResizeOnePicture(nullptr, 0, copy.string(), CSize(100, 100), 0, true, 95, {});
    opened.resized = std::filesystem::exists(copy);
    return opened;
}

} // namespace roads
