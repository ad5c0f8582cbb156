#pragma once

#include "Platform/Math.h"
#include "Platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The audio module: sound buffers shaped after what the engine's sound code
// expects (volume in hundredths of a decibel, frequency in samples per
// second, 3D position and a listener, all in the engine's left-handed
// coordinates) and a music stream that plays a whole file on its own thread
// and is polled for its end.
namespace Platform {

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
// A buffer's memory went to another program; Restore brings it back.
constexpr HRESULT SOUND_E_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT SOUND_E_NODRIVER = static_cast<HRESULT>(0x88780078u);

constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// A wave format record; `extra` holds the bytes that follow a non-PCM record.
struct WaveFormat {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::vector<std::uint8_t> extra;
};

// Checks what every backend accepts: PCM, 1 or 2 channels, 8 or 16 bits, a
// frequency within the device's range and a block alignment that matches.
bool IsPlayableFormat(const WaveFormat& format);

// Buffer capabilities.
constexpr std::uint32_t SOUND_CTRL_3D = 0x10;
constexpr std::uint32_t SOUND_CTRL_FREQUENCY = 0x20;
constexpr std::uint32_t SOUND_CTRL_VOLUME = 0x80;

enum class Sound3DAlgorithm { Default, HrtfFull, HrtfLight };

struct SoundBufferDesc {
    std::uint32_t flags = 0;
    std::uint32_t bytes = 0;
    const WaveFormat* format = nullptr;
    Sound3DAlgorithm algorithm = Sound3DAlgorithm::Default;
};

constexpr std::uint32_t SOUND_PLAY_LOOPING = 1;
constexpr std::uint32_t SOUND_STATUS_PLAYING = 1;
constexpr std::uint32_t SOUND_STATUS_LOST = 2;
constexpr std::uint32_t SOUND_STATUS_LOOPING = 4;

// Volume in hundredths of a decibel; 0 is the recorded level.
constexpr long SOUND_VOLUME_MIN = -10000;
constexpr long SOUND_VOLUME_MAX = 0;
constexpr std::uint32_t SOUND_FREQUENCY_MIN = 100;
constexpr std::uint32_t SOUND_FREQUENCY_MAX = 200000;

// Checks a buffer description as a device would: a playable format, a size
// from 4 bytes up to 0x0FFFFFFF, and one channel for a 3D buffer.
HRESULT ValidateBufferDesc(const SoundBufferDesc& desc);

// Linear gain of a volume in hundredths of a decibel: 10^(mB / 2000).
float VolumeToGain(long hundredthsOfDecibel);

enum Sound3DMode : std::uint32_t {
    SOUND_3D_NORMAL = 0,
    SOUND_3D_HEAD_RELATIVE = 1,
    SOUND_3D_DISABLE = 2,
};

struct Sound3DParameters {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    std::uint32_t insideConeAngle = 360;
    std::uint32_t outsideConeAngle = 360;
    Vec3 coneOrientation{0.0f, 0.0f, 1.0f};
    long coneOutsideVolume = 0;
    float minDistance = 1.0f;
    float maxDistance = 1000000000.0f;
    std::uint32_t mode = SOUND_3D_NORMAL;
};

struct ListenerParameters {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    Vec3 front{0.0f, 0.0f, 1.0f};
    Vec3 top{0.0f, 1.0f, 0.0f};
    float distanceFactor = 1.0f;
    float rolloffFactor = 1.0f;
    float dopplerFactor = 1.0f;
};

// The 3D side of a buffer created with SOUND_CTRL_3D; it lives as long as
// its buffer.
class ISound3DBuffer {
public:
    virtual ~ISound3DBuffer() = default;
    virtual HRESULT GetAllParameters(Sound3DParameters& parameters) = 0;
    virtual HRESULT SetAllParameters(const Sound3DParameters& parameters) = 0;
};

// One static buffer of PCM samples. A buffer keeps what its device needs
// alive, so it may outlive the device object it was created from.
class ISoundBuffer {
public:
    virtual ~ISoundBuffer() = default;
    // The whole buffer for writing; Unlock hands the samples to the device.
    virtual HRESULT Lock(std::uint8_t*& data, std::uint32_t& bytes) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetFrequency(std::uint32_t& frequency) = 0;
    virtual HRESULT SetFrequency(std::uint32_t frequency) = 0;
    virtual HRESULT GetVolume(long& volume) = 0;
    virtual HRESULT SetVolume(long volume) = 0;
    virtual HRESULT GetCurrentPosition(std::uint32_t& bytes) = 0;
    virtual HRESULT SetCurrentPosition(std::uint32_t bytes) = 0;
    // Starts from the current position; a playing buffer goes on playing
    // (only its looping flag is taken).
    virtual HRESULT Play(std::uint32_t priority, std::uint32_t flags) = 0;
    // Stops and keeps the position.
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetStatus(std::uint32_t& status) = 0;
    virtual HRESULT Restore() = 0;
    // Null for a buffer made without SOUND_CTRL_3D.
    virtual ISound3DBuffer* Get3DBuffer() = 0;
};

class ISoundListener {
public:
    virtual ~ISoundListener() = default;
    virtual HRESULT GetAllParameters(ListenerParameters& parameters) = 0;
    virtual HRESULT SetAllParameters(const ListenerParameters& parameters) = 0;
};

class ISoundDevice {
public:
    virtual ~ISoundDevice() = default;
    // The device is taken for `window` alone.
    virtual HRESULT SetCooperativeLevel(void* window) = 0;
    virtual HRESULT SetPrimaryFormat(const WaveFormat& format) = 0;
    virtual HRESULT CreateListener(std::unique_ptr<ISoundListener>& listener) = 0;
    virtual HRESULT CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<ISoundBuffer>& buffer) = 0;
};

