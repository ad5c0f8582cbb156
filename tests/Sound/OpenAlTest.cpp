#include "Core/PScriptManager.h"
#include "Platform/Audio.h"
#include "Platform/AudioRiff.h"
#include "Platform/System.h"
#include "Sound/PMusic.h"

#include "SoundSynth.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// These tests run the OpenAL backend against OpenAL Soft's wave writer: the
// mix goes to a file in real time (22050 Hz, 16-bit stereo) that each test
// reads back once the device has closed.
namespace {

constexpr int kRate = 22050;

class WaveOutputEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        s_folder = std::make_unique<TempFolder>();
        s_output = s_folder->Path() + "/mix.wav";
        s_folder->WriteFile("alsoft.conf", "[general]\n"
                                           "channels = stereo\n"
                                           "sample-type = int16\n"
                                           "frequency = 22050\n"
                                           "hrtf = false\n"
                                           "[wave]\n"
                                           "file = " +
                                               s_output + "\n");
        // Read by OpenAL Soft once, at its first use in this process.
        setenv("ALSOFT_CONF", (s_folder->Path() + "/alsoft.conf").c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
    }
    void TearDown() override { s_folder.reset(); }

    static std::unique_ptr<TempFolder> s_folder;
    static std::string s_output;
};

std::unique_ptr<TempFolder> WaveOutputEnvironment::s_folder;
std::string WaveOutputEnvironment::s_output;

const auto* g_environment = ::testing::AddGlobalTestEnvironment(new WaveOutputEnvironment);

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

struct Mix {
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;

    static int Peak(const std::vector<std::int16_t>& channel)
    {
        int peak = 0;
        for (std::int16_t sample : channel)
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        return peak;
    }
    static std::size_t Audible(const std::vector<std::int16_t>& channel)
    {
        std::size_t count = 0;
        for (std::int16_t sample : channel)
            count += std::abs(static_cast<int>(sample)) > 200;
        return count;
    }
};

// Splits 16-bit stereo samples into the mix's two channels.
void AppendStereo16(Mix& mix, const std::uint8_t* bytes, std::size_t size)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        mix.left.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
        mix.right.push_back(static_cast<std::int16_t>(bytes[i + 2] | (bytes[i + 3] << 8)));
    }
}

// What the wave writer has written so far while the device is open: the
// samples after the data chunk's header, whose sizes are set at the close.
Mix ReadMixSoFar()
{
    Mix mix;
    std::ifstream file(WaveOutputEnvironment::s_output, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t data = bytes.find("data", 12);
    if (data == std::string::npos)
        return mix;
    AppendStereo16(mix, reinterpret_cast<const std::uint8_t*>(bytes.data()) + data + 8, bytes.size() - data - 8);
    return mix;
}

// The wave writer mixes as the clock goes, and a busy machine starves it: a
// test waits for what it needs heard, a minute at most, not for a fixed time.
constexpr auto kMixCeiling = std::chrono::seconds(60);

// Waits until the buffer's play has passed `bytes`, or it has ended.
void WaitUntilPlayed(Platform::ISoundBuffer& buffer, std::uint32_t bytes)
{
    const auto ceiling = std::chrono::steady_clock::now() + kMixCeiling;
    while (std::chrono::steady_clock::now() < ceiling) {
        std::uint32_t position = 0;
        std::uint32_t status = 0;
        buffer.GetCurrentPosition(position);
        buffer.GetStatus(status);
        if (position >= bytes || !(status & Platform::SOUND_STATUS_PLAYING))
            return;
        Sleep(10);
    }
}

// Waits until the mix so far holds most of `frames` audible (the share the
// tests ask for), calling `feed` every tenth of a second meanwhile.
void WaitUntilHeard(std::size_t frames, const std::function<void()>& feed = {})
{
    const auto ceiling = std::chrono::steady_clock::now() + kMixCeiling;
    while (Mix::Audible(ReadMixSoFar().left) < static_cast<std::size_t>(frames * 0.95) &&
           std::chrono::steady_clock::now() < ceiling) {
        Sleep(100);
        if (feed)
            feed();
    }
}

// The file the wave writer left, as two channels of samples.
Mix ReadMix()
{
    Mix mix;
    Platform::RiffFile file;
    EXPECT_EQ(file.OpenDisk(WaveOutputEnvironment::s_output), S_OK);
    Platform::RiffChunk riff;
    Platform::WaveFormat format;
    Platform::RiffChunk data;
    if (FAILED(file.Descend(riff, nullptr, Platform::MakeFourCC('W', 'A', 'V', 'E'), true)) ||
        FAILED(Platform::ReadWaveFormat(file, riff, format)) || FAILED(file.Seek(riff.dataOffset)) ||
        FAILED(file.Descend(data, &riff, Platform::MakeFourCC('d', 'a', 't', 'a')))) {
        ADD_FAILURE() << "the mix is not a WAVE file";
        return mix;
    }
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.bitsPerSample, 16);
    AppendStereo16(mix, file.Data() + data.dataOffset, data.available);
    return mix;
}

