/*
 * Checks the fast short-block routines for equality with the plain ones they stand in for: first
 * the drawn table, then the password row, then both together in a whole transform. Random
 * passwords, lengths and data come from generators with fixed seeds, so a failing round can be
 * repeated.
 */
#include "cipher/format/short_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cipher/format/block.h"

namespace cipher {
namespace {

using Bytes = std::vector<unsigned char>;
using Table = std::vector<std::uint32_t>;

// Draws until a password is accepted: bytes above 127 count as negative, so a sum below 1 is
// refused. A length under 4 would loop forever.
Key random_key(std::mt19937& rng, std::size_t length) {
  for (;;) {
    std::string p(length, '\0');
    for (auto& ch : p) ch = static_cast<char>(1 + rng() % 255);
    if (auto key = Key::from_password(Password(p))) return *key;
  }
}

// Every length up to a few steps of the lanes, whatever is left over after
// them, and longer blocks, for seeds at both ends and in between.
TEST(ShortBlock, DrawsTheTablesOfTheGenerator) {
  std::vector<std::size_t> lengths;
  for (std::size_t m = 1; m <= 40; ++m) lengths.push_back(m);
  // None is a multiple of eight, so the tail loop runs too: 621 is 77 steps and 5 entries.
  for (std::size_t m : {621, 1244, 4093, 65537}) lengths.push_back(m);
  std::mt19937 rng(20270105);
  for (std::uint32_t seed : {0u, 1u, 0xffffffffu, 0x9e3779b9u, static_cast<std::uint32_t>(rng())}) {
    for (std::size_t m : lengths) {
      Table reference(m), fast(m, 0);
      draw_swap_table(seed, reference);
      draw_swap_table_fast(seed, fast);
      ASSERT_EQ(fast, reference) << "seed " << seed << ", length " << m;
    }
  }
}

TEST(ShortBlock, StreamRowIsThePasswordStream) {
  std::mt19937 rng(11);
  for (std::size_t length : {4, 5, 9, 40}) {
    const Key key = random_key(rng, length);
    // The stream repeats every length - 1 bytes, so the row wraps several times: length 4 gives 14
    // bytes over a cycle of 3.
    Bytes row(3 * length + 2);
    fill_stream_row(key, row);
    for (std::size_t i = 1; i <= row.size(); ++i)
      ASSERT_EQ(row[i - 1], key.stream_byte(i)) << "password of " << length << ", position " << i;
  }
}

// The whole short block, drawn table and all, against the block transform.
TEST(ShortBlock, MatchesTheBlockTransform) {
  std::mt19937 rng(20270104);
  for (int round = 0; round < 400; ++round) {
    const Key key = random_key(rng, 4 + rng() % 30);
    // The first 20 rounds take lengths 1 to 20 in turn.
    const std::size_t m = round < 20 ? 1 + round : 1 + rng() % 3000;
    Bytes data(m);
    for (auto& x : data) x = static_cast<unsigned char>(rng());
    Bytes row(m);
    fill_stream_row(key, row);
    for (Direction direction : {Direction::encode, Direction::decode}) {
      Table table(m, 0);
      draw_swap_table_fast(key.seed(), table);
      Bytes fast = data;
      transform_with_row(row, fast, table, direction);
      Bytes reference = data;
      // Overwrites the fast table, which transform_with_row has already used.
      draw_swap_table(key.seed(), table);
      direction == Direction::encode ? encode_block(key, reference, table)
                                     : decode_block(key, reference, table);
      ASSERT_EQ(fast, reference) << "round " << round << ", length " << m << ", encode "
                                 << (direction == Direction::encode);
    }
  }
}

}  // namespace
}  // namespace cipher
