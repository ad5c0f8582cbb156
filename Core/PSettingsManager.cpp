/*
 * Holds the game's standard settings as global variables, each paired with a dator that reads and
 * writes it as text, and a name table through which settings files reach them. A settings file is
 * read line by line: "name = value" sets a value, while a leading "+" or "-" adds or subtracts the
 * ";"-separated items of a list setting. The number parsers mimic a formatted stream read,
 * clamping out-of-range numbers instead of failing. SaveToFile writes every table entry back in
 * the same "name = value" form. An after-loop kernel hook drops the global dator references, and
 * the destructor drops them again.
 */
#include "Core/PSettingsManager.h"

#include "Core/PFileWriter.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Core/StringHelpers.h"
#include "Platform/System.h"

#include <cfloat>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// The standard settings in registration order: name, variable type, default.
#define KORVANTA_STANDARD_SETTINGS(X)                                                                                  \
    X(screenWidth, std::int32_t, kDefaultScreenWidth)                                                                  \
    X(screenHeight, std::int32_t, kDefaultScreenHeight)                                                                \
    X(screenBPP, std::int32_t, 16)                                                                                     \
    X(fullScreen, std::int32_t, 0)                                                                                     \
    X(weight_div, std::int32_t, 0)                                                                                     \
    X(static, std::int32_t, 0)                                                                                         \
    X(rolling, std::int32_t, 0)                                                                                        \
    X(texlod, std::int32_t, -1)                                                                                        \
    X(quadlevels, std::int32_t, 0)                                                                                     \
    X(bboxes, std::int32_t, 0)                                                                                         \
    X(channels, std::int32_t, kDefaultChannels)                                                                        \
    X(frequency, std::int32_t, kDefaultFrequency)                                                                      \
    X(bitrate, std::int32_t, kDefaultBitrate)                                                                          \
    X(soundVolume, float, 0.5f)                                                                                        \
    X(musicVolume, float, 0.5f)                                                                                        \
    X(mouse, float, 0.0f)                                                                                              \
    X(plane, float, 0.5f)                                                                                              \
    X(cam_speed, std::int32_t, 0)                                                                                      \
    X(distance, std::int32_t, kDefaultDistance)                                                                        \
    X(startmenu, std::int32_t, 1)                                                                                      \
    X(friction, float, 0.2f)                                                                                           \
    X(restitution, float, 0.0f)                                                                                        \
    X(shadows, std::int32_t, 1)                                                                                        \
    X(bloom, std::int32_t, 1)                                                                                          \
    X(lensflare, std::int32_t, 1)                                                                                      \
    X(dust, std::int32_t, 1)                                                                                           \
    X(wheel, std::int32_t, 1)                                                                                          \
    X(psystems, std::int32_t, 25)                                                                                      \
    X(weather, std::int32_t, 1)                                                                                        \
    X(blur, std::int32_t, 1)                                                                                           \
    X(contrast, std::int32_t, 1)

// Each setting gives a variable g_<name> with its default and a reference g_<name>Dator that
// CreateStandardSettings fills.
#define KORVANTA_DEFINE_SETTING(name, type, value)                                                                     \
    type g_##name = value;                                                                                             \
    CPRefPtr<CPDator> g_##name##Dator;
KORVANTA_STANDARD_SETTINGS(KORVANTA_DEFINE_SETTING)
#undef KORVANTA_DEFINE_SETTING

