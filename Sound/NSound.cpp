/*
 * Loads a WAVE file's header and sample data through a RIFF reader, copies the whole data chunk
 * into one static device buffer and plays it as a 2D or 3D sound. CNWaveFile::Open reads the
 * header and then positions the reader at the "data" chunk. CNSound's constructor opens the file,
 * sizes a buffer to the data rounded up to whole frames, fills it and registers the sound in
 * SoundList. The global master volume reaches every registered sound through that list, and the
 * global frequency factor is applied by each sound on its next Play. Play restores and refills a
 * lost buffer first, which is why the wave file stays open for the sound's whole life.
 */
#include "Sound/NSound.h"

#include "Core/PLog.h"
#include "Core/PSettingsManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Holds only sounds whose constructor got a buffer (m_valid); each destructor removes its own
// entry, so the list never points at a destroyed sound.
std::list<CNSound*> SoundList;
// Starts at 0, which VolumeToAttenuation turns into -7000, the quietest level, until a volume is
// set.
float MasterSoundVolume = 0.0f;
// A factor of 1 leaves each sound at the base frequency read from its buffer.
float SoundFrequencyFactor = 1.0f;

namespace {

const char kSource[] = "Sound\\NSound";
// A buffer another program holds is tried this often before a play gives up.
constexpr int kRestoreTries = 5;

// A frequency scaled by a factor, truncated; what no device takes when it
// does not fit in 32 bits.
std::uint32_t ScaledFrequency(std::uint32_t base, float factor)
{
    // The product is taken in double, e.g. 22050 x 1.5 = 33075.
    const double frequency = static_cast<double>(base) * static_cast<double>(factor);
    // A negative or too-large result maps to 0xFFFFFFFF, and so does NaN, because NaN fails both
    // comparisons.
    return frequency >= 0.0 && frequency < 4294967296.0 ? static_cast<std::uint32_t>(frequency) : 0xFFFFFFFFu;
}

} // namespace

// --- CNWaveFile ------------------------------------------------------------

HRESULT CNWaveFile::Open(const std::string& path)
{
    // Cleared first, so a failed open leaves GetFormat null and GetSize 0.
    m_format.reset();
    m_size = 0;
    const HRESULT opened = m_file.OpenDisk(path);
    if (FAILED(opened))
        return opened;
    // ReadHeader stops after the format and ResetFile then descends into the "data" chunk; if
    // either step fails, the disk file is closed.
    if (FAILED(ReadHeader()) || FAILED(ResetFile())) {
        Close();
        return E_FAIL;
    }
    // The size is the data chunk's byte count, which Read later counts down against.
    m_size = m_data.available;
    return S_OK;
}

HRESULT CNWaveFile::ReadHeader()
{
    m_format.reset();
    // Seeking to 0 lets the header be read again after samples have been read.
    if (FAILED(m_file.Seek(0)))
        return E_FAIL;
    // The first chunk must be the RIFF "WAVE" form.
    if (FAILED(m_file.Descend(m_riff, nullptr, 0)) || m_riff.id != Platform::MakeFourCC('R', 'I', 'F', 'F') ||
        m_riff.formType != Platform::MakeFourCC('W', 'A', 'V', 'E'))
        return E_FAIL;
    // The format is read into a temporary and moved in only on success, so a failed read leaves
    // m_format null.
    auto format = std::make_unique<Platform::WaveFormat>();
    if (FAILED(Platform::ReadWaveFormat(m_file, m_riff, *format)))
        return E_FAIL;
    m_format = std::move(format);
    return S_OK;
}

HRESULT CNWaveFile::ResetFile()
{
    // Seeks to the RIFF chunk's data offset and searches within that chunk for "data".
    if (!m_file.IsOpen() || FAILED(m_file.Seek(m_riff.dataOffset)))
        return E_FAIL;
    return m_file.Descend(m_data, &m_riff, Platform::MakeFourCC('d', 'a', 't', 'a'));
}

HRESULT CNWaveFile::Read(std::uint8_t* destination, std::uint32_t bytes, std::uint32_t& bytesRead)
{
    bytesRead = 0;
    if (!m_file.IsOpen())
        return E_FAIL;
    const std::size_t position = m_file.Position();
    // A position at the data's end gives 0 bytes left, a read of 0 bytes and S_OK.
    if (position < m_data.dataOffset || position > m_data.end)
        return E_FAIL;
    const std::size_t left = m_data.end - position;
    // The request is capped at what is left, so no read reaches chunks after the data.
    bytesRead = static_cast<std::uint32_t>(m_file.Read(destination, std::min<std::size_t>(bytes, left)));
    return S_OK;
}

