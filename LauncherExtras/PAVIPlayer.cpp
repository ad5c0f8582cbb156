/*
 * Plays movies from "Data\Video" into a record of the texture manager, using two lazily made
 * players that run as kernel tasks. Play checks the name and the renderer, drops the current
 * movie, and hands over to Load. Load opens the stream and the optional sound, and makes a texture
 * if none matches. It then shows the first picture and binds the texture to the record. Each
 * Update advances the frame clock, reads ahead to the latest due picture and uploads it. At the
 * end of the stream the player rewinds if its play flag is set, and otherwise stops. A kernel
 * after-loop hook drops both players.
 */
#include "LauncherExtras/PAVIPlayer.h"

#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Platform/System.h"
#include "Render/PRender.h"
#include "Render/PTexture.h"
#include "Sound/NSound.h"

#include <cstring>

using namespace Platform;

namespace {

const char kVideoFolder[] = "Data\\Video";
// The longest path the players open, terminator included.
constexpr std::size_t kMaxPath = 260;
constexpr double kClockSlack = 0.0001;

CPRefPtr<CPAVIPlayer> g_aviPlayer;
CPRefPtr<CPAVIPlayer1> g_aviPlayer1;
// -1 means no after-loop hook is registered; otherwise it holds the id that ReleaseAVIPlayers
// removes.
int g_releaseHook = -1;

void DropPlayers()
{
    for (CPAVIPlayer* player :
         {static_cast<CPAVIPlayer*>(g_aviPlayer.Get()), static_cast<CPAVIPlayer*>(g_aviPlayer1.Get())})
        if (player) {
            // A running player is stopped first, so its task ends and its sound goes quiet before
            // its stream is dropped.
            if (player->IsRunning())
                player->Stop();
            player->ReleaseAll();
            // The launcher build never deletes engine objects: what the
            // player holds goes now (the records keep their own hold).
            player->ReleaseTexture();
        }
    g_aviPlayer.Reset();
    g_aviPlayer1.Reset();
}

// The players go when the kernel's loop ends, before the renderer that made
// their textures.
void EnsureReleaseHook()
{
    // The hook is registered only once, however many players are made.
    if (g_releaseHook < 0)
        g_releaseHook = CPKernel::RegisterAfterLoopHook(0, DropPlayers);
}

// A name from a script names a file inside "Data\Video" and nothing else.
bool IsPlainName(const std::string& name)
{
    // Rejects an empty name, any slash or backslash, and any "..": "intro.avi" passes, while
    // "a/b.avi" and "..x" fail.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos)
        return false;
    // A std::string can hold an embedded NUL, which would cut the path short once it is passed on
    // as a C string.
    return name.find('\0') == std::string::npos;
}

std::uint16_t To565(const std::uint8_t* bgrx)
{
    // Reads bytes as B, G, R, X and keeps the top 5 bits of red, 6 of green and 5 of blue. Pure
    // red (0, 0, 255) gives 31 << 11 = 0xF800.
    return static_cast<std::uint16_t>(((bgrx[2] >> 3) << 11) | ((bgrx[1] >> 2) << 5) | (bgrx[0] >> 3));
}

} // namespace

std::int32_t PowerOfTwoAbove(std::int32_t n)
{
    // The answer for n >= 2^30 would be 2^31, which does not fit in an int32, so the function
    // returns 0 instead. Examples: 640 gives 1024, 512 gives 1024 (strictly above), and 1 or a
    // negative n gives 2.
    if (n >= (1 << 30))
        return 0;
    std::int32_t side = 2;
    while (side <= n)
        side <<= 1;
    return side;
}

CPAVIPlayer::CPAVIPlayer() : CPAVIPlayer("Render\\PAVIPlayer", "video", "VIDEO", "CPAVIPlayer")
{
}

CPAVIPlayer::CPAVIPlayer(const char* source, const char* record, const char* recordName, const char* className)
    : m_source(source), m_record(record), m_recordName(recordName), m_className(className)
{
}

