/*
 * Tests CWave, a sound held as a format plus a list of sample blocks, and the shared player and
 * recorder that move those blocks to and from an ALSA test device. Most sounds are built in memory
 * by Sound, which wraps the samples in a WAV image with BuildWaveRiff and reads that image back,
 * so each test starts from bytes whose layout it controls. The file tests go through LoadFile,
 * WriteWav, GetWavBytes and the archive form, and MessageBoxes catches the messages that a refused
 * file raises. The playback tests derive from WaveTest, whose TearDown waits for the shared
 * player's queue to drain and then checks that the device is closed again. Listener counts the
 * notifications the wave code sends.
 */
#include "message/wave.h"
#include "message/wave_player.h"

#include "platform/archive.h"
#include "platform/file.h"
#include "platform/framework/document.h"
#include "platform/framework/message_box.h"
#include "platform/registry.h"
#include "platform/replace_file_calls.h"
#include "platform/wave_riff.h"
#include "util/reg_settings.h"
#include "message_fixtures.h"
#include "support/alsa_test_device.h"
#include "support/test_support.h"
#include "support/ui_test_util.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using msgtest::SampleRamp;
using msgtest::SoundSamples;

// Concatenates two byte sequences. The playback tests use it to state what the device should have
// received when two sounds play one after the other.
Bytes Joined(const Bytes& a, const Bytes& b)
{
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

// A sound of the given samples in a format of its own, through a WAV file in memory.
std::unique_ptr<CWave> Sound(const Bytes& samples, WORD channels = 1, DWORD rate = 11025, WORD bits = 8,
                             BOOL autoDelete = FALSE)
{
    // Only the tag, channels, rate and bits are filled in. The block align and byte rate that the
    // tests check later come from the WAV image as it is read back.
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    // The samples go in as a single data piece. ReadFromMemory then parses the image as it would
    // parse a file, so the sound's format is whatever the reader derives from it.
    const std::span<const uint8_t> pieces[] = {samples};
    auto w = std::make_unique<CWave>(autoDelete);
    // A failed read is only recorded as a test failure. The sound is still returned, so the
    // calling test goes on and fails on its own checks.
    EXPECT_TRUE(w->ReadFromMemory(BuildWaveRiff(f, pieces)));
    return w;
}

// Answers message boxes and keeps their texts.
struct MessageBoxes {
    // Every text shown, in order. Tests compare its size to count how many messages a call raised.
    std::vector<std::string> texts;
    // The handler that was installed before; the destructor puts it back so that later tests keep
    // their own behaviour.
    MessageBoxHandler old;
    MessageBoxes()
    {
        // The lambda captures this, so the object must outlive every message box shown while it is
        // installed. Answering IDOK lets the code under test continue without a user.
        old = SetMessageBoxHandler([this](const std::string& text, UINT, UINT) {
            texts.push_back(text);
            return IDOK;
        });
    }
    ~MessageBoxes() { SetMessageBoxHandler(old); }
};

// Counts each notification the wave code sends. The tests wait on these counters and check, for
// example, how many PlayEnded notes arrive for overlapping plays.
struct Listener : CWaveNotify {
    int ended = 0;
    // Which sound each PlayEnded named, so a test can tell that a destroyed sound's end was not
    // reported.
    std::vector<CWave*> endedSounds;
    int captured = 0;
    int captureEnded = 0;
    void PlayEnded(CWave* w) override
    {
        ++ended;
        endedSounds.push_back(w);
    }
    void BlockCaptured(CWave*, CWaveBlock*) override { ++captured; }
    void CaptureEnded(CWave*) override { ++captureEnded; }
};

// Every test leaves the shared player as it found it: idle and closed.
class WaveTest : public ::testing::Test {
protected:
    // Waits for an empty queue before checking IsOpen, because the player is expected to give its
    // device back only once nothing is queued.
    void TearDown() override
    {
        EXPECT_TRUE(uitest::WaitFor([] { return CWave::SharedPlayer().GetQueuedCount() == 0; }));
        EXPECT_FALSE(CWave::SharedPlayer().IsOpen());
    }
};

// A fresh CWave reports 11025 Hz, 8-bit mono. Create accepts only certain rates and depths, and
// when it refuses one it leaves the earlier sound untouched.
TEST(Wave, CreateTakesTheProgramsRatesAndDepthsOnly)
{
    CWave w;
    EXPECT_EQ(w.GetFormat().nSamplesPerSec, 11025u);
    EXPECT_EQ(w.GetFormat().wBitsPerSample, 8);
    EXPECT_EQ(w.GetFormat().nChannels, 1);
    // A count of zero sets the format but creates no block at all.
    EXPECT_TRUE(w.Create(11025, 8, 0));
    EXPECT_TRUE(w.GetBlocks().IsEmpty());
    EXPECT_EQ(w.TotalSamples(), 0u);

    // One 16-bit mono sample is 2 bytes, so 100 samples give a 200-byte block, a block align of 2
    // and a byte rate of 8000 × 2 = 16000.
    ASSERT_TRUE(w.Create(8000, 16, 100));
    ASSERT_EQ(w.GetBlocks().GetCount(), 1u);
    EXPECT_EQ(w.GetBlocks().GetAt(0)->m_dwSize, 200u);
    EXPECT_EQ(w.TotalSamples(), 100u);
    EXPECT_EQ(w.GetFormat().nAvgBytesPerSec, 16000u);
    EXPECT_EQ(w.GetFormat().nBlockAlign, 2);

    // Each of these pairs must be refused: 16000 Hz at 8 bits, a zero rate, 4-bit and 24-bit
    // samples, and 48000 Hz at 16 bits.
    struct Row {
        DWORD rate;
        WORD bits;
    } refused[] = {{16000, 8}, {0, 8}, {11025, 4}, {11025, 24}, {48000, 16}};
    for (const Row& r : refused) {
        EXPECT_FALSE(w.Create(r.rate, r.bits, 10)) << r.rate << " " << r.bits;
        // After each refusal the sound still holds the 8000 Hz, 100-sample take from above.
        EXPECT_EQ(w.TotalSamples(), 100u);
        EXPECT_EQ(w.GetFormat().nSamplesPerSec, 8000u);
    }
    // More than a sound may hold is refused before anything is allocated.
    EXPECT_FALSE(w.Create(44100, 16, 0xFFFFFFFFu));
}

// Writes a sound to disk and reads it back. It checks the 44-byte header, the data, the RIFF pad
// byte, and that writing again gives an identical file.
TEST(Wave, WriteThenReadGivesTheSameBytesAndFormat)
{
    qrtest::TempDir dir;
    // 11025 × 2 + 1 = 22051 samples, an odd byte count at 8 bits, so the data chunk needs a pad
    // byte.
    const Bytes odd = SampleRamp(11025 * 2 + 1);
    auto w = Sound(odd);
    ASSERT_EQ(w->GetBlocks().GetCount(), 1u);
    EXPECT_EQ(w->TotalSamples(), odd.size());
    const std::string path = (dir / "take.wav").string();
    ASSERT_TRUE(w->WriteWav(path));
    const Bytes file = qrtest::ReadBytes(path);
    // 44 header bytes, then 22051 data bytes, then 1 pad byte: 22096 bytes in all.
    ASSERT_EQ(file.size(), 44 + odd.size() + 1);
    EXPECT_EQ(Bytes(file.begin() + 44, file.end() - 1), odd);
    EXPECT_EQ(file.back(), 0); // the pad byte of odd data

    CWave back;
    ASSERT_TRUE(back.LoadFile(path.c_str()));
    EXPECT_EQ(back.GetFormat(), w->GetFormat());
    EXPECT_EQ(SoundSamples(back), odd);
    ASSERT_TRUE(back.WriteWav((dir / "again.wav").string()));
    // Rewriting what was read gives the same bytes, so the round trip neither adds to nor loses
    // anything from the format or the data.
    EXPECT_EQ(qrtest::ReadBytes(dir / "again.wav"), file);

    // 16-bit stereo keeps its channels; its length counts frames, a sample of both channels.
    auto stereo = Sound(SampleRamp(400), 2, 22050, 16);
    // 400 bytes of 16-bit stereo are 100 frames of 4 bytes each.
    EXPECT_EQ(stereo->TotalSamples(), 100u);
    ASSERT_TRUE(stereo->WriteWav(path));
    CWave stereoBack;
    ASSERT_TRUE(stereoBack.LoadFile(path.c_str()));
    EXPECT_EQ(stereoBack.GetFormat().nChannels, 2);
    EXPECT_EQ(stereoBack.GetFormat().nBlockAlign, 4);
    // A block align of 4 at 22050 Hz gives 88200 bytes per second.
    EXPECT_EQ(stereoBack.GetFormat().nAvgBytesPerSec, 22050u * 4);

    // Blocks are written one after the other.
    CWave two;
    two.GetBlocks().AddTail(std::make_unique<CWaveBlock>(std::vector<uint8_t>{1, 2, 3}));
    two.GetBlocks().AddTail(std::make_unique<CWaveBlock>(std::vector<uint8_t>{4, 5}));
    // Blocks of 3 and 2 bytes make a 5-byte data chunk, which is odd again, so the image ends with
    // a 0 pad byte.
    const Bytes bytes = two.GetWavBytes();
    EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.end()), (Bytes{1, 2, 3, 4, 5, 0}));
}

