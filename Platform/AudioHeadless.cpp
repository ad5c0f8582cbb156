/*
 * Implements the audio interfaces without a device: each buffer, track and sample stream keeps its
 * state in a shared struct that HeadlessAudio also holds in its lists, so a test can inspect or
 * change it while the game uses the interface object and after that object is destroyed. Every
 * create call first checks its matching fail flag, then any argument checks, then records the new
 * state. Nothing advances by itself; a test calls FinishBuffer or FinishTrack to end a sound or a
 * song.
 */
#include "Platform/AudioHeadless.h"

#include "Platform/AudioDecoder.h"

namespace Platform {

namespace {

class HeadlessBuffer : public ISoundBuffer, public ISound3DBuffer {
public:
    explicit HeadlessBuffer(std::shared_ptr<HeadlessSoundBuffer> state) : m_state(std::move(state)) {}
    // The state outlives this object in HeadlessAudio's list; alive tells a test that the game
    // released it.
    ~HeadlessBuffer() override
    {
        m_state->alive = false;
        m_state->playing = false;
    }

    HRESULT Lock(std::uint8_t*& data, std::uint32_t& bytes) override
    {
        // A test sets lost to make Lock and Play fail and GetStatus report the loss until a
        // successful Restore clears it.
        if (m_state->lost)
            return SOUND_E_BUFFERLOST;
        data = m_state->data.data();
        bytes = static_cast<std::uint32_t>(m_state->data.size());
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetFrequency(std::uint32_t& frequency) override
    {
        frequency = m_state->frequency;
        return S_OK;
    }
    HRESULT SetFrequency(std::uint32_t frequency) override
    {
        if (!(m_state->flags & SOUND_CTRL_FREQUENCY))
            return E_FAIL;
        // 0 means the format's own rate, so SetFrequency(0) undoes any earlier change.
        if (frequency == 0)
            frequency = m_state->format.samplesPerSec;
        if (frequency < SOUND_FREQUENCY_MIN || frequency > SOUND_FREQUENCY_MAX)
            return E_INVALIDARG;
        m_state->frequency = frequency;
        return S_OK;
    }
    HRESULT GetVolume(long& volume) override
    {
        volume = m_state->volume;
        return S_OK;
    }
    HRESULT SetVolume(long volume) override
    {
        if (!(m_state->flags & SOUND_CTRL_VOLUME))
            return E_FAIL;
        if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
            return E_INVALIDARG;
        m_state->volume = volume;
        return S_OK;
    }
    HRESULT GetCurrentPosition(std::uint32_t& bytes) override
    {
        bytes = m_state->position;
        return S_OK;
    }
    HRESULT SetCurrentPosition(std::uint32_t bytes) override
    {
        if (bytes >= m_state->data.size())
            return E_INVALIDARG;
        // Rounded down to a whole frame: with blockAlign 4, byte 10 becomes 8.
        m_state->position = bytes - bytes % m_state->format.blockAlign;
        return S_OK;
    }
    HRESULT Play(std::uint32_t, std::uint32_t flags) override
    {
        if (m_state->lost)
            return SOUND_E_BUFFERLOST;
        // Play on a buffer already playing only updates the looping flag; starts and
        // startFrequency change only when a stopped buffer starts.
        m_state->looping = (flags & SOUND_PLAY_LOOPING) != 0;
        if (!m_state->playing) {
            m_state->playing = true;
            ++m_state->starts;
            m_state->startFrequency = m_state->frequency;
        }
        return S_OK;
    }
    HRESULT Stop() override
    {
        m_state->playing = false;
        return S_OK;
    }
    HRESULT GetStatus(std::uint32_t& status) override
    {
        status = 0;
        if (m_state->playing)
            status |= SOUND_STATUS_PLAYING | (m_state->looping ? SOUND_STATUS_LOOPING : 0);
        if (m_state->lost)
            status |= SOUND_STATUS_LOST;
        return S_OK;
    }
    HRESULT Restore() override
    {
        // restores counts every call, including those made to fail by restoreFailures.
        ++m_state->restores;
        if (m_state->restoreFailures > 0) {
            --m_state->restoreFailures;
            return SOUND_E_BUFFERLOST;
        }
        // Restored memory holds nothing meaningful until it is filled again.
        if (m_state->lost)
            std::fill(m_state->data.begin(), m_state->data.end(), std::uint8_t{0x55});
        m_state->lost = false;
        return S_OK;
    }
    ISound3DBuffer* Get3DBuffer() override { return (m_state->flags & SOUND_CTRL_3D) ? this : nullptr; }

    HRESULT GetAllParameters(Sound3DParameters& parameters) override
    {
        parameters = m_state->parameters3D;
        return S_OK;
    }
    HRESULT SetAllParameters(const Sound3DParameters& parameters) override
    {
        // The negated comparisons also refuse NaN distances.
        if (!(parameters.minDistance > 0.0f) || !(parameters.maxDistance > 0.0f) || parameters.mode > SOUND_3D_DISABLE)
            return E_INVALIDARG;
        m_state->parameters3D = parameters;
        return S_OK;
    }

private:
    std::shared_ptr<HeadlessSoundBuffer> m_state;
};

class HeadlessListener : public ISoundListener {
public:
    // The listener writes straight into HeadlessAudio, which must outlive it.
    explicit HeadlessListener(HeadlessAudio& audio) : m_audio(audio) {}
    HRESULT GetAllParameters(ListenerParameters& parameters) override
    {
        parameters = m_audio.listener;
        return S_OK;
    }
    HRESULT SetAllParameters(const ListenerParameters& parameters) override
    {
        m_audio.listener = parameters;
        return S_OK;
    }

private:
    HeadlessAudio& m_audio;
};

class HeadlessDevice : public ISoundDevice {
public:
    explicit HeadlessDevice(HeadlessAudio& audio) : m_audio(audio) {}

