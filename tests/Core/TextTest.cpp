/*
 * Table-driven tests for the text tokenizer, the config line reader and the string helpers. The
 * Tokens and Lines helpers drain a CPTokenizer or CPLineReader into a vector, so each case can be
 * compared whole against its expected list. The line reader tests also step through ReadNextLine,
 * GetLine, IsValueLine and GetLinesPassed to check the state it keeps between reads.
 */
#include "Core/PLineReader.h"
#include "Core/PTokenizer.h"
#include "Core/StringHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Calls NextToken until it returns false. After 101 tokens the loop stops, so a tokenizer that
// never ends produces a long list that fails the comparison.
std::vector<std::string> Tokens(const std::string& text, const std::string& separator, bool quotes)
{
    CPTokenizer tokenizer(text, separator, quotes);
    std::vector<std::string> tokens;
    std::string token;
    while (tokenizer.NextToken(token)) {
        tokens.push_back(token);
        if (tokens.size() > 100)
            break; // a runaway tokenizer fails the comparison instead of hanging
    }
    // The final, failing NextToken call must leave its output empty; a leftover last token would
    // break callers that test the string rather than the return value.
    EXPECT_TRUE(token.empty());
    return tokens;
}

std::vector<std::string> Lines(const std::string& text)
{
    // The length comes from size(), not from a terminator, so embedded zero bytes reach the
    // reader; the zero-byte case below depends on this.
    CPLineReader reader(text.data(), static_cast<std::int32_t>(text.size()));
    std::vector<std::string> lines;
    std::string line;
    // ReadLine runs before the size check, so one line past the cap of 101 is still read but not
    // stored.
    while (reader.ReadLine(line) && lines.size() <= 100)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(CPTokenizer, CutsTextsAsTheTableSays)
{
    struct Case {
        const char* text;
        const char* separator;
        bool quotes;
        std::vector<std::string> tokens;
    };
    // Tokens are trimmed. A separator between two others gives an empty token ("a,,b"), but a
    // trailing one adds none ("a,b,"). A multi-character separator matches only as a whole: "xaay"
    // stays one token, while "1ab2abab3" gives 1, 2, an empty token and 3. With quotes on, ""
    // inside a quoted field becomes one quote.
    const Case cases[] = {
        {"  a ; b ;c  ", ";", false, {"a", "b", "c"}},
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,b,", ",", false, {"a", "b"}},
        {"", ",", false, {}},
        {"   ", ",", false, {}},
        {"\"x, y\",z", ",", true, {"x, y", "z"}},
        {"\"say \"\"hi\"\"\",b", ",", true, {"say \"hi\"", "b"}},
        {"a,\" \",b", ",", true, {"a", " ", "b"}},
        {"a,\"  \",b", ",", true, {"a", "", "b"}},
        {"\"x, y\",z", ",", false, {"\"x", "y\"", "z"}},
        {"xaay", "ab", false, {"xaay"}},
        {"xazaz", "ab", false, {"xazaz"}},
        {"1ab2abab3", "ab", false, {"1", "2", "", "3"}},
        {"xa", "ab", false, {"x"}},
        {"a\tb c", "\t", false, {"a", "b c"}},
        {" a , b ", "", true, {"a , b"}},
    };
    // The streamed text and separator name the failing row, since the expected vectors alone don't
    // identify it.
    for (const Case& c : cases)
        EXPECT_EQ(Tokens(c.text, c.separator, c.quotes), c.tokens)
            << "text [" << c.text << "] separator [" << c.separator << "]";
}

TEST(CPLineReader, DropsCommentsAndBlanksAndMarksSections)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"comment anywhere drops the line", "a\nvalue // note\nb\n", {"a", "b"}},
        {"block comment", "a\n/* start\nb\nend */\nc\n", {"a", "c"}},
        {"block on one line", "a\nx /* y */ z\nc", {"a", "c"}},
        {"last line without feed", "a\n  b  ", {"a", "b"}},
        {"crlf", "a\r\nb\r\n\r\n", {"a", "b"}},
        {"blank and comments only", "\n  \n// x\n/*\n*/\n", {}},
        {"zero byte ends a line", std::string("a\0b\nc", 5), {"a", "b", "c"}},
        {"empty brackets end the reading", "a\n[]\nb\n", {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.text), c.lines) << c.name;
}

// A bracketed line comes back without its brackets and with IsValueLine 0; the next plain line
// sets it back to 1.
TEST(CPLineReader, SectionHeaderClearsTheValueFlagUntilTheNextLine)
{
    const std::string text = "[Weapons]\r\nrocket 1\r\n";
    CPLineReader reader(text.data(), static_cast<std::int32_t>(text.size()));
    ASSERT_TRUE(reader.ReadNextLine());
    EXPECT_EQ(reader.GetLine(), "Weapons");
    EXPECT_EQ(reader.IsValueLine(), 0);
    ASSERT_TRUE(reader.ReadNextLine());
    EXPECT_EQ(reader.GetLine(), "rocket 1");
    EXPECT_EQ(reader.IsValueLine(), 1);
    EXPECT_FALSE(reader.ReadNextLine());
}

TEST(CPLineReader, CountsEveryLineFeedIncludingDroppedLines)
{
    const std::string text = "a\n\n// c\n/*\nx\n*/\nb\nlast";
    CPLineReader reader(text.data(), static_cast<std::int32_t>(text.size()));
    ASSERT_TRUE(reader.ReadNextLine());
    EXPECT_EQ(reader.GetLinesPassed(), 1);
    ASSERT_TRUE(reader.ReadNextLine());
    EXPECT_EQ(reader.GetLine(), "b");
    EXPECT_EQ(reader.GetLinesPassed(), 7);
    ASSERT_TRUE(reader.ReadNextLine());
    EXPECT_EQ(reader.GetLinesPassed(), 7);
    std::string line = "stale";
    // At the end, ReadLine returns false and also clears the string it was given.
    EXPECT_FALSE(reader.ReadLine(line));
    EXPECT_EQ(line, "");
}

// Trim strips space, tab, CR and LF but keeps the vertical tab and the space before it. Case
// changes affect only ASCII letters; bytes at or above 0x80 stay as they are.
TEST(StringHelpers, TrimAndCaseTouchOnlyTheirCharacters)
{
    std::string text = " \t\r\n a b \v\n";
    EXPECT_EQ(Trim(text), "a b \v");

    std::string mixed = "Data\\Load.TGA \xC0\xE0\xFF";
    EXPECT_EQ(ToLower(mixed), "data\\load.tga \xC0\xE0\xFF");
    EXPECT_EQ(ToUpper(mixed), "DATA\\LOAD.TGA \xC0\xE0\xFF");
}

// The tests check only the character set. IsNumber allows digits, '-' and '.' in any order, so
// "1-2." passes, and IsInteger rejects '.'. Exponents, leading spaces and '+' fail both.
TEST(StringHelpers, NumberTestsCheckCharactersOnly)
{
    struct Case {
        const char* text;
        bool number;
        bool integer;
    };
    const Case cases[] = {
        {"", true, true},      {"12", true, true},    {"-3", true, true},   {"1.5", true, false},
        {"1-2.", true, false}, {"1e5", false, false}, {" 1", false, false}, {"+1", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNumber(c.text), c.number) << c.text;
        EXPECT_EQ(IsInteger(c.text), c.integer) << c.text;
    }
}
