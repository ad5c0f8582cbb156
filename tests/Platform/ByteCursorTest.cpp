/*
 * Checks ByteCursor, a bounds-checked little-endian reader over a byte span: typed reads, counts
 * and strings that must fit in the bytes left, and start positions clamped to the data. Once any
 * check fails the cursor stays failed, keeps its first reason and offset, and refuses every later
 * read, seek or skip. Inputs are built with small helpers that write bytes and little-endian
 * integers and join byte vectors.
 */
#include "Platform/ByteCursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using Platform::ByteCursor;

namespace {

// Keeps only each int's low byte, so byte tables can be written as plain literals.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<std::uint8_t> bytes;
    for (int value : values)
        bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Writes the two's-complement bits low byte first, the order the cursor reads them; -1 becomes
// four 0xFF bytes.
std::vector<std::uint8_t> Int32(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    return Bytes({static_cast<int>(bits & 0xFF), static_cast<int>(bits >> 8 & 0xFF),
                  static_cast<int>(bits >> 16 & 0xFF), static_cast<int>(bits >> 24)});
}

// Takes the left side by value and appends to that copy, so neither operand changes.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(ByteCursor, TypedReadsAreLittleEndian)
{
    // Fifteen bytes read as 1+2+4+4+4 leave nothing: 0x34, 0x12 read as 0x1234, FE FF FF FF as -2,
    // 00 00 00 3F as 0.5f, and 78 56 34 12 as 0x12345678.
    const auto bytes =
        Bytes({0x7F, 0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x3F, 0x78, 0x56, 0x34, 0x12});
    ByteCursor cursor(bytes.data(), bytes.size());
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::int32_t i32 = 0;
    float f = 0;
    std::uint32_t u32 = 0;
    ASSERT_TRUE(cursor.U8(u8) && cursor.U16(u16) && cursor.Int(i32) && cursor.Float(f) && cursor.U32(u32));
    EXPECT_EQ(u8, 0x7F);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(u32, 0x12345678u);
    EXPECT_EQ(cursor.Remaining(), 0u);
    EXPECT_FALSE(cursor.Failed());
}

// A short read takes nothing, and the cursor stays failed with the first
// reason and where it happened, even for reads that would fit.
TEST(ByteCursor, FirstShortReadFailsEveryLaterRead)
{
    const auto bytes = Bytes({1, 0, 2, 0, 0});
    ByteCursor cursor(bytes.data(), bytes.size());
    std::uint16_t first = 0;
    ASSERT_TRUE(cursor.U16(first));
    std::int32_t value = 77;
    // After the two-byte read three bytes remain, one short of a 32-bit value.
    EXPECT_FALSE(cursor.Int(value));
    // The failed read leaves its output untouched and the position at 2.
    EXPECT_EQ(value, 77);
    EXPECT_EQ(cursor.Position(), 2u);
    EXPECT_TRUE(cursor.Failed());

    std::uint8_t small = 0;
    EXPECT_FALSE(cursor.U8(small));
    EXPECT_FALSE(cursor.Seek(0));
    // Even Seek(0) and Skip(0), which need no bytes, fail once the cursor has failed.
    EXPECT_FALSE(cursor.Skip(0));
    // A reason given after the first failure is dropped.
    cursor.Fail("a later reason");
    EXPECT_EQ(cursor.Reason(), "record cut short");
    EXPECT_EQ(cursor.Error(), "record cut short at byte 2");
}

TEST(ByteCursor, CountsAndLengthsAreCheckedAgainstTheBytesLeft)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t itemSize;
        bool accepted;
        const char* reason;
    };
    // Count reads a 32-bit count and accepts it only if that many items of itemSize fit in the
    // bytes after it: 2 items of 4 fit in 8, 3 do not.
    const Case cases[] = {
        {"items that fit exactly", Int32(2) + std::vector<std::uint8_t>(8), 4, true, ""},
        {"one item too many", Int32(3) + std::vector<std::uint8_t>(8), 4, false, "count 3 beyond the file"},
        {"negative", Int32(-1) + std::vector<std::uint8_t>(8), 4, false, "negative count"},
        // 2^30 items of 2^34 bytes: a product that wraps to 0.
        {"product wrapping to nothing", Int32(0x40000000) + std::vector<std::uint8_t>(8), std::size_t{1} << 34, false,
         "count 1073741824 beyond the file"},
        {"items of no size", Int32(1000), 0, true, ""},
        {"count itself cut short", Bytes({1, 0}), 4, false, "record cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.bytes.data(), c.bytes.size());
        std::int32_t count = 0;
        // The wrapping case must still be refused, and 1000 items of size 0 need no bytes, so they
        // pass with nothing left.
        EXPECT_EQ(cursor.Count(count, c.itemSize, "count"), c.accepted);
        EXPECT_EQ(cursor.Reason(), c.reason);
    }
}