constexpr long MUSIC_EVENT_COMPLETE = 1;

// One music track. RenderFile prepares it stopped; it then plays on a thread
// of the backend whether or not anyone polls it. Run reports the stream
// running at once; at the end of the data it stays running (silent) and
// posts MUSIC_EVENT_COMPLETE once, until it is stopped.
class IMusicStream {
public:
    virtual ~IMusicStream() = default;
    // `systemPath` as the system writes it; read from disk only.
    virtual HRESULT RenderFile(const std::string& systemPath) = 0;
    virtual HRESULT Run() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(std::uint32_t waitMilliseconds, bool& running) = 0;
    virtual HRESULT SetPosition(double seconds) = 0;
    // S_OK with the oldest event, S_FALSE when there is none.
    virtual HRESULT GetEvent(long& code) = 0;
    virtual HRESULT SetVolume(long volume) = 0;
    // Stops feeding and drops the track.
    virtual void Abort() = 0;
};

// A source fed with samples as they are decoded (a movie's sound): 16-bit,
// interleaved, 1 or 2 channels at one frequency. Written samples play after
// those written before; a source that runs out waits silent for more.
class ISampleStream {
public:
    virtual ~ISampleStream() = default;
    // Queues `frames` frames (samples per channel). Also hands played buffers
    // back to the device, so a caller with nothing to write calls it with 0.
    // E_OUTOFMEMORY, and nothing queued, when more than a few seconds wait.
    virtual HRESULT Write(const std::int16_t* samples, std::size_t frames) = 0;
    virtual HRESULT Play() = 0;
    // Stops and drops everything waiting.
    virtual HRESULT Stop() = 0;
    // Hundredths of a decibel, as a sound buffer's volume.
    virtual HRESULT SetVolume(long volume) = 0;
};

// Frames a sample stream keeps waiting at most, in seconds of its sound.
constexpr std::uint32_t SAMPLE_STREAM_MAX_SECONDS = 4;

class IAudioBackend {
public:
    virtual ~IAudioBackend() = default;
    // Opens the default output device.
    virtual HRESULT CreateSoundDevice(std::unique_ptr<ISoundDevice>& device) = 0;
    virtual HRESULT CreateMusicStream(std::unique_ptr<IMusicStream>& stream) = 0;
    // A streaming source; E_INVALIDARG for other than 1 or 2 channels or a
    // frequency outside the buffers' range.
    virtual HRESULT CreateSampleStream(std::uint32_t channels, std::uint32_t frequency,
                                       std::unique_ptr<ISampleStream>& stream)
    {
        (void)channels;
        (void)frequency;
        stream.reset();
        return E_NOTIMPL;
    }
};

// Whether a sample stream of this shape can be made.
bool IsPlayableStream(std::uint32_t channels, std::uint32_t frequency);

// The backend the engine uses: OpenAL unless one was installed.
IAudioBackend& AudioBackend();
// Installs a backend for the whole process; null restores OpenAL. The caller
// keeps ownership and must restore before the backend dies.
void SetAudioBackend(IAudioBackend* backend);

IAudioBackend& OpenAlAudioBackend();

} // namespace Platform
