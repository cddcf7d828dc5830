/*
 * Holds a PCM sound as a format and a list of blocks whose bytes sit in shared vectors, so that a
 * player can keep playing bytes that the sound has already freed. WAV bytes are parsed by
 * ReadWaveRiff into a single block, and written by joining every block through BuildWaveRiff;
 * Serialize stores the blocks in an object-list archive form and checks every count when loading.
 * Playing queues the blocks on a CWavePlayer, which raises m_nPending and calls PlayDone for each
 * block finished. Auto-delete sounds count holds with Hold and Release, so that they delete
 * themselves after the last block. Recording hands the sound to a CWaveRecorder, which appends the
 * captured blocks.
 */
#include "message/wave.h"

#include "message/wave_player.h"
#include "platform/archive.h"
#include "platform/file.h"
#include "platform/framework/document.h"
#include "platform/framework/message_box.h"
#include "platform/replace_file.h"
#include "platform/wave_riff.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "util/string_util.h"

#include <algorithm>
#include <cstring>
#include <new>

IMPLEMENT_DYNCREATE(CWaveBlock, CObject)
IMPLEMENT_DYNAMIC(CWaveBlockList, CObject)
IMPLEMENT_DYNCREATE(CWave, CObject)

namespace {


// The class name is written and compared without its terminating null, as 10 bytes.
constexpr char kWaveBlockClass[] = "CWaveBlock";
// The class library's tags of an object list written into an archive of its
// own: the first object brings its class (new-class tag, schema, name), the
// others name it by its index, 1.
constexpr uint16_t kNewClassTag = 0xFFFF;
// A class already written is named by this bit joined with its index: 0x8000 | 1 gives 0x8001.
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kFirstClassIndex = 1;
constexpr uint16_t kWaveBlockSchema = 0;
// The bytes of a block in the archive besides its samples; of the format.
constexpr uint64_t kBlockHeadBytes = 2 + 8;
// This is the seven format fields in the archive, 2 + 2 + 4 + 4 + 2 + 2 + 2; the static_assert in
// Serialize checks the sum.
constexpr size_t kFormatBytes = 18;

// A failed allocation gives null instead of an exception, and each caller turns null into its own
// failure.
std::shared_ptr<std::vector<uint8_t>> NewBytes(size_t n, uint8_t fill)
{
    try {
        return std::make_shared<std::vector<uint8_t>>(n, fill);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace

// A frame is one sample of every channel: a stereo second at 44100 is 44100
// of them, as long as a mono one.
DWORD SamplesIn(uint64_t bytes, const WAVEFORMATEX& f)
{
    // A frame size of 0 marks an unsupported format, and gives 0 rather than a division by zero.
    // Otherwise a partial frame is dropped: with 4-byte frames, 10 bytes hold 2 frames.
    const uint32_t frame = PcmFrameBytes(f);
    return frame ? DWORD(std::min<uint64_t>(bytes / frame, UINT32_MAX)) : 0;
}

std::string WaveReadFailureText(const WaveReadFailure& why, const std::string& path)
{
    const auto number = [](uint64_t v) { return std::to_string(v); };
    switch (why.fault) {
    case WaveFault::NotWave: return FormatWithStrings(res::String(IDS_WAVE_NOT_WAVE), {path});
    case WaveFault::NotPcm: return FormatWithStrings(res::String(IDS_WAVE_NOT_PCM), {number(why.value), path});
    case WaveFault::BitsPerSample:
        return FormatWithStrings(res::String(IDS_WAVE_BITS_NOT_SUPPORTED), {number(why.value), path});
    case WaveFault::ValidBits:
        return FormatWithStrings(res::String(IDS_WAVE_VALID_BITS), {number(why.value), number(why.container), path});
    case WaveFault::Format:
        return FormatWithStrings(res::String(IDS_WAVE_FORMAT_NOT_SUPPORTED), {number(why.value), number(why.rate), path});
    case WaveFault::Damaged: return FormatWithStrings(res::String(IDS_WAVE_DAMAGED_AT), {number(why.at), path});
    case WaveFault::TooLarge:
        // The message states the limit itself, not the size of the refused file.
        return FormatWithStrings(res::String(IDS_WAVE_TOO_LARGE), {FormatSizeText(kMaxWaveFileBytes), path});
    // None, and any value not listed, falls through to the general unreadable message.
    case WaveFault::None: break;
    }
    return std::string(res::String(IDS_WAVE_UNREADABLE));
}

// ---------------------------------------------------------------------------

CWaveBlock::CWaveBlock() = default;

// When the bytes cannot be allocated, m_data stays null and m_dwSize stays 0, so the block reads
// as empty.
CWaveBlock::CWaveBlock(DWORD nBytes)
{
    m_data = NewBytes(nBytes, 0);
    if (m_data)
        m_dwSize = nBytes;
}

CWaveBlock::CWaveBlock(std::vector<uint8_t> bytes)
    : m_dwSize(DWORD(bytes.size())), m_data(std::make_shared<std::vector<uint8_t>>(std::move(bytes)))
{
}

// The copy gets a vector of its own, so it never shares bytes with a player that still holds those
// of other.
CWaveBlock::CWaveBlock(const CWaveBlock& other) : CObject(), m_dwSize(other.m_dwSize), m_dwSamples(other.m_dwSamples)
{
    if (other.m_data)
        m_data = std::make_shared<std::vector<uint8_t>>(*other.m_data);
}

uint8_t* CWaveBlock::GetData()
{
    if (!m_data)
        return nullptr;
    // Copy on write: while a player's share is still alive, writes go to a fresh copy, so the
    // bytes being played do not change under the device.
    if (m_data.use_count() > 1)
        m_data = std::make_shared<std::vector<uint8_t>>(*m_data);
    return m_data->data();
}

// ---------------------------------------------------------------------------

CWave::CWave(BOOL bAutoDelete) : m_bAutoDelete(bAutoDelete) { SetDefaultFormat(); }

// Only the format, the flag and copies of the blocks are taken; player, recorder, holds and
// pending count start at their defaults.
CWave::CWave(const CWave& other) : CObject(), m_bAutoDelete(other.m_bAutoDelete), m_format(other.m_format)
{
    for (const auto& b : other.m_blocks)
        m_blocks.AddTail(std::make_unique<CWaveBlock>(*b));
}

CWave::~CWave()
{
    // Blocks still queued would come back to a sound that is gone.
    if (m_pPlayer) {
        // The device is reset only while blocks are still queued. Detach then clears the player's
        // links to this sound, so that completions arriving later find no sound.
        if (m_nPending > 0)
            m_pPlayer->Reset();
        m_pPlayer->Detach(this);
    }
    if (m_pRecorder)
        m_pRecorder->Detach(this);
}

void CWave::SetDefaultFormat()
{
    // The default is mono 8-bit PCM at 11025, with 1 byte per frame.
    m_format = WAVEFORMATEX{};
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = 1;
    m_format.nSamplesPerSec = 11025;
    m_format.nAvgBytesPerSec = 11025;
    m_format.nBlockAlign = 1;
    m_format.wBitsPerSample = 8;
}

BOOL CWave::Create(DWORD nSamplesPerSec, WORD wBitsPerSample, DWORD nSamples)
{
    // The rate and depth are checked before any block is freed.
    if (std::find(std::begin(kRates), std::end(kRates), nSamplesPerSec) == std::end(kRates))
        return FALSE;
    if (wBitsPerSample != 8 && wBitsPerSample != 16)
        return FALSE;
    FreeBlocks();
    if (nSamples > 0) {
        // Mono, so the bytes are samples times sample width: 11025 samples at 16 bits make 22050
        // bytes.
        const uint64_t bytes = uint64_t(nSamples) * (wBitsPerSample / 8u);
        if (bytes > kMaxWaveFileBytes)
            return FALSE;
        // Silence: unsigned 8-bit samples rest at their middle.
        auto data = NewBytes(size_t(bytes), wBitsPerSample == 8 ? 0x80 : 0);
        if (!data)
            return FALSE;
        auto block = std::make_unique<CWaveBlock>(std::move(*data));
        block->m_dwSamples = nSamples;
        m_blocks.AddTail(std::move(block));
    }
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.nChannels = 1;
    m_format.nSamplesPerSec = nSamplesPerSec;
    // With one channel, a frame is a single sample: 16 bits at 22050 give nBlockAlign 2 and 44100
    // bytes a second.
    m_format.nBlockAlign = WORD(wBitsPerSample / 8);
    m_format.nAvgBytesPerSec = nSamplesPerSec * m_format.nBlockAlign;
    m_format.wBitsPerSample = wBitsPerSample;
    m_format.cbSize = 0;
    return TRUE;
}

void CWave::CopyFrom(const CWave& other)
{
    // Copying from itself would free the blocks it is about to copy.
    if (&other == this)
        return;
    FreeBlocks();
    m_format = other.m_format;
    for (const auto& b : other.m_blocks)
        m_blocks.AddTail(std::make_unique<CWaveBlock>(*b));
}

BOOL CWave::ReadWav(std::span<const uint8_t> bytes, WaveReadFailure* why)
{
    // The blocks are freed first, so every failure below leaves the sound with none.
    FreeBlocks();
    WaveRiff riff;
    if (!ReadWaveRiff(bytes, riff, why))
        return FALSE;
    auto data = NewBytes(riff.data.size(), 0);
    if (!data)
        return FALSE;
    std::copy(riff.data.begin(), riff.data.end(), data->begin());
    // Big-endian samples are put into the host's order, one sample width at a time; that width is
    // 2 bytes for 16-bit samples.
    if (riff.bigEndian)
        SwapSampleBytes(*data, riff.format.wBitsPerSample / 8u);
    auto block = std::make_unique<CWaveBlock>(std::move(*data));
    block->m_dwSamples = SamplesIn(block->m_dwSize, riff.format);
    m_blocks.AddTail(std::move(block));
    // The format changes only once the block has been built.
    m_format = riff.format;
    return TRUE;
}

BOOL CWave::ReadFromMemory(std::span<const uint8_t> bytes, WaveReadFailure* why) { return ReadWav(bytes, why); }

BOOL CWave::ReadFromFileHandle(CFile& file, WaveReadFailure* why)
{
    try {
        // A file larger than a sound may be is refused before it is read.
        const uint64_t length = file.GetRemaining();
        // The size check runs before any read, so an oversized file is never held in memory.
        if (length > kMaxWaveFileBytes) {
            FreeBlocks();
            if (why)
                *why = WaveReadFailure{WaveFault::TooLarge};
            return FALSE;
        }
        const std::vector<uint8_t> bytes = file.ReadUpTo(length);
        return ReadWav(bytes, why);
    } catch (const CException&) {
        FreeBlocks();
        return FALSE;
    }
}

BOOL CWave::LoadFile(const char* pszPath)
{
    std::string path = pszPath ? pszPath : "";
    // When no path is given, the user is asked for one, and a cancel gives FALSE.
    if (path.empty() && !AfxPromptFileName(path, TRUE, "", "Wave files (*.WAV *.wav);;All files (*)"))
        return FALSE;
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return FALSE;
    WaveReadFailure why;
    if (ReadFromFileHandle(file, &why))
        return TRUE;
    // Only a file that opened but could not be read gets a message; a file that fails to open is
    // silent.
    AfxMessageBox(WaveReadFailureText(why, path));
    return FALSE;
}

std::vector<uint8_t> CWave::GetWavBytes() const
{
    std::vector<std::span<const uint8_t>> pieces;
    for (const auto& b : m_blocks)
        pieces.push_back(b->Bytes());
    return BuildWaveRiff(m_format, pieces);
}

BOOL CWave::WriteWav(const std::string& path) const
{
    const std::vector<uint8_t> bytes = GetWavBytes();
    // An empty result is taken as nothing to write, and no file is touched.
    if (bytes.empty())
        return FALSE;
    try {
        ReplaceFileContents(path, bytes);
    } catch (const CFileException&) {
        return FALSE;
    }
    return TRUE;
}

DWORD CWave::TotalSamples() const
{
    uint64_t total = 0;
    for (const auto& b : m_blocks)
        total += b->m_dwSamples;
    // The sum is made in 64 bits and then capped, so that many large blocks cannot wrap around.
    return DWORD(std::min<uint64_t>(total, UINT32_MAX));
}

CWavePlayer& CWave::SharedPlayer()
{
    // The player is created on the first call and lives until the program exits.
    static CWavePlayer player;
    return player;
}

void CWave::Hold()
{
    // Holds are counted only on auto-delete sounds; for the others, Hold and Release do nothing.
    if (m_bAutoDelete)
        ++m_nRefs;
}

void CWave::Release()
{
    // On the last release the object deletes itself, and nothing may touch it afterwards.
    if (m_bAutoDelete && --m_nRefs <= 0)
        delete this;
}

BOOL CWave::Play(CWavePlayer* pPlayer, CWaveNotify* pListener)
{
    if (!pPlayer)
        pPlayer = &SharedPlayer();
    // When the sound moves to another player, it leaves the old player's set, so that player's
    // destructor no longer reaches it.
    if (m_pPlayer != pPlayer) {
        if (m_pPlayer)
            m_pPlayer->m_sounds.erase(this);
        m_pPlayer = pPlayer;
        pPlayer->m_sounds.insert(this);
    }
    m_pListener = pListener;
    // An auto-delete sound whose play fails goes with this call.
    Hold();
    const BOOL ok = pPlayer->Play(this);
    Release();
    return ok;
}

BOOL CWave::PlayForUser(CWavePlayer* pPlayer, CWaveNotify* pListener)
{
    CWavePlayer& player = pPlayer ? *pPlayer : SharedPlayer();
    if (Play(&player, pListener))
        return TRUE;
    // A sound with nothing in it has nothing to say.
    if (!player.ErrorText().empty())
        ShowSoundDeviceFailure(player.ErrorText());
    return FALSE;
}

void ShowSoundDeviceFailure(const std::string& reason)
{
    AfxMessageBox(FormatWithStrings(res::String(IDS_SOUND_DEVICE_FAILED), {reason}), MB_OK | MB_ICONEXCLAMATION);
}

BOOL CWave::Record(CWaveRecorder* pRecorder, CWaveNotify* pListener, uint64_t maxBytes)
{
    if (!pRecorder)
        return FALSE;
    // An earlier, different recorder is detached, so that it stops adding blocks to this sound.
    if (m_pRecorder && m_pRecorder != pRecorder)
        m_pRecorder->Detach(this);
    m_pRecorder = pRecorder;
    m_pListener = pListener;
    FreeBlocks();
    return pRecorder->Start(this, maxBytes);
}

void CWave::PlayDone()
{
    // Extra completions with nothing pending are ignored. Only the last block ends the play: with
    // 3 pending, the calls count down 2, 1, 0, and only the third informs the listener.
    if (m_nPending <= 0 || --m_nPending > 0)
        return;
    m_bPaused = FALSE;
    if (m_pListener)
        m_pListener->PlayEnded(this);
    // The play's hold, taken when its first block was queued.
    Release();
}

void CWave::TogglePause()
{
    if (!m_pPlayer)
        return;
    if (!m_bPaused) {
        m_pPlayer->Pause();
        m_bPaused = TRUE;
    } else {
        m_pPlayer->Restart();
        m_bPaused = FALSE;
    }
}

void CWave::Stop()
{
    if (m_pPlayer)
        m_pPlayer->Reset();
    if (m_pRecorder)
        m_pRecorder->Reset();
    m_bPaused = FALSE;
}

void CWave::Close()
{
    Stop();
    // Stop comes first, so the queued blocks come back before the devices close.
    if (m_pPlayer)
        m_pPlayer->Close();
    if (m_pRecorder)
        m_pRecorder->Close();
}

void CWave::FreeBlocks() { m_blocks.FreeAll(); }

void CWave::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // These seven fields make the 18 format bytes.
        ar << m_format.wFormatTag << m_format.nChannels << m_format.nSamplesPerSec << m_format.nAvgBytesPerSec
           << m_format.nBlockAlign << m_format.wBitsPerSample << m_format.cbSize;
        ar.WriteCount(uint32_t(m_blocks.GetCount()));
        bool first = true;
        for (const auto& b : m_blocks) {
            if (first) {
                // The first block introduces the class: the tag 0xFFFF, schema 0, the name length
                // 10 and then the name.
                ar << kNewClassTag << kWaveBlockSchema << uint16_t(sizeof kWaveBlockClass - 1);
                ar.Write(kWaveBlockClass, sizeof kWaveBlockClass - 1);
                first = false;
            } else {
                // Every later block names the class by its index, with the tag 0x8001.
                ar << uint16_t(kClassTag | kFirstClassIndex);
            }
            // Each block stores its frame count, its byte size and then its bytes.
            ar << b->m_dwSamples << uint32_t(b->Bytes().size());
            ar.Write(b->Bytes().data(), b->Bytes().size());
        }
        return;
    }

    WAVEFORMATEX format;
    // The format is read into a local, and m_format changes only after every block has loaded.
    ar >> format.wFormatTag >> format.nChannels >> format.nSamplesPerSec >> format.nAvgBytesPerSec >>
        format.nBlockAlign >> format.wBitsPerSample >> format.cbSize;
    static_assert(kFormatBytes == 2 + 2 + 4 + 4 + 2 + 2 + 2);
    if (!IsSupportedPcmFormat(format))
        throw CArchiveException(CArchiveException::genericException);
    // Every block needs at least a 2-byte tag plus 8 bytes of counts, so 100 remaining bytes allow
    // at most 10 blocks.
    const uint32_t count = ar.ReadCount();
    // Each block takes its head at least: a count beyond that is a lie.
    if (count > ar.RemainingBytes() / kBlockHeadBytes)
        throw CArchiveException(CArchiveException::endOfFile);
    const uint32_t frameBytes = PcmFrameBytes(format);
    // The blocks are built in a local list and swapped in only at the end, so a throw leaves the
    // sound as it was.
    CWaveBlockList blocks;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t tag = 0;
        ar >> tag;
        if (i == 0) {
            uint16_t schema = 0, length = 0;
            // The first block must introduce the class. Any other tag refers to something this
            // archive never wrote.
            if (tag != kNewClassTag)
                throw CArchiveException(CArchiveException::badIndex);
            ar >> schema >> length;
            if (schema != kWaveBlockSchema)
                throw CArchiveException(CArchiveException::badSchema);
            char name[sizeof kWaveBlockClass - 1];
            if (length != sizeof name)
                throw CArchiveException(CArchiveException::badClass);
            ar.ReadExact(name, sizeof name);
            if (std::memcmp(name, kWaveBlockClass, sizeof name) != 0)
                throw CArchiveException(CArchiveException::badClass);
        } else if (tag != uint16_t(kClassTag | kFirstClassIndex)) {
            // Anything else names another class or an object read before,
            // which a list of blocks never holds twice.
            throw CArchiveException(CArchiveException::badIndex);
        }
        uint32_t samples = 0, size = 0;
        ar >> samples >> size;
        // A size greater than the bytes left or the sound limit is refused before anything is
        // allocated.
        if (size > ar.RemainingBytes() || size > kMaxWaveFileBytes)
            throw CArchiveException(CArchiveException::endOfFile);
        // The frame count cannot claim more bytes than the block has: with 2-byte frames, 100
        // bytes allow at most 50 frames.
        if (uint64_t(samples) * frameBytes > size)
            throw CArchiveException(CArchiveException::genericException);
        std::vector<uint8_t> bytes(size);
        ar.ReadExact(bytes.data(), bytes.size());
        auto block = std::make_unique<CWaveBlock>(std::move(bytes));
        block->m_dwSamples = samples;
        blocks.AddTail(std::move(block));
    }
    m_format = format;
    m_blocks.Swap(blocks);
}
