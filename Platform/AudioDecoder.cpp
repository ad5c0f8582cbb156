/*
 * Decodes a music file into interleaved 16-bit stereo frames, picking a WAVE or Ogg Vorbis reader
 * by the file's first four bytes. OpenMusicDecoder checks the path, reads those bytes and opens
 * the matching decoder; the caller then drives it through Read and Seek. Each decoder keeps its
 * own read position, so Read continues where the last Read or Seek left off and returns 0 once the
 * track is exhausted. Mono sources are widened by copying each sample to both channels.
 */
#include "Platform/AudioDecoder.h"

#include "Platform/Audio.h"
#include "Platform/AudioRiff.h"
#include "Platform/System.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace Platform {

namespace {

class WaveDecoder : public IMusicDecoder {
public:
    // Maps the file through RiffFile, checks the WAVE format chunk, then finds the data chunk and
    // records where its frames start and how many whole frames it holds; any failed step returns
    // E_FAIL and the decoder must not be read.
    HRESULT Open(const std::string& systemPath)
    {
        if (FAILED(m_file.OpenDisk(systemPath)))
            return E_FAIL;
        RiffChunk riff;
        if (FAILED(m_file.Descend(riff, nullptr, MakeFourCC('W', 'A', 'V', 'E'), true)))
            return E_FAIL;
        if (FAILED(ReadWaveFormat(m_file, riff, m_format)) || !IsPlayableFormat(m_format))
            return E_FAIL;
        // The data chunk is searched for from the start of the RIFF body, not from wherever
        // reading the format chunk left the position.
        if (FAILED(m_file.Seek(riff.dataOffset)))
            return E_FAIL;
        RiffChunk data;
        if (FAILED(m_file.Descend(data, &riff, MakeFourCC('d', 'a', 't', 'a'))))
            return E_FAIL;
        m_start = data.dataOffset;
        // A trailing partial frame is dropped: 16-bit stereo has blockAlign 4, so 1002 available
        // bytes give 250 frames.
        m_frames = data.available / m_format.blockAlign;
        m_next = 0;
        return S_OK;
    }

    std::uint32_t Frequency() const override { return m_format.samplesPerSec; }

    // The caller's buffer must hold 2 * frames samples, since every frame is written as a
    // left/right pair whatever the source channel count.
    std::size_t Read(std::int16_t* samples, std::size_t frames) override
    {
        const std::size_t count = std::min(frames, m_frames - m_next);
        const std::uint8_t* source = m_file.Data() + m_start + m_next * m_format.blockAlign;
        for (std::size_t i = 0; i < count; ++i) {
            std::int16_t left;
            std::int16_t right;
            if (m_format.bitsPerSample == 8) {
                // 8-bit PCM is unsigned around 128: byte 0 gives -32768, 128 gives 0 and 255 gives
                // 32512.
                left = static_cast<std::int16_t>((source[0] - 128) * 256);
                right = m_format.channels == 2 ? static_cast<std::int16_t>((source[1] - 128) * 256) : left;
            } else {
                left = static_cast<std::int16_t>(source[0] | (source[1] << 8));
                right = m_format.channels == 2 ? static_cast<std::int16_t>(source[2] | (source[3] << 8)) : left;
            }
            samples[2 * i] = left;
            samples[2 * i + 1] = right;
            source += m_format.blockAlign;
        }
        m_next += count;
        return count;
    }

    bool Seek(double seconds) override
    {
        // The negated comparison refuses NaN as well as negative times.
        if (!(seconds >= 0.0))
            return false;
        // For example 1.5 s at 22050 Hz lands on frame 33075; a time past the end clamps to
        // m_frames, so the next Read returns 0.
        const double frame = std::floor(seconds * m_format.samplesPerSec);
        m_next = frame >= static_cast<double>(m_frames) ? m_frames : static_cast<std::size_t>(frame);
        return true;
    }

private:
    RiffFile m_file;
    WaveFormat m_format;
    std::size_t m_start = 0;
    std::size_t m_frames = 0;
    std::size_t m_next = 0;
};

class OggDecoder : public IMusicDecoder {
public:
    ~OggDecoder() override
    {
        if (m_open)
            ov_clear(&m_file);
    }