TEST(ByteCursor, StringsAndFixedFieldsStayInsideTheData)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool fixed; // a 6-byte field instead of a length and bytes
        const char* text;
        const char* reason;
    };
    // String takes a length and then that many bytes; FixedString takes exactly 6 bytes and keeps
    // the text before its first zero, which must lie inside the field.
    const Case cases[] = {
        {"length and bytes", Int32(3) + Bytes({'a', 'b', 'c', 'z'}), false, "abc", ""},
        {"empty", Int32(0) + Bytes({'z'}), false, "", ""},
        {"length beyond the data", Int32(5) + Bytes({'a', 'b'}), false, "", "string length 5 beyond the file"},
        {"negative length", Int32(-4) + Bytes({'a', 'b'}), false, "", "negative string length"},
        {"terminated field", Bytes({'a', 'b', 0, 'x', 'y', 'z', 'n'}), true, "ab", ""},
        {"field without terminator", Bytes({'a', 'b', 'c', 'd', 'e', 'f', 0}), true, "", "name without terminator"},
        {"field cut short", Bytes({'a', 0, 'c'}), true, "", "name field cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteCursor cursor(c.bytes.data(), c.bytes.size());
        std::string text;
        const bool read = c.fixed ? cursor.FixedString(text, 6, "name") : cursor.String(text);
        EXPECT_EQ(read, c.reason[0] == '\0');
        EXPECT_EQ(cursor.Reason(), c.reason);
        EXPECT_EQ(text, c.text);
        if (read) {
            // Every accepted case leaves one byte after the field, so 1 remaining shows the whole
            // field was consumed, including bytes after a terminator.
            EXPECT_EQ(cursor.Remaining(), 1u) << "the cursor moves past the whole field";
        }
    }
}

TEST(ByteCursor, PositionsStayWithinTheData)
{
    const auto bytes = Bytes({1, 2, 3, 4});
    // A start past the end is clamped to the size, 4, leaving nothing to read.
    ByteCursor beyond(bytes.data(), bytes.size(), 9);
    EXPECT_EQ(beyond.Position(), 4u);
    EXPECT_EQ(beyond.Remaining(), 0u);

    ByteCursor cursor(bytes.data(), bytes.size(), 1);
    const std::uint8_t* view = nullptr;
    // View returns a pointer into the caller's bytes rather than a copy and moves past them, to
    // position 3.
    ASSERT_TRUE(cursor.View(view, 2));
    EXPECT_EQ(view, bytes.data() + 1);
    // Only one byte remains, so Require(2) fails; Error appends the offset to the reason.
    EXPECT_FALSE(cursor.Require(2, "tail cut short"));
    EXPECT_EQ(cursor.Position(), 3u) << "a failed check does not move";
    EXPECT_EQ(cursor.Error(), "tail cut short at byte 3");

    ByteCursor seeking(bytes.data(), bytes.size());
    // Seeking to the size itself is allowed, one past it is not.
    EXPECT_TRUE(seeking.Seek(4));
    EXPECT_FALSE(seeking.Seek(5));
}
