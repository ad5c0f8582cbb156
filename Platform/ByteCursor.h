#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// The one way untrusted binary data is read: little-endian reads over bytes
// that belong to someone else. Every read and every count is checked against
// the bytes left; the first failure is kept with its reason and position, and
// every read after it fails too, so a reader can chain reads and look once.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size, std::size_t position = 0)
        : m_data(data), m_size(size), m_position(position <= size ? position : size)
    {
    }

    std::size_t Size() const { return m_size; }
    std::size_t Position() const { return m_position; }
    std::size_t Remaining() const { return m_size - m_position; }
    bool Failed() const { return m_failed; }
    // The reason with where it happened ("record cut short at byte 12").
    std::string Error() const;
    // The reason alone.
    const std::string& Reason() const { return m_reason; }
    // Records the first reason only; always false, so a reader can return it.
    bool Fail(const std::string& reason);

    // Moves to an absolute position inside the data.
    bool Seek(std::size_t position);
    bool Skip(std::size_t n);
    bool Bytes(void* destination, std::size_t n);
    // Points at the next n bytes without copying them and moves past them.
    bool View(const std::uint8_t*& bytes, std::size_t n);
    bool U8(std::uint8_t& value);
    bool U16(std::uint16_t& value);
    bool U32(std::uint32_t& value);
    bool Int(std::int32_t& value);
    bool Float(float& value);
    bool Floats(float* values, std::size_t count);
    // An int32 count that must be 0 or more and whose items, at least
    // `itemSize` bytes each, must fit in what is left. `what` names it in the
    // reason.
    bool Count(std::int32_t& count, std::size_t itemSize, const char* what);
    // An int32 length and that many bytes.
    bool String(std::string& text);
    // A fixed-size field holding a NUL-terminated text; `what` names it in
    // the reason.
    bool FixedString(std::string& text, std::size_t fieldSize, const char* what);

    // False, failed with `reason`, unless n more bytes are left: a reader
    // that names its own shortfall checks a record's size first.
    bool Require(std::size_t n, const char* reason);

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position;
    bool m_failed = false;
    std::size_t m_failedAt = 0;
    std::string m_reason;
};

} // namespace Platform
