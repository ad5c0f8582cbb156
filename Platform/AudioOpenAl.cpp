/*
 * Plays the engine's sounds through OpenAL: static buffers, a listener, a threaded music stream
 * and a caller-fed sample stream, all made from one process-wide device and context.
 * AlContext::Acquire opens that context on first use and every object made from it holds a shared
 * pointer, so the device closes only when the last holder goes. Static buffers keep a
 * caller-visible copy of their samples that is sent to OpenAL on Unlock; the two streaming classes
 * recycle a few OpenAL buffers through a free list, queueing filled ones and restarting a dry
 * source through QueueAndPlay. Only AlMusic uses a second thread, and its mutex guards the state
 * that thread shares.
 */
#include "Platform/Audio.h"
#include "Platform/AudioDecoder.h"
#include "Platform/System.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// The engine's coordinates are left-handed (x right, y up, z forward) and
// OpenAL's right-handed (z toward the listener): z is turned at this
// boundary, in both directions, and nowhere else.
namespace Platform {

namespace {

// Used for every position, velocity and direction passed to OpenAL, so z flips exactly once each
// way.
ALfloat AlZ(float z)
{
    return -z;
}

// Stops and frees a source and the buffers it played; the source must let go
// of its buffers before they can be deleted.
void DeleteSourceAndBuffers(ALuint source, const ALuint* buffers, ALsizei bufferCount)
{
    if (source) {
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
    }
    if (bufferCount > 0)
        alDeleteBuffers(bufferCount, buffers);
}

// Stops a streaming source, drops its queue and rewinds it, so that it counts
// as never started: a stopped source counts as played every buffer queued on
// it, even one queued after the stop.
void HaltStream(ALuint source)
{
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    alSourceRewind(source);
}

// Queues the filled buffers and keeps the source playing. A source that ran
// dry has played the `held` buffers it had before they came, and is started
// again without them: OpenAL starts a stopped source at the head of its
// queue, which would play them twice. The new ones, queued just before the
// state is read, count as unplayed. The buffers taken back join `freeBuffers`;
// the count of them is returned.
int QueueAndPlay(ALuint source, const std::vector<ALuint>& filled, ALint held, std::vector<ALuint>& freeBuffers)
{
    if (!filled.empty())
        alSourceQueueBuffers(source, static_cast<ALsizei>(filled.size()), filled.data());
    ALint state = AL_STOPPED;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // A playing source keeps its queue; the new buffers play after the held ones.
    if (state == AL_PLAYING)
        return 0;
    int taken = 0;
    // Only a stopped source has already played its held buffers; a source in its initial state, as
    // after HaltStream, plays its whole queue from the head.
    if (state == AL_STOPPED && held > 0) {
        const std::size_t from = freeBuffers.size();
        freeBuffers.resize(from + static_cast<std::size_t>(held));
        alSourceUnqueueBuffers(source, held, freeBuffers.data() + from);
        taken = held;
    }
    ALint queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    // With nothing queued the source is left stopped, to be started by a later call that brings
    // buffers.
    if (queued > 0)
        alSourcePlay(source);
    return taken;
}

// The sound library's own messages while a device is looked for: on a
// machine without a sound card ALSA writes a screenful for every attempt,
// where one report of ours says all. ALSA is reached through the copy the
// sound library already loaded, when there is one.
class QuietDeviceSearch {
public:
    QuietDeviceSearch()
    {
        // The sound library reads this once, at its first call; a player who
        // sets it keeps the setting.
        setenv("ALSOFT_LOGLEVEL", "0", 0);
        // RTLD_NOLOAD returns a handle only when ALSA is already in the process, so no library is
        // loaded just to silence it; the handle adds a reference that the destructor drops.
        m_alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (m_alsa)
            m_setHandler = reinterpret_cast<SetHandler>(dlsym(m_alsa, "snd_lib_error_set_handler"));
        // The handler is process-wide, so the silence lasts exactly as long as this object.
        if (m_setHandler)
            m_setHandler(&Silent);
    }
    ~QuietDeviceSearch()
    {
        // Null restores ALSA's own handler for whatever comes later.
        if (m_setHandler)
            m_setHandler(nullptr);
        if (m_alsa)
            dlclose(m_alsa);
    }
    QuietDeviceSearch(const QuietDeviceSearch&) = delete;
    QuietDeviceSearch& operator=(const QuietDeviceSearch&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    static void Silent(const char*, int, const char*, int, const char*, ...) {}

    void* m_alsa = nullptr;
    SetHandler m_setHandler = nullptr;
};

// One device and context for the whole process, shared by the sound device
// and the music streams and kept alive by every buffer made from them.
class AlContext {
public:
    static std::shared_ptr<AlContext> Acquire()
    {
        static std::mutex mutex;
        // Only a weak reference is kept: when the last holder lets go the device closes, and the
        // next Acquire opens it again.
        static std::weak_ptr<AlContext> current;
        // The mutex makes concurrent first calls share one device instead of each opening its own.
        std::lock_guard<std::mutex> lock(mutex);
        std::shared_ptr<AlContext> context = current.lock();
        if (context)
            return context;
        // Told once, not at every sound or song that finds no device.
        static bool s_absenceReported = false;
        ALCdevice* device = nullptr;
        {
            // The quiet scope covers only the open, so ALSA's own handler is back for anything
            // after it.
            QuietDeviceSearch quiet;
            device = alcOpenDevice(nullptr);
        }
        if (!device) {
            if (!s_absenceReported)
                Report("No sound device can be opened: the game runs without sound\n");
            s_absenceReported = true;
            return nullptr;
        }
        // Cleared on success, so losing the device later and failing again is reported anew.
        s_absenceReported = false;
        ALCcontext* alContext = alcCreateContext(device, nullptr);
        // A device whose context cannot be made current is closed at once; this failure is not
        // reported.
        if (!alContext || !alcMakeContextCurrent(alContext)) {
            if (alContext)
                alcDestroyContext(alContext);
            alcCloseDevice(device);
            return nullptr;
        }
        // The distance law of the engine's sounds: full level up to the
        // minimum distance, then min/distance, no further fall beyond the maximum.
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        context.reset(new AlContext(device, alContext));
        current = context;
        return context;
    }