HRESULT CNWaveFile::Close()
{
    m_file.Close();
    return S_OK;
}

// --- Module state ----------------------------------------------------------

void InitSoundList()
{
    // Only empties the list; no sound is stopped or freed here.
    SoundList.clear();
}

long VolumeToAttenuation(float v)
{
    // NaN counts as 0. For v = 0.5: quiet is 0.5, 0.5^4 is 0.0625 and -437.5 truncates to -437; v
    // = 1 gives 0 and v = 0 gives -7000.
    double volume = std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
    const double quiet = 1.0 - volume;
    return static_cast<long>(-7000.0 * quiet * quiet * quiet * quiet);
}

void SetMasterSoundVolume(float v)
{
    // Sounds created later pick up this value through the ApplyVolume call at the end of their
    // constructor.
    MasterSoundVolume = v;
    for (CNSound* sound : SoundList)
        sound->ApplyVolume();
}

void StopAllSounds()
{
    for (CNSound* sound : SoundList)
        sound->Stop();
}

void SetSoundFrequencyFactor(float f)
{
    SoundFrequencyFactor = f;
    for (CNSound* sound : SoundList)
        sound->ApplyVolume();
}

// --- CNSound ---------------------------------------------------------------

CNSound::CNSound(Platform::ISoundDevice* device, const std::string& path, std::int32_t is3D)
    : m_is3D(is3D), m_path(path)
{
    // Created before the open, so the destructor's Close always has an object; on failure the
    // sound has no buffer and m_read and m_valid stay false.
    m_waveFile = std::make_unique<CNWaveFile>();
    const HRESULT opened = m_waveFile->Open(path);
    // Without a format there is nothing a device could be asked to make.
    if (FAILED(opened)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, opened);
        CPLog::GetInstance()->Write(0, "Sound: \"%s\" cannot be read\n", path.c_str());
        return;
    }
    // Set even when no device follows, so a sound can be read without a buffer; it is then not
    // valid and not listed.
    m_read = true;
    if (!device)
        return;

    const Platform::WaveFormat& format = *m_waveFile->GetFormat();
    Platform::SoundBufferDesc desc;
    // A truncated last frame is completed with silence.
    const std::uint32_t align = std::max<std::uint32_t>(format.blockAlign, 1);
    // Rounded in 64 bits: 1001 bytes with blockAlign 4 gives (1001 + 3) / 4 x 4 = 1004.
    const std::uint64_t rounded = (std::uint64_t{m_waveFile->GetSize()} + align - 1) / align * align;
    desc.bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFFu));
    desc.format = &format;
    desc.flags = Platform::SOUND_CTRL_VOLUME | Platform::SOUND_CTRL_FREQUENCY;
    // Only the value 1 requests 3D control; any other value makes a 2D buffer.
    if (m_is3D == 1) {
        desc.flags |= Platform::SOUND_CTRL_3D;
        desc.algorithm = g_bitrate == 16 ? Platform::Sound3DAlgorithm::HrtfFull : Platform::Sound3DAlgorithm::HrtfLight;
    }
    std::unique_ptr<Platform::ISoundBuffer> buffer;
    const HRESULT created = device->CreateSoundBuffer(desc, buffer);
    if (FAILED(created) || !buffer) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, FAILED(created) ? created : E_FAIL);
        return;
    }
    m_buffer = std::move(buffer);
    m_bufferSize = desc.bytes;

    // Copies the samples, pads the rounding tail with silence and reads the base frequency that
    // Play scales.
    FillBuffer(m_buffer.get());
    m_buffer->SetCurrentPosition(0);

    m_buffer3D = m_buffer->Get3DBuffer();
    if (m_is3D == 1 && m_buffer3D) {
        // Reads the device's parameters, changes only the mode and writes them back; a failure is
        // logged but the sound stays usable.
        HRESULT hr = m_buffer3D->GetAllParameters(m_parameters3D);
        if (SUCCEEDED(hr)) {
            m_parameters3D.mode = Platform::SOUND_3D_NORMAL;
            hr = m_buffer3D->SetAllParameters(m_parameters3D);
        }
        if (FAILED(hr))
            CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
    }

    // Listing here, together with m_valid, matches the destructor's removal one for one.
    SoundList.push_back(this);
    m_valid = true;
    ApplyVolume();
}

