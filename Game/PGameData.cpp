/*
 * Loads and holds the game's data: the string table, the shop item tables and prebuilt set-ups, a
 * mission's checkpoints and enemy sources, the player's starting set-up, the difficulty
 * coefficients, score tables and per-round progress. Constructing an instance registers it as the
 * global one; destroying it clears that pointer only while it is still the registered instance,
 * and Create goes through an installed factory when there is one. Load resets the saved progress
 * and level records, then reads the strings and items. LoadMissionInfo places sources through a
 * position lookup that must be set beforehand, or they stand at the origin. A car set-up is edited
 * in one copy and becomes current only through CommitCarSetup.
 */
#include "Game/PGameData.h"

#include "Core/PFileReader.h"
#include "Core/PFileWriter.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The instance that GetInstance returns; each constructor overwrites it.
CPGameData* g_gameData = nullptr;
CPGameData::Factory g_gameDataFactory = nullptr;
SourcePositionLookup g_sourcePositionLookup;

// The paths are handed to the file classes exactly as written, with backslashes.
const char* const kStringsFile = "Data\\strings.txt";
const char* const kItemsFile = "Data\\items.txt";
const char* const kPlayerFile = "DATA\\player.dat";
const char* const kCoefficientsFile = "DATA\\coeff.dat";
const char* const kScoresFile = "Data\\scores.dat";
const char* const kMissionFolder = "Data\\Levels\\";

// The medal of a level record that holds none.
constexpr std::int32_t kNoMedal = 4;

void ReportUnreadable(const std::string& path)
{
    CPLog::GetInstance()->Write(0, "Game data: \"%s\" cannot be read\n", path.c_str());
}

// The whole file, or false with a report naming the path as the store wrote it.
bool LoadText(CPFileReader& reader, const std::string& path)
{
    if (SUCCEEDED(reader.Load()))
        return true;
    ReportUnreadable(path);
    return false;
}

// As the C library's atoi and atof read them: a number that does not start
// the text reads as 0.
std::int32_t ToInt(const std::string& text)
{
    std::int32_t value = 0;
    return ParseIntText(text, value) ? value : 0;
}

float ToFloat(const std::string& text)
{
    float value = 0;
    return ParseFloatText(text, value) ? value : 0.0f;
}

// The space-separated fields of a line, quotes honoured. A run of blanks
// outside quotes counts as one separator, so a doubled space cannot shift
// every later field by an empty one.
std::vector<std::string> SplitFields(const std::string& line)
{
    // Blanks inside quotes are kept, and the quote characters themselves stay in the text. For
    // example, a  "b  c"  d becomes a "b  c" d, which gives three fields. Tabs outside quotes
    // become spaces, and leading blanks are dropped.
    std::string squeezed;
    squeezed.reserve(line.size());
    bool inQuotes = false;
    for (char c : line) {
        if (c == '"')
            inQuotes = !inQuotes;
        const bool blank = !inQuotes && (c == ' ' || c == '\t');
        if (blank) {
            if (!squeezed.empty() && squeezed.back() != ' ')
                squeezed += ' ';
            continue;
        }
        squeezed += c;
    }
    std::vector<std::string> fields;
    CPTokenizer tokenizer(squeezed, " ", true);
    std::string field;
    while (tokenizer.NextToken(field))
        fields.push_back(field);
    return fields;
}

