/*
 * Wraps one music stream of the audio backend as a task. Play makes a stream for a file of
 * "Data\Music" and renders it stopped, Start runs it, Update polls for the end of the track to
 * loop it or tell the "main" script, and Stop halts and rewinds it. m_loaded gates Start, Stop,
 * Update and SetVolume: it is set only after a render succeeded and cleared when the track is
 * stopped or ends. File names that failed to render are remembered, so later Play calls for them
 * fail without logging again.
 */
#include "Sound/PMusic.h"

#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Sound/NSound.h"

namespace {

const char kSource[] = "Sound\\PMusic";
const char kMusicFolder[] = "Data\\Music";
// The longest path the original player could be given, terminator included.
constexpr std::size_t kMaxPath = 260;

// Cleared by the destructor only while it still points at that instance.
CPMusic* g_music = nullptr;

void ReportFailure(int line, HRESULT hr)
{
    CPLog::GetInstance()->WriteDXError(kSource, line, hr);
}

} // namespace

CPMusic::CPMusic()
{
    g_music = this;
}

CPMusic::~CPMusic()
{
    ReleaseGraph();
    if (g_music == this)
        g_music = nullptr;
}

CPMusic* CPMusic::GetInstance()
{
    return g_music;
}

HRESULT CPMusic::Play(const std::string& fileName, bool loop)
{
    // The previous stream is aborted and released first, so a failed Play leaves no track loaded.
    ReleaseGraph();
    m_loaded = false;
    m_fileName = fileName;
    // The folder and separator take 11 characters, so file names of up to 248 characters pass the
    // check below (11 + 248 + 1 = 260).
    const std::string path = std::string(kMusicFolder) + "\\" + fileName;
    m_loop = loop;
    // A name the original could not have held is refused, not cut short.
    if (path.size() + 1 > kMaxPath) {
        ReportFailure(__LINE__, E_INVALIDARG);
        return E_INVALIDARG;
    }
    HRESULT hr = Platform::AudioBackend().CreateMusicStream(m_graph);
    if (FAILED(hr) || !m_graph) {
        m_graph.reset();
        hr = FAILED(hr) ? hr : E_FAIL;
        // No sound device was reported once already, by the audio module.
        if (hr != Platform::SOUND_E_NODRIVER)
            ReportFailure(__LINE__, hr);
        return hr;
    }
    if (m_unreadable.count(fileName) != 0)
        return E_FAIL;
    hr = m_graph->RenderFile(path);
    if (FAILED(hr)) {
        ReportFailure(__LINE__, hr);
        CPLog::GetInstance()->Write(0, "Music: \"%s\" cannot be read\n", path.c_str());
        // The file name is recorded, not the full path, matching the check above.
        m_unreadable.insert(fileName);
        return hr;
    }
    m_loaded = true;
    // SetVolume skips a stream that is not loaded, so the stored volume is applied again now.
    SetVolume(m_volume);
    return hr;
}

bool CPMusic::Start()
{
    // Marks the task running and returns true even when no track is loaded.
    m_kill = false;
    m_running = true;
    if (m_loaded && m_graph) {
        const HRESULT hr = m_graph->Run();
        if (FAILED(hr)) {
            ReportFailure(__LINE__, hr);
            return false;
        }
    }
    SetVolume(m_volume);
    return true;
}

void CPMusic::Stop()
{
    // The kernel removes a killed task through here; the scripts' stop keeps it.
    if (m_kill)
        m_running = false;
    if (!m_loaded || !m_graph)
        return;
    // Stops, then rewinds; m_loaded is cleared only when both succeed, so after a failure Update
    // keeps polling.
    HRESULT hr = m_graph->Stop();
    if (SUCCEEDED(hr))
        hr = m_graph->SetPosition(0.0);
    if (FAILED(hr)) {
        ReportFailure(__LINE__, hr);
        return;
    }
    m_loaded = false;
}

void CPMusic::Update()
{
    if (!m_loaded || !m_graph)
        return;
    long code = 0;
    // On completion the track is stopped and rewound, so the state check below sees it not running
    // and either loops it or ends it.
    if (m_graph->GetEvent(code) == S_OK && code == Platform::MUSIC_EVENT_COMPLETE) {
        HRESULT hr = m_graph->Stop();
        if (SUCCEEDED(hr))
            hr = m_graph->SetPosition(0.0);
        if (FAILED(hr)) {
            ReportFailure(__LINE__, hr);
            return;
        }
    }
    bool running = false;
    HRESULT hr = m_graph->GetState(1, running);
    if (FAILED(hr)) {
        ReportFailure(__LINE__, hr);
        return;
    }
    if (running)
        return;
    // A looping track is rewound and run again, and stays loaded.
    if (m_loop) {
        hr = m_graph->SetPosition(0.0);
        if (SUCCEEDED(hr))
            hr = m_graph->Run();
        if (FAILED(hr))
            ReportFailure(__LINE__, hr);
        return;
    }
    // A track that ends without looping is unloaded and its file name goes to the script as the
    // command's argument; nothing is sent without a script manager.
    m_loaded = false;
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName("main", "stop_music", m_fileName);
}

void CPMusic::ReleaseGraph()
{
    if (!m_graph)
        return;
    m_graph->Abort();
    m_graph.reset();
}

void CPMusic::SetVolume(float v)
{
    // Stored even without a loaded track, for Play and Start to apply later.
    m_volume = v;
    if (m_graph && m_loaded) {
        const HRESULT hr = m_graph->SetVolume(VolumeToAttenuation(v));
        if (FAILED(hr))
            ReportFailure(__LINE__, hr);
    }
}