// Each refused read raises one message, empties the sound and keeps its format. A missing file
// only returns FALSE and raises nothing.
TEST(Wave, UnreadableFilesAreRefusedAndSaySo)
{
    qrtest::TempDir dir;
    MessageBoxes boxes;
    Bytes fourBit = Sound(SampleRamp(10))->GetWavBytes();
    // Byte 34 of the canonical header holds bits per sample. Setting it to 4 gives a depth that
    // the reader refuses.
    fourBit[34] = 4;
    qrtest::WriteBytes(dir / "four.wav", fourBit);
    // Five bytes of text that are not a RIFF image at all.
    qrtest::WriteBytes(dir / "text.wav", Bytes{'h', 'e', 'l', 'l', 'o'});

    auto w = Sound(SampleRamp(10));
    const WAVEFORMATEX before = w->GetFormat();
    EXPECT_FALSE(w->LoadFile((dir / "four.wav").c_str()));
    // A refused load still empties the blocks, while the format stays as it was before the call.
    EXPECT_TRUE(w->GetBlocks().IsEmpty());
    EXPECT_EQ(w->GetFormat(), before);
    EXPECT_FALSE(w->LoadFile((dir / "text.wav").c_str()));
    // Both refusals raised a message; the first one, for the 4-bit file, says the file cannot be
    // read.
    ASSERT_EQ(boxes.texts.size(), 2u);
    EXPECT_NE(boxes.texts[0].find("cannot be read"), std::string::npos) << boxes.texts[0];

    // A file that is not there is only FALSE.
    EXPECT_FALSE(w->LoadFile((dir / "missing.wav").c_str()));
    EXPECT_EQ(boxes.texts.size(), 2u);

    // A file larger than a sound may be is refused before it is read whole.
    {
        // A valid header starts the file, so that only its size, not its content, can be the
        // reason it is refused.
        std::ofstream big(dir / "big.wav", std::ios::binary);
        const Bytes head = Sound(SampleRamp(10))->GetWavBytes();
        big.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    }
    // resize_file pads the file with zeros to one byte past the limit. The refusal must come from
    // the size check, and it raises the third message.
    std::filesystem::resize_file(dir / "big.wav", kMaxWaveFileBytes + 1);
    EXPECT_FALSE(w->LoadFile((dir / "big.wav").c_str()));
    EXPECT_EQ(boxes.texts.size(), 3u);
}

