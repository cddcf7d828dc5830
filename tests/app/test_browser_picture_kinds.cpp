// Every picture an importer reads is shown by the browser: a GIF drawing and
// a paletted BMP beside a photograph, each with its own thumbnail, and the
// commands meant for JPEG, TIFF and BMP pictures stay theirs.
#include "browser_frame_fixture.h"

#include "browser/gallery_ctrl.h"
#include "browser/thumbnail_cache.h"
#include "imaging/dib_bitmap.h"
#include "imaging/dib_pixels.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using qrtest::BrowserFrameTest;

namespace {

// A GIF drawing of one colour (palette entry 1 of two), its LZW data kept
// to three-bit codes by a clear code before every two pixels.
std::vector<uint8_t> OneColourGif(uint16_t width, uint16_t height, QRgb colour)
{
    std::vector<uint8_t> gif{'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                             uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0,
                             uint8_t(qRed(colour)), uint8_t(qGreen(colour)), uint8_t(qBlue(colour)),
                             0x2C, 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                             uint8_t(height >> 8), 0, 2};
    std::vector<uint8_t> data;
    uint32_t bits = 0, count = 0;
    auto put = [&](uint32_t code) {
        bits |= code << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            data.push_back(uint8_t(bits));
    };
    constexpr uint32_t kClear = 4, kEnd = 5, kPixel = 1;
    for (uint32_t i = 0; i < uint32_t(width) * height; ++i) {
        if (i % 2 == 0)
            put(kClear);
        put(kPixel);
    }
    put(kEnd);
    if (count)
        data.push_back(uint8_t(bits));
    for (size_t at = 0; at < data.size(); at += 255) {
        const size_t n = std::min<size_t>(255, data.size() - at);
        gif.push_back(uint8_t(n));
        gif.insert(gif.end(), data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(at + n));
    }
    gif.insert(gif.end(), {0, 0x3B});
    return gif;
}

TEST_F(BrowserFrameTest, AFolderShowsEveryPictureAnImporterReadsWithItsThumbnail)
{
    const std::string folder = m_home + "/Pictures/Kinds";
    fs::create_directories(folder);
    fs::copy_file(m_camera + "/photo00.jpg", folder + "/a_photo.jpg");
    const QRgb green = qRgb(20, 180, 60), yellow = qRgb(240, 200, 0);
    qrtest::WriteBytes(folder + "/b_drawing.gif", OneColourGif(30, 20, green));
    QImage drawing(24, 16, QImage::Format_Indexed8);
    drawing.setColorTable({qRgb(0, 0, 160), yellow});
    drawing.fill(1);
    ASSERT_TRUE(drawing.save(QString::fromStdString(folder + "/c_palette.bmp"), "BMP"));
    // A file named as a picture that no importer can read stays out.
    qrtest::WriteBytes(folder + "/d_broken.gif", {'G', 'I', 'F', '8', '9', 'a'});

    View()->GetTreePane()->SelectFolder(folder);
    CGalleryCtrl& gallery = *View()->GetGallery();
    ASSERT_TRUE(uitest::WaitFor([&] { return gallery.GetItemCount() == 3; })) << gallery.GetItemCount() << " shown";
    ASSERT_TRUE(AllMade());
    // Captions: the name, the date, the size.
    auto caption = [&](int i) { return gallery.GetItemText(i); };
    EXPECT_TRUE(caption(0).starts_with("a_photo.jpg\n"));
    EXPECT_TRUE(caption(1).starts_with("b_drawing.gif\n") && caption(1).ends_with("\n30 x 20")) << caption(1);
    EXPECT_TRUE(caption(2).starts_with("c_palette.bmp\n") && caption(2).ends_with("\n24 x 16")) << caption(2);
    // Each shows its own picture, not the placeholder or the black square of
    // a thumbnail that could not be made.
    for (auto [i, colour] : {std::pair{1, green}, std::pair{2, yellow}}) {
        CDibBitmap thumbnail;
        ASSERT_TRUE(GetItemThumbnail(i, thumbnail)) << i;
        const CSize size = thumbnail.GetSize();
        EXPECT_EQ(dib::ReadPixel(thumbnail, size.cx / 2, size.cy / 2), RGB(qRed(colour), qGreen(colour), qBlue(colour)))
            << "item " << i;
    }
    QDir().mkpath(QString(QR_TEST_BUILD_DIR) + "/screenshots");
    ASSERT_TRUE(uitest::Grab(Frame()->m_hWnd).save(QString(QR_TEST_BUILD_DIR) + "/screenshots/browser_picture_kinds.png"));

    // The commands for JPEG, TIFF and BMP pictures: the BMP has them, the GIF
    // does not; both may become a message's photograph.
    Focus(&gallery);
    View()->UpdateActivePane();
    struct Row {
        int item;
        UINT id;
        BOOL enabled;
    };
    const Row rows[] = {
        {2, ID_RESIZE_ALL, TRUE},         {2, ID_COPY_TO_CLIPBOARD, TRUE}, {2, ID_FUNC_VIEWER, TRUE},
        {2, ID_FUNC_WHITEBOARD, TRUE},    {2, ID_FUNC_ANOTAION, TRUE},     {1, ID_RESIZE_ALL, FALSE},
        {1, ID_COPY_TO_CLIPBOARD, FALSE}, {1, ID_FUNC_VIEWER, FALSE},      {1, ID_FUNC_WHITEBOARD, FALSE},
        {1, ID_CAMERA_COPIES, FALSE},     {1, ID_FUNC_ANOTAION, TRUE},     {1, ID_EDIT_RENAME_FILE, TRUE},
    };
    for (const Row& r : rows) {
        Select({r.item});
        EXPECT_EQ(Enabled(r.id), r.enabled) << "command " << r.id << " for item " << r.item;
    }
    EXPECT_TRUE(m_boxes.empty());
}

} // namespace