    ~AlContext()
    {
        // The context stops being current before it is destroyed, and the device is closed last.
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
        alcCloseDevice(m_device);
    }

    bool HasDirectChannels() const { return m_directChannels; }

private:
    AlContext(ALCdevice* device, ALCcontext* context) : m_device(device), m_context(context)
    {
        // Checked with the context already current; the extension lets 2D sources play their
        // channels without being spatialised.
        m_directChannels = alIsExtensionPresent("AL_SOFT_direct_channels") == AL_TRUE;
    }

    ALCdevice* m_device;
    ALCcontext* m_context;
    bool m_directChannels = false;
};

// A static buffer on one source. A 2D mono buffer goes to the device as
// stereo, so it plays at full level on both sides, centred.
class AlBuffer : public ISoundBuffer, public ISound3DBuffer {
public:
    // Makes one buffer and one source; if either fails m_valid stays false and the object is only
    // fit to be destroyed.
    AlBuffer(std::shared_ptr<AlContext> context, const SoundBufferDesc& desc)
        : m_context(std::move(context)), m_flags(desc.flags), m_format(*desc.format), m_memory(desc.bytes, 0),
          m_frequency(desc.format->samplesPerSec)
    {
        // Clears any error left by earlier calls so the check below sees only these two.
        alGetError();
        alGenBuffers(1, &m_buffer);
        alGenSources(1, &m_source);
        m_valid = alGetError() == AL_NO_ERROR;
        if (!m_valid)
            return;
        if (m_flags & SOUND_CTRL_3D) {
            alSourcei(m_source, AL_SOURCE_RELATIVE, AL_FALSE);
            ApplyParameters();
        } else {
            // A 2D source sits on the listener with no distance fall-off, so it plays at its own
            // level wherever the listener moves.
            alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
            alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
            if (m_context->HasDirectChannels())
                alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        }
        // Sends the zero-filled memory so the source has a buffer attached before the first Play.
        Upload();
    }

    ~AlBuffer() override { DeleteSourceAndBuffers(m_source, &m_buffer, m_buffer ? 1 : 0); }

    bool IsValid() const { return m_valid; }

    HRESULT Lock(std::uint8_t*& data, std::uint32_t& bytes) override
    {
        // The caller writes into m_memory; OpenAL hears the change only after Unlock uploads it.
        data = m_memory.data();
        bytes = static_cast<std::uint32_t>(m_memory.size());
        return S_OK;
    }

