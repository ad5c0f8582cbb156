#include "LauncherExtras/PRaceGameData.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"

namespace {

CPRaceGameData* g_raceGameData = nullptr;
const char kStringsFile[] = "Data\\strings.txt";

} // namespace

CPRaceGameData::CPRaceGameData()
{
    g_raceGameData = this;
}

CPRaceGameData::~CPRaceGameData()
{
    if (g_raceGameData == this)
        g_raceGameData = nullptr;
}

CPRaceGameData* CPRaceGameData::GetInstance()
{
    return g_raceGameData;
}

void CPRaceGameData::Load()
{
    for (LevelRecord& record : m_levelRecords) {
        record.bestTime = 0.0f;
        record.medal = NO_MEDAL;
    }
    CPFileReader reader(kStringsFile, false);
    if (FAILED(reader.Load())) {
        CPLog::GetInstance()->Write(0, "Game data: \"%s\" cannot be read\n", kStringsFile);
        return;
    }
    CPLineReader lines(reader.GetData(), reader.GetSize());
    std::string key;
    std::string text;
    while (lines.ReadNextLine()) {
        CPTokenizer tokenizer(lines.GetLine(), "~", true);
        key.clear();
        text.clear();
        tokenizer.NextToken(key);
        tokenizer.NextToken(text);
        m_strings[key] = text;
    }
}

std::string CPRaceGameData::GetString(const std::string& key) const
{
    auto found = m_strings.find(key);
    return found == m_strings.end() ? std::string() : found->second;
}

const CPRaceGameData::LevelRecord* CPRaceGameData::GetLevelRecord(int level) const
{
    if (level < 1 || level > LEVEL_RECORD_COUNT)
        return nullptr;
    return &m_levelRecords[level - 1];
}
