#pragma once

#include "Core/IPTask.h"
#include "Platform/Audio.h"
#include "Platform/Graphics.h"
#include "Platform/Video.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPTextureManager;

// The smallest power of two strictly greater than n; 2 below 2. 0 when no
// texture side could be that large.
std::int32_t PowerOfTwoAbove(std::int32_t n);

// A movie from "Data\Video" played into a texture record of the texture
// manager, as a task of the kernel: each pass shows the picture that is due
// by the frame clock, and the movie's sound plays on a streaming source at
// the sound setting's volume.
class CPAVIPlayer : public IPTask {
public:
    CPAVIPlayer();
    ~CPAVIPlayer() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return m_className; }
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }

    // Takes the video backend. S_OK, or a failure with a report.
    HRESULT Init();
    // Drops the movie and its sound; the texture stays.
    void ReleaseAll();
    HRESULT Reset();
    // Lets go of the texture (a record that shows it keeps it).
    void ReleaseTexture();
    // Loads "Data\Video\<name>" and shows its first picture in the record.
    // A failure is reported and changes neither the record nor the texture
    // the record shows.
    HRESULT Play(const std::string& name, bool noSound);

    // Starts the loaded movie and its sound.
    bool Start() override;
    void Update() override;
    // Stops the movie and its sound and ends the task; the movie stays
    // loaded and the record keeps its last picture.
    void Stop() override;

    void SetPlayFlag(bool play) { m_playFlag = play; }
    bool GetPlayFlag() const { return m_playFlag; }
    bool IsEnded() const { return m_endFlag; }
    bool IsNoSound() const { return m_noSound; }
    Platform::ITexture* GetTexture() const { return m_texture.Get(); }
    std::int32_t GetTextureWidth() const { return m_textureWidth; }
    std::int32_t GetTextureHeight() const { return m_textureHeight; }
    // The picture shown last, counted from the movie's start (0 for the first).
    int GetShownFrame() const { return m_shownFrame; }

protected:
    CPAVIPlayer(const char* source, const char* record, const char* recordName, const char* className);

private:
    HRESULT Load(const std::string& path, bool noSound, Platform::IGraphicsDevice* device, CPTextureManager& textures);
    void Report(int line, HRESULT result, const std::string& why);
    bool ReadNext();
    void Upload();
    void FeedSound();
    void OnStreamEnd();

    const char* m_source;
    const char* m_record;
    const char* m_recordName;
    std::string m_className;

    Platform::IVideoBackend* m_backend = nullptr;
    std::unique_ptr<Platform::IVideoStream> m_stream;
    std::unique_ptr<Platform::ISampleStream> m_sound;
    std::vector<std::int16_t> m_samples;

    Platform::GraphicsPtr<Platform::ITexture> m_texture;
    std::int32_t m_textureWidth = 0;
    std::int32_t m_textureHeight = 0;
    std::int32_t m_textureBPP = 0;
    Platform::PixelFormat m_textureFormat = Platform::PixelFormat::Unknown;
    int m_frameWidth = 0;
    int m_frameHeight = 0;

    // Seconds of frame time since the movie (or its last restart) began.
    double m_clock = 0.0;
    // A decoded picture waits to be shown when it is due.
    bool m_pending = false;
    double m_pendingTime = 0.0;
    double m_frameLength = 0.04;
    int m_readFrame = -1;
    int m_shownFrame = -1;
    bool m_damageReported = false;

    bool m_endFlag = false;
    bool m_playFlag = false;
    bool m_noSound = false;
};

// The second player: the record "video1", always with its sound.
class CPAVIPlayer1 : public CPAVIPlayer {
public:
    CPAVIPlayer1();
    HRESULT Play(const std::string& name) { return CPAVIPlayer::Play(name, false); }
};

// The players, each made on its first use and kept until released.
CPAVIPlayer* GetAVIPlayer();
CPAVIPlayer1* GetAVIPlayer1();
// The players made so far, or null.
CPAVIPlayer* FindAVIPlayer();
CPAVIPlayer1* FindAVIPlayer1();
// Stops and drops both players (at shutdown, and between test cases).
void ReleaseAVIPlayers();
