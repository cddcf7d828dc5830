/*
 * Plays sound blocks on a system device and records from one. CWavePlayer queues each block's
 * shared bytes under a fresh id, maps the id to its CWave, and on the device's completion callback
 * drops the entry, closes the device once nothing is queued and calls the sound's PlayDone. Sounds
 * also sit in m_sounds, so that a dying player can clear their back-pointers; Detach blanks a
 * sound's entries when that sound is destroyed. CWaveRecorder captures into a single CWave, turns
 * each delivered buffer into a block and tells the sound's listener. Both take the device name
 * from the user's preference.
 */
#include "message/wave_player.h"

#include "message/wave.h"
#include "util/reg_settings.h"
#include "resources/string_ids.h"

std::string SoundDeviceName()
{
    std::string name;
    RegReadString(name, IDS_REG_PREFERENCE, "SoundDevice");
    // An empty or absent preference falls back to kDefaultSoundDevice.
    return name.empty() ? std::string(kDefaultSoundDevice) : name;
}

// ---------------------------------------------------------------------------

CWavePlayer::CWavePlayer() = default;

CWavePlayer::~CWavePlayer()
{
    // The device closes before the pending counts are zeroed. Those sounds then stop reporting
    // IsPlaying and no longer link to this player.
    m_device.Close();
    // What was queued will not be heard of: those sounds play no more.
    for (auto& [id, wave] : m_buffers)
        if (wave)
            wave->m_nPending = 0;
    for (CWave* w : m_sounds)
        w->m_pPlayer = nullptr;
}

BOOL CWavePlayer::Open(const WAVEFORMATEX& format)
{
    if (m_device.IsOpen()) {
        // An open device is kept only when it can take the format; otherwise the play is refused
        // while other blocks may still be queued.
        if (m_device.CanPlay(format))
            return TRUE;
        m_strError = "the sound device cannot play this format";
        return FALSE;
    }
    if (m_device.Open(SoundDeviceName(), format, [this](uint64_t id) { OnDone(id); }))
        return TRUE;
    m_strError = m_device.ErrorText();
    return FALSE;
}

BOOL CWavePlayer::Play(CWave* pWave)
{
    // The reason is this play's, never one left from an earlier failure.
    m_strError.clear();
    if (!pWave || pWave->m_blocks.IsEmpty())
        return FALSE;
    if (!Open(pWave->m_format))
        return FALSE;
    for (const auto& block : pWave->m_blocks) {
        // The ids only increase, so each queued block, whichever sound it belongs to, has its own
        // entry.
        const uint64_t id = m_nextId++;
        if (!m_device.Write(pWave->m_format, block->Share(), id)) {
            m_strError = m_device.ErrorText();
            // Blocks queued before the failure stay queued and still count as pending.
            return FALSE;
        }
        // The play holds an auto-delete sound from its first block queued to its last done.
        if (pWave->m_nPending++ == 0)
            pWave->Hold();
        m_buffers[id] = pWave;
        // m_nQueued counts the blocks of every sound together, and the device closes only when it
        // reaches 0.
        ++m_nQueued;
    }
    return TRUE;
}

void CWavePlayer::Pause() { m_device.Pause(); }

void CWavePlayer::Restart() { m_device.Restart(); }

void CWavePlayer::Reset() { m_device.Reset(); }

void CWavePlayer::Close() { m_device.Close(); }

void CWavePlayer::Detach(CWave* pWave)
{
    // The entries stay, with their sound cleared, so that their completions still count m_nQueued
    // down and close the device.
    for (auto& [id, wave] : m_buffers)
        if (wave == pWave)
            wave = nullptr;
    m_sounds.erase(pWave);
}

void CWavePlayer::OnDone(uint64_t id)
{
    auto it = m_buffers.find(id);
    // An unknown id, such as one whose entry went with a destroyed player, is ignored.
    if (it == m_buffers.end())
        return;
    CWave* wave = it->second;
    m_buffers.erase(it);
    // Nothing left to play: the device goes back to the system.
    if (--m_nQueued == 0)
        m_device.Close();
    // A cleared entry belongs to a detached sound, and nobody is told.
    if (wave)
        wave->PlayDone();
}

// ---------------------------------------------------------------------------

CWaveRecorder::~CWaveRecorder()
{
    if (m_pWave)
        Detach(m_pWave);
}

BOOL CWaveRecorder::Start(CWave* pWave, uint64_t maxBytes)
{
    // Any capture under way is ended first, and its sound's listener is told through CaptureEnded.
    Reset();
    m_pWave = pWave;
    m_strError.clear();
    if (m_device.Start(
            SoundDeviceName(), pWave->m_format, m_dwBufferSize, maxBytes,
            [this](std::vector<uint8_t> bytes) { OnData(std::move(bytes)); },
            [this](const std::string& reason) { OnEnd(reason); }))
        return TRUE;
    m_strError = m_device.ErrorText();
    return FALSE;
}

void CWaveRecorder::OnData(std::vector<uint8_t> bytes)
{
    // Buffers that arrive after the sound was detached are dropped.
    if (!m_pWave)
        return;
    auto block = std::make_unique<CWaveBlock>(std::move(bytes));
    block->m_dwSamples = SamplesIn(block->m_dwSize, m_pWave->m_format);
    CWaveBlock* added = block.get();
    m_pWave->m_blocks.AddTail(std::move(block));
    if (m_pWave->m_pListener)
        m_pWave->m_pListener->BlockCaptured(m_pWave, added);
}

void CWaveRecorder::OnEnd(const std::string& reason)
{
    // The device failed: the recording ends as if stopped.
    m_strError = reason;
    Reset();
}

void CWaveRecorder::Reset()
{
    // A closed device has no capture to end, and CaptureEnded is not sent.
    if (!m_device.IsOpen())
        return;
    m_device.Stop();
    if (m_pWave && m_pWave->m_pListener)
        m_pWave->m_pListener->CaptureEnded(m_pWave);
}

void CWaveRecorder::Detach(CWave* pWave)
{
    if (m_pWave != pWave)
        return;
    m_pWave = nullptr;
    // The device is stopped without CaptureEnded, since the sound is going away.
    m_device.Stop();
    pWave->m_pRecorder = nullptr;
}
