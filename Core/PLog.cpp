/*
 * Formats printf-style reports and sends them to a replaceable sink. Without a sink they go to
 * standard error, with a line feed added when the text does not end in one. The engine's frequent
 * notes, recognised by their exact format string, go to standard error only if an environment
 * variable turned them on at start-up, but a sink receives them regardless. The single instance
 * also becomes the platform layer's report sink, and LogCapture puts its own sink in place for as
 * long as it lives.
 */
#include "Core/PLog.h"

#include "Platform/System.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The engine's running notes: every object the collector frees or finds
// queued, the renderer's start and its display modes. They stream by the
// hundred during play, so a player's terminal shows them only on request;
// the DXError and Script Error reports, and every other report, always go.
const char* const kNoteFormats[] = {
    "неудаленный объект: класс - %s, размер - %d bytes",
    "Удаленный объект: ссылок - %d, класс - %s, размер - %d bytes",
    "Инициализация рендеринга",
    "\nДоступные видеорежимы",
    "%dx%dx%d",
    "\n",
};

bool IsNote(const char* format)
{
    // Compares the text of the format exactly, so a note written with any other format string
    // counts as an ordinary report.
    for (const char* note : kNoteFormats)
        if (std::strcmp(format, note) == 0)
            return true;
    return false;
}

bool NotesWanted()
{
    const char* value = std::getenv("KORVANTA_LOG_NOTES");
    // Only the exact value "1" turns notes on, and it is read once, when the instance is created.
    return value && std::strcmp(value, "1") == 0;
}

} // namespace

CPLog* CPLog::GetInstance()
{
    // Kept until exit: reports may come from static destructors.
    static CPLog* log = [] {
        auto* created = new CPLog(NotesWanted());
        // Platform reports are passed through "%s", so their text is never read as a format and
        // never matches a note.
        Platform::SetReportSink([](const std::string& text) { GetInstance()->Write(0, "%s", text.c_str()); });
        return created;
    }();
    return log;
}

bool CPLog::IsReady()
{
    // Nothing is needed if standard error is open. Otherwise /dev/null is opened and, unless it
    // already got descriptor 2, duplicated onto it.
    if (fcntl(STDERR_FILENO, F_GETFD) != -1)
        return true;
    const int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere < 0)
        return false;
    if (nowhere == STDERR_FILENO)
        return true;
    const bool moved = dup2(nowhere, STDERR_FILENO) == STDERR_FILENO;
    close(nowhere);
    return moved;
}

bool CPLog::IsHeard(const char* format)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_sink)
            return true;
    }
    return m_notesShown || !IsNote(format);
}

void CPLog::Write(int /*kind*/, const char* format, ...)
{
    if (!IsHeard(format))
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first vsnprintf only measures and uses up the list it is given, hence the copy. A format
    // that yields nothing or fails leaves text empty.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(args);

    Sink sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The sink is copied under the lock and called outside it, so a sink may call Write or
        // SetSink without blocking on the same mutex.
        sink = m_sink;
    }
    if (sink) {
        sink(text);
        return;
    }
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
}

CPLog::Sink CPLog::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Sink previous = std::move(m_sink);
    m_sink = std::move(sink);
    return previous;
}

void CPLog::WriteDXError(const char* source, int line, long result)
{
    HRESULT hr = static_cast<HRESULT>(result);
    Write(0, "DXError if %s on line %d\n%s\n%s\n", source, line, Platform::ErrorName(hr),
          Platform::ErrorDescription(hr));
}

LogCapture::LogCapture()
{
    // The destructor restores the previous sink, so a capture created inside another one hands
    // reports back to it when it ends.
    m_previous = CPLog::GetInstance()->SetSink([this](const std::string& text) {
        m_text += text;
        m_reports.push_back(text);
    });
}

LogCapture::~LogCapture()
{
    CPLog::GetInstance()->SetSink(std::move(m_previous));
}
