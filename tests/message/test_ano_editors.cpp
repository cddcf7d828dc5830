/*
 * Tests the annotation editors for text, sound and pictures as the image pane hosts them, driving
 * them through real button clicks, emitted list signals and key messages. Each TEST_F gets a fresh
 * frame and host window and settings scoped to a temporary program folder. Make wires the frame's
 * canDo to one editor's CanDoCommand, so the editor's button states follow that editor. Modal
 * dialogs are answered by an observer that a test installs just before the call that opens one and
 * removes right after. Messages the editors show are checked through Said and the boxes list;
 * recording and playback go through a test ALSA device.
 */
#include "message_fixtures.h"
#include "pane_fixtures.h"

#include "viewer/image_file_tests.h"
#include "message/ano_editor.h"
#include "message/image_ano_editor.h"
#include "message/picture_jpeg.h"
#include "message/rec_dlog.h"
#include "message/sound_ano_editor.h"
#include "platform/framework/message_box.h"
#include "platform/framework/win_app.h"
#include "platform/registry.h"
#include "support/alsa_test_device.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "util/reg_settings.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTreeWidget>

#include <filesystem>

namespace fs = std::filesystem;
using namespace msgtest;

namespace {

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): the six-byte chunk pasted
// below has three continuation bytes, so it counts as 3.
size_t Utf8Chars(const std::string& s)
{
    size_t n = 0;
    for (unsigned char c : s)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Qt replaces invalid sequences when decoding, so a cut through a multi-byte character fails the
// round trip.
bool ValidUtf8(const std::string& s) { return QString::fromStdString(s).toStdString() == s; }

// The default single byte keeps the file non-empty; missing parent folders are made first.
void Touch(const fs::path& p, const std::vector<uint8_t>& bytes = {1})
{
    fs::create_directories(p.parent_path());
    qrtest::WriteBytes(p, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// The editors as the image pane holds them: children of a host window, their
// commands going to a frame that asks the editor itself what is enabled.
// Settings in hives of the test's own; the program's folder is a folder of
// the test too.
class AnoEditorTest : public ::testing::Test {
protected:
    // An ASSERT failing here stops the test before its body runs.
    void SetUp() override
    {
        fs::create_directories(home);
        ASSERT_TRUE(frame.Create(nullptr, "frame", WS_OVERLAPPED, CRect(0, 0, 100, 100), nullptr, 0));
        ASSERT_TRUE(host.Create(nullptr, "host", WS_OVERLAPPED, CRect(0, 0, 420, 240), nullptr, 0));
        host.ShowWindow(SW_SHOW);
    }
    // The observer is cleared so no later dialog reaches a lambda that captured this test's
    // locals; the host, parent of the editors, goes before the frame.
    void TearDown() override
    {
        CDialog::SetModalObserver(nullptr);
        host.DestroyWindow();
        frame.DestroyWindow();
    }
    // Made, placed and shown as the pane does; the frame follows this editor.
    void Make(CAnoEditor& editor, UINT templateId)
    {
        ASSERT_TRUE(editor.Create(templateId, &host));
        editor.SetFrame(&frame);
        editor.MoveWindow(CRect(0, 0, 420, 240));
        editor.ShowWindow(SW_SHOW);
        // The lambda holds the editor by reference, so it must be replaced before that editor is
        // destroyed.
        frame.canDo = [&editor](UINT id) { return editor.CanDoCommand(id); };
    }
    static bool Enabled(CDialog& d, int id) { return d.GetDlgItem(id)->IsWindowEnabled(); }
    static void Click(CDialog& d, int id)
    {
        // A real click at the centre, so the editor's own button handling runs, not a direct call.
        QWidget* button = d.GetDlgItem(id)->m_hWnd;
        uitest::Click(button, button->rect().center());
    }
    static std::vector<std::string> Items(CFileAnoEditor& e)
    {
        std::vector<std::string> names;
        for (int i = 0; i < e.FileList().GetItemCount(); ++i)
            names.push_back(e.FileList().GetItemText(i));
        return names;
    }
    static int ItemNamed(CFileAnoEditor& e, const std::string& name)
    {
        for (int i = 0; i < e.FileList().GetItemCount(); ++i)
            if (e.FileList().GetItemText(i) == name)
                return i;
        return -1;
    }
    // What a user's double click on the item does.
    static void DoubleClick(CFileAnoEditor& e, int item)
    {
        // The file list's window is a QTreeWidget; the signal is emitted directly instead of
        // synthesising two mouse clicks.
        auto* list = static_cast<QTreeWidget*>(e.FileList().m_hWnd);
        emit list->itemDoubleClicked(list->topLevelItem(item), 0);
    }
    static void Choose(CFileAnoEditor& e, int item)
    {
        // Selection alone, with no click, is enough for the editors to update their content, as
        // the tests below rely on.
        e.FileList().SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    bool Said(const std::string& part) const { return settings.Said(part); }

    qrtest::TempDir dir;
    fs::path home = dir / "program";
    // Members are built in declaration order: home needs dir, settings needs home, and boxes
    // refers into settings.
    ScopedPaneSettings settings{home.string()};
    std::vector<std::string>& boxes = settings.boxes;
    CWinApp app{"editors"};
    RoutingFrame frame;
    CWnd host;
};

TEST_F(AnoEditorTest, TextKeeps512CharactersOfALongPasteAndNeverHalfOfOne)
{
    CTextAnoEditor editor;
    Make(editor, IDD_TEXT_ANO_EDITOR);
    EXPECT_FALSE(Enabled(editor, IDC_ANO_ADD));
    EXPECT_FALSE(Enabled(editor, IDC_ANO_CLEAR));

    // 600 characters of one, two and three bytes.
    std::string pasted;
    // Each chunk is three characters in six bytes, so 200 chunks make 600 characters in 1200
    // bytes.
    for (int i = 0; i < 200; ++i)
        pasted += "a\xC3\xA9\xE6\x97\xA5";
    ASSERT_EQ(Utf8Chars(pasted), 600u);
    QGuiApplication::clipboard()->setText(QString::fromStdString(pasted));
    // The paste goes to the focused edit, so focus must actually arrive, polled by WaitFor, before
    // the command is sent.
    QApplication::setActiveWindow(host.m_hWnd);
    editor.Edit().SetFocus();
    ASSERT_TRUE(uitest::WaitFor([&] { return CWnd::GetFocus() == &editor.Edit(); }));
    ASSERT_TRUE(editor.CanDoCommand(ID_EDIT_PASTE));
    EXPECT_FALSE(editor.CanDoCommand(ID_EDIT_COPY)); // nothing selected
    ASSERT_TRUE(editor.DoCommand(ID_EDIT_PASTE));

    const std::string kept = editor.GetContent();
    EXPECT_EQ(Utf8Chars(kept), CTextAnoEditor::kMaxChars);
    EXPECT_TRUE(ValidUtf8(kept));
    // If 512 characters are kept, as the test's name says, that is 170 chunks (510 characters,
    // 1020 bytes) plus one single-byte and one two-byte character, 1023 bytes, ending on a
    // character boundary.
    EXPECT_EQ(kept, pasted.substr(0, kept.size()));
    EXPECT_TRUE(Enabled(editor, IDC_ANO_ADD));
    EXPECT_TRUE(Enabled(editor, IDC_ANO_CLEAR));

    // Add asks the frame to add the comment; Clear empties the text and asks it to clear.
    Click(editor, IDC_ANO_ADD);
    ASSERT_TRUE(uitest::WaitFor([&] { return frame.Count(ID_ADDANOTATION) == 1; }));
    Click(editor, IDC_ANO_CLEAR);
    ASSERT_TRUE(uitest::WaitFor([&] { return frame.Count(ID_CLEARANOTATION) == 1; }));
    EXPECT_EQ(editor.GetContent(), "");
    EXPECT_FALSE(Enabled(editor, IDC_ANO_ADD));
    // A Return stays in the text; Esc leaves the page up.
    MSG esc{editor.Edit().m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    // True means the editor consumed Escape, so the page is not dismissed.
    EXPECT_TRUE(editor.PreTranslateMessage(&esc));
    EXPECT_TRUE(editor.IsWindowVisible());
}

TEST_F(AnoEditorTest, ReadOnlyWordTurnsAddAndClearOffInEveryEditor)
{
    // A real wave file, so the sound editor lists and accepts it.
    Touch(dir / "files/a.wav", WaveBytes(50));
    Touch(dir / "files/b.jpg");
    RegWriteString(IDS_REG_PREFERENCE, "SoundAnoDefault", (dir / "files").string());
    RegWriteString(IDS_REG_PREFERENCE, "ImageAnoDefault", (dir / "files").string());
    CTextAnoEditor text;
    CSoundAnoEditor sound;
    CImageAnoEditor image;
    Make(sound, IDD_SOUND_ANO_EDITOR);
    Choose(sound, ItemNamed(sound, "a.wav"));
    Make(image, IDD_IMAGE_ANO_EDITOR);
    Choose(image, ItemNamed(image, "b.jpg"));
    Make(text, IDD_TEXT_ANO_EDITOR);
    text.Edit().SetWindowText("words");
    for (CAnoEditor* e : {static_cast<CAnoEditor*>(&text), static_cast<CAnoEditor*>(&sound),
                          static_cast<CAnoEditor*>(&image)}) {
        // Make left the frame asking the last editor made, the text one, so it is pointed at each
        // editor in turn before its buttons are updated.
        frame.canDo = [e](UINT id) { return e->CanDoCommand(id); };
        e->UpdateButtons();
        EXPECT_TRUE(Enabled(*e, IDC_ANO_ADD)) << e->GetContentKind();
        e->SetReadOnly(1);
        EXPECT_FALSE(e->CanDoCommand(ID_ADDANOTATION)) << e->GetContentKind();
        EXPECT_FALSE(e->CanDoCommand(ID_CLEARANOTATION)) << e->GetContentKind();
        EXPECT_FALSE(Enabled(*e, IDC_ANO_ADD)) << e->GetContentKind();
        EXPECT_FALSE(Enabled(*e, IDC_ANO_CLEAR)) << e->GetContentKind();
    }
    // Read-only on the sound editor disables Play as well.
    EXPECT_FALSE(Enabled(sound, IDC_ANO_PLAY));
}

TEST_F(AnoEditorTest, FileEditorsListFoldersFirstThenTheirFilesAndGoUpToTheRoot)
{
    const fs::path pics = dir / "pics";
    // Only picture extensions in any case are listed; z.txt, s.wav and the dot-file are left out,
    // and b becomes a folder through its file.
    for (const char* name : {"x.JPG", "y.jpeg", "c.Tif", "d.bmp", "e.jpe", "z.txt", "s.wav", ".hidden.jpg", "b/in.jpg"})
        Touch(pics / name);
    fs::create_directories(pics / "a");
    // The stored folder's trailing separator goes.
    RegWriteString(IDS_REG_PREFERENCE, "ImageAnoDefault", pics.string() + "/");
    {
        CImageAnoEditor image;
        Make(image, IDD_IMAGE_ANO_EDITOR);
        EXPECT_EQ(image.GetFolder(), pics.string());
        EXPECT_EQ(Items(image), (std::vector<std::string>{"a", "b", "c.Tif", "d.bmp", "e.jpe", "x.JPG", "y.jpeg"}));

        // A picture chosen is the content and gets a preview; double-clicking it changes nothing.
        const int picture = ItemNamed(image, "x.JPG");
        // Double-clicking a picture neither opens it as a folder nor makes it the content.
        DoubleClick(image, picture);
        EXPECT_EQ(image.GetFolder(), pics.string());
        EXPECT_EQ(image.GetContent(), "");
        Choose(image, picture);
        EXPECT_EQ(image.GetContent(), (pics / "x.JPG").string());
        // A folder item is never content.
        Choose(image, ItemNamed(image, "a"));
        EXPECT_EQ(image.GetContent(), "");

        // A folder opens on a double click; Up goes back.
        DoubleClick(image, ItemNamed(image, "b"));
        EXPECT_EQ(image.GetFolder(), (pics / "b").string());
        EXPECT_EQ(Items(image), std::vector<std::string>{"in.jpg"});
        Click(image, IDC_ANO_UP);
        EXPECT_EQ(image.GetFolder(), pics.string());
        // Up stops at the root.
        for (int i = 0; i < 64; ++i)
            image.GoUp();
        EXPECT_EQ(image.GetFolder(), "/");
        // The root's listing is not empty.
        EXPECT_FALSE(image.FileList().GetItemCount() == 0);
        // Reading the stored folder after the block shows what was stored by the time this editor
        // was gone.
        image.OpenFolder((pics / "b").string());
    }
    // The folder last shown is kept for the next time.
    std::string kept;
    RegReadString(kept, IDS_REG_PREFERENCE, "ImageAnoDefault");
    EXPECT_EQ(kept, (pics / "b").string());

    // Without a stored folder the sound editor starts in the program's folder, listing sounds.
    Touch(home / "hello.WAV");
    Touch(home / "photo.jpg");
    CSoundAnoEditor sound;
    Make(sound, IDD_SOUND_ANO_EDITOR);
    // The program folder carries a trailing separator, the editor's folder does not.
    EXPECT_EQ(sound.GetFolder() + "/", GetProgramFolder());
    // photo.jpg is left out because the sound editor lists only sounds; the match on .WAV ignores
    // case.
    EXPECT_EQ(Items(sound), std::vector<std::string>{"hello.WAV"});
}

TEST(AnoFolder, NormalizeKeepsTheRoot)
{
    // A trailing separator is dropped except when the folder is the root itself; an empty folder
    // stays empty.
    struct Case {
        const char* folder;
        const char* normal;
    } cases[] = {
        {"/a/b", "/a/b"}, {"/a/b/", "/a/b"}, {"/a", "/a"}, {"/", "/"}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(anofolder::Normalize(c.folder), c.normal) << c.folder;
}

TEST_F(AnoEditorTest, ImageEditorRefusesAPictureOfASizeOutOfRange)
{
    RegWriteString(0, "HomePath", QR_BIN_DIR, HKEY_LOCAL_MACHINE);
    std::vector<uint8_t> wide, fine;
    // 3900 by 8 must be refused on Add; 64 by 48 accepted.
    ASSERT_TRUE(msgjpeg::Encode(MakePicture(3900, 8), 80, wide));
    ASSERT_TRUE(msgjpeg::Encode(MakePicture(64, 48), 80, fine));
    Touch(dir / "pics/wide.jpg", wide);
    Touch(dir / "pics/fine.jpg", fine);
    RegWriteString(IDS_REG_PREFERENCE, "ImageAnoDefault", (dir / "pics").string());
    CImageAnoEditor image;
    Make(image, IDD_IMAGE_ANO_EDITOR);
    Choose(image, ItemNamed(image, "wide.jpg"));
    Click(image, IDC_ANO_ADD);
    EXPECT_TRUE(Said("Image size outside range."));
    // Emptied so the later check covers only the second Add.
    boxes.clear();
    Choose(image, ItemNamed(image, "fine.jpg"));
    EXPECT_TRUE(image.GetPreview().IsValid());
    Click(image, IDC_ANO_ADD);
    ASSERT_TRUE(uitest::WaitFor([&] { return frame.Count(ID_ADDANOTATION) == 1; }));
    EXPECT_TRUE(boxes.empty());
    // Clear (enabled by the pane while a marquee is drawn) deselects and drops the preview.
    frame.canDo = [](UINT) { return TRUE; };
    image.UpdateButtons();
    Click(image, IDC_ANO_CLEAR);
    EXPECT_EQ(image.GetContent(), "");
    EXPECT_FALSE(image.GetPreview().IsValid());
}

// The recording dialog, answered as a user does: record the device's input, stop, OK.
void RecordAndKeep(CDialog* d, size_t samples)
{
    // Clicks like Click in the fixture, for a dialog known only by pointer.
    auto click = [d](int id) {
        QWidget* button = d->GetDlgItem(id)->m_hWnd;
        uitest::Click(button, button->rect().center());
    };
    click(IDC_REC_RECORD);
    auto* rec = static_cast<CRecDlog*>(d);
    // Waits for at least as many samples as the caller asks, so the take covers the whole device
    // input before Stop.
    ASSERT_TRUE(uitest::WaitFor([&] { return rec->GetTake().TotalSamples() >= samples; }));
    click(IDC_REC_STOP);
    click(IDOK);
}

TEST_F(AnoEditorTest, ATakeBecomesANewFileBesideTheOthersAndPlaysBackEqual)
{
    const std::vector<uint8_t> input = SampleRamp(20000);
    qrtest::AlsaTestDevice alsa(input);
    const fs::path sounds = dir / "sounds";
    // With New.wav present the take must go to the next free name, New~1.wav, leaving this file
    // untouched.
    Touch(sounds / "New.wav", WaveBytes(10));
    const std::vector<unsigned char> before = qrtest::ReadBytes(sounds / "New.wav");
    RegWriteString(IDS_REG_PREFERENCE, "SoundAnoDefault", sounds.string());
    CSoundAnoEditor sound;
    Make(sound, IDD_SOUND_ANO_EDITOR);
    EXPECT_TRUE(Enabled(sound, IDC_ANO_RECORD));
    EXPECT_FALSE(Enabled(sound, IDC_ANO_PLAY));
    EXPECT_FALSE(Enabled(sound, IDC_ANO_STOP));

    // The Record click opens the recording dialog modally; the observer answers it, and is removed
    // at once so no later dialog is answered.
    CDialog::SetModalObserver([&](CDialog* d) { RecordAndKeep(d, input.size()); });
    Click(sound, IDC_ANO_RECORD);
    CDialog::SetModalObserver(nullptr);

    // The existing "New.wav" stays as it was; the take is the next free name, chosen.
    EXPECT_EQ(qrtest::ReadBytes(sounds / "New.wav"), before);
    const std::string take = (sounds / "New~1.wav").string();
    ASSERT_TRUE(fs::exists(take));
    EXPECT_EQ(sound.GetContent(), take);
    EXPECT_TRUE(Enabled(sound, IDC_ANO_PLAY));
    CWave saved;
    ASSERT_TRUE(saved.LoadFile(take.c_str()));
    const std::vector<uint8_t> samples = SoundSamples(saved);
    ASSERT_GE(samples.size(), input.size());
    // The saved take may be longer than the input, but its first samples equal it.
    EXPECT_TRUE(std::equal(input.begin(), input.end(), samples.begin()));

    // Played, the device hears the take.
    Click(sound, IDC_ANO_PLAY);
    EXPECT_TRUE(sound.GetWave().IsPlaying());
    ASSERT_TRUE(uitest::WaitFor([&] { return !sound.GetWave().IsPlaying(); }));
    // Playing can end before the device has taken every sample, so its output is awaited
    // separately.
    ASSERT_TRUE(uitest::WaitFor([&] { return alsa.Played().size() >= samples.size(); }));
    const std::vector<unsigned char> played = alsa.Played();
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), played.begin()));
    EXPECT_FALSE(Enabled(sound, IDC_ANO_STOP));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AnoEditorTest, PlayWithoutAUsableSoundDeviceSaysWhyAsRecordDoes)
{
    // A device with no card, so opening it for playback fails.
    qrtest::AlsaTestDevice noCard{qrtest::AlsaTestDevice::NoCard{}};
    const fs::path sounds = dir / "sounds";
    Touch(sounds / "Hello.wav", PlayableWaveBytes(4000));
    RegWriteString(IDS_REG_PREFERENCE, "SoundAnoDefault", sounds.string());
    CSoundAnoEditor sound;
    Make(sound, IDD_SOUND_ANO_EDITOR);
    Choose(sound, ItemNamed(sound, "Hello.wav"));
    ASSERT_TRUE(Enabled(sound, IDC_ANO_PLAY));

    QWidget* play = sound.GetDlgItem(IDC_ANO_PLAY)->m_hWnd;
    uitest::ClickThroughWindow(play, play->rect().center());
    EXPECT_FALSE(sound.GetWave().IsPlaying());
    // Exactly one message, which names the reason and then the device.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Said("The sound device cannot be used.")) << boxes[0];
    // The reason names the device.
    EXPECT_TRUE(Said("default")) << boxes[0];
}

TEST_F(AnoEditorTest, ATakeThatCannotBeWrittenIsReported)
{
    const std::vector<uint8_t> input = SampleRamp(3000);
    qrtest::AlsaTestDevice alsa(input);
    const fs::path sounds = dir / "gone";
    fs::create_directories(sounds);
    RegWriteString(IDS_REG_PREFERENCE, "SoundAnoDefault", sounds.string());
    CSoundAnoEditor sound;
    Make(sound, IDD_SOUND_ANO_EDITOR);
    // The folder goes while the user records.
    CDialog::SetModalObserver([&](CDialog* d) {
        // The folder is removed while the dialog is up, after the planned name is chosen but
        // before the take is written.
        fs::remove_all(sounds);
        RecordAndKeep(d, input.size());
    });
    // Called directly instead of by a click; the outcome is the same dialog and save.
    sound.Record();
    CDialog::SetModalObserver(nullptr);
    EXPECT_TRUE(Said("The recording could not be saved as\n" + (sounds / "New.wav").string())) << boxes.size();
    // A failed save does not make the folder again.
    EXPECT_FALSE(fs::exists(sounds));
}

} // namespace