// WAV files as other programs and recorders leave them: each is read whole,
// or refused with a message that names its own cause and the file.
TEST(Wave, FilesFromOtherProgramsAreReadOrRefusedForTheirOwnReason)
{
    qrtest::TempDir dir;
    MessageBoxes boxes;
    const std::filesystem::path data = QR_TEST_DATA_DIR;
    const Bytes samples = SampleRamp(400);
    // 400 bytes of 16-bit stereo at 8000 Hz make 100 frames. Most rows below are this image with
    // single fields patched.
    const Bytes plain = Sound(samples, 2, 8000, 16)->GetWavBytes(); // RIFF size at 4, data size at 40
    // Writes v little-endian into the 4 bytes at the given offset of a copy, which is how RIFF
    // sizes are stored.
    auto patched = [](Bytes b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        return b;
    };
    // A "JUNK" chunk of odd length (with its pad byte) in front of fmt.
    Bytes junkFirst(plain.begin(), plain.begin() + 12);
    // Builds a JUNK chunk: the tag, a size of 3, three bytes and one pad byte, 12 bytes in all,
    // placed after the 12-byte RIFF/WAVE header.
    for (uint8_t c : Bytes{'J', 'U', 'N', 'K', 3, 0, 0, 0, 'a', 'b', 'c', 0})
        junkFirst.push_back(c);
    junkFirst.insert(junkFirst.end(), plain.begin() + 12, plain.end());
    // The RIFF size counts everything after its own first 8 bytes, so it grows by the 12 inserted
    // bytes.
    junkFirst = patched(junkFirst, 4, uint32_t(junkFirst.size() - 8));
    const Bytes ext24 = qrtest::ReadBytes(data / "sound_ext24_mono.wav");
    // The first half of a real file, so the reader runs out of bytes inside a chunk. The expected
    // message names the byte where it stopped, which equals the file size.
    const Bytes half(ext24.begin(), ext24.begin() + long(ext24.size() / 2));
    Bytes extFloat = ext24;
    extFloat[44] = 3; // the sub-format's tag: IEEE float
    Bytes deep = plain;
    // 64 bits per sample, written into the same header field as in the 4-bit case.
    deep[34] = 64;
    Bytes crowded = plain;
    // Byte 22 holds the channel count, here set to 96.
    crowded[22] = 96;
    // An empty data chunk with a LIST chunk behind it, every size right.
    Bytes emptyThenList = patched(Bytes(plain.begin(), plain.begin() + 44), 40, 0);
    for (uint8_t c : Bytes{'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 4, 0, 0, 0, 's', 'o',
                           'x', 0})
        emptyThenList.push_back(c);
    // After the 24-byte LIST chunk is appended, the RIFF size is set again to cover it.
    emptyThenList = patched(emptyThenList, 4, uint32_t(emptyThenList.size() - 8));
    Bytes validBits20 = qrtest::ReadBytes(data / "sound_ext16_4ch.wav");
    validBits20[38] = 20; // the extension's valid bits, in 16-bit samples

    // A channels value of 0 marks a file that must be refused with a message containing the row's
    // message. Otherwise channels, bits and frames are what the read must give.
    struct Row {
        const char* what;
        Bytes file;
        WORD channels; // 0: refused
        WORD bits;
        DWORD frames;
        Bytes firstBytes; // the first sample bytes as the sound holds them
        std::string message;
    } rows[] = {
        {"24-bit, extensible fmt (sox)", ext24, 1, 24, 400, {}, ""},
        {"16-bit, 4 channels, extensible fmt (sox)", qrtest::ReadBytes(data / "sound_ext16_4ch.wav"), 4, 16, 160, {},
         ""},
        {"RIFX, 16-bit stereo (sox)", qrtest::ReadBytes(data / "sound_rifx16_stereo.wav"), 2, 16, 160,
         {0x47, 0x03, 0x47, 0x03, 0x0A, 0x1E}, ""},
        {"RIFF size 0", patched(plain, 4, 0), 2, 16, 100, samples, ""},
        {"RIFF size 0xFFFFFFFF", patched(plain, 4, 0xFFFFFFFF), 2, 16, 100, samples, ""},
        {"data size 0", patched(plain, 40, 0), 2, 16, 100, samples, ""},
        {"data size 0xFFFFFFFF", patched(plain, 40, 0xFFFFFFFF), 2, 16, 100, samples, ""},
        {"both sizes 0xFFFFFFFF", patched(patched(plain, 4, 0xFFFFFFFF), 40, 0xFFFFFFFF), 2, 16, 100, samples, ""},
        {"both sizes 0", patched(patched(plain, 4, 0), 40, 0), 2, 16, 100, samples, ""},
        {"data size 0, RIFF size of the header alone (a recorder stopped)", patched(patched(plain, 4, 36), 40, 0), 2,
         16, 100, samples, ""},
        {"data size 0 and a LIST chunk after it", emptyThenList, 2, 16, 0, {}, ""},
        {"an odd chunk before fmt", junkFirst, 2, 16, 100, samples, ""},
        {"cut in half", half, 0, 0, 0, {}, "damaged at byte " + std::to_string(half.size())},
        {"32-bit float (sox)", qrtest::ReadBytes(data / "sound_float32.wav"), 0, 0, 0, {}, "not PCM (format 3)"},
        {"float in the extensible fmt", extFloat, 0, 0, 0, {}, "not PCM (format 3)"},
        {"64 bits a sample", deep, 0, 0, 0, {}, "64 bits per sample are not supported"},
        {"20 valid bits in 16-bit samples", validBits20, 0, 0, 0, {},
         "says 20 bits of each sample are valid, but its samples have only 16 bits"},
        {"96 channels", crowded, 0, 0, 0, {}, "96 channels at 8000 samples per second"},
        {"not a wave file", Bytes{'h', 'e', 'l', 'l', 'o'}, 0, 0, 0, {}, "not a wave file"},
    };
    // Every row goes through the same path, and each refusal message must name that path.
    const std::string path = (dir / "sound.wav").string();
    for (const Row& row : rows) {
        qrtest::WriteBytes(path, row.file);
        // Cleared so that each row is checked only against the message it raised itself.
        boxes.texts.clear();
        CWave w;
        const BOOL read = w.LoadFile(path.c_str());
        // A refused row must produce exactly one message, naming both the cause and the file, and
        // leave no blocks.
        if (!row.channels) {
            EXPECT_FALSE(read) << row.what;
            EXPECT_TRUE(w.GetBlocks().IsEmpty()) << row.what;
            ASSERT_EQ(boxes.texts.size(), 1u) << row.what;
            EXPECT_NE(boxes.texts[0].find(row.message), std::string::npos) << row.what << ": " << boxes.texts[0];
            EXPECT_NE(boxes.texts[0].find(path), std::string::npos) << row.what << ": " << boxes.texts[0];
            continue;
        }
        // If the read fails, the message the reader raised is printed next to the row's name.
        ASSERT_TRUE(read) << row.what << ": " << (boxes.texts.empty() ? "" : boxes.texts[0]);
        EXPECT_EQ(w.GetFormat().wFormatTag, WAVE_FORMAT_PCM) << row.what;
        EXPECT_EQ(w.GetFormat().nChannels, row.channels) << row.what;
        EXPECT_EQ(w.GetFormat().wBitsPerSample, row.bits) << row.what;
        EXPECT_EQ(w.TotalSamples(), row.frames) << row.what;
        const Bytes held = SoundSamples(w);
        // The bytes held must equal frames × channels × bytes per sample, for example 100 × 2 × 2
        // = 400 for the patched rows, however wrong the header sizes were.
        EXPECT_EQ(held.size(), row.frames * row.channels * (row.bits / 8u)) << row.what;
        ASSERT_GE(held.size(), row.firstBytes.size()) << row.what;
        EXPECT_EQ(Bytes(held.begin(), held.begin() + long(row.firstBytes.size())), row.firstBytes) << row.what;
        // What was read is written back as plain PCM and reads the same.
        CWave again;
        // Writing back goes through GetWavBytes, so extensible, RIFX and odd-chunk inputs must all
        // come out as plain PCM images that read again to the same samples.
        ASSERT_TRUE(again.ReadFromMemory(w.GetWavBytes())) << row.what;
        EXPECT_EQ(SoundSamples(again), held) << row.what;
    }
}

