#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Audio.h"
#include "Platform/AudioRiff.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

// One WAVE file opened for reading, from disk only.
class CNWaveFile {
public:
    CNWaveFile() = default;
    virtual ~CNWaveFile() = default;

    // 0 when the file was read and has a format and a "data" chunk; E_FAIL,
    // or E_INVALIDARG for an empty path.
    HRESULT Open(const std::string& path);
    HRESULT ReadHeader();
    // Back to the start of the sample data.
    HRESULT ResetFile();
    // Copies at most the bytes left in the data; fewer at its end.
    HRESULT Read(std::uint8_t* destination, std::uint32_t bytes, std::uint32_t& bytesRead);
    std::uint32_t GetSize() const { return m_size; }
    HRESULT Close();

    // Null until a header was read.
    const Platform::WaveFormat* GetFormat() const { return m_format.get(); }

private:
    Platform::RiffFile m_file;
    Platform::RiffChunk m_riff;
    Platform::RiffChunk m_data;
    std::unique_ptr<Platform::WaveFormat> m_format;
    std::uint32_t m_size = 0;
};

// One playable sound: a whole WAVE file in a static buffer, 2D or 3D.
class CNSound : public IPMMObject {
public:
    CNSound(Platform::ISoundDevice* device, const std::string& path, std::int32_t is3D);
    ~CNSound() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CNSound_" + m_path; }

    // Starts the sound at the current frequency factor; a playing sound goes
    // on. Fails when there is no buffer, the frequency is refused, or the
    // buffer could not be restored.
    HRESULT Play(std::uint32_t priority, std::uint32_t flags);
    void Stop();
    void Rewind();
    bool IsPlaying() const;
    void SetFrequency(float factor);
    void ApplyVolume();

    bool IsValid() const { return m_valid; }
    // False when the file could not be read as a WAVE file (reported).
    bool IsRead() const { return m_read; }
    const std::string& GetPath() const { return m_path; }
    std::int32_t Is3D() const { return m_is3D; }
    std::uint32_t GetBaseFrequency() const { return m_baseFrequency; }
    std::uint32_t GetBufferSize() const { return m_bufferSize; }
    // Null for a 2D sound; lives as long as the sound.
    Platform::ISound3DBuffer* Get3DBuffer() const { return m_buffer3D; }
    Platform::Sound3DParameters& Get3DParameters() { return m_parameters3D; }

protected:
    Platform::ISoundBuffer* GetBuffer() const { return m_buffer.get(); }
    // Called after each restore try that failed, before the next one.
    virtual void OnRestoreTryFailed(HRESULT result) { (void)result; }

private:
    void FillBuffer(Platform::ISoundBuffer* buffer);
    // S_OK when the buffer is usable, with `restored` set when it had been lost.
    HRESULT RestoreBuffer(Platform::ISoundBuffer* buffer, bool& restored);

    std::unique_ptr<Platform::ISoundBuffer> m_buffer;
    std::uint32_t m_bufferSize = 0;
    // Kept open to refill a lost buffer.
    std::unique_ptr<CNWaveFile> m_waveFile;
    std::int32_t m_is3D = 0;
    std::uint32_t m_baseFrequency = 0;
    std::string m_path;
    bool m_valid = false;
    bool m_read = false;
    Platform::ISound3DBuffer* m_buffer3D = nullptr;
    Platform::Sound3DParameters m_parameters3D;
};

// Every valid live sound in order of creation; owns nothing.
extern std::list<CNSound*> SoundList;
extern float MasterSoundVolume;
extern float SoundFrequencyFactor;

void InitSoundList();
// Stops every live sound, whoever loaded it (a looping engine sound among
// them).
void StopAllSounds();
// Attenuation in hundredths of a decibel of a volume v: -7000 x (1 - v)^4,
// truncated toward zero, with v taken within [0, 1].
long VolumeToAttenuation(float v);
void SetMasterSoundVolume(float v);
void SetSoundFrequencyFactor(float f);