    HRESULT Unlock() override { return Upload() ? S_OK : E_FAIL; }

    HRESULT GetFrequency(std::uint32_t& frequency) override
    {
        frequency = m_frequency;
        return S_OK;
    }

    HRESULT SetFrequency(std::uint32_t frequency) override
    {
        if (!(m_flags & SOUND_CTRL_FREQUENCY))
            return E_FAIL;
        if (frequency == 0)
            frequency = m_format.samplesPerSec;
        if (frequency < SOUND_FREQUENCY_MIN || frequency > SOUND_FREQUENCY_MAX)
            return E_INVALIDARG;
        m_frequency = frequency;
        // Pitch is the ratio to the recorded rate: 44100 on a 22050 Hz sound gives 2.0, an octave
        // up.
        alSourcef(m_source, AL_PITCH, static_cast<float>(frequency) / static_cast<float>(m_format.samplesPerSec));
        return S_OK;
    }

    HRESULT GetVolume(long& volume) override
    {
        volume = m_volume;
        return S_OK;
    }

    HRESULT SetVolume(long volume) override
    {
        if (!(m_flags & SOUND_CTRL_VOLUME))
            return E_FAIL;
        if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
            return E_INVALIDARG;
        m_volume = volume;
        // The minimum level is forced to exact silence.
        alSourcef(m_source, AL_GAIN, volume == SOUND_VOLUME_MIN ? 0.0f : VolumeToGain(volume));
        return S_OK;
    }

    HRESULT GetCurrentPosition(std::uint32_t& bytes) override
    {
        ALint frame = 0;
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &frame);
        // AL_SAMPLE_OFFSET counts frames, and a widened mono buffer has as many frames as
        // m_memory, so multiplying by the original blockAlign gives bytes in the caller's layout.
        bytes = static_cast<std::uint32_t>(std::max(frame, 0)) * m_format.blockAlign;
        return S_OK;
    }

    HRESULT SetCurrentPosition(std::uint32_t bytes) override
    {
        if (bytes >= m_memory.size())
            return E_INVALIDARG;
        const ALint frame = static_cast<ALint>(bytes / m_format.blockAlign);
        if (State() == AL_PLAYING) {
            alSourcei(m_source, AL_SAMPLE_OFFSET, frame);
            return S_OK;
        }
        // A stopped source keeps the offset for its next play; a paused one
        // would lose it, so it is rewound to the stopped state first.
        alSourceRewind(m_source);
        if (frame > 0)
            alSourcei(m_source, AL_SAMPLE_OFFSET, frame);
        return S_OK;
    }

    HRESULT Play(std::uint32_t, std::uint32_t flags) override
    {
        // Looping is updated even on a playing source; a source already playing is not restarted.
        m_looping = (flags & SOUND_PLAY_LOOPING) != 0;
        alSourcei(m_source, AL_LOOPING, m_looping ? AL_TRUE : AL_FALSE);
        if (State() != AL_PLAYING)
            alSourcePlay(m_source);
        // OpenAL keeps an error until it is read, so a failure from an earlier unchecked call can
        // also surface here.
        return alGetError() == AL_NO_ERROR ? S_OK : E_FAIL;
    }

    HRESULT Stop() override
    {
        // Pause rather than stop, so a later Play resumes where the sound was stopped.
        if (State() == AL_PLAYING)
            alSourcePause(m_source);
        return S_OK;
    }

    HRESULT GetStatus(std::uint32_t& status) override
    {
        status = 0;
        if (State() == AL_PLAYING)
            status = SOUND_STATUS_PLAYING | (m_looping ? SOUND_STATUS_LOOPING : 0);
        return S_OK;
    }

    // GetStatus never reports SOUND_STATUS_LOST here, so there is nothing to restore.
    HRESULT Restore() override { return S_OK; }

    ISound3DBuffer* Get3DBuffer() override { return (m_flags & SOUND_CTRL_3D) ? this : nullptr; }

    HRESULT GetAllParameters(Sound3DParameters& parameters) override
    {
        parameters = m_parameters;
        return S_OK;
    }

