#pragma once

#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"
#include "Platform/Audio.h"
#include "Platform/Math.h"
#include "Sound/NSound.h"

#include <list>
#include <memory>
#include <string>
#include <unordered_set>

// Every request for a sound file comes here and gets a new sound.
class CNSoundCache {
public:
    // The device outlives the loader (the audio manager deletes the loader first).
    explicit CNSoundCache(Platform::ISoundDevice* device);
    virtual ~CNSoundCache();

    static CNSoundCache* GetInstance();

    CPRefPtr<CNSound> Find(const std::string& file);

    // Makes the loader's sounds; the launcher build installs its own sound
    // class. Null restores CNSound.
    using SoundMaker = CNSound* (*)(Platform::ISoundDevice* device, const std::string& path, std::int32_t is3D);
    static void SetSoundMaker(SoundMaker maker);
    // A sound made from "Data\Sounds\<file>"; empty when none could be made.
    // A file that could not be read is not tried again, so it is reported
    // once however many cars and shots ask for it.
    CPRefPtr<CNSound> GetOrLoad(const std::string& file, bool is3D, bool forceNew);
    void StopAll();

private:
    struct Entry {
        std::string file;
        CPRefPtr<CNSound> sound;
    };

    Platform::ISoundDevice* m_device;
    std::list<Entry> m_entries;
    std::unordered_set<std::string> m_unreadable;
};

// The audio manager: the sound device, the listener, the named sounds of
// "Data\Sounds\Sounds.dat" and the two volumes.
class CNAudio {
public:
    CNAudio();
    virtual ~CNAudio();

    CNAudio(const CNAudio&) = delete;
    CNAudio& operator=(const CNAudio&) = delete;

    static CNAudio* GetInstance();

    // Opens the device for `window` and reads the sound table. Fails when the
    // device could not be set up; the game then runs silently.
    HRESULT Init(void* window);
    void ReleaseDevices();

    CPRefPtr<CNSound> LoadSound(const std::string& file, bool is3D, bool forceNew);
    // A new reference to the named sound; empty for an unknown name.
    CPRefPtr<CNSound> GetSound(const std::string& name);

    void SetListenerPosition(const Vec3& position, const Vec3& velocity);
    void SetListenerOrientation(const Vec3& top, const Vec3& front);
    void SetSoundVolume(float v);
    void SetMusicVolume(float v);

    HashTable<CPRefPtr<CNSound>>& GetNamedSounds() { return m_namedSounds; }
    // Sets every name's reference to empty (at shutdown).
    void ReleaseNamedSounds();

private:
    void LoadSoundTable();
    template <typename Change> void ChangeListener(int line, Change change);

    void* m_window = nullptr;
    std::unique_ptr<Platform::ISoundDevice> m_device;
    std::unique_ptr<CNSoundCache> m_loader;
    std::unique_ptr<Platform::ISoundListener> m_listener;
    Platform::ListenerParameters m_listenerParameters;
    HashTable<CPRefPtr<CNSound>> m_namedSounds{100};
};

// Position and velocity of a 3D sound, at once; nothing for a 2D sound.
void SetSound3DPosition(CPRefPtr<CNSound> sound, const Vec3& position, const Vec3& velocity);
void SetSound3DDistances(CPRefPtr<CNSound> sound, float minimum, float maximum);
// The audio manager's sound `name` at `position` (standing still), heard up
// to `maximumDistance`, played from its start; false when the sound table
// lacks it.
bool PlaySoundAt(const char* name, const Vec3& position, float maximumDistance);