// LoadFile with a null or empty path opens the file dialog. The handler below records the filter
// it was shown and either returns a picked path or cancels with FALSE.
TEST(Wave, LoadFileWithoutPathAsksForOneAndReadsFromTheFilesPosition)
{
    qrtest::TempDir dir;
    const Bytes samples = SampleRamp(30);
    const Bytes wav = Sound(samples)->GetWavBytes();
    qrtest::WriteBytes(dir / "voice.WAV", wav);

    // The file dialog as a user answers it: cancelled, then a file picked.
    static std::string s_asked, s_pick;
    // The lambda captures nothing, so the filter it saw and the path to answer with pass through
    // statics. Both are cleared so that a repeated run starts clean.
    s_asked.clear();
    s_pick.clear();
    FileDialogHandler old = SetFileDialogHandler(
        [](std::string& path, BOOL open, const std::string&, const std::string& filter) -> BOOL {
            s_asked = filter;
            if (!open || s_pick.empty())
                return FALSE;
            path = s_pick;
            return TRUE;
        });
    CWave w;
    // No file is picked yet, so the dialog is cancelled and LoadFile returns FALSE. The filter it
    // offered must still include *.WAV.
    EXPECT_FALSE(w.LoadFile(nullptr));
    EXPECT_NE(s_asked.find("*.WAV"), std::string::npos);
    s_pick = (dir / "voice.WAV").string();
    // An empty path also asks; the file picked here has an upper-case extension.
    EXPECT_TRUE(w.LoadFile(""));
    EXPECT_EQ(SoundSamples(w), samples);
    SetFileDialogHandler(old);

    // From an open file: what stands from its position on.
    Bytes prefixed = {'x', 'y', 'z'};
    prefixed.insert(prefixed.end(), wav.begin(), wav.end());
    // Three bytes of junk sit in front of a valid image. Seeking past them checks that
    // ReadFromFileHandle starts at the current position, not at the start of the file.
    CMemFile file(prefixed);
    file.Seek(3, CFile::begin);
    CWave fromFile;
    ASSERT_TRUE(fromFile.ReadFromFileHandle(file));
    EXPECT_EQ(SoundSamples(fromFile), samples);
}