    HRESULT SetAllParameters(const Sound3DParameters& parameters) override
    {
        if (!(parameters.minDistance > 0.0f) || !(parameters.maxDistance > 0.0f) || parameters.mode > SOUND_3D_DISABLE)
            return E_INVALIDARG;
        m_parameters = parameters;
        ApplyParameters();
        return S_OK;
    }

private:
    ALint State() const
    {
        ALint state = AL_INITIAL;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        return state;
    }

    void ApplyParameters()
    {
        const Sound3DParameters& p = m_parameters;
        const bool disabled = p.mode == SOUND_3D_DISABLE;
        // Any mode other than normal places the source relative to the listener; the disabled mode
        // also puts it on the listener and turns off distance fall-off.
        alSourcei(m_source, AL_SOURCE_RELATIVE, p.mode != SOUND_3D_NORMAL ? AL_TRUE : AL_FALSE);
        if (disabled)
            alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        else
            alSource3f(m_source, AL_POSITION, p.position.x, p.position.y, AlZ(p.position.z));
        alSource3f(m_source, AL_VELOCITY, p.velocity.x, p.velocity.y, AlZ(p.velocity.z));
        alSourcef(m_source, AL_REFERENCE_DISTANCE, p.minDistance);
        // A maxDistance below minDistance is raised to it, so the clamped range is never inverted.
        alSourcef(m_source, AL_MAX_DISTANCE, std::max(p.minDistance, p.maxDistance));
        alSourcef(m_source, AL_ROLLOFF_FACTOR, disabled ? 0.0f : 1.0f);
        // Cone angles are in degrees and capped at a full circle.
        alSourcef(m_source, AL_CONE_INNER_ANGLE, static_cast<float>(std::min<std::uint32_t>(p.insideConeAngle, 360)));
        alSourcef(m_source, AL_CONE_OUTER_ANGLE, static_cast<float>(std::min<std::uint32_t>(p.outsideConeAngle, 360)));
        alSource3f(m_source, AL_DIRECTION, p.coneOrientation.x, p.coneOrientation.y, AlZ(p.coneOrientation.z));
        const long outside = std::clamp(p.coneOutsideVolume, SOUND_VOLUME_MIN, SOUND_VOLUME_MAX);
        alSourcef(m_source, AL_CONE_OUTER_GAIN, VolumeToGain(outside));
    }

    bool Upload()
    {
        // OpenAL refuses to refill a buffer attached to a source, so the source is stopped and
        // detached first; an Unlock therefore stops a playing sound.
        alSourceStop(m_source);
        alSourcei(m_source, AL_BUFFER, 0);
        // Trailing bytes short of a whole frame are not sent.
        const std::size_t frames = m_memory.size() / m_format.blockAlign;
        // Only 2D mono is widened; 3D mono stays mono, since OpenAL spatialises only mono buffers.
        const bool expand = !(m_flags & SOUND_CTRL_3D) && m_format.channels == 1;
        ALenum alFormat;
        if (m_format.bitsPerSample == 8)
            alFormat = (m_format.channels == 2 || expand) ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
        else
            alFormat = (m_format.channels == 2 || expand) ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        alGetError();
        if (expand) {
            const std::size_t sampleBytes = m_format.bitsPerSample / 8;
            // For example 3 frames of 8-bit mono become 6 bytes, each sample written twice.
            m_upload.resize(frames * sampleBytes * 2);
            for (std::size_t i = 0; i < frames; ++i) {
                const std::uint8_t* sample = &m_memory[i * sampleBytes];
                std::copy(sample, sample + sampleBytes, &m_upload[2 * i * sampleBytes]);
                std::copy(sample, sample + sampleBytes, &m_upload[(2 * i + 1) * sampleBytes]);
            }
            alBufferData(m_buffer, alFormat, m_upload.data(), static_cast<ALsizei>(m_upload.size()),
                         static_cast<ALsizei>(m_format.samplesPerSec));
            // alBufferData has copied the samples, so the widened copy is freed rather than kept
            // beside m_memory.
            m_upload.clear();
            m_upload.shrink_to_fit();
        } else {
            alBufferData(m_buffer, alFormat, m_memory.data(), static_cast<ALsizei>(frames * m_format.blockAlign),
                         static_cast<ALsizei>(m_format.samplesPerSec));
        }
        alSourcei(m_source, AL_BUFFER, static_cast<ALint>(m_buffer));
        // Reports an error from the upload or the reattachment.
        return alGetError() == AL_NO_ERROR;
    }

