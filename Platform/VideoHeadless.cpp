/*
 * Serves movies held in memory to the video layer through the same backend and stream interfaces a
 * real decoder would use. OpenVideo looks the path up exactly as given, checks the movie and hands
 * back a HeadlessStream that shares the HeadlessMovie with the backend's map. The stream walks the
 * pictures in order, gathers each picture's sound as it goes, and raises counters on the shared
 * movie, so callers can read afterwards how often it was opened and how many pictures were read.
 */
#include "Platform/VideoHeadless.h"

namespace Platform {

namespace {

class HeadlessStream : public IVideoStream {
public:
    // A stream opened without sound, or for a movie with no channels, reports a format with no
    // sound, channels and frequency all zero, and ReadFrame then gathers no samples.
    HeadlessStream(std::shared_ptr<HeadlessMovie> movie, bool withSound) : m_movie(std::move(movie))
    {
        m_format = m_movie->format;
        if (!withSound || m_format.channels <= 0) {
            m_format.hasSound = false;
            m_format.channels = 0;
            m_format.frequency = 0;
        }
    }

    const VideoFormat& Format() const override { return m_format; }

    // Damage is checked before the end of the pictures, so a damagedAfter of 2 on a five-picture
    // movie yields pictures 0 and 1 and then End with the damage report in Error(). Once ended,
    // the stream keeps returning End until Rewind.
    VideoRead ReadFrame() override
    {
        if (m_ended)
            return VideoRead::End;
        if (m_movie->damagedAfter >= 0 && m_next >= static_cast<std::size_t>(m_movie->damagedAfter)) {
            m_error = m_movie->damage;
            m_ended = true;
            return VideoRead::End;
        }
        if (m_next >= m_movie->frames.size()) {
            m_ended = true;
            return VideoRead::End;
        }
        m_current = m_next++;
        ++m_movie->framesRead;
        if (m_format.hasSound && m_current < m_movie->sound.size()) {
            const std::vector<std::int16_t>& sound = m_movie->sound[m_current];
            m_samples.insert(m_samples.end(), sound.begin(), sound.end());
        }
        return VideoRead::Frame;
    }

    // OpenVideo refuses movies with no pictures, so index 0 is valid even before the first
    // ReadFrame.
    const std::uint8_t* FramePixels() const override { return m_movie->frames[m_current].data(); }

    double FrameTime() const override
    {
        // Picture 50 at 25 pictures a second gives 2.0 seconds; a rate of zero or less gives 0.
        return m_format.frameRate > 0.0 ? static_cast<double>(m_current) / m_format.frameRate : 0.0;
    }

    std::size_t TakeSamples(std::vector<std::int16_t>& samples) override
    {
        return HandOverSamples(m_samples, m_format.channels, samples);
    }

    // Counts as another open on the shared movie, and drops any samples not yet taken.
    bool Rewind() override
    {
        m_next = 0;
        m_current = 0;
        m_ended = false;
        m_error.clear();
        m_samples.clear();
        ++m_movie->opens;
        return true;
    }

    const std::string& Error() const override { return m_error; }

private:
    std::shared_ptr<HeadlessMovie> m_movie;
    VideoFormat m_format;
    std::size_t m_next = 0;
    std::size_t m_current = 0;
    bool m_ended = false;
    std::string m_error;
    std::vector<std::int16_t> m_samples;
};

} // namespace

HRESULT HeadlessVideo::OpenVideo(const std::string& systemPath, bool withSound, std::unique_ptr<IVideoStream>& stream,
                                 std::string& error)
{
    // The path is recorded even when opening fails.
    opened.push_back(systemPath);
    auto found = movies.find(systemPath);
    if (found == movies.end()) {
        error = "no such file";
        return E_FAIL;
    }
    HeadlessMovie& movie = *found->second;
    if (!movie.openError.empty()) {
        error = movie.openError;
        return E_FAIL;
    }
    // A 320 by 240 movie needs 307200 bytes in every picture.
    const std::size_t bytes = static_cast<std::size_t>(movie.format.width) * movie.format.height * 4;
    for (const std::vector<std::uint8_t>& frame : movie.frames)
        if (frame.size() != bytes) {
            error = "a picture of the wrong size";
            return E_FAIL;
        }
    // A damagedAfter of 0 would end the stream before its first picture, so opening fails with the
    // damage report.
    if (movie.frames.empty() || movie.damagedAfter == 0) {
        error = movie.frames.empty() ? "it holds no picture" : movie.damage;
        return E_FAIL;
    }
    ++movie.opens;
    if (withSound)
        ++movie.opensWithSound;
    stream = std::make_unique<HeadlessStream>(found->second, withSound);
    return S_OK;
}

std::shared_ptr<HeadlessMovie> HeadlessVideo::Solid(int width, int height, int count, int channels, int samplesPerFrame,
                                                    double frameRate)
{
    // 22050 is used as the frequency whenever there is sound.
    auto movie = std::make_shared<HeadlessMovie>();
    movie->format.width = width;
    movie->format.height = height;
    movie->format.frameRate = frameRate;
    movie->format.hasSound = channels > 0;
    movie->format.channels = channels;
    movie->format.frequency = channels > 0 ? 22050 : 0;
    for (int i = 0; i < count; ++i) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
        for (std::size_t p = 0; p < frame.size(); p += 4) {
            // The channel values wrap past 255: picture 26 gives 261, stored as 5.
            frame[p + 0] = static_cast<std::uint8_t>(10 * i + 1);
            frame[p + 1] = static_cast<std::uint8_t>(10 * i + 2);
            frame[p + 2] = static_cast<std::uint8_t>(10 * i + 3);
            frame[p + 3] = 0;
        }
        movie->frames.push_back(std::move(frame));
        if (channels > 0)
            movie->sound.emplace_back(static_cast<std::size_t>(samplesPerFrame * channels),
                                      static_cast<std::int16_t>(i));
    }
    return movie;
}

} // namespace Platform