    HRESULT SetCooperativeLevel(void* window) override
    {
        if (m_audio.failCooperativeLevel)
            return E_FAIL;
        m_audio.cooperativeWindow = window;
        return S_OK;
    }
    HRESULT SetPrimaryFormat(const WaveFormat& format) override
    {
        // The average byte rate must equal rate times block size: 22050 Hz with blockAlign 4 needs
        // 88200.
        if (m_audio.failPrimaryFormat || !IsPlayableFormat(format) ||
            format.avgBytesPerSec != format.samplesPerSec * format.blockAlign)
            return E_INVALIDARG;
        m_audio.primaryFormat = format;
        m_audio.hasPrimaryFormat = true;
        return S_OK;
    }
    HRESULT CreateListener(std::unique_ptr<ISoundListener>& listener) override
    {
        if (m_audio.failCreateListener)
            return E_FAIL;
        m_audio.listenerCreated = true;
        listener = std::make_unique<HeadlessListener>(m_audio);
        return S_OK;
    }
    HRESULT CreateSoundBuffer(const SoundBufferDesc& desc, std::unique_ptr<ISoundBuffer>& buffer) override
    {
        // The simulated failure comes before validation, so it wins even over a malformed
        // description.
        if (m_audio.failCreateBuffer)
            return E_OUTOFMEMORY;
        const HRESULT valid = ValidateBufferDesc(desc);
        if (FAILED(valid))
            return valid;
        auto state = std::make_shared<HeadlessSoundBuffer>();
        state->flags = desc.flags;
        state->algorithm = desc.algorithm;
        state->format = *desc.format;
        // The data starts zero-filled and the frequency at the format's own rate.
        state->data.assign(desc.bytes, 0);
        state->frequency = desc.format->samplesPerSec;
        m_audio.buffers.push_back(state);
        buffer = std::make_unique<HeadlessBuffer>(std::move(state));
        return S_OK;
    }

private:
    HeadlessAudio& m_audio;
};

class HeadlessMusic : public IMusicStream {
public:
    HeadlessMusic(HeadlessAudio& audio, std::shared_ptr<HeadlessMusicTrack> track)
        : m_audio(audio), m_track(std::move(track))
    {
    }
    ~HeadlessMusic() override
    {
        m_track->alive = false;
        m_track->running = false;
    }

