// Sounds played from the browser window.
#include "browser_frame_fixture.h"

#include "message/wave.h"
#include "support/alsa_test_device.h"

using qrtest::BrowserFrameTest;

namespace {

class BrowserSoundTest : public BrowserFrameTest {};

// Tools/Play on a picture's voice note and the double click on a sound item
// each tell the user when the sound device cannot be used, as Record does.
TEST_F(BrowserSoundTest, PlayWithoutAUsableSoundDeviceSaysWhy)
{
    CWave note;
    ASSERT_TRUE(note.Create(8000, 16, 4000));
    ASSERT_TRUE(note.WriteWav(m_camera + "/photo03.wav"));
    ASSERT_TRUE(note.WriteWav(m_camera + "/alone.wav"));
    View()->GetTreePane()->SelectFolder(m_camera);
    ASSERT_TRUE(uitest::WaitFor([&] { return GetFileItemCount() == 14; }));
    auto indexOf = [](const std::string& name) {
        for (int i = 0; i < GetFileItemCount(); ++i)
            if (GetItemFileName(i) == name)
                return i;
        return -1;
    };
    qrtest::AlsaTestDevice noCard{qrtest::AlsaTestDevice::NoCard{}};
    const struct {
        const char* item;
        UINT command;
    } rows[] = {{"photo03.jpg", ID_PLAY_SOUND}, {"alone.wav", ID_FILEDCLICKED}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.item);
        const int index = indexOf(r.item);
        ASSERT_GE(index, 0);
        Select({index});
        SetCurrentIndex(index);
        m_boxes.clear();
        Frame()->SendMessage(WM_COMMAND, r.command, 0);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_NE(m_boxes[0].find("The sound device cannot be used."), std::string::npos) << m_boxes[0];
    }
}

} // namespace
