// The block transform, the readable definition of the format. A block is
// encoded by adding the password stream byte by byte and then shuffling it
// with one exchange per position, from the first to the last, with the swap
// table; decoding runs the exchanges backwards and subtracts the stream.
//
// Positions are counted from 1 as the format does: position i is block[i-1],
// and table[i-1] is the position that position i is exchanged with.
#pragma once

#include <cstdint>
#include <span>

#include "cipher/format/key.h"

namespace cipher {

// (data + key_byte) mod 256 and (data - key_byte) mod 256.
inline unsigned char add_key_byte(unsigned char data, unsigned char key_byte) {
  return static_cast<unsigned char>(data + key_byte);
}
inline unsigned char subtract_key_byte(unsigned char data, unsigned char key_byte) {
  return static_cast<unsigned char>(data - key_byte);
}

// Encodes / decodes `block` in place with the password stream of `key` and
// `table`, which has one entry per byte, each from 1 to block.size(). The
// stream starts again at position 1 in every block.
void encode_block(const Key& key, std::span<unsigned char> block,
                  std::span<const std::uint32_t> table);
void decode_block(const Key& key, std::span<unsigned char> block,
                  std::span<const std::uint32_t> table);

// Draws T(m), m = table.size() >= 1, for a block of m bytes: a generator
// seeded with `seed` gives entry i = next(m - 1) + 1, so every entry is from
// 1 to m - 1 (1 when m is 1): the last position is never an exchange target.
void draw_swap_table(std::uint32_t seed, std::span<std::uint32_t> table);

}  // namespace cipher
