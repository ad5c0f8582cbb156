#pragma once

#include "Core/IPTask.h"
#include "Platform/Audio.h"

#include <memory>
#include <string>
#include <unordered_set>

// Plays one track of "Data\Music" at a time, looping or once, and tells the
// script "main" with "stop_music" when a track that does not loop has ended.
// The track plays on a thread of the audio backend; this task only polls it.
class CPMusic : public IPTask {
public:
    // Polled with the input, right after the timer.
    static constexpr std::int32_t kPriority = 12;

    CPMusic();
    ~CPMusic() override;

    static CPMusic* GetInstance();

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPMusic"; }
    bool Start() override;
    void Update() override;
    void Stop() override;
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }

    // Prepares the track stopped; fails when it cannot be played.
    HRESULT Play(const std::string& fileName, bool loop);
    void ReleaseGraph();
    void SetVolume(float v);

    bool IsLoaded() const { return m_loaded; }
    bool IsLooping() const { return m_loop; }
    const std::string& GetFileName() const { return m_fileName; }
    float GetVolume() const { return m_volume; }

private:
    std::unique_ptr<Platform::IMusicStream> m_graph;
    bool m_loop = false;
    std::string m_fileName;
    bool m_loaded = false;
    // Files that could not be read: reported once, not tried again on every
    // return to the menu.
    std::unordered_set<std::string> m_unreadable;
    float m_volume = 0.0f;
};