    std::shared_ptr<AlContext> m_context;
    std::uint32_t m_flags;
    WaveFormat m_format;
    std::vector<std::uint8_t> m_memory;
    std::vector<std::uint8_t> m_upload;
    std::uint32_t m_frequency;
    long m_volume = 0;
    bool m_looping = false;
    Sound3DParameters m_parameters;
    ALuint m_buffer = 0;
    ALuint m_source = 0;
    bool m_valid = false;
};

class AlListener : public ISoundListener {
public:
    // Applies the default parameters at once, so OpenAL's listener matches GetAllParameters from
    // the start.
    explicit AlListener(std::shared_ptr<AlContext> context) : m_context(std::move(context)) { Apply(); }

    HRESULT GetAllParameters(ListenerParameters& parameters) override
    {
        parameters = m_parameters;
        return S_OK;
    }

    HRESULT SetAllParameters(const ListenerParameters& parameters) override
    {
        // Negated so NaN is refused along with negative factors.
        if (!(parameters.dopplerFactor >= 0.0f))
            return E_INVALIDARG;
        m_parameters = parameters;
        Apply();
        return S_OK;
    }

private:
    void Apply()
    {
        const ListenerParameters& p = m_parameters;
        alListener3f(AL_POSITION, p.position.x, p.position.y, AlZ(p.position.z));
        alListener3f(AL_VELOCITY, p.velocity.x, p.velocity.y, AlZ(p.velocity.z));
        // OpenAL takes the front vector, then the up vector, both turned to its handedness.
        const ALfloat orientation[6] = {p.front.x, p.front.y, AlZ(p.front.z), p.top.x, p.top.y, AlZ(p.top.z)};
        alListenerfv(AL_ORIENTATION, orientation);
        alDopplerFactor(p.dopplerFactor);
    }

    std::shared_ptr<AlContext> m_context;
    ListenerParameters m_parameters;
};

class AlDevice : public ISoundDevice {
public:
    explicit AlDevice(std::shared_ptr<AlContext> context) : m_context(std::move(context)) {}

    // No window binding is needed with OpenAL.
    HRESULT SetCooperativeLevel(void*) override { return S_OK; }

    // The mixer runs at the output's own rate; a format the device could
    // not take is still refused.
    HRESULT SetPrimaryFormat(const WaveFormat& format) override
    {
        if (!IsPlayableFormat(format) || format.avgBytesPerSec != format.samplesPerSec * format.blockAlign)
            return E_INVALIDARG;
        return S_OK;
    }

    HRESULT CreateListener(std::unique_ptr<ISoundListener>& listener) override
    {
        listener = std::make_unique<AlListener>(m_context);
        return S_OK;
    }

    HRESULT CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<ISoundBuffer>& buffer) override
    {
        const HRESULT valid = ValidateBufferDesc(desc);
        if (FAILED(valid))
            return valid;
        // A failure to make the buffer or source is reported as out of memory.
        auto created = std::make_unique<AlBuffer>(m_context, desc);
        if (!created->IsValid())
            return E_OUTOFMEMORY;
        buffer = std::move(created);
        return S_OK;
    }

private:
    std::shared_ptr<AlContext> m_context;
};

// A track fed from its own thread into a queue of buffers on one source.
class AlMusic : public IMusicStream {
public:
    // The feeder thread starts only when the source and buffers were made; it captures this, so
    // the object must stay where it was built.
    explicit AlMusic(std::shared_ptr<AlContext> context) : m_context(std::move(context))
    {
        alGetError();
        alGenSources(1, &m_source);
        alGenBuffers(kBufferCount, m_buffers);
        m_valid = alGetError() == AL_NO_ERROR;
        if (!m_valid)
            return;
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
        if (m_context->HasDirectChannels())
            alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        m_free.assign(m_buffers, m_buffers + kBufferCount);
        m_thread = std::thread([this] { Feeder(); });
    }

    // m_quit is set under the mutex and the feeder woken so it leaves its wait at once; the source
    // and buffers are freed only after the thread has exited.
    ~AlMusic() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        DeleteSourceAndBuffers(m_source, m_buffers, kBufferCount);
    }

    bool IsValid() const { return m_valid; }