// A square wave of `amplitude` (of 32767), 16-bit mono.
std::string SquareWave(float amplitude, float seconds)
{
    std::vector<float> samples(static_cast<std::size_t>(kRate * seconds));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 20) % 2 ? amplitude : -amplitude;
    return SoundSynth::EncodePcm(samples, 16);
}

Platform::WaveFormat Mono16()
{
    Platform::WaveFormat format;
    format.formatTag = Platform::WAVE_FORMAT_PCM;
    format.channels = 1;
    format.bitsPerSample = 16;
    format.blockAlign = 2;
    format.samplesPerSec = kRate;
    format.avgBytesPerSec = kRate * 2;
    return format;
}

std::unique_ptr<Platform::ISoundBuffer> MakeBuffer(Platform::ISoundDevice& device, const std::string& samples,
                                                   std::uint32_t flags)
{
    const Platform::WaveFormat format = Mono16();
    Platform::SoundBufferDesc desc;
    desc.format = &format;
    desc.bytes = static_cast<std::uint32_t>(samples.size());
    desc.flags = flags | Platform::SOUND_CTRL_VOLUME | Platform::SOUND_CTRL_FREQUENCY;
    std::unique_ptr<Platform::ISoundBuffer> buffer;
    EXPECT_EQ(device.CreateSoundBuffer(desc, buffer), S_OK);
    if (!buffer)
        return buffer;
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;
    EXPECT_EQ(buffer->Lock(data, bytes), S_OK);
    std::copy(samples.begin(), samples.end(), data);
    EXPECT_EQ(buffer->Unlock(), S_OK);
    return buffer;
}

class OpenAlTest : public ::testing::Test {
protected:
    void SetUp() override { Platform::SetAudioBackend(nullptr); }
    std::unique_ptr<Platform::ISoundDevice> OpenDevice()
    {
        std::unique_ptr<Platform::ISoundDevice> device;
        EXPECT_EQ(Platform::AudioBackend().CreateSoundDevice(device), S_OK);
        return device;
    }
};

} // namespace

TEST_F(OpenAlTest, APlayedSoundReachesTheMixAtItsVolume)
{
    {
        auto device = OpenDevice();
        ASSERT_TRUE(device);
        auto buffer = MakeBuffer(*device, SquareWave(0.5f, 1.0f), 0);
        ASSERT_TRUE(buffer);
        ASSERT_EQ(buffer->SetVolume(-600), S_OK); // half the amplitude
        ASSERT_EQ(buffer->Play(0, 0), S_OK);
        WaitUntilPlayed(*buffer, kRate * 2 * 3 / 10);
    }
    const Mix mix = ReadMix();
    const double expected = 0.5 * 32767 * Platform::VolumeToGain(-600);
    EXPECT_NEAR(Mix::Peak(mix.left), expected, expected * 0.03);
    EXPECT_NEAR(Mix::Peak(mix.right), expected, expected * 0.03);
    EXPECT_GT(Mix::Audible(mix.left), static_cast<std::size_t>(kRate / 10));
}