const std::string& FieldOrEmpty(const std::vector<std::string>& fields, std::size_t index)
{
    // The static empty string outlives every caller, so a missing field reads as empty and ToInt
    // or ToFloat then reads it as 0.
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// "none" keeps a name's place in files read one value a line.
std::string NameOrEmpty(const std::string& text)
{
    return text == "none" ? std::string() : text;
}

// The kinds' words in "Data\items.txt" and their values after the price,
// 'i' an integer and 'f' a real, in the order the shop hands them out.
struct ItemKindFormat {
    const char* word;
    ItemKind kind;
    const char* values;
};

// The length of each values string is the count of values for that kind. A weapon line therefore
// has 3 + 8 + 2 = 13 fields: word, name, price, eight values, description key and mission.
const ItemKindFormat kItemKindFormats[] = {
    {"weapon", ItemKind::Weapon, "ififfiff"},   {"mine", ItemKind::Mine, "iffifff"},
    {"superweapon", ItemKind::SuperWeapon, ""}, {"bumper", ItemKind::Bumper, "f"},
    {"equipment", ItemKind::Equipment, "f"},    {"armour", ItemKind::Armour, "f"},
    {"engine", ItemKind::Engine, "fffff"},
};

const char* KindWord(ItemKind kind)
{
    for (const ItemKindFormat& format : kItemKindFormats)
        if (format.kind == kind)
            return format.word;
    // A kind missing from the table gives an empty word in the log message.
    return "";
}

void ReportBadItemLine(const std::vector<std::string>& fields, const std::string& reason)
{
    std::string line;
    for (const std::string& field : fields)
        line += (line.empty() ? "" : " ") + field;
    CPLog::GetInstance()->Write(0, "Game data: \"%s\" skips the line \"%s\": %s\n", kItemsFile, line.c_str(),
                                reason.c_str());
}

} // namespace

bool operator==(const CPCarSetup& a, const CPCarSetup& b)
{
    return std::equal(std::begin(a.weapons), std::end(a.weapons), std::begin(b.weapons)) &&
           std::equal(std::begin(a.equipment), std::end(a.equipment), std::begin(b.equipment)) &&
           a.bumper == b.bumper && a.engine == b.engine && a.armour == b.armour && a.superWeapon == b.superWeapon &&
           a.superWeaponCount == b.superWeaponCount && a.mine == b.mine;
}

bool IsFaster(const CPScoreEntry& a, const CPScoreEntry& b)
{
    // Times compare by minutes, then seconds, then hundredths; equal times are not faster.
    if (a.minutes != b.minutes)
        return a.minutes < b.minutes;
    if (a.seconds != b.seconds)
        return a.seconds < b.seconds;
    return a.hundredths < b.hundredths;
}

WeightedNameList WeightedNameList::Parse(const std::string& text)
{
    // Each ';' item is "name,weight" and takes the half-open range from the running sum to the sum
    // plus its weight. For "a,3;b,2", a gets 0 to 3 and b gets 3 to 5. A missing weight reads as
    // 0, and that range is empty. A negative weight gives a range no draw can fall into and lowers
    // every later range.
    WeightedNameList list;
    CPTokenizer items(text, ";", false);
    std::string item;
    std::int64_t sum = 0;
    while (items.NextToken(item)) {
        CPTokenizer parts(item, ",", false);
        WeightedName entry;
        std::string weight;
        parts.NextToken(entry.name);
        parts.NextToken(weight);
        // Clamped, so absurd weights in data cannot overflow the running sum.
        const std::int64_t high = std::clamp<std::int64_t>(sum + ToInt(weight), INT_MIN, INT_MAX);
        // The sum always fits an int32 because every step clamps it.
        entry.low = static_cast<std::int32_t>(sum);
        entry.high = static_cast<std::int32_t>(high);
        sum = high;
        list.m_entries.push_back(std::move(entry));
    }
    return list;
}

const std::string* WeightedNameList::Draw(std::int32_t draw) const
{
    // Returns the first entry whose range holds the draw. With the example above, 4 gives b, while
    // 5 or more, or a negative draw, gives null.
    for (const WeightedName& entry : m_entries)
        if (entry.low <= draw && draw < entry.high)
            return &entry.name;
    return nullptr;
}

ItemValue ItemValue::FromInt(std::int32_t value)
{
    ItemValue result;
    // A value holds 32 bits, either an int or a float's bit pattern, so a reader must know which
    // one was stored. The kind format decides that.
    result.m_bits = static_cast<std::uint32_t>(value);
    return result;
}