CPAVIPlayer::~CPAVIPlayer() = default;

void CPAVIPlayer::Report(int line, HRESULT result, const std::string& why)
{
    CPLog::GetInstance()->Write(0, "DXError if %s on line %d\n%s\n%s\n", m_source, line, ErrorName(result),
                                why.c_str());
}

HRESULT CPAVIPlayer::Init()
{
    // Load calls through m_backend, so Init must run first; Play ensures this through Reset.
    m_backend = &VideoBackend();
    return S_OK;
}

void CPAVIPlayer::ReleaseAll()
{
    if (m_sound)
        m_sound->Stop();
    m_sound.reset();
    m_stream.reset();
    m_pending = false;
    // -1 makes the next frame read count as frame 0.
    m_readFrame = -1;
}

void CPAVIPlayer::ReleaseTexture()
{
    m_texture.Reset();
    // The sizes are zeroed together with the texture, so the next Load always makes a new one.
    m_textureWidth = 0;
    m_textureHeight = 0;
    m_textureBPP = 0;
}

HRESULT CPAVIPlayer::Reset()
{
    ReleaseAll();
    return Init();
}

HRESULT CPAVIPlayer::Play(const std::string& name, bool noSound)
{
    if (!IsPlainName(name)) {
        Report(__LINE__, E_INVALIDARG, "a movie name must name a file in \"Data\\Video\": \"" + name + "\"");
        return E_INVALIDARG;
    }
    const std::string path = std::string(kVideoFolder) + "\\" + name;
    // The +1 counts the terminator: a path of 259 characters passes and one of 260 fails.
    if (path.size() + 1 > kMaxPath) {
        Report(__LINE__, E_INVALIDARG, "the movie's path is too long");
        return E_INVALIDARG;
    }
    CPRender* render = CPRender::GetInstance();
    IGraphicsDevice* device = render ? render->GetDevice() : nullptr;
    CPTextureManager* textures = CPTextureManager::GetInstance();
    // This failure comes before Reset, so a movie that is already playing keeps playing.
    if (!device || !textures) {
        Report(__LINE__, E_FAIL, "no renderer to play \"" + path + "\" into");
        return E_FAIL;
    }

    // Everything that can fail is done before anything of the player's that
    // the record shows changes: a failed play leaves the picture as it was.
    // The movie before goes in any case, and with it a task that ran it.
    HRESULT hr = Reset();
    // Load runs only on a fresh player. If it fails, the old stream is already gone, so a running
    // task is stopped rather than left running with nothing to play.
    if (SUCCEEDED(hr))
        hr = Load(path, noSound, device, *textures);
    if (FAILED(hr) && m_running)
        Stop();
    return hr;
}

