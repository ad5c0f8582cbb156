/*
 * Sets up the sound device, its primary format and the 3D listener, then loads the named sound
 * table that scripts play from. CNAudio::Init takes these steps in order and stops at the first
 * one it cannot recover from. It creates the CNSoundCache, which loads files from the sound
 * folder, through a maker if one is set, and remembers files that could not be read. Both classes
 * register themselves in file globals when constructed and clear a global on destruction only if
 * it still points at them. The free 3D helpers read a sound's 3D parameters, change them and write
 * them back.
 */
#include "Sound/NAudio.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Sound/PMusic.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

const char kSource[] = "Sound\\NAudio";
const char kSoundTable[] = "Data\\Sounds\\Sounds.dat";
const char kSoundFolder[] = "Data\\Sounds";

CNAudio* g_audio = nullptr;
CNSoundCache* g_soundCache = nullptr;
CNSoundCache::SoundMaker g_soundMaker = nullptr;

void ReportFailure(int line, HRESULT hr)
{
    CPLog::GetInstance()->WriteDXError(kSource, line, hr);
}

// The primary format of a sound setting triple. The settings file may hold
// anything: a value that does not fit its field becomes 0, which the device
// refuses, rather than wrapping into one it takes.
Platform::WaveFormat PrimaryFormat(std::int32_t channels, std::int32_t frequency, std::int32_t bitrate)
{
    // For example, 2 channels at 16 bits give a block of 16 / 8 * 2 = 4 bytes, and at 44100 per
    // second that is 176400 bytes per second; a bitrate of 70000 becomes 0.
    const auto field16 = [](std::int32_t value) {
        return static_cast<std::uint16_t>(value >= 0 && value <= 0xFFFF ? value : 0);
    };
    Platform::WaveFormat format;
    format.formatTag = Platform::WAVE_FORMAT_PCM;
    format.channels = field16(channels);
    format.samplesPerSec = static_cast<std::uint32_t>(frequency);
    format.bitsPerSample = field16(bitrate);
    format.blockAlign = field16(format.bitsPerSample / 8 * format.channels);
    format.avgBytesPerSec = format.samplesPerSec * format.blockAlign;
    return format;
}

// The sound settings that differ from their defaults, as "name = value"
// lines of the settings file; empty when all three are the defaults.
std::string SoundSettingsOffDefault()
{
    std::string text;
    // For example, with only channels and frequency off their defaults, at 4 and 22050, the result
    // is "channels = 4, frequency = 22050".
    const auto add = [&text](const char* name, std::int32_t value, std::int32_t standard) {
        if (value != standard)
            text += (text.empty() ? "" : ", ") + std::string(name) + " = " + std::to_string(value);
    };
    add("channels", g_channels, kDefaultChannels);
    add("frequency", g_frequency, kDefaultFrequency);
    add("bitrate", g_bitrate, kDefaultBitrate);
    return text;
}

} // namespace

// --- CNSoundCache ----------------------------------------------------------

void CNSoundCache::SetSoundMaker(SoundMaker maker)
{
    // A null maker makes GetOrLoad build a plain CNSound again.
    g_soundMaker = maker;
}

CNSoundCache::CNSoundCache(Platform::ISoundDevice* device) : m_device(device)
{
    g_soundCache = this;
}

CNSoundCache::~CNSoundCache()
{
    m_entries.clear();
    // A newer cache may already be registered, so only this cache's own registration is cleared.
    if (g_soundCache == this)
        g_soundCache = nullptr;
}

CNSoundCache* CNSoundCache::GetInstance()
{
    return g_soundCache;
}

CPRefPtr<CNSound> CNSoundCache::Find(const std::string& file)
{
    // A linear search by file name in which the first match wins.
    for (const Entry& entry : m_entries)
        if (entry.file == file)
            return entry.sound;
    return CPRefPtr<CNSound>();
}

CPRefPtr<CNSound> CNSoundCache::GetOrLoad(const std::string& file, bool is3D, bool forceNew)
{
    CPRefPtr<CNSound> found = Find(file);
    if (found && !forceNew)
        return found;
    // A file that once failed to read is not tried again and gives an empty pointer at once;
    // forceNew skips the cached sound but not this check.
    if (m_unreadable.count(file) != 0)
        return CPRefPtr<CNSound>();
    const std::string path = std::string(kSoundFolder) + "\\" + file;
    CPRefPtr<CNSound> sound(g_soundMaker ? g_soundMaker(m_device, path, is3D ? 1 : 0)
                                         : new CNSound(m_device, path, is3D ? 1 : 0));
    // Only a read failure is remembered. A file that reads but gives an invalid sound is loaded
    // again on the next call.
    if (!sound->IsRead())
        m_unreadable.insert(file);
    if (!sound->IsValid())
        return CPRefPtr<CNSound>();
    // 3D sounds start with distances from 1 to 1000.
    if (is3D)
        SetSound3DDistances(sound, 1.0f, 1000.0f);
    return sound;
}