    HRESULT RenderFile(const std::string& systemPath) override
    {
        // The file is opened before the lock is taken, so the feeder is not held up by disk
        // access. A failed open still halts the old track and leaves no decoder, so Run then
        // fails.
        std::unique_ptr<IMusicDecoder> decoder;
        const HRESULT opened = OpenMusicDecoder(systemPath, decoder);
        std::lock_guard<std::mutex> lock(m_mutex);
        HaltLocked();
        m_decoder = std::move(decoder);
        m_ended = false;
        m_completePosted = false;
        m_events.clear();
        return FAILED(opened) ? opened : S_OK;
    }

    HRESULT Run() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_decoder)
                return E_FAIL;
            m_running = true;
            // Started here, not by the feeder, so the stream is heard and
            // reported running from this call on.
            FeedLocked();
        }
        m_wake.notify_all();
        return S_OK;
    }

    HRESULT Stop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The decoder keeps its place, so a later Run continues from there; audio queued but not
        // yet heard is dropped.
        HaltLocked();
        return S_OK;
    }

    HRESULT GetState(std::uint32_t, bool& running) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stays true after the track has ended, until Stop, RenderFile or Abort.
        running = m_running;
        return S_OK;
    }

    HRESULT SetPosition(double seconds) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A failed seek changes nothing and the old position keeps playing.
        if (!m_decoder || !m_decoder->Seek(seconds))
            return E_FAIL;
        const bool running = m_running;
        // Audio queued from the old position is thrown away so the new one is heard at once.
        HaltLocked();
        m_ended = false;
        m_completePosted = false;
        if (running) {
            m_running = true;
            FeedLocked();
        }
        return S_OK;
    }

    HRESULT GetEvent(long& code) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_events.empty())
            return S_FALSE;
        code = m_events.front();
        m_events.pop_front();
        return S_OK;
    }

    HRESULT SetVolume(long volume) override
    {
        if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> lock(m_mutex);
        // Before any track is rendered this fails; the gain stays on the source for later tracks.
        if (!m_decoder)
            return E_FAIL;
        alSourcef(m_source, AL_GAIN, volume == SOUND_VOLUME_MIN ? 0.0f : VolumeToGain(volume));
        return S_OK;
    }

    void Abort() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        HaltLocked();
        // With the decoder gone, Run fails until another RenderFile.
        m_decoder.reset();
        m_events.clear();
    }

private:
    static constexpr int kBufferCount = 4;
    // Four buffers of 4096 frames hold about 370 ms at 44100 Hz, the most the feeder keeps ahead.
    static constexpr std::size_t kFramesPerBuffer = 4096;

    void Feeder()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (m_running)
                FeedLocked();
            // The wait releases the lock; the queue is topped up at least every 10 ms, sooner when
            // Run or the destructor notifies.
            m_wake.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    // Stops the source and takes every buffer back; the decoder stays where it is.
    void HaltLocked()
    {
        m_running = false;
        HaltStream(m_source);
        m_free.assign(m_buffers, m_buffers + kBufferCount);
        m_queued = 0;
    }

    void FeedLocked()
    {
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        // Buffers the source has finished go back to the free list first.
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            m_free.push_back(buffer);
            --m_queued;
        }
        // held is what stays queued from earlier calls; QueueAndPlay takes those back if the
        // source ran dry.
        const int held = m_queued;
        m_filled.clear();
        while (!m_ended && !m_free.empty() && m_decoder) {
            // The decoder always writes stereo, two samples per frame.
            m_samples.resize(kFramesPerBuffer * 2);
            const std::size_t frames = m_decoder->Read(m_samples.data(), kFramesPerBuffer);
            if (frames == 0) {
                // No more reads happen until SetPosition or RenderFile clears m_ended.
                m_ended = true;
                break;
            }
            const ALuint buffer = m_free.back();
            m_free.pop_back();
            alBufferData(buffer, AL_FORMAT_STEREO16, m_samples.data(),
                         static_cast<ALsizei>(frames * 2 * sizeof(std::int16_t)),
                         static_cast<ALsizei>(m_decoder->Frequency()));
            m_filled.push_back(buffer);
            ++m_queued;
        }
        m_queued -= QueueAndPlay(m_source, m_filled, held, m_free);
        // The end of the track: it stays running, silent, until stopped.
        if (m_ended && m_queued == 0 && !m_completePosted) {
            // Posted once per end of track; only RenderFile and SetPosition clear the flag.
            m_completePosted = true;
            m_events.push_back(MUSIC_EVENT_COMPLETE);
        }
    }

    std::shared_ptr<AlContext> m_context;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_quit = false;
    bool m_valid = false;
    ALuint m_source = 0;
    ALuint m_buffers[kBufferCount] = {};
    std::vector<ALuint> m_free;
    int m_queued = 0;
    std::vector<ALuint> m_filled;
    std::vector<std::int16_t> m_samples;
    std::unique_ptr<IMusicDecoder> m_decoder;
    bool m_running = false;
    bool m_ended = false;
    bool m_completePosted = false;
    std::deque<long> m_events;
};

