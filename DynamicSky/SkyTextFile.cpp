/*
 * Loads a sky text file into token lists, one per line, and reads them through a cursor. Next
 * moves to a line, and Int, Float and Name read positions on that line, giving 0 or an empty
 * string past its end. Count reads a length and checks it before a loop of Next calls.
 */
#include "DynamicSky/SkyTextFile.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Platform/Numbers.h"

#include <algorithm>
#include <cfloat>
#include <cstdlib>

namespace {

const std::vector<std::string> kEmptyLine;

} // namespace

bool SkyTextFile::Load(const std::string& name)
{
    m_path = "Data\\Clouds\\" + name;
    m_lines.clear();
    m_next = 0;
    // The state is reset before reading, so a failed load leaves an empty file whose reads all
    // give 0.
    m_current = &kEmptyLine;
    CPFileReader reader(m_path, false);
    if (FAILED(reader.Load()))
        return false;
    CPLineReader lines(reader.GetData(), reader.GetSize());
    std::string line;
    while (lines.ReadLine(line)) {
        // The first token of each line is the label and is dropped; only the tokens after it are
        // kept.
        CPTokenizer tokens(line, " ", true);
        std::vector<std::string> values;
        std::string token;
        bool label = true;
        while (tokens.NextToken(token)) {
            if (!label)
                values.push_back(token);
            label = false;
        }
        m_lines.push_back(std::move(values));
    }
    return true;
}

void SkyTextFile::Next()
{
    // Past the end, m_next stops moving and every later line reads as empty.
    m_current = m_next < m_lines.size() ? &m_lines[m_next++] : &kEmptyLine;
}

int SkyTextFile::Int(std::size_t index) const
{
    return m_current && index < m_current->size() ? Platform::ClampedIntFromText((*m_current)[index].c_str()) : 0;
}

float SkyTextFile::Float(std::size_t index) const
{
    if (!m_current || index >= m_current->size())
        return 0.0f;
    // "nan" is no number here; beyond the float range stands the largest float.
    const double value = std::atof((*m_current)[index].c_str());
    if (!(value == value))
        return 0.0f;
    // For example, "1e40" reads as FLT_MAX and "-1e40" as -FLT_MAX.
    return static_cast<float>(std::clamp<double>(value, -FLT_MAX, FLT_MAX));
}

std::string SkyTextFile::Name(std::size_t index) const
{
    return m_current && index < m_current->size() ? (*m_current)[index] : std::string();
}

bool SkyTextFile::Count(const char* what, int& count)
{
    Next();
    count = Int();
    // The check is against the lines after the count line, one line per item. Items that span
    // several lines can still run past the end, where reads give 0.
    if (count < 0 || static_cast<std::size_t>(count) > LinesLeft()) {
        CPLog::GetInstance()->Write(0, "Sky: %s: %d %s do not fit in the file\n", m_path.c_str(), count, what);
        count = 0;
        return false;
    }
    return true;
}