namespace {

CPSettingsManager* g_settingsManager = nullptr;

// Lines longer than this are skipped whole.
constexpr std::size_t kMaxLineLength = 1023;

// Whitespace as a formatted stream skips it.
bool IsStreamSpace(char c)
{
    // Tab, line feed, vertical tab, form feed and carriage return are the codes '\t' to '\r'.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::size_t SkipStreamSpace(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && IsStreamSpace(text[i]))
        ++i;
    return i;
}

// The overload is picked by the variable's type, so the settings list needs no per-type code.
CPDator* MakeDator(std::int32_t* variable)
{
    return new CPIntDator(variable);
}
CPDator* MakeDator(float* variable)
{
    return new CPFloatDator(variable);
}

std::int32_t WrappingAdd(std::int32_t a, std::int32_t b)
{
    // Adds through unsigned arithmetic so an overflow wraps rather than being undefined: INT_MAX +
    // 1 gives INT_MIN.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

} // namespace

// Needs at least one digit after optional spaces and one sign; anything after the digits is
// ignored, so "12abc" reads as 12.
bool ParseIntText(const std::string& text, std::int32_t& value)
{
    std::size_t i = SkipStreamSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || text[i] < '0' || text[i] > '9')
        return false;
    std::uint64_t magnitude = 0;
    // The magnitude is capped at INT_MAX + 1 on each step, so even a very long digit run cannot
    // overflow the 64-bit accumulator.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0'),
                                            static_cast<std::uint64_t>(INT_MAX) + 1);
    // An out-of-range number stores the nearest limit, as a stream read does.
    if (negative)
        value = magnitude > static_cast<std::uint64_t>(INT_MAX) ? INT_MIN : -static_cast<std::int32_t>(magnitude);
    else
        value = magnitude > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<std::int32_t>(magnitude);
    return true;
}

bool ParseFloatText(const std::string& text, float& value)
{
    std::size_t i = SkipStreamSpace(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Only digits or a point may start the number ("inf" and "nan" are no numbers to a stream).
    if (i >= text.size() || !((text[i] >= '0' && text[i] <= '9') || text[i] == '.'))
        return false;
    float magnitude = 0.0f;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    // A lone "." reaches from_chars and fails there as invalid_argument; text after the number is
    // ignored, as in the integer parser.
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (error == std::errc::invalid_argument)
        return false;
    if (error == std::errc::result_out_of_range) {
        // Too large reads as the largest float, too small as zero.
        const std::string number(first, end);
        const std::size_t exponent = number.find_first_of("eE");
        const bool tiny = exponent != std::string::npos && exponent + 1 < number.size() && number[exponent + 1] == '-';
        magnitude = tiny ? 0.0f : FLT_MAX;
    }
    value = negative ? -magnitude : magnitude;
    return true;
}

void CPIntDator::SetFromText(const std::string& text)
{
    std::int32_t value;
    if (ParseIntText(text, value))
        *m_variable = value;
}

void CPIntDator::AddFromText(const std::string& text)
{
    std::int32_t value;
    // A value that does not parse leaves the variable unchanged, as in every dator operation here.
    if (ParseIntText(text, value))
        *m_variable = WrappingAdd(*m_variable, value);
}

void CPIntDator::SubtractFromText(const std::string& text)
{
    std::int32_t value;
    if (ParseIntText(text, value))
        *m_variable = WrappingAdd(*m_variable, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(value)));
}

std::string CPIntDator::ToText() const
{
    return std::to_string(*m_variable);
}

void CPFloatDator::SetFromText(const std::string& text)
{
    float value;
    if (ParseFloatText(text, value))
        *m_variable = value;
}

void CPFloatDator::AddFromText(const std::string& text)
{
    float value;
    if (ParseFloatText(text, value))
        *m_variable += value;
}

void CPFloatDator::SubtractFromText(const std::string& text)
{
    float value;
    if (ParseFloatText(text, value))
        *m_variable -= value;
}