// A source with a ring of buffers, fed by the caller's writes; samples the
// ring cannot take yet wait in memory, a few seconds at most.
class AlSampleStream : public ISampleStream {
public:
    // Nothing here runs by itself: the source is refilled only during Write and Play.
    AlSampleStream(std::shared_ptr<AlContext> context, std::uint32_t channels, std::uint32_t frequency)
        : m_context(std::move(context)), m_channels(channels), m_frequency(frequency)
    {
        alGetError();
        alGenSources(1, &m_source);
        alGenBuffers(kBufferCount, m_buffers);
        m_valid = alGetError() == AL_NO_ERROR;
        if (!m_valid)
            return;
        alSourcei(m_source, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(m_source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
        if (m_context->HasDirectChannels())
            alSourcei(m_source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
        m_free.assign(m_buffers, m_buffers + kBufferCount);
        // Reserves room for one full ring of waiting samples.
        m_waiting.reserve(std::size_t{kFramesPerBuffer} * kBufferCount * channels);
    }

    ~AlSampleStream() override { DeleteSourceAndBuffers(m_source, m_buffers, kBufferCount); }

    bool IsValid() const { return m_valid; }

    HRESULT Write(const std::int16_t* samples, std::size_t frames) override
    {
        if (frames > 0 && !samples)
            return E_INVALIDARG;
        // Finished buffers are reclaimed first so this write can go to the source at once.
        Reclaim();
        HRESULT result = S_OK;
        // limit counts samples, not frames: each allowed second of 22050 Hz stereo is 44100 of
        // them.
        const std::size_t limit = std::size_t{SAMPLE_STREAM_MAX_SECONDS} * m_frequency * m_channels;
        // A write that would pass the limit is refused whole, but Feed still runs so what already
        // waits keeps flowing.
        if (m_waiting.size() - m_waitingStart + frames * m_channels > limit)
            result = E_OUTOFMEMORY;
        else if (frames > 0)
            m_waiting.insert(m_waiting.end(), samples, samples + frames * m_channels);
        Feed();
        return result;
    }

    HRESULT Play() override
    {
        m_playing = true;
        Feed();
        return alGetError() == AL_NO_ERROR ? S_OK : E_FAIL;
    }

    HRESULT Stop() override
    {
        m_playing = false;
        // Everything queued or waiting is discarded; the next Play starts with what is written
        // after this.
        HaltStream(m_source);
        m_free.assign(m_buffers, m_buffers + kBufferCount);
        m_waiting.clear();
        m_waitingStart = 0;
        return S_OK;
    }

    HRESULT SetVolume(long volume) override
    {
        if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
            return E_INVALIDARG;
        // Unlike AlMusic, the volume can be set at any time.
        alSourcef(m_source, AL_GAIN, volume == SOUND_VOLUME_MIN ? 0.0f : VolumeToGain(volume));
        return S_OK;
    }

private:
    static constexpr int kBufferCount = 8;
    static constexpr std::uint32_t kFramesPerBuffer = 2048;

    void Reclaim()
    {
        ALint processed = 0;
        alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            m_free.push_back(buffer);
        }
    }

    void Feed()
    {
        ALint held = 0;
        // Play does not reclaim first, so held may include finished buffers; QueueAndPlay takes
        // them back if the source stopped.
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &held);
        m_filled.clear();
        // chunk counts samples; since every write adds whole frames, each buffer also gets whole
        // frames.
        const std::size_t chunk = std::size_t{kFramesPerBuffer} * m_channels;
        while (!m_free.empty() && m_waiting.size() > m_waitingStart) {
            const std::size_t count = std::min(chunk, m_waiting.size() - m_waitingStart);
            const ALuint buffer = m_free.back();
            m_free.pop_back();
            if (m_channels == 2) {
                alBufferData(buffer, AL_FORMAT_STEREO16, &m_waiting[m_waitingStart],
                             static_cast<ALsizei>(count * sizeof(std::int16_t)), static_cast<ALsizei>(m_frequency));
            } else {
                // Mono goes out as stereo, at full level on both sides, as
                // the static 2D buffers do.
                m_upload.resize(2 * count);
                // count is frames here, so 2048 mono frames become 4096 stereo samples.
                for (std::size_t i = 0; i < count; ++i)
                    m_upload[2 * i] = m_upload[2 * i + 1] = m_waiting[m_waitingStart + i];
                alBufferData(buffer, AL_FORMAT_STEREO16, m_upload.data(),
                             static_cast<ALsizei>(m_upload.size() * sizeof(std::int16_t)),
                             static_cast<ALsizei>(m_frequency));
            }
            m_filled.push_back(buffer);
            m_waitingStart += count;
        }
        // Compacted once the consumed front outweighs what waits, not per write.
        if (m_waitingStart > 0 && m_waitingStart >= m_waiting.size() - m_waitingStart) {
            // For example, with 6000 samples consumed and 4000 waiting, the 6000 are erased and
            // reading restarts at 0.
            m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<std::ptrdiff_t>(m_waitingStart));
            m_waitingStart = 0;
        }
        if (!m_playing) {
            // Before Play, buffers are queued without starting the source, which stays in its
            // initial state, so Play plays them from the head.
            if (!m_filled.empty())
                alSourceQueueBuffers(m_source, static_cast<ALsizei>(m_filled.size()), m_filled.data());
            return;
        }
        // A source that ran dry stops; it starts again with what came since.
        QueueAndPlay(m_source, m_filled, held, m_free);
    }

