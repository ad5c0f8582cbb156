#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The engine's diagnostic log. Reports go to standard error, except the
// engine's running notes (the collector's freed objects, the renderer's
// start and display modes), which go there only when KORVANTA_LOG_NOTES=1
// is in the environment at start-up. Tests replace the sink to read them
// all.
class CPLog {
public:
    using Sink = std::function<void(const std::string&)>;

    static CPLog* GetInstance();

    // The application asks once at start-up. A closed standard error is
    // first pointed at /dev/null: a file the engine opens later would
    // otherwise take its number and receive every report. False only when
    // even that fails.
    bool IsReady();

    // printf-style report; `kind` is 0 for every report of the engine.
    void Write(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Whether a report of this format goes anywhere; a caller that pays to
    // gather the arguments asks first.
    bool IsHeard(const char* format);

    // Replaces where reports go; an empty sink restores standard error.
    // Returns the previous sink.
    Sink SetSink(Sink sink);

    // Reports a failed device call: "DXError if %s on line %d\n%s\n%s\n".
    void WriteDXError(const char* source, int line, long result);

private:
    explicit CPLog(bool notesShown) : m_notesShown(notesShown) {}
    const bool m_notesShown;
    std::mutex m_mutex;
    Sink m_sink;
};

// Captures everything written to the log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything written, one report after another.
    const std::string& Text() const { return m_text; }
    // Each report as it was written.
    const std::vector<std::string>& Reports() const { return m_reports; }
    bool Contains(const std::string& fragment) const { return m_text.find(fragment) != std::string::npos; }
    void Clear()
    {
        m_text.clear();
        m_reports.clear();
    }

private:
    std::string m_text;
    std::vector<std::string> m_reports;
    CPLog::Sink m_previous;
};
