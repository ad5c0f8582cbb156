#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// A file on disk opened for reading, closed with the object. Reads name their
// position and leave no file position behind, so one handle serves every
// reader in turn.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // A disk path (already resolved). False when it cannot be opened or is
    // not a regular file (a folder opens like a file on Linux).
    bool Open(const std::string& diskPath);
    void Close();
    bool IsOpen() const { return m_descriptor >= 0; }
    // The size when it was opened.
    std::uint64_t Size() const { return m_size; }

    // Exactly `size` bytes from `position`; false on an error or a short read.
    bool ReadAt(void* destination, std::size_t size, std::uint64_t position) const;

private:
    int m_descriptor = -1;
    std::uint64_t m_size = 0;
};

} // namespace Platform