    std::shared_ptr<AlContext> m_context;
    std::uint32_t m_channels;
    std::uint32_t m_frequency;
    ALuint m_source = 0;
    ALuint m_buffers[kBufferCount] = {};
    std::vector<ALuint> m_free;
    std::vector<std::int16_t> m_waiting;
    std::vector<std::int16_t> m_upload;
    std::vector<ALuint> m_filled;
    std::size_t m_waitingStart = 0;
    bool m_playing = false;
    bool m_valid = false;
};

class OpenAlBackend : public IAudioBackend {
public:
    // Each create call acquires the shared context; the first opens the device, and a machine
    // without one gets SOUND_E_NODRIVER.
    HRESULT CreateSoundDevice(std::unique_ptr<ISoundDevice>& device) override
    {
        std::shared_ptr<AlContext> context = AlContext::Acquire();
        if (!context)
            return SOUND_E_NODRIVER;
        device = std::make_unique<AlDevice>(std::move(context));
        return S_OK;
    }

    HRESULT CreateMusicStream(std::unique_ptr<IMusicStream>& stream) override
    {
        std::shared_ptr<AlContext> context = AlContext::Acquire();
        if (!context)
            return SOUND_E_NODRIVER;
        auto music = std::make_unique<AlMusic>(std::move(context));
        if (!music->IsValid())
            return E_OUTOFMEMORY;
        stream = std::move(music);
        return S_OK;
    }

    HRESULT CreateSampleStream(std::uint32_t channels, std::uint32_t frequency,
                               std::unique_ptr<ISampleStream>& stream) override
    {
        // Arguments are checked before any device is opened.
        if (!IsPlayableStream(channels, frequency))
            return E_INVALIDARG;
        std::shared_ptr<AlContext> context = AlContext::Acquire();
        if (!context)
            return SOUND_E_NODRIVER;
        auto made = std::make_unique<AlSampleStream>(std::move(context), channels, frequency);
        if (!made->IsValid())
            return E_OUTOFMEMORY;
        stream = std::move(made);
        return S_OK;
    }
};

} // namespace

IAudioBackend& OpenAlAudioBackend()
{
    // One backend for the process, built on first call; it holds no context itself, so no device
    // opens until something is created.
    static OpenAlBackend backend;
    return backend;
}

} // namespace Platform
