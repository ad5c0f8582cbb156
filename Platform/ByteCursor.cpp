/*
 * Implements ByteCursor's checked little-endian reads. Each read goes through Require, which fails
 * when a failure is already recorded or when too few bytes are left; only after that does the read
 * copy or point at the bytes and advance the position. A failed read therefore leaves the position
 * where it was. Larger reads are built from smaller ones: Int and Float reinterpret U32, Floats
 * repeats Float, and Count and String rest on Int and View.
 */
#include "Platform/ByteCursor.h"

#include <cstring>

namespace Platform {

std::string ByteCursor::Error() const
{
    if (!m_failed)
        return std::string();
    // e.g. "record cut short at byte 12", where 12 is the position when Fail was first called.
    return m_reason + " at byte " + std::to_string(m_failedAt);
}

bool ByteCursor::Fail(const std::string& reason)
{
    // Later failures keep the first reason and position.
    if (!m_failed) {
        m_failed = true;
        m_failedAt = m_position;
        m_reason = reason;
    }
    return false;
}

bool ByteCursor::Require(std::size_t n, const char* reason)
{
    // Once a failure is recorded, this returns false without recording a new reason.
    if (m_failed)
        return false;
    if (n > Remaining())
        return Fail(reason);
    return true;
}

bool ByteCursor::Seek(std::size_t position)
{
    if (m_failed)
        return false;
    // A position equal to the size is allowed and leaves nothing to read.
    if (position > m_size)
        return Fail("position beyond the end");
    m_position = position;
    return true;
}

bool ByteCursor::Skip(std::size_t n)
{
    if (!Require(n, "record cut short"))
        return false;
    m_position += n;
    return true;
}

bool ByteCursor::Bytes(void* destination, std::size_t n)
{
    if (!Require(n, "record cut short"))
        return false;
    // memcpy needs valid pointers even for zero bytes, so a zero-length read skips it.
    if (n > 0)
        std::memcpy(destination, m_data + m_position, n);
    m_position += n;
    return true;
}

bool ByteCursor::View(const std::uint8_t*& bytes, std::size_t n)
{
    if (!Require(n, "record cut short"))
        return false;
    bytes = m_data + m_position;
    m_position += n;
    return true;
}

bool ByteCursor::U8(std::uint8_t& value)
{
    if (!Require(1, "record cut short"))
        return false;
    value = m_data[m_position++];
    return true;
}

bool ByteCursor::U16(std::uint16_t& value)
{
    if (!Require(2, "record cut short"))
        return false;
    const std::uint8_t* p = m_data + m_position;
    // Bytes 0x34 0x12 give 0x1234.
    value = static_cast<std::uint16_t>(p[0] | p[1] << 8);
    m_position += 2;
    return true;
}

bool ByteCursor::U32(std::uint32_t& value)
{
    if (!Require(4, "record cut short"))
        return false;
    const std::uint8_t* p = m_data + m_position;
    value = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    m_position += 4;
    return true;
}

bool ByteCursor::Int(std::int32_t& value)
{
    std::uint32_t bits;
    if (!U32(bits))
        return false;
    // The same bits read as a signed value: 0xFFFFFFFF gives -1.
    value = static_cast<std::int32_t>(bits);
    return true;
}

bool ByteCursor::Float(float& value)
{
    std::uint32_t bits;
    if (!U32(bits))
        return false;
    // memcpy copies the bit pattern without aliasing the integer as a float; e.g. 0x3F800000 is
    // 1.0 as an IEEE 754 float.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ByteCursor::Floats(float* values, std::size_t count)
{
    // Stops at the first failure; the values before it are already written.
    for (std::size_t i = 0; i < count; ++i)
        if (!Float(values[i]))
            return false;
    return true;
}

bool ByteCursor::Count(std::int32_t& count, std::size_t itemSize, const char* what)
{
    if (!Int(count))
        return false;
    // The four count bytes are already consumed, so the recorded position lies after them.
    if (count < 0)
        return Fail(std::string("negative ") + what);
    // Dividing instead of multiplying cannot overflow: 1000 items of 8 bytes with 4000 bytes left
    // fails, since 4000/8 is 500. An itemSize of 0 skips this check.
    if (itemSize > 0 && static_cast<std::size_t>(count) > Remaining() / itemSize)
        return Fail(std::string(what) + " " + std::to_string(count) + " beyond the file");
    return true;
}

bool ByteCursor::String(std::string& text)
{
    std::int32_t length;
    const std::uint8_t* bytes;
    // An item size of 1 makes Count reject a length past the end before View runs; the bytes are
    // copied as they are, NULs included.
    if (!Count(length, 1, "string length") || !View(bytes, static_cast<std::size_t>(length)))
        return false;
    text.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return true;
}

bool ByteCursor::FixedString(std::string& text, std::size_t fieldSize, const char* what)
{
    if (m_failed)
        return false;
    if (fieldSize > Remaining())
        return Fail(std::string(what) + " field cut short");
    const char* field = reinterpret_cast<const char*>(m_data + m_position);
    // e.g. an 8-byte field holding "abc" and then a NUL yields "abc" and moves 8 bytes; if the
    // field has no NUL, the position does not move.
    const void* end = std::memchr(field, 0, fieldSize);
    if (!end)
        return Fail(std::string(what) + " without terminator");
    text.assign(field, static_cast<std::size_t>(static_cast<const char*>(end) - field));
    m_position += fieldSize;
    return true;
}

} // namespace Platform