TEST_F(OpenAlTest, PlayGoesOnAndStopKeepsThePosition)
{
    auto device = OpenDevice();
    ASSERT_TRUE(device);
    auto buffer = MakeBuffer(*device, SquareWave(0.1f, 2.0f), 0);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->SetFrequency(Platform::SOUND_FREQUENCY_MAX + 1), E_INVALIDARG);
    EXPECT_EQ(buffer->SetVolume(-10001), E_INVALIDARG);

    ASSERT_EQ(buffer->Play(0, 0), S_OK);
    WaitUntilPlayed(*buffer, kRate * 2 * 15 / 100);
    std::uint32_t before = 0;
    buffer->GetCurrentPosition(before);
    EXPECT_GT(before, 0u);
    ASSERT_EQ(buffer->Play(0, 0), S_OK); // goes on, no restart
    std::uint32_t after = 0;
    buffer->GetCurrentPosition(after);
    EXPECT_GE(after, before);

    ASSERT_EQ(buffer->Stop(), S_OK);
    std::uint32_t stopped = 0;
    buffer->GetCurrentPosition(stopped);
    std::uint32_t status = 0;
    buffer->GetStatus(status);
    EXPECT_EQ(status & Platform::SOUND_STATUS_PLAYING, 0u);
    Sleep(60);
    std::uint32_t later = 0;
    buffer->GetCurrentPosition(later);
    EXPECT_EQ(later, stopped); // stop keeps the position
    EXPECT_GE(stopped, after);

    ASSERT_EQ(buffer->SetCurrentPosition(0), S_OK);
    buffer->GetCurrentPosition(later);
    EXPECT_EQ(later, 0u);
    ASSERT_EQ(buffer->Play(0, Platform::SOUND_PLAY_LOOPING), S_OK);
    buffer->GetStatus(status);
    EXPECT_EQ(status, Platform::SOUND_STATUS_PLAYING | Platform::SOUND_STATUS_LOOPING);
}