namespace {

// "%g" with its default precision, independent of the process locale.
std::string FloatText(float value)
{
    char buffer[64];
    // Precision 6 in general format, so 0.5 prints as "0.5" and ten million as "1e+07".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

} // namespace

std::string CPFloatDator::ToText() const
{
    return FloatText(*m_variable);
}

void CPRangedFloatDator::SetFromText(const std::string& text)
{
    // Each operation first changes the value as a plain float would, then pulls it back; the text
    // is passed on only for the log line.
    CPFloatDator::SetFromText(text);
    KeepInRange(text);
}

void CPRangedFloatDator::AddFromText(const std::string& text)
{
    CPFloatDator::AddFromText(text);
    KeepInRange(text);
}

void CPRangedFloatDator::SubtractFromText(const std::string& text)
{
    CPFloatDator::SubtractFromText(text);
    KeepInRange(text);
}

void CPRangedFloatDator::KeepInRange(const std::string& text)
{
    float& value = *m_variable;
    // A NaN fails both comparisons, so it skips this early return and also fails the "above high"
    // test below.
    if (value >= m_low && value <= m_high)
        return;
    // Not a number reads as the low end: nothing louder than asked for.
    value = value > m_high ? m_high : m_low;
    CPLog::GetInstance()->Write(0, "Settings: %s = %s lies outside %s to %s; %s is used\n", m_name.c_str(),
                                text.c_str(), FloatText(m_low).c_str(), FloatText(m_high).c_str(),
                                FloatText(value).c_str());
}

CPSettingsManager::CPSettingsManager() : m_table(100)
{
    g_settingsManager = this;
    // The settings exist as soon as the manager does, so a file can be loaded right after
    // construction.
    CreateStandardSettings();
    // Order 20: after the material library has cleared its queues (order 10).
    m_afterLoopHook = CPKernel::RegisterAfterLoopHook(20, [this] { ReleaseGlobalSettings(); });
}

CPSettingsManager::~CPSettingsManager()
{
    // The hook is removed before the release so it cannot run against a destroyed manager.
    CPKernel::RemoveAfterLoopHook(m_afterLoopHook);
    ReleaseGlobalSettings();
    m_table.Clear();
    if (g_settingsManager == this)
        g_settingsManager = nullptr;
}

CPSettingsManager* CPSettingsManager::GetInstance()
{
    return g_settingsManager;
}

void CPSettingsManager::CreateStandardSettings()
{
#define KORVANTA_REGISTER_SETTING(name, type, value)                                                                   \
    g_##name##Dator = MakeDator(&g_##name);                                                                            \
    Register(#name, g_##name##Dator);
    KORVANTA_STANDARD_SETTINGS(KORVANTA_REGISTER_SETTING)
#undef KORVANTA_REGISTER_SETTING
    // Volumes are shares of full loudness.
    g_soundVolumeDator = new CPRangedFloatDator(&g_soundVolume, "soundVolume", 0.0f, 1.0f);
    Register("soundVolume", g_soundVolumeDator);
    g_musicVolumeDator = new CPRangedFloatDator(&g_musicVolume, "musicVolume", 0.0f, 1.0f);
    Register("musicVolume", g_musicVolumeDator);
}

void CPSettingsManager::Register(const std::string& name, const CPRefPtr<CPDator>& dator)
{
    // Registering a name again replaces the earlier dator.
    m_table[name] = dator;
}

CPDator* CPSettingsManager::Find(const std::string& name) const
{
    const CPRefPtr<CPDator>* found = m_table.Find(name);
    return found ? found->Get() : nullptr;
}

void CPSettingsManager::LoadFromFile(const std::string& path)
{
    const std::string diskPath = Platform::ResolvePath(path);
    // A folder of that name would make the stream throw on its first read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(diskPath, error)) {
        // A missing file is silent and leaves the defaults; only a path that exists but is no
        // regular file is logged.
        if (std::filesystem::exists(diskPath, error))
            CPLog::GetInstance()->Write(0, "The settings file \"%s\" is not a file: the defaults stay\n", path.c_str());
        return;
    }
    std::ifstream file(diskPath, std::ios::binary);
    if (!file)
        return;
    // The whole file is read in binary mode and split at LF here, so a last line without a newline
    // is still parsed.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // The line as a text-mode read would give it: no CR before the LF, and
        // nothing after a zero byte.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // The length test comes before the cut at a zero byte, so an overlong line is skipped even
        // if a zero byte falls early in it.
        if (line.size() > kMaxLineLength)
            continue;
        line.resize(strnlen(line.c_str(), line.size()));
        ParseLine(line);
    }
}