// A write into a folder that does not exist fails. A write that fails partway leaves the existing
// file's bytes as they were.
TEST(Wave, FailedWriteKeepsTheOldFile)
{
    qrtest::TempDir dir;
    auto w = Sound(SampleRamp(10));
    EXPECT_FALSE(w->WriteWav((dir / "no" / "such.wav").string()));
    const auto old = dir / "old.wav";
    qrtest::WriteBytes(old, Bytes{'o', 'l', 'd'});
    // A full disk.
    ReplaceFileCalls full = SystemReplaceFileCalls();
    full.write = [](int, const void*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    };
    const ReplaceFileCalls* before = SetReplaceFileCalls(&full);
    const BOOL written = w->WriteWav(old.string());
    // The earlier calls are restored before any check, so later writes do not go through the
    // failing stub.
    SetReplaceFileCalls(before);
    EXPECT_FALSE(written);
    EXPECT_EQ(qrtest::ReadBytes(old), (Bytes{'o', 'l', 'd'}));
}

// The copy constructor and CopyFrom must both give the copy its own sample data.
TEST(Wave, CopiesAreDeep)
{
    auto w = Sound(SampleRamp(20), 1, 22050, 16);
    CWave copy(*w);
    EXPECT_EQ(copy.GetFormat(), w->GetFormat());
    EXPECT_EQ(SoundSamples(copy), SoundSamples(*w));
    // Different data addresses show that the copy owns its own block buffers.
    EXPECT_NE(copy.GetBlocks().GetAt(0)->GetData(), w->GetBlocks().GetAt(0)->GetData());
    CWave other;
    other.CopyFrom(*w);
    EXPECT_EQ(other.GetFormat().nSamplesPerSec, 22050u);
    // 20 bytes of 16-bit mono are 10 samples.
    EXPECT_EQ(other.TotalSamples(), 10u);
}