ItemValue ItemValue::FromFloat(float value)
{
    ItemValue result;
    // memcpy moves the float's bits without reading the storage as another type.
    std::memcpy(&result.m_bits, &value, sizeof value);
    return result;
}

std::int32_t ItemValue::AsInt() const
{
    return static_cast<std::int32_t>(m_bits);
}

float ItemValue::AsFloat() const
{
    float value;
    std::memcpy(&value, &m_bits, sizeof value);
    return value;
}

void ItemTable::Add(const std::string& name, const ItemRecord& record)
{
    // A repeated name replaces the earlier item where it stood.
    if (ItemRecord* existing = byName.Find(name)) {
        *existing = record;
        // inOrder holds its own copy of the record, so the copy there is updated as well, keeping
        // the file order.
        for (auto& entry : inOrder)
            if (entry.first == name)
                entry.second = record;
        return;
    }
    byName[name] = record;
    inOrder.emplace_back(name, record);
}

CPGameData::CPGameData()
{
    // Each table starts full, holding SCORE_TABLE_SIZE default entries.
    for (auto& table : m_scoreTables)
        table.assign(SCORE_TABLE_SIZE, CPScoreEntry());
    m_roundTimes.assign(ROUND_TIME_COUNT, 0.0f);
    g_gameData = this;
}

CPGameData::~CPGameData()
{
    // Destroying an instance other than the registered one leaves the registered pointer as it is.
    if (g_gameData == this)
        ClearInstance();
}

CPGameData* CPGameData::GetInstance()
{
    return g_gameData;
}

std::unique_ptr<CPGameData> CPGameData::Create()
{
    // Create returns the factory's object when a factory is installed, and otherwise a plain
    // CPGameData.
    return g_gameDataFactory ? g_gameDataFactory() : std::make_unique<CPGameData>();
}

void CPGameData::SetFactory(Factory factory)
{
    g_gameDataFactory = factory;
}

void CPGameData::ClearInstance()
{
    g_gameData = nullptr;
}

std::string CPGameData::GetString(const std::string& key) const
{
    // A key missing from the string table gives an empty string.
    const std::string* text = m_strings.Find(key);
    return text ? *text : std::string();
}

void CPGameData::SetSourcePositionLookup(SourcePositionLookup lookup)
{
    g_sourcePositionLookup = std::move(lookup);
}

void CPGameData::Load()
{
    m_savedGameMode = 0;
    m_savedLevel = {1, 1};
    m_savedLevelOffset = {0, 0};
    m_savedBike = {1, 1};
    for (CPLevelRecord& record : m_levelRecords) {
        record.time = 0.0f;
        record.medal = kNoMedal;
        record.name.clear();
    }
    m_score = 0;
    LoadStrings();
    LoadItems();
}

// Each line is split at '~' into a key and its text. A repeated key keeps the later line's text.
void CPGameData::LoadStrings()
{
    CPFileReader reader(kStringsFile, false);
    if (!LoadText(reader, kStringsFile))
        return;
    CPLineReader lines(reader.GetData(), reader.GetSize());
    std::string key;
    std::string text;
    while (lines.ReadNextLine()) {
        CPTokenizer tokenizer(lines.GetLine(), "~", true);
        tokenizer.NextToken(key);
        tokenizer.NextToken(text);
        m_strings[key] = text;
    }
}