CNSound::~CNSound()
{
    // The 3D interface pointer is dropped before the buffer it was obtained from is released.
    m_buffer3D = nullptr;
    m_buffer.reset();
    if (m_waveFile)
        m_waveFile->Close();
    if (m_valid)
        SoundList.remove(this);
}

void CNSound::FillBuffer(Platform::ISoundBuffer* buffer)
{
    if (!buffer)
        return;
    bool restored = false;
    // A lost buffer is restored before it is locked; if the restore fails, nothing is written and
    // the base frequency is left unchanged.
    if (FAILED(RestoreBuffer(buffer, restored)))
        return;
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    HRESULT hr = buffer->Lock(data, bytes);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        return;
    }
    std::uint32_t read = 0;
    // Each fill rereads from the start of the data, which a refill after a loss needs.
    if (SUCCEEDED(m_waveFile->ResetFile()))
        m_waveFile->Read(data, bytes, read);
    const Platform::WaveFormat* format = m_waveFile->GetFormat();
    // 8-bit PCM is unsigned with silence at 0x80, wider samples are signed with silence at 0; this
    // pads, for example, the 3 rounding bytes.
    const std::uint8_t silence = format && format->bitsPerSample == 8 ? 0x80 : 0x00;
    if (read < bytes)
        std::memset(data + read, silence, bytes - read);
    hr = buffer->Unlock();
    if (FAILED(hr))
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
    hr = buffer->GetFrequency(m_baseFrequency);
    if (FAILED(hr))
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
}

HRESULT CNSound::RestoreBuffer(Platform::ISoundBuffer* buffer, bool& restored)
{
    restored = false;
    if (!buffer)
        return E_FAIL;
    std::uint32_t status = 0;
    HRESULT hr = buffer->GetStatus(status);
    if (FAILED(hr))
        return hr;
    // A buffer that is not lost returns S_OK with `restored` false, so no refill follows.
    if (!(status & Platform::SOUND_STATUS_LOST))
        return S_OK;
    // Bounded: another program may keep the device for long, and the frame
    // loop must go on meanwhile (the sound stays silent until a later play).
    for (int attempt = 0; attempt < kRestoreTries; ++attempt) {
        hr = buffer->Restore();
        if (SUCCEEDED(hr)) {
            restored = true;
            return S_OK;
        }
        // With 5 tries the hook runs at most 4 times, never after the last try, and the last
        // failure code is returned.
        if (attempt + 1 < kRestoreTries)
            OnRestoreTryFailed(hr);
    }
    return hr;
}

HRESULT CNSound::Play(std::uint32_t priority, std::uint32_t flags)
{
    if (!m_buffer)
        return E_FAIL;
    bool restored = false;
    HRESULT hr = RestoreBuffer(m_buffer.get(), restored);
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        return hr;
    }
    // A restored buffer has lost its samples, so it is refilled and rewound before playing.
    if (restored) {
        FillBuffer(m_buffer.get());
        Rewind();
    }
    // The frequency is set on every play, so a change of SoundFrequencyFactor takes effect at the
    // next Play.
    hr = m_buffer->SetFrequency(ScaledFrequency(m_baseFrequency, SoundFrequencyFactor));
    if (FAILED(hr)) {
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
        return hr;
    }
    hr = m_buffer->Play(priority, flags);
    if (FAILED(hr))
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
    return hr;
}

void CNSound::Stop()
{
    if (m_buffer)
        m_buffer->Stop();
}

void CNSound::Rewind()
{
    if (m_buffer)
        m_buffer->SetCurrentPosition(0);
}

bool CNSound::IsPlaying() const
{
    std::uint32_t status = 0;
    return m_buffer && SUCCEEDED(m_buffer->GetStatus(status)) && (status & Platform::SOUND_STATUS_PLAYING);
}

void CNSound::SetFrequency(float factor)
{
    if (!m_buffer)
        return;
    // This factor holds only until the next Play, which sets the global factor again.
    const HRESULT hr = m_buffer->SetFrequency(ScaledFrequency(m_baseFrequency, factor));
    if (FAILED(hr))
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
}

void CNSound::ApplyVolume()
{
    if (!m_buffer)
        return;
    // Every sound gets the same master attenuation; no sound has a volume of its own.
    const HRESULT hr = m_buffer->SetVolume(VolumeToAttenuation(MasterSoundVolume));
    if (FAILED(hr))
        CPLog::GetInstance()->WriteDXError(kSource, __LINE__, hr);
}