HRESULT CPAVIPlayer::Load(const std::string& path, bool noSound, IGraphicsDevice* device, CPTextureManager& textures)
{
    HRESULT hr = S_OK;
    m_noSound = noSound;
    std::unique_ptr<IVideoStream> stream;
    std::string why;
    // The stream stays local until every later step succeeds. A failure returns here and leaves
    // m_stream, m_sound and the texture untouched.
    hr = m_backend->OpenVideo(path, !noSound, stream, why);
    if (FAILED(hr)) {
        Report(__LINE__, hr, "\"" + path + "\" cannot be played: " + why);
        return hr;
    }
    const VideoFormat& format = stream->Format();

    std::unique_ptr<ISampleStream> sound;
    // Sound is made only when it was asked for and the movie has it, with the movie's channel
    // count and frequency, at g_soundVolume.
    if (!noSound && format.hasSound) {
        hr = AudioBackend().CreateSampleStream(static_cast<std::uint32_t>(format.channels),
                                               static_cast<std::uint32_t>(format.frequency), sound);
        if (SUCCEEDED(hr))
            hr = sound->SetVolume(VolumeToAttenuation(g_soundVolume));
        if (FAILED(hr)) {
            Report(__LINE__, hr, "the sound of \"" + path + "\" cannot be played");
            return hr;
        }
    }

    // The texture sides are powers of two strictly above the frame size: a 320x240 movie gets a
    // 512x256 texture.
    const std::int32_t width = PowerOfTwoAbove(format.width);
    const std::int32_t height = PowerOfTwoAbove(format.height);
    // The existing texture is reused only when its size and bit depth still match. A 32-bit screen
    // gets X8R8G8B8, and any other depth gets R5G6B5.
    if (!m_texture || m_textureBPP != g_screenBPP || m_textureWidth != width || m_textureHeight != height) {
        const PixelFormat pixelFormat = g_screenBPP == 32 ? PixelFormat::X8R8G8B8 : PixelFormat::R5G6B5;
        GraphicsPtr<ITexture> texture;
        // A zero side from PowerOfTwoAbove fails without calling the device.
        hr = width > 0 && height > 0
                 ? device->CreateTexture(width, height, 1, 0, pixelFormat, ResourcePool::Managed, texture)
                 : E_INVALIDARG;
        if (FAILED(hr)) {
            Report(__LINE__, hr, "no texture for the pictures of \"" + path + "\"");
            return hr;
        }
        m_texture = std::move(texture);
        m_textureWidth = width;
        m_textureHeight = height;
        m_textureBPP = g_screenBPP;
        m_textureFormat = pixelFormat;
    }

    // This is the first point at which the player's own state changes.
    m_stream = std::move(stream);
    m_sound = std::move(sound);
    m_frameWidth = format.width;
    m_frameHeight = format.height;
    // A frame rate of 0 or less falls back to 0.04 s, that is, 25 pictures a second.
    m_frameLength = format.frameRate > 0.0 ? 1.0 / format.frameRate : 0.04;
    m_clock = 0.0;
    m_shownFrame = -1;
    m_damageReported = false;
    m_endFlag = false;
    // The first picture is in the texture before the record shows it.
    if (ReadNext())
        Upload();
    CPRefPtr<CPTexture> record = textures.GetTexture(m_record);
    record->SetMovieTexture(m_texture, m_recordName, m_textureWidth, m_textureHeight);
    return S_OK;
}

bool CPAVIPlayer::Start()
{
    const bool started = IPTask::Start();
    if (m_sound)
        m_sound->Play();
    return started;
}

void CPAVIPlayer::Stop()
{
    IPTask::Stop();
    if (m_sound)
        m_sound->Stop();
}

bool CPAVIPlayer::ReadNext()
{
    // On anything but a picture, nothing is left pending, but any sound already decoded is still
    // passed on.
    if (m_stream->ReadFrame() != VideoRead::Frame) {
        m_pending = false;
        FeedSound();
        return false;
    }
    ++m_readFrame;
    m_pending = true;
    // The picture's time in stream seconds, compared with m_clock in Update.
    m_pendingTime = m_stream->FrameTime();
    FeedSound();
    return true;
}

void CPAVIPlayer::FeedSound()
{
    m_samples.clear();
    const std::size_t frames = m_stream->TakeSamples(m_samples);
    if (!m_sound)
        return;
    // A full queue drops this piece of sound: the pictures go on regardless.
    m_sound->Write(m_samples.data(), frames);
}