TEST_F(OpenAlTest, ASoundOnTheListenersRightIsLouderOnTheRight)
{
    struct Case {
        const char* name;
        Vec3 position;
        bool rightLouder;
    };
    // The game's listener: z up, looking along -y, so +x is on its right.
    const Case cases[] = {
        {"right", Vec3(3.0f, 0.0f, 0.0f), true},
        {"left", Vec3(-3.0f, 0.0f, 0.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto device = OpenDevice();
            ASSERT_TRUE(device);
            std::unique_ptr<Platform::ISoundListener> listener;
            ASSERT_EQ(device->CreateListener(listener), S_OK);
            Platform::ListenerParameters parameters;
            listener->GetAllParameters(parameters);
            parameters.top = Vec3(0.0f, 0.0f, 1.0f);
            parameters.front = Vec3(0.0f, -1.0f, 0.0f);
            ASSERT_EQ(listener->SetAllParameters(parameters), S_OK);

            auto buffer = MakeBuffer(*device, SquareWave(0.5f, 1.0f), Platform::SOUND_CTRL_3D);
            ASSERT_TRUE(buffer);
            Platform::ISound3DBuffer* spatial = buffer->Get3DBuffer();
            ASSERT_NE(spatial, nullptr);
            Platform::Sound3DParameters placed;
            spatial->GetAllParameters(placed);
            placed.position = c.position;
            ASSERT_EQ(spatial->SetAllParameters(placed), S_OK);
            ASSERT_EQ(buffer->Play(0, 0), S_OK);
            WaitUntilPlayed(*buffer, kRate * 2 / 4);
        }
        const Mix mix = ReadMix();
        const int left = Mix::Peak(mix.left);
        const int right = Mix::Peak(mix.right);
        EXPECT_GT(std::max(left, right), 1000);
        if (c.rightLouder)
            EXPECT_GT(right, 2 * left);
        else
            EXPECT_GT(left, 2 * right);
    }
}

TEST_F(OpenAlTest, AMusicTrackPlaysToItsEndOnItsOwnThreadThenStopMusicFollowsOnce)
{
    TempFolder game;
    const float seconds = 1.0f;
    std::vector<float> tune = SoundSynth::Tune(kRate, seconds);
    for (float& sample : tune)
        sample = sample > 0.0f ? 0.3f : -0.3f; // loud enough to count every frame
    SoundSynth::WaveSpec format;
    format.channels = 2;
    format.bits = 16;
    game.WriteFile("Data/Music/tune.wav", SoundSynth::Wave(format, SoundSynth::EncodePcm(tune, 16)));
    ScopedWorkingFolder inGame(game.Path());

    CPScriptManager scripts;
    CPRefPtr<CPLuaScript> main(new CPLuaScript());
    main->LoadSource("main", "", 0);
    scripts.RegisterScript(main, {});
    main->Start();
    {
        CPRefPtr<CPMusic> music(new CPMusic());
        music->SetVolume(1.0f);
        ASSERT_EQ(music->Play("tune.wav", false), S_OK);
        ASSERT_TRUE(music->Start());
        music->Update();
        EXPECT_TRUE(music->IsLoaded()); // running from the start: no false end

        // Nobody polls for longer than the queued buffers last: the backend's
        // thread keeps feeding the track.
        Sleep(1300);
        const auto start = std::chrono::steady_clock::now();
        while (music->IsLoaded() && std::chrono::steady_clock::now() - start < kMixCeiling) {
            music->Update();
            Sleep(10);
        }
        EXPECT_FALSE(music->IsLoaded());
        for (int frame = 0; frame < 5; ++frame)
            music->Update();
        music.Reset();
        CollectGarbage();
    }
    int stops = 0;
    while (main->SetNextCommand()) {
        const ScriptCommand* command = main->GetCurrentCommand();
        EXPECT_EQ(command->name, "stop_music");
        ASSERT_EQ(command->params.size(), 1u);
        EXPECT_EQ(command->params[0], "tune.wav");
        ++stops;
    }
    EXPECT_EQ(stops, 1);
    main.Reset();

    const Mix mix = ReadMix();
    EXPECT_GT(Mix::Audible(mix.left), static_cast<std::size_t>(kRate * seconds * 0.95));
    EXPECT_LT(Mix::Audible(mix.left), static_cast<std::size_t>(kRate * seconds * 1.05));
    EXPECT_NEAR(Mix::Peak(mix.left), 0.3 * 32767, 0.3 * 32767 * 0.03);
}

// A movie's sound: written piece by piece as it is decoded, heard whole and
// in order at the stream's volume; more than a few seconds waiting is refused.
TEST_F(OpenAlTest, ASampleStreamPlaysWhatIsWrittenPieceByPiece)
{
    constexpr float kSeconds = 0.6f;
    {
        std::unique_ptr<Platform::ISampleStream> stream;
        EXPECT_EQ(Platform::AudioBackend().CreateSampleStream(3, kRate, stream), E_INVALIDARG);
        ASSERT_EQ(Platform::AudioBackend().CreateSampleStream(1, kRate, stream), S_OK);
        ASSERT_EQ(stream->SetVolume(-600), S_OK);
        const std::string wave = SquareWave(0.5f, kSeconds);
        std::vector<std::int16_t> samples(wave.size() / 2);
        std::memcpy(samples.data(), wave.data(), samples.size() * 2);
        const std::size_t piece = kRate / 10;
        ASSERT_EQ(stream->Write(samples.data(), piece), S_OK);
        ASSERT_EQ(stream->Play(), S_OK);
        for (std::size_t at = piece; at < samples.size(); at += piece) {
            Sleep(60);
            ASSERT_EQ(stream->Write(samples.data() + at, std::min(piece, samples.size() - at)), S_OK);
        }
        std::vector<std::int16_t> tooMuch(std::size_t{Platform::SAMPLE_STREAM_MAX_SECONDS + 1} * kRate);
        EXPECT_EQ(stream->Write(tooMuch.data(), tooMuch.size()), E_OUTOFMEMORY);
        for (int i = 0; i < 10; ++i) {
            Sleep(100);
            ASSERT_EQ(stream->Write(nullptr, 0), S_OK);
        }
        // A starved writer or feeder leaves the end unheard yet: more time,
        // and the checks below stay as they are.
        WaitUntilHeard(static_cast<std::size_t>(kRate * kSeconds),
                       [&stream] { EXPECT_EQ(stream->Write(nullptr, 0), S_OK); });
    }
    const Mix mix = ReadMix();
    const double expected = 0.5 * 32767 * Platform::VolumeToGain(-600);
    EXPECT_NEAR(Mix::Peak(mix.left), expected, expected * 0.03);
    EXPECT_GT(Mix::Audible(mix.left), static_cast<std::size_t>(kRate * kSeconds * 0.95));
    EXPECT_LT(Mix::Audible(mix.left), static_cast<std::size_t>(kRate * kSeconds * 1.05));
}

// A stream played again once it ran dry, or written while stopped, plays
// each piece once: OpenAL counts every buffer of a stopped source as played,
// and starts a stopped source again at the head of its queue.
TEST_F(OpenAlTest, ASampleStreamPlaysEachPieceOnceAfterRunningDryOrAStop)
{
    const std::string wave = SquareWave(0.5f, 0.2f);
    std::vector<std::int16_t> samples(wave.size() / 2);
    std::memcpy(samples.data(), wave.data(), samples.size() * 2);
    const std::size_t half = samples.size() / 2;
    // The samples heard `times` times over.
    const auto expectHeard = [&samples](std::size_t times) {
        const Mix mix = ReadMix();
        EXPECT_GT(Mix::Audible(mix.left), static_cast<std::size_t>(times * samples.size() * 0.95));
        EXPECT_LT(Mix::Audible(mix.left), static_cast<std::size_t>(times * samples.size() * 1.05));
    };
    {
        SCOPED_TRACE("played again once it ran dry");
        {
            std::unique_ptr<Platform::ISampleStream> stream;
            ASSERT_EQ(Platform::AudioBackend().CreateSampleStream(1, kRate, stream), S_OK);
            ASSERT_EQ(stream->Write(samples.data(), samples.size()), S_OK);
            ASSERT_EQ(stream->Play(), S_OK);
            WaitUntilHeard(samples.size());
            Sleep(300);
            ASSERT_EQ(stream->Play(), S_OK);
            Sleep(300);
        }
        expectHeard(1);
    }
    {
        SCOPED_TRACE("written while stopped");
        {
            std::unique_ptr<Platform::ISampleStream> stream;
            ASSERT_EQ(Platform::AudioBackend().CreateSampleStream(1, kRate, stream), S_OK);
            const auto feed = [&stream] { EXPECT_EQ(stream->Write(nullptr, 0), S_OK); };
            ASSERT_EQ(stream->Write(samples.data(), samples.size()), S_OK);
            ASSERT_EQ(stream->Play(), S_OK);
            WaitUntilHeard(samples.size(), feed);
            ASSERT_EQ(stream->Stop(), S_OK);
            ASSERT_EQ(stream->Write(samples.data(), half), S_OK);
            ASSERT_EQ(stream->Write(samples.data() + half, samples.size() - half), S_OK);
            ASSERT_EQ(stream->Play(), S_OK);
            WaitUntilHeard(2 * samples.size(), feed);
        }
        expectHeard(2);
    }
}