void CPSettingsManager::ParseLine(const std::string& line)
{
    if (line.empty())
        return;
    int sign = 0;
    std::string rest = line;
    if (rest[0] == '+' || rest[0] == '-') {
        sign = rest[0] == '+' ? 1 : -1;
        rest.erase(0, 1);
    }
    std::string name, value;
    const std::size_t equals = rest.find('=');
    if (equals != std::string::npos) {
        name = rest.substr(0, equals);
        value = rest.substr(equals + 1);
    } else {
        name = rest;
        // A bare name becomes a switch: "+bloom" gives "1", while "-bloom" and "bloom" both give
        // "0", since (0 + 1) / 2 is 0 in integer division.
        value = std::to_string((sign + 1) / 2);
    }
    SetByName(Trim(name), Trim(value), sign);
}

namespace {

// Whether a number setting can read the text: one that begins with no number
// leaves the setting as it was.
bool ReadsAsNumber(const CPDator& dator, const std::string& text)
{
    std::int32_t whole;
    float real;
    // A ranged float dator derives from the float dator, so it is checked here too; any other
    // dator type passes.
    if (dynamic_cast<const CPIntDator*>(&dator))
        return ParseIntText(text, whole);
    if (dynamic_cast<const CPFloatDator*>(&dator))
        return ParseFloatText(text, real);
    return true;
}

} // namespace

void CPSettingsManager::SetByName(const std::string& name, const std::string& value, int sign)
{
    // Unknown names are ignored without a log line.
    CPDator* dator = Find(name);
    if (!dator)
        return;
    // For a single value the sign is ignored, so "+soundVolume = 0.1" sets the volume rather than
    // adding to it.
    if (!dator->IsList()) {
        if (!ReadsAsNumber(*dator, value)) {
            CPLog::GetInstance()->Write(0, "Settings: %s = %s is no number; %s is kept\n", name.c_str(), value.c_str(),
                                        dator->ToText().c_str());
            return;
        }
        dator->SetFromText(value);
        return;
    }
    // Each ";" item of a list setting is added, subtracted or set in turn, chosen by the line's
    // sign.
    CPTokenizer items(value, ";", false);
    std::string item;
    while (items.NextToken(item)) {
        if (sign > 0)
            dator->AddFromText(item);
        else if (sign < 0)
            dator->SubtractFromText(item);
        else
            dator->SetFromText(item);
    }
}

HRESULT CPSettingsManager::SaveToFile(const std::string& path) const
{
    CPFileWriter writer(path, false);
    m_table.ForEach([&](const std::string& name, const CPRefPtr<CPDator>& dator) {
        if (!dator)
            return;
        // Lines follow the table's order. The spaces around "=" are trimmed again by ParseLine, so
        // a saved file loads back as the same settings.
        const std::string line = name + " = " + dator->ToText() + "\r\n";
        writer.Write(line.data(), static_cast<std::int32_t>(line.size()));
    });
    return writer.Save();
}

void CPSettingsManager::ReleaseGlobalSettings()
{
// Only the global references are reset; the table keeps its own until the destructor clears it.
#define KORVANTA_RELEASE_SETTING(name, type, value) g_##name##Dator.Reset();
    KORVANTA_STANDARD_SETTINGS(KORVANTA_RELEASE_SETTING)
#undef KORVANTA_RELEASE_SETTING
}

void RestoreDefaultSettings()
{
#define KORVANTA_RESTORE_SETTING(name, type, value) g_##name = value;
    // Only the variables change. The dators point at them, so they show the defaults at once, and
    // the table is left as it is.
    KORVANTA_STANDARD_SETTINGS(KORVANTA_RESTORE_SETTING)
#undef KORVANTA_RESTORE_SETTING
}

std::int32_t ViewDistance()
{
    // A distance that is not greater than kCameraNearPlane, compared as a float, is replaced by
    // kDefaultDistance.
    return static_cast<float>(g_distance) > kCameraNearPlane ? g_distance : kDefaultDistance;
}