void CPGameData::LoadItems()
{
    CPFileReader reader(kItemsFile, false);
    if (!LoadText(reader, kItemsFile))
        return;
    // The tables are emptied only after the file has been read, so an unreadable file keeps the
    // earlier items and set-ups.
    for (ItemTable& table : m_itemTables)
        table = ItemTable();
    m_prebuiltSetups.clear();
    std::vector<std::pair<std::int32_t, CPCarSetup>> setups;

    CPLineReader lines(reader.GetData(), reader.GetSize());
    while (lines.ReadNextLine()) {
        const std::vector<std::string> fields = SplitFields(lines.GetLine());
        if (fields.empty())
            continue;
        if (fields[0] != "setup") {
            ReadItemLine(fields);
            continue;
        }
        // "setup", the mission, then the set-up's fields in their order.
        constexpr std::size_t kSetupFields = 13;
        if (fields.size() != kSetupFields) {
            ReportBadItemLine(fields, "a set-up needs " + std::to_string(kSetupFields) + " fields");
            continue;
        }
        CPCarSetup setup;
        // With exactly 13 fields, fields[2] to fields[12] are read in turn: weapons, equipment,
        // bumper, engine, armour, super weapon, its count and mine. field[1] is the mission, and
        // "none" stands for an empty slot.
        std::size_t i = 2;
        for (std::string& name : setup.weapons)
            name = NameOrEmpty(fields[i++]);
        for (std::string& name : setup.equipment)
            name = NameOrEmpty(fields[i++]);
        setup.bumper = NameOrEmpty(fields[i++]);
        setup.engine = NameOrEmpty(fields[i++]);
        setup.armour = NameOrEmpty(fields[i++]);
        setup.superWeapon = NameOrEmpty(fields[i++]);
        setup.superWeaponCount = ToInt(fields[i++]);
        setup.mine = NameOrEmpty(fields[i++]);
        setups.emplace_back(ToInt(fields[1]), std::move(setup));
    }

    // The shop finds a mission's three set-ups by position, so they are
    // ordered by mission whatever order the file gives them in.
    std::stable_sort(setups.begin(), setups.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Counts each run of one mission after sorting. For missions 2, 1, 2, 1, 1, the sort gives 1,
    // 1, 1, 2, 2, and mission 2 is logged with 2 set-ups. Wrong counts are reported but kept.
    for (std::size_t first = 0; first < setups.size();) {
        std::size_t last = first;
        while (last < setups.size() && setups[last].first == setups[first].first)
            ++last;
        if (last - first != 3)
            CPLog::GetInstance()->Write(0, "Game data: \"%s\" gives mission %d %d set-ups instead of 3\n", kItemsFile,
                                        setups[first].first, static_cast<int>(last - first));
        first = last;
    }
    // Only the set-ups are kept, in mission order; their mission numbers are dropped.
    for (auto& entry : setups)
        m_prebuiltSetups.push_back(std::move(entry.second));
}

// Fields is never empty here, because LoadItems skips empty lines.
void CPGameData::ReadItemLine(const std::vector<std::string>& fields)
{
    const ItemKindFormat* format = nullptr;
    for (const ItemKindFormat& candidate : kItemKindFormats)
        if (fields[0] == candidate.word)
            format = &candidate;
    if (!format) {
        ReportBadItemLine(fields, "unknown kind");
        return;
    }
    const std::size_t valueCount = std::strlen(format->values);
    const std::size_t expected = 3 + valueCount + 2;
    if (fields.size() != expected) {
        ReportBadItemLine(fields, std::string("a ") + format->word + " needs " + std::to_string(expected) + " fields");
        return;
    }

    // For example, "bumper front 300 0.5 desc 2" gives name front, price 300, values[0] the float
    // 0.5, description key desc, and mission 2.
    ItemRecord record;
    record.name = fields[1];
    record.price = ToInt(fields[2]);
    for (std::size_t i = 0; i < valueCount; ++i) {
        const std::string& text = fields[3 + i];
        record.values[i] =
            format->values[i] == 'i' ? ItemValue::FromInt(ToInt(text)) : ItemValue::FromFloat(ToFloat(text));
    }
    record.descriptionKey = fields[3 + valueCount];
    record.mission = ToInt(fields[4 + valueCount]);

    // Each shot costs shot count / divisor and reloads in 1 / fire rate.
    if (format->kind == ItemKind::Weapon && (record.AmmunitionDivisor() == 0 || record.FireRate() == 0.0f)) {
        ReportBadItemLine(fields, "a weapon's ammunition divisor and fire rate must not be 0");
        return;
    }
    // The item goes to its kind's table, where a repeated name replaces the earlier item.
    GetItemTable(format->kind).Add(record.name, record);
}

void CPGameData::LoadMissionInfo(const std::string& name)
{
    // Checkpoints are cleared even when the file cannot be read. The enemy sources are cleared
    // only once it has been read.
    m_checkpoints.clear();
    const std::string path = kMissionFolder + name;
    CPFileReader reader(path, false);
    if (!LoadText(reader, path))
        return;

    CPLineReader lines(reader.GetData(), reader.GetSize());
    bool sources = false;
    while (lines.ReadNextLine()) {
        // A line of exactly "sources" ends the checkpoints. Each checkpoint line holds a value,
        // three integers, an enemy list, a bonus chance and a bonus list, and missing fields read
        // as 0 or empty.
        if (lines.GetLine() == "sources") {
            sources = true;
            break;
        }
        const std::vector<std::string> fields = SplitFields(lines.GetLine());
        CPMissionCheckpoint checkpoint;
        checkpoint.value = ToFloat(FieldOrEmpty(fields, 0));
        checkpoint.first = ToInt(FieldOrEmpty(fields, 1));
        checkpoint.second = ToInt(FieldOrEmpty(fields, 2));
        checkpoint.third = ToInt(FieldOrEmpty(fields, 3));
        checkpoint.enemyKinds = WeightedNameList::Parse(FieldOrEmpty(fields, 4));
        checkpoint.bonusChance = ToInt(FieldOrEmpty(fields, 5));
        checkpoint.bonusKinds = WeightedNameList::Parse(FieldOrEmpty(fields, 6));
        m_checkpoints.push_back(std::move(checkpoint));
    }

    m_enemySources.Clear();
    if (!sources)
        return;
    bool reportedNoLevel = false;
    while (lines.ReadNextLine()) {
        const std::vector<std::string> fields = SplitFields(lines.GetLine());
        // The missing lookup is reported once per file, not once per line.
        if (!g_sourcePositionLookup && !reportedNoLevel) {
            CPLog::GetInstance()->Write(0, "Game data: no level is loaded; the sources of \"%s\" stand at 0, 0, 0\n",
                                        path.c_str());
            reportedNoLevel = true;
        }
        CPEnemySource source;
        // The first field is a name for the lookup to turn into a position. A failed lookup places
        // the source at the origin.
        if (!g_sourcePositionLookup || !g_sourcePositionLookup(FieldOrEmpty(fields, 0), source.position))
            source.position = Vec3(0, 0, 0);
        // Anything but "0", including a missing field, sets the kind.
        source.kind = FieldOrEmpty(fields, 2) != "0";
        source.value = ToFloat(FieldOrEmpty(fields, 3));
        source.enemyKinds = WeightedNameList::Parse(FieldOrEmpty(fields, 4));
        // Sources are grouped by the second field, and lines that share it are appended in file
        // order.
        m_enemySources[FieldOrEmpty(fields, 1)].push_back(std::move(source));
    }
}

float CPGameData::GetSetupPrice(const CPCarSetup& setup)
{
    // An empty slot costs 0. An unknown name also costs 0 and is logged only the first time that
    // name is seen across all calls.
    auto priceOf = [this](ItemKind kind, const std::string& name) -> float {
        if (name.empty())
            return 0.0f;
        if (const ItemRecord* record = FindItem(kind, name))
            return static_cast<float>(record->price);
        if (m_reportedMissingItems.insert(name).second)
            CPLog::GetInstance()->Write(0, "Game data: no %s named \"%s\"; it is priced 0\n", KindWord(kind),
                                        name.c_str());
        return 0.0f;
    };
    float price = 0.0f;
    for (const std::string& name : setup.weapons)
        price += priceOf(ItemKind::Weapon, name);
    for (const std::string& name : setup.equipment)
        price += priceOf(ItemKind::Equipment, name);
    price += priceOf(ItemKind::Armour, setup.armour);
    price += priceOf(ItemKind::Bumper, setup.bumper);
    price += priceOf(ItemKind::Engine, setup.engine);
    price += priceOf(ItemKind::Mine, setup.mine);
    // The super weapon is priced per unit, so 500 × 3 adds 1500.
    if (!setup.superWeapon.empty())
        price += priceOf(ItemKind::SuperWeapon, setup.superWeapon) * static_cast<float>(setup.superWeaponCount);
    return price;
}

void CPGameData::SetCarSetup(const CPCarSetup& setup)
{
    // Passing the editable set-up itself skips the copy.
    if (&setup != &m_editableSetup)
        m_editableSetup = setup;
}

void CPGameData::CommitCarSetup()
{
    m_committedSetup = m_editableSetup;
}

void CPGameData::InitPlayer()
{
    CPCarSetup setup;
    // Values come one a line: three weapons, mine, armour, bumper, engine, super weapon, its
    // count, then two equipment. An unreadable file commits an empty default set-up.
    CPFileReader reader(kPlayerFile, false);
    if (LoadText(reader, kPlayerFile)) {
        CPLineReader lines(reader.GetData(), reader.GetSize());
        std::string line;
        auto next = [&]() -> const std::string& {
            lines.ReadLine(line);
            return line;
        };
        setup.weapons[0] = NameOrEmpty(next());
        setup.weapons[1] = NameOrEmpty(next());
        setup.weapons[2] = NameOrEmpty(next());
        setup.mine = NameOrEmpty(next());
        setup.armour = NameOrEmpty(next());
        setup.bumper = NameOrEmpty(next());
        setup.engine = NameOrEmpty(next());
        setup.superWeapon = NameOrEmpty(next());
        setup.superWeaponCount = ToInt(next());
        setup.equipment[0] = NameOrEmpty(next());
        setup.equipment[1] = NameOrEmpty(next());
    }
    SetCarSetup(setup);
    CommitCarSetup();
}

void CPGameData::ApplyDifficulty()
{
    // With a nonzero camera speed and the difficult flag set, every coefficient is 1 and the file
    // is not read.
    if (g_cam_speed != 0 && m_difficult) {
        m_coefficientA = m_coefficientB = m_coefficientC = m_coefficientD = 1.0f;
        return;
    }
    CPFileReader reader(kCoefficientsFile, false);
    // An unreadable file leaves the coefficients as they were.
    if (!LoadText(reader, kCoefficientsFile))
        return;
    CPLineReader lines(reader.GetData(), reader.GetSize());
    std::string line;
    // A line the file lacks leaves its coefficient neutral.
    auto next = [&]() { return lines.ReadLine(line) ? ToFloat(line) : 1.0f; };
    // The file's lines go to A, C, B, D in that order, so its second line sets C.
    m_coefficientA = next();
    m_coefficientC = next();
    m_coefficientB = next();
    m_coefficientD = next();
}

void CPGameData::SaveScores()
{
    CPFileWriter writer(kScoresFile, true);
    for (std::int32_t t = 0; t < SCORE_TABLE_COUNT; ++t) {
        for (const CPScoreEntry& entry : m_scoreTables[static_cast<std::size_t>(t)]) {
            // Each entry is written as its table index counted from 0, then the name and the three
            // time parts.
            writer.WriteInt(t);
            writer.WriteString(entry.name);
            writer.WriteInt(entry.minutes);
            writer.WriteInt(entry.seconds);
            writer.WriteInt(entry.hundredths);
        }
    }
    if (FAILED(writer.Save()))
        CPLog::GetInstance()->Write(0, "Game data: the scores cannot be written to \"%s\"\n", kScoresFile);
}

bool CPGameData::InsertRecord(std::int32_t table, const CPScoreEntry& entry)
{
    // Tables are numbered from 1 here, though SaveScores writes them from 0.
    if (table < 1 || table > SCORE_TABLE_COUNT)
        return false;
    std::vector<CPScoreEntry>& entries = m_scoreTables[static_cast<std::size_t>(table - 1)];
    // A table below its size takes the entry at the end, unsorted.
    if (entries.size() < SCORE_TABLE_SIZE) {
        entries.push_back(entry);
        return true;
    }
    // An entry must be strictly faster than some held entry; tying the slowest is not enough.
    auto isSlower = [&](const CPScoreEntry& held) { return IsFaster(entry, held); };
    // An entry that enters no place leaves the table as it was, order included.
    if (std::none_of(entries.begin(), entries.end(), isSlower))
        return false;
    // Sorts the table, inserts the entry before the first slower one, then trims the slowest. For
    // 1:00, 1:10, 1:20 and a new 1:05, the table becomes 1:00, 1:05, 1:10.
    std::stable_sort(entries.begin(), entries.end(), IsFaster);
    entries.insert(std::find_if(entries.begin(), entries.end(), isSlower), entry);
    entries.resize(SCORE_TABLE_SIZE);
    return true;
}

void CPGameData::Clear()
{
    // Round indices restart at 1, and every round time returns to 0.
    m_roundIndex = 1;
    m_roundTimes.assign(ROUND_TIME_COUNT, 0.0f);
    m_pointsPerRound = -1;
    m_aiPositions.Clear();
    m_playerRoundTable = HashTable<std::array<float, 5>>(20);
    m_levelBonuses.clear();
}

void CPGameData::SetRoundTime(float time)
{
    // Round indices count from 1; a script's 0 or less names no round.
    if (m_roundIndex < 1)
        return;
    // Appending would put a later round's time in an earlier round's place.
    const auto index = static_cast<std::size_t>(m_roundIndex);
    // For example, round 4 with three times held grows the list to four and writes slot 3.
    if (m_roundTimes.size() < index)
        m_roundTimes.resize(index, 0.0f);
    m_roundTimes[index - 1] = time;
}

void CPGameData::SetProfileName(const std::string& name)
{
    // Setting the same name keeps the progress; any other name resets it before the name changes.
    if (name != m_profileName)
        ResetProgress();
    m_profileName = name;
}

void CPGameData::ResetProgress()
{
    m_savedGameMode = 0;
    m_savedLevel = {1, 1};
    m_savedLevelOffset = {0, 0};
    m_savedBike = {1, 1};
    // Unlike Load, this also resets the save slot to −1 and the mission to 1.
    m_currentSaveSlot = -1;
    m_currentMission = 1;
    for (CPLevelRecord& record : m_levelRecords) {
        record.time = 0.0f;
        record.medal = kNoMedal;
        record.name.clear();
    }
}

bool CPGameData::SetCurrentGameMode(std::int32_t mode)
{
    // An out-of-range mode is refused and leaves the current mode unchanged.
    if (mode < 0 || mode >= GAME_MODE_COUNT)
        return false;
    m_currentGameMode = mode;
    return true;
}

CPLevelRecord* CPGameData::GetLevelRecord(std::int32_t level, std::int32_t mode)
{
    if (level < 1 || level > LEVELS_PER_MODE || mode < 0 || mode >= GAME_MODE_COUNT)
        return nullptr;
    // Records are stored mode by mode, so level 2 in mode 1 is at index LEVELS_PER_MODE + 1.
    return &m_levelRecords[static_cast<std::size_t>(level - 1 + LEVELS_PER_MODE * mode)];
}