    HRESULT Open(const std::string& path)
    {
        if (ov_fopen(path.c_str(), &m_file) != 0)
            return E_FAIL;
        // Set before the format check so the destructor clears the file even when Open rejects its
        // layout.
        m_open = true;
        const vorbis_info* info = ov_info(&m_file, -1);
        if (!info || (info->channels != 1 && info->channels != 2) || info->rate < SOUND_FREQUENCY_MIN ||
            info->rate > static_cast<long>(SOUND_FREQUENCY_MAX))
            return E_FAIL;
        m_channels = info->channels;
        m_rate = static_cast<std::uint32_t>(info->rate);
        return S_OK;
    }

    std::uint32_t Frequency() const override { return m_rate; }

    std::size_t Read(std::int16_t* samples, std::size_t frames) override
    {
        std::size_t done = 0;
        while (done < frames) {
            const std::size_t want = (frames - done) * static_cast<std::size_t>(m_channels);
            m_scratch.resize(std::max(m_scratch.size(), want));
            int section = 0;
            // Asks for little-endian, 2-byte, signed samples; got is a byte count and may be less
            // than asked, hence the loop.
            const long got = ov_read(&m_file, reinterpret_cast<char*>(m_scratch.data()),
                                     static_cast<int>(want * sizeof(std::int16_t)), 0, 2, 1, &section);
            // A lost or damaged page is a gap in the music, not its end.
            if (got == OV_HOLE)
                continue;
            // 0 is the end of the stream and other negatives are errors; either ends this Read
            // with the frames already delivered.
            if (got <= 0)
                break;
            // A chained stream that changes its layout midway ends here.
            const vorbis_info* info = ov_info(&m_file, section);
            if (!info || info->channels != m_channels || static_cast<std::uint32_t>(info->rate) != m_rate)
                break;
            const std::size_t gotFrames = static_cast<std::size_t>(got) / sizeof(std::int16_t) / m_channels;
            for (std::size_t i = 0; i < gotFrames; ++i) {
                const std::int16_t left = m_scratch[i * m_channels];
                samples[2 * (done + i)] = left;
                samples[2 * (done + i) + 1] = m_channels == 2 ? m_scratch[i * 2 + 1] : left;
            }
            done += gotFrames;
        }
        return done;
    }

    bool Seek(double seconds) override
    {
        if (!(seconds >= 0.0))
            return false;
        return ov_pcm_seek(&m_file, static_cast<ogg_int64_t>(seconds * m_rate)) == 0;
    }

private:
    OggVorbis_File m_file{};
    bool m_open = false;
    int m_channels = 0;
    std::uint32_t m_rate = 0;
    std::vector<std::int16_t> m_scratch;
};

} // namespace

// The output is emptied first, so after any failure the caller holds no decoder.
HRESULT OpenMusicDecoder(const std::string& systemPath, std::unique_ptr<IMusicDecoder>& decoder)
{
    decoder.reset();
    if (systemPath.empty())
        return E_INVALIDARG;
    const std::string path = ResolvePath(systemPath);
    char magic[4] = {};
    std::error_code error;
    // Directories and missing files fail here, before any open; the error_code overload keeps
    // filesystem errors from throwing.
    if (!std::filesystem::is_regular_file(path, error))
        return E_FAIL;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file)
            return E_FAIL;
        const std::size_t got = std::fread(magic, 1, sizeof magic, file);
        std::fclose(file);
        if (got != sizeof magic)
            return E_FAIL;
    }
    if (std::memcmp(magic, "RIFF", 4) == 0) {
        auto wave = std::make_unique<WaveDecoder>();
        if (FAILED(wave->Open(path)))
            return E_FAIL;
        decoder = std::move(wave);
        return S_OK;
    }
    if (std::memcmp(magic, "OggS", 4) == 0) {
        auto ogg = std::make_unique<OggDecoder>();
        if (FAILED(ogg->Open(path)))
            return E_FAIL;
        decoder = std::move(ogg);
        return S_OK;
    }
    return E_FAIL;
}

} // namespace Platform
