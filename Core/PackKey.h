#pragma once

#include <cstddef>
#include <cstdint>

// The archives' scrambling key, shared by the reader, the writer and the packer.
constexpr std::size_t PACK_KEY_SIZE = 1933;
extern const std::uint8_t g_packKey[PACK_KEY_SIZE];

// Byte i of a block becomes plain + key[i mod 1933] (mod 256), i counted from
// the block's first byte; unscrambling subtracts it again.
void ScrambleBlock(std::uint8_t* data, std::size_t size);
void UnscrambleBlock(std::uint8_t* data, std::size_t size);