// Serialize stores the format, the block count and then each block. Loading damaged input throws
// and keeps the sound that was already held.
TEST(Wave, ArchiveFormRoundTripAndRefusals)
{
    CWave w;
    // Create with zero samples sets only the format; the two blocks are then added by hand with
    // sample counts of 2 and 1.
    w.Create(22050, 16, 0);
    auto first = std::make_unique<CWaveBlock>(std::vector<uint8_t>{1, 2, 3, 4});
    first->m_dwSamples = 2;
    w.GetBlocks().AddTail(std::move(first));
    auto second = std::make_unique<CWaveBlock>(std::vector<uint8_t>{5, 6});
    second->m_dwSamples = 1;
    w.GetBlocks().AddTail(std::move(second));

    CMemFile out;
    {
        // The scope ends the archive before the stored bytes are taken from out.
        CArchive ar(&out, CArchive::store);
        w.Serialize(ar);
    }
    const Bytes stored = out.Data();
    // The format, the count, the class brought by the first block, named by index after.
    const Bytes head = {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 0, 0, 2, 0, 0xFF, 0xFF, 0, 0, 10, 0};
    ASSERT_GT(stored.size(), head.size());
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + long(head.size())), head);
    // The ten bytes of the class name follow the 26-byte head, and the block data start at offset
    // 36.
    EXPECT_EQ(std::string(stored.begin() + 26, stored.begin() + 36), "CWaveBlock");
    EXPECT_EQ(Bytes(stored.begin() + 36, stored.end()),
              (Bytes{2, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 0x01, 0x80, 1, 0, 0, 0, 2, 0, 0, 0, 5, 6}));

    CWave back;
    {
        CMemFile in(stored);
        CArchive ar(&in, CArchive::load);
        back.Serialize(ar);
    }
    EXPECT_EQ(back.GetFormat(), w.GetFormat());
    // Two blocks come back, with 2 + 1 = 3 samples between them.
    ASSERT_EQ(back.GetBlocks().GetCount(), 2u);
    EXPECT_EQ(back.TotalSamples(), 3u);
    EXPECT_EQ(SoundSamples(back), (Bytes{1, 2, 3, 4, 5, 6}));

    // Each row overwrites bytes at an offset in the good image. Every one must throw
    // CArchiveException and leave back with its 3 samples.
    struct Row {
        const char* what;
        size_t at;
        Bytes bytes;
    } rows[] = {
        {"4-bit format", 14, {4, 0}},
        {"a count beyond the bytes", 18, {0xFF, 0x00}},
        {"no class for the first block", 20, {0x01, 0x80}},
        {"another schema", 22, {1, 0}},
        {"another class", 26, {'X'}},
        {"the second block names an object read before", 48, {0x02, 0x00}},
        {"a block larger than what follows", 40, {0xFF, 0xFF, 0, 0}},
        {"more samples than bytes", 36, {3, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        Bytes bad = stored;
        std::copy(r.bytes.begin(), r.bytes.end(), bad.begin() + long(r.at));
        CMemFile in(bad);
        CArchive ar(&in, CArchive::load);
        EXPECT_THROW(back.Serialize(ar), CArchiveException) << r.what;
        // A refused load keeps the sound loaded earlier.
        EXPECT_EQ(back.TotalSamples(), 3u) << r.what;
    }
    // Dropping the last byte ends the stream inside a block. Any CException is accepted here, and
    // the two blocks loaded before must stay.
    Bytes cut(stored.begin(), stored.end() - 1);
    CMemFile in(cut);
    CArchive ar(&in, CArchive::load);
    EXPECT_THROW(back.Serialize(ar), CException);
    EXPECT_EQ(back.GetBlocks().GetCount(), 2u);
}

// One play reaches the device byte for byte. The same sound queued twice then plays both copies
// back to back.
TEST_F(WaveTest, PlayedSamplesReachTheDeviceAndTheListenerHearsOnce)
{
    qrtest::AlsaTestDevice alsa;
    const Bytes samples = SampleRamp(5000);
    auto w = Sound(samples);
    Listener heard;
    // With a null first argument the sound goes to CWave::SharedPlayer, as the queue count checked
    // below shows.
    ASSERT_TRUE(w->Play(nullptr, &heard));
    EXPECT_TRUE(w->IsPlaying());
    ASSERT_TRUE(uitest::WaitFor([&] { return heard.ended > 0; }));
    EXPECT_FALSE(w->IsPlaying());
    EXPECT_EQ(alsa.Played(), samples);

    // Two plays at once: both copies, one PlayEnded after the last block of both.
    ASSERT_TRUE(w->Play(nullptr, &heard));
    ASSERT_TRUE(w->Play(nullptr, &heard));
    // Both plays are queued at the same time, before either has ended.
    EXPECT_EQ(CWave::SharedPlayer().GetQueuedCount(), 2);
    ASSERT_TRUE(uitest::WaitFor([&] { return CWave::SharedPlayer().GetQueuedCount() == 0; }));
    // Events are processed so that end notes posted to the main thread are delivered. heard.ended
    // goes from 1 to 2, so the two overlapping plays raise one PlayEnded together.
    QCoreApplication::processEvents();
    EXPECT_EQ(heard.ended, 2);
    EXPECT_EQ(alsa.Played(), Joined(samples, samples));
    EXPECT_FALSE(CWave::SharedPlayer().IsOpen()); // back to the system once quiet
}

// Tells when it goes.
class TrackedWave : public CWave {
public:
    // TRUE turns on auto-delete, so the wave code destroys the sound itself; the destructor
    // setting the flag is how the test sees that happen.
    TrackedWave(bool& gone) : CWave(TRUE), m_gone(gone) {}
    ~TrackedWave() override { m_gone = true; }

private:
    // Refers to a bool in the test, which outlives the object in each use here.
    bool& m_gone;
};

TEST_F(WaveTest, AutoDeleteSoundGoesAfterItsLastBlock)
{
    qrtest::AlsaTestDevice alsa;
    bool gone = false;
    // Nothing in the test deletes this; with auto-delete on, the wave code has to.
    auto* w = new TrackedWave(gone);
    const Bytes ramp = SampleRamp(300);
    // Two 300-byte blocks; the sound must go only after the second one has played.
    w->GetBlocks().AddTail(std::make_unique<CWaveBlock>(std::vector<uint8_t>(ramp.begin(), ramp.end())));
    w->GetBlocks().AddTail(std::make_unique<CWaveBlock>(std::vector<uint8_t>(300, 0x80)));
    Listener heard;
    ASSERT_TRUE(w->Play(nullptr, &heard));
    // The sound still exists right after Play returns.
    EXPECT_FALSE(gone);
    ASSERT_TRUE(uitest::WaitFor([&] { return gone; }));
    // Exactly one PlayEnded arrived before the sound was deleted.
    EXPECT_EQ(heard.ended, 1);

    // A play that cannot start does not leave it behind either.
    bool emptyGone = false;
    // This sound has no blocks, so Play fails, and it is still deleted because auto-delete is on.
    auto* empty = new TrackedWave(emptyGone);
    EXPECT_FALSE(empty->Play(nullptr, &heard));
    EXPECT_TRUE(emptyGone);
}

// Destroying a sound whose blocks are queued drops its end note, while another sound's end still
// arrives. Pause state is also checked across Stop and destruction.
TEST_F(WaveTest, SoundDestroyedWhilePlayingHearsNothingMore)
{
    qrtest::AlsaTestDevice alsa;
    Listener heard;
    // 20000 bytes, so this sound is still playing when it is destroyed.
    auto w = Sound(SampleRamp(20000));
    auto other = Sound(SampleRamp(100));
    ASSERT_TRUE(w->Play(nullptr, &heard));
    ASSERT_TRUE(other->Play(nullptr, &heard));
    // Its blocks' done notes are already on their way to the main thread.
    w.reset();
    ASSERT_TRUE(uitest::WaitFor([] { return CWave::SharedPlayer().GetQueuedCount() == 0; }));
    QCoreApplication::processEvents();
    // Only the 100-byte sound reports its end; the destroyed sound must not, even though its notes
    // had already been posted.
    ASSERT_EQ(heard.ended, 1);
    EXPECT_EQ(heard.endedSounds[0], other.get());

    // Pausing, stopping and destroying a paused sound.
    auto paused = Sound(SampleRamp(100));
    ASSERT_TRUE(paused->Play(nullptr, &heard));
    paused->TogglePause();
    EXPECT_TRUE(paused->IsPaused());
    paused->TogglePause();
    EXPECT_FALSE(paused->IsPaused());
    // The third toggle leaves the sound paused, and Stop must clear that state as well.
    paused->TogglePause();
    paused->Stop();
    EXPECT_FALSE(paused->IsPaused());
    // A stopped sound is destroyed, and TearDown then checks that the queue is empty and the
    // device closed.
    paused.reset();
}

// An 8-bit mono 11025 Hz sound and a 16-bit stereo 44100 Hz sound play in order, each in its own
// format. The device receives their two byte streams one after the other.
TEST_F(WaveTest, SoundsOfAnotherFormatFollowTheOnePlaying)
{
    qrtest::AlsaTestDevice alsa;
    Listener heard;
    const Bytes low = SampleRamp(1001), high = SampleRamp(4000, 3);
    auto a = Sound(low);
    auto b = Sound(high, 2, 44100, 16);
    ASSERT_TRUE(a->Play(nullptr, &heard));
    ASSERT_TRUE(b->Play(nullptr, &heard));
    ASSERT_TRUE(uitest::WaitFor([&] { return heard.ended == 2; }));
    EXPECT_EQ(alsa.Played(), Joined(low, high));
}

// The SoundDevice preference picks the device a play opens. A device that does not exist makes
// Play fail and leaves the reason in the player's error text.
TEST_F(WaveTest, TheSettingNamesTheDevice)
{
    qrtest::AlsaTestDevice alsa;
    qrtest::TempDir settings;
    CRegistryStore store(settings.path(), settings / "machine");
    // Points the registry functions at a store in a temporary folder for this test only. The
    // destructor clears it again even when an assertion leaves the test early.
    struct StoreInUse {
        explicit StoreInUse(CRegistryStore& s) { SetRegistryStore(&s); }
        ~StoreInUse() { SetRegistryStore(nullptr); }
    } inUse(store);
    RegWriteString(IDS_REG_PREFERENCE, "SoundDevice", "other");
    EXPECT_EQ(SoundDeviceName(), "other");
    Listener heard;
    auto w = Sound(SampleRamp(700));
    ASSERT_TRUE(w->Play(nullptr, &heard));
    ASSERT_TRUE(uitest::WaitFor([&] { return heard.ended == 1; }));
    // The test device keeps each named device's output separately: all the samples went to
    // other.raw and none to the default device.
    EXPECT_EQ(alsa.Played("other.raw"), SampleRamp(700));
    EXPECT_TRUE(alsa.Played().empty());

    // A device that is not there: nothing queued, the reason kept.
    RegWriteString(IDS_REG_PREFERENCE, "SoundDevice", "qr_missing");
    EXPECT_FALSE(w->Play(nullptr, &heard));
    EXPECT_EQ(CWave::SharedPlayer().GetQueuedCount(), 0);
    EXPECT_NE(CWave::SharedPlayer().ErrorText().find("qr_missing"), std::string::npos);
    // An empty setting falls back to the name "default".
    RegWriteString(IDS_REG_PREFERENCE, "SoundDevice", "");
    EXPECT_EQ(SoundDeviceName(), "default");
}

// Recording appends the device input to a sound as blocks, sends one BlockCaptured per block, and
// sends a single CaptureEnded when stopped.
TEST_F(WaveTest, RecordingAppendsTheDeviceInputAsBlocks)
{
    const Bytes input = SampleRamp(9000, 11);
    qrtest::AlsaTestDevice alsa(input);
    Listener heard;
    CWaveRecorder recorder;
    CWave take;
    // The take is 8-bit mono, so each input byte is one sample, and the wait compares the sample
    // count with the input size.
    take.Create(11025, 8, 0);
    ASSERT_TRUE(take.Record(&recorder, &heard, input.size()));
    EXPECT_TRUE(recorder.IsRecording());
    ASSERT_TRUE(uitest::WaitFor([&] { return take.TotalSamples() == input.size(); }));
    take.Stop();
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(heard.captureEnded, 1);
    // One BlockCaptured note per block held by the take.
    EXPECT_EQ(heard.captured, int(take.GetBlocks().GetCount()));
    // The first block is a full recorder buffer.
    EXPECT_EQ(take.GetBlocks().GetAt(0)->m_dwSize, CWaveRecorder::kBufferBytes);
    EXPECT_EQ(SoundSamples(take), input);

    // A sound that goes while recording stops it without hearing of it.
    auto other = std::make_unique<CWave>();
    // Destroying a sound while it records stops the recorder but raises no second CaptureEnded.
    ASSERT_TRUE(other->Record(&recorder, &heard, 1 << 20));
    other.reset();
    EXPECT_FALSE(recorder.IsRecording());
    EXPECT_EQ(heard.captureEnded, 1);
}

} // namespace
