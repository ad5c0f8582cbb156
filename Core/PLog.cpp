#include "Core/PLog.h"

#include "Platform/System.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

CPLog* CPLog::GetInstance()
{
    // Kept until exit: reports may come from static destructors.
    static CPLog* log = [] {
        auto* created = new CPLog();
        Platform::SetReportSink([](const std::string& text) { GetInstance()->Write(0, "%s", text.c_str()); });
        return created;
    }();
    return log;
}

bool CPLog::IsReady()
{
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

void CPLog::Write(int /*kind*/, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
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
    m_previous = CPLog::GetInstance()->SetSink([this](const std::string& text) {
        m_text += text;
        m_reports.push_back(text);
    });
}

LogCapture::~LogCapture()
{
    CPLog::GetInstance()->SetSink(std::move(m_previous));
}