void CNSoundCache::StopAll()
{
    for (Entry& entry : m_entries)
        if (entry.sound)
            entry.sound->Stop();
    // Each cached sound is stopped before the cache is emptied.
    m_entries.clear();
}

// --- CNAudio ---------------------------------------------------------------

CNAudio::CNAudio()
{
    g_audio = this;
}

CNAudio::~CNAudio()
{
    // The listener, cache and device are released first; then each named sound is released and the
    // table is emptied.
    ReleaseDevices();
    ReleaseNamedSounds();
    m_namedSounds.Clear();
    if (g_audio == this)
        g_audio = nullptr;
}

CNAudio* CNAudio::GetInstance()
{
    return g_audio;
}

HRESULT CNAudio::Init(void* window)
{
    // The stored volumes are applied first, so they are set even when a later step of Init fails.
    SetMasterSoundVolume(g_soundVolume);
    if (CPMusic* music = CPMusic::GetInstance())
        music->SetVolume(g_musicVolume);

    m_window = window;
    HRESULT hr = Platform::AudioBackend().CreateSoundDevice(m_device);
    if (FAILED(hr) || !m_device) {
        m_device.reset();
        // The audio module has told that there is no sound device.
        if (hr != Platform::SOUND_E_NODRIVER)
            ReportFailure(__LINE__, FAILED(hr) ? hr : E_FAIL);
        // A call that reports success but yields no device counts as E_FAIL.
        return FAILED(hr) ? hr : E_FAIL;
    }
    hr = m_device->SetCooperativeLevel(window);
    if (FAILED(hr)) {
        ReportFailure(__LINE__, hr);
        // Without the device to itself the game stays silent.
        m_device.reset();
        return hr;
    }

    // The cache is built only after the device has its cooperative level, so LoadSound returns
    // empty pointers when Init failed before this point.
    m_loader = std::make_unique<CNSoundCache>(m_device.get());

    hr = m_device->SetPrimaryFormat(PrimaryFormat(g_channels, g_frequency, g_bitrate));
    if (FAILED(hr)) {
        ReportFailure(__LINE__, hr);
        // A format of the player's the device refuses gives way to the
        // default one; the settings keep what they hold.
        const std::string refused = SoundSettingsOffDefault();
        // When all three settings already hold the defaults, a retry would ask for the same
        // format, so the failure is returned.
        if (refused.empty())
            return hr;
        CPLog::GetInstance()->Write(
            0, "config.cfg: %s cannot be played; the sound uses channels = %d, frequency = %d, bitrate = %d\n",
            refused.c_str(), kDefaultChannels, kDefaultFrequency, kDefaultBitrate);
        hr = m_device->SetPrimaryFormat(PrimaryFormat(kDefaultChannels, kDefaultFrequency, kDefaultBitrate));
        if (FAILED(hr)) {
            ReportFailure(__LINE__, hr);
            return hr;
        }
    }

    hr = m_device->CreateListener(m_listener);
    if (FAILED(hr) || !m_listener) {
        m_listener.reset();
        ReportFailure(__LINE__, FAILED(hr) ? hr : E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Init fails if the listener's parameters cannot be read, and in that case the sound table is
    // not loaded.
    hr = m_listener->GetAllParameters(m_listenerParameters);
    if (FAILED(hr)) {
        ReportFailure(__LINE__, hr);
        return hr;
    }

    // The table loads last, and Init returns S_OK whether or not the table file could be read.
    LoadSoundTable();
    return S_OK;
}

void CNAudio::LoadSoundTable()
{
    CPFileReader reader(kSoundTable, false);
    if (FAILED(reader.Load()))
        return;
    CPLineReader lines(reader.GetData(), reader.GetSize());
    std::string line;
    // Each line has the form "name;file;kind". Kind is compared without regard to case, and only
    // "3d" makes a 3D sound. forceNew makes every line load its own sound, even when two lines
    // name the same file.
    while (lines.ReadLine(line)) {
        CPTokenizer fields(line, ";", true);
        std::string name;
        std::string file;
        std::string kind;
        fields.NextToken(name);
        fields.NextToken(file);
        fields.NextToken(kind);
        std::transform(kind.begin(), kind.end(), kind.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Assigning releases a sound an earlier line of the same name left.
        m_namedSounds[name] = LoadSound(file, kind == "3d", true);
    }
}

void CNAudio::ReleaseDevices()
{
    m_listener.reset();
    // The cache holds the device's raw pointer, so it is released before the device.
    m_loader.reset();
    m_device.reset();
}

CPRefPtr<CNSound> CNAudio::LoadSound(const std::string& file, bool is3D, bool forceNew)
{
    // Returns an empty pointer until Init has built the cache.
    if (!m_loader)
        return CPRefPtr<CNSound>();
    return m_loader->GetOrLoad(file, is3D, forceNew);
}

CPRefPtr<CNSound> CNAudio::GetSound(const std::string& name)
{
    return m_namedSounds[name];
}

// Reads the listener, lets `change` edit it and writes it back; a failure is
// reported under the caller's line.
template <typename Change> void CNAudio::ChangeListener(int line, Change change)
{
    if (!m_listener)
        return;
    // Fields the change does not touch keep the values the device reported; a failed read skips
    // the write.
    HRESULT hr = m_listener->GetAllParameters(m_listenerParameters);
    if (SUCCEEDED(hr)) {
        change(m_listenerParameters);
        hr = m_listener->SetAllParameters(m_listenerParameters);
    }
    if (FAILED(hr))
        ReportFailure(line, hr);
}

void CNAudio::SetListenerPosition(const Vec3& position, const Vec3& velocity)
{
    ChangeListener(__LINE__, [&](Platform::ListenerParameters& listener) {
        listener.position = position;
        listener.velocity = velocity;
    });
}

void CNAudio::SetListenerOrientation(const Vec3& top, const Vec3& front)
{
    ChangeListener(__LINE__, [&](Platform::ListenerParameters& listener) {
        listener.top = top;
        listener.front = front;
    });
}

void CNAudio::SetSoundVolume(float v)
{
    // The stored value is what Init applies the next time it runs.
    g_soundVolume = v;
    SetMasterSoundVolume(v);
}

void CNAudio::SetMusicVolume(float v)
{
    g_musicVolume = v;
    if (CPMusic* music = CPMusic::GetInstance())
        music->SetVolume(v);
}

void CNAudio::ReleaseNamedSounds()
{
    m_namedSounds.ForEach([](const std::string&, CPRefPtr<CNSound>& sound) { sound.Reset(); });
}

// --- 3D sounds -------------------------------------------------------------

void SetSound3DPosition(CPRefPtr<CNSound> sound, const Vec3& position, const Vec3& velocity)
{
    // Sounds without a 3D buffer are ignored.
    if (!sound || !sound->Get3DBuffer())
        return;
    Platform::ISound3DBuffer* buffer = sound->Get3DBuffer();
    Platform::Sound3DParameters& parameters = sound->Get3DParameters();
    HRESULT hr = buffer->GetAllParameters(parameters);
    if (SUCCEEDED(hr)) {
        parameters.position = position;
        parameters.velocity = velocity;
        hr = buffer->SetAllParameters(parameters);
    }
    if (FAILED(hr))
        ReportFailure(__LINE__, hr);
}

namespace {
constexpr float kSmallestMinimumDistance = 0.01f;
}

void SetSound3DDistances(CPRefPtr<CNSound> sound, float minimum, float maximum)
{
    if (!sound || !sound->Get3DBuffer())
        return;
    Platform::ISound3DBuffer* buffer = sound->Get3DBuffer();
    Platform::Sound3DParameters& parameters = sound->Get3DParameters();
    HRESULT hr = buffer->GetAllParameters(parameters);
    if (SUCCEEDED(hr)) {
        // The inverse-distance model has no meaning at a minimum of 0.
        parameters.minDistance = std::max(minimum, kSmallestMinimumDistance);
        parameters.maxDistance = maximum;
        hr = buffer->SetAllParameters(parameters);
    }
    if (FAILED(hr))
        ReportFailure(__LINE__, hr);
}

bool PlaySoundAt(const char* name, const Vec3& position, float maximumDistance)
{
    CNAudio* audio = CNAudio::GetInstance();
    // Returns false only when there is no audio module or no sound under the name; otherwise the
    // sound is placed at rest and, if it is playing, started over.
    CPRefPtr<CNSound> sound = audio ? audio->GetSound(name) : CPRefPtr<CNSound>();
    if (!sound)
        return false;
    SetSound3DPosition(sound, position, Vec3());
    SetSound3DDistances(sound, 0, maximumDistance);
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
    return true;
}