    HRESULT RenderFile(const std::string& systemPath) override
    {
        // The path is recorded even when opening fails, so a test sees what was asked for.
        m_track->path = systemPath;
        std::unique_ptr<IMusicDecoder> decoder;
        // The decoder only proves that the file opens and is dropped at once; nothing is decoded.
        if (FAILED(OpenMusicDecoder(systemPath, decoder)))
            return E_FAIL;
        m_track->rendered = true;
        return S_OK;
    }
    HRESULT Run() override
    {
        if (!m_track->rendered || m_audio.failMusicRun)
            return E_FAIL;
        // runs counts only starts from a stopped state, not repeated Run calls.
        if (!m_track->running)
            ++m_track->runs;
        m_track->running = true;
        return S_OK;
    }
    HRESULT Stop() override
    {
        m_track->running = false;
        return S_OK;
    }
    HRESULT GetState(std::uint32_t, bool& running) override
    {
        running = m_track->running;
        return S_OK;
    }
    HRESULT SetPosition(double seconds) override
    {
        if (!m_track->rendered || !(seconds >= 0.0))
            return E_FAIL;
        m_track->position = seconds;
        return S_OK;
    }
    HRESULT GetEvent(long& code) override
    {
        // S_FALSE with code left untouched means no event is waiting.
        if (m_track->events.empty())
            return S_FALSE;
        code = m_track->events.front();
        m_track->events.pop_front();
        return S_OK;
    }
    HRESULT SetVolume(long volume) override
    {
        if (!m_track->rendered)
            return E_FAIL;
        if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
            return E_INVALIDARG;
        m_track->volume = volume;
        return S_OK;
    }
    void Abort() override
    {
        m_track->running = false;
        // rendered stays set, so Run still succeeds after an abort.
        m_track->aborted = true;
    }

private:
    HeadlessAudio& m_audio;
    std::shared_ptr<HeadlessMusicTrack> m_track;
};

class HeadlessStreamSource : public ISampleStream {
public:
    explicit HeadlessStreamSource(std::shared_ptr<HeadlessSampleStream> state) : m_state(std::move(state)) {}
    ~HeadlessStreamSource() override
    {
        m_state->alive = false;
        m_state->playing = false;
    }

    HRESULT Write(const std::int16_t* samples, std::size_t frames) override
    {
        // An empty write succeeds even with null samples.
        if (frames == 0)
            return S_OK;
        if (!samples)
            return E_INVALIDARG;
        // Played at once: a headless device never falls behind.
        m_state->samples.insert(m_state->samples.end(), samples, samples + frames * m_state->channels);
        return S_OK;
    }
    HRESULT Play() override
    {
        if (!m_state->playing)
            ++m_state->plays;
        m_state->playing = true;
        return S_OK;
    }
    HRESULT Stop() override
    {
        m_state->playing = false;
        // stops counts every call, even on a stream that was not playing.
        ++m_state->stops;
        return S_OK;
    }
    HRESULT SetVolume(long volume) override
    {
        if (volume < SOUND_VOLUME_MIN || volume > SOUND_VOLUME_MAX)
            return E_INVALIDARG;
        m_state->volume = volume;
        return S_OK;
    }

private:
    std::shared_ptr<HeadlessSampleStream> m_state;
};

} // namespace

HRESULT HeadlessAudio::CreateSampleStream(std::uint32_t channels, std::uint32_t frequency,
                                          std::unique_ptr<ISampleStream>& stream)
{
    // The simulated failure is checked before the arguments.
    if (failCreateSampleStream)
        return E_FAIL;
    if (!IsPlayableStream(channels, frequency))
        return E_INVALIDARG;
    auto state = std::make_shared<HeadlessSampleStream>();
    state->channels = channels;
    state->frequency = frequency;
    sampleStreams.push_back(state);
    stream = std::make_unique<HeadlessStreamSource>(std::move(state));
    return S_OK;
}

HRESULT HeadlessAudio::CreateSoundDevice(std::unique_ptr<ISoundDevice>& device)
{
    // Returns the same code the OpenAL backend gives when no device can be opened.
    if (failCreateDevice)
        return SOUND_E_NODRIVER;
    ++devicesCreated;
    device = std::make_unique<HeadlessDevice>(*this);
    return S_OK;
}

HRESULT HeadlessAudio::CreateMusicStream(std::unique_ptr<IMusicStream>& stream)
{
    if (failCreateMusicStream)
        return E_FAIL;
    auto track = std::make_shared<HeadlessMusicTrack>();
    tracks.push_back(track);
    stream = std::make_unique<HeadlessMusic>(*this, std::move(track));
    return S_OK;
}

void HeadlessAudio::FinishBuffer(HeadlessSoundBuffer& buffer)
{
    // A looping buffer is not affected; a finished one is rewound to position 0.
    if (buffer.playing && !buffer.looping) {
        buffer.playing = false;
        buffer.position = 0;
    }
}

void HeadlessAudio::FinishTrack(HeadlessMusicTrack& track)
{
    // The track stays running after completion, as the OpenAL stream does, until the game stops
    // it; a stopped track posts nothing.
    if (track.running)
        track.events.push_back(MUSIC_EVENT_COMPLETE);
}

} // namespace Platform