void CPAVIPlayer::Upload()
{
    // A second call for the same picture does nothing, because the first upload cleared m_pending.
    if (!m_texture || !m_pending)
        return;
    LockedRect locked;
    // A failed lock leaves the picture pending, so the next Update tries again.
    if (FAILED(m_texture->LockRect(0, locked, 0)))
        return;
    const std::uint8_t* source = m_stream->FramePixels();
    // Source rows are 4 bytes per pixel with no padding. Only the frame-sized corner of the larger
    // texture is written.
    const std::size_t rowBytes = static_cast<std::size_t>(m_frameWidth) * 4;
    for (int y = 0; y < m_frameHeight; ++y) {
        const std::uint8_t* from = source + rowBytes * static_cast<std::size_t>(y);
        // The destination row is stepped by the locked pitch, which can exceed the frame's row
        // bytes.
        auto* to = static_cast<std::uint8_t*>(locked.bits) + static_cast<std::ptrdiff_t>(locked.pitch) * y;
        if (m_textureFormat == PixelFormat::X8R8G8B8) {
            std::memcpy(to, from, rowBytes);
        } else {
            for (int x = 0; x < m_frameWidth; ++x) {
                // memcpy stores the 16-bit texel without assuming the destination is aligned.
                const std::uint16_t texel = To565(from + 4 * x);
                std::memcpy(to + 2 * x, &texel, sizeof texel);
            }
        }
    }
    m_texture->UnlockRect(0);
    m_shownFrame = m_readFrame;
    m_pending = false;
}

void CPAVIPlayer::Update()
{
    if (!m_stream || !m_running)
        return;
    m_clock += static_cast<double>(g_frameDelta);
    if (m_sound)
        m_sound->Write(nullptr, 0);
    // Reads a picture only when none is waiting; if the stream has none left, the end is handled
    // here.
    if (!m_pending && !ReadNext()) {
        OnStreamEnd();
        return;
    }
    // The frame clock sums single-precision deltas: a picture due within a
    // tenth of a millisecond is due now.
    const double now = m_clock + kClockSlack;
    if (m_pendingTime > now)
        return;
    // A pass that came late skips the pictures it missed; only the last due
    // one reaches the texture.
    while (m_pendingTime + m_frameLength <= now) {
        if (!ReadNext()) {
            OnStreamEnd();
            return;
        }
    }
    Upload();
}

void CPAVIPlayer::OnStreamEnd()
{
    // Reports the stream's error once per loaded movie, because Load clears m_damageReported.
    if (!m_stream->Error().empty() && !m_damageReported) {
        m_damageReported = true;
        Report(__LINE__, E_FAIL, "the movie ends early: " + m_stream->Error());
    }
    if (m_playFlag) {
        // With the play flag set, the movie loops: the clock and frame count restart and the first
        // picture is shown again. A failed rewind falls through to the stop below.
        if (m_stream->Rewind()) {
            m_clock = 0.0;
            m_readFrame = -1;
            if (ReadNext())
                Upload();
            return;
        }
        Report(__LINE__, E_FAIL, "the movie cannot be started again");
    }
    // The last picture stays in the texture.
    m_endFlag = true;
    // The stream stays loaded, and IsEnded reports the end.
    Stop();
}

CPAVIPlayer1::CPAVIPlayer1() : CPAVIPlayer("Render\\PAVIPlayer1", "video1", "VIDEO1", "CPAVIPlayer1")
{
}

CPAVIPlayer* GetAVIPlayer()
{
    if (!g_aviPlayer) {
        // The hook is registered before the first player exists, so any player made is dropped
        // when the loop ends.
        EnsureReleaseHook();
        g_aviPlayer = new CPAVIPlayer;
    }
    return g_aviPlayer.Get();
}

CPAVIPlayer1* GetAVIPlayer1()
{
    if (!g_aviPlayer1) {
        EnsureReleaseHook();
        g_aviPlayer1 = new CPAVIPlayer1;
    }
    return g_aviPlayer1.Get();
}

CPAVIPlayer* FindAVIPlayer()
{
    return g_aviPlayer.Get();
}

CPAVIPlayer1* FindAVIPlayer1()
{
    return g_aviPlayer1.Get();
}

void ReleaseAVIPlayers()
{
    DropPlayers();
    if (g_releaseHook >= 0) {
        // Removing the hook keeps DropPlayers from running again. Resetting the id to -1 lets a
        // later Get register a hook anew.
        CPKernel::RemoveAfterLoopHook(g_releaseHook);
        g_releaseHook = -1;
    }
}
