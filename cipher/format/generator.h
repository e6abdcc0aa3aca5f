// The cipher's pseudo-random generator: a 32-bit linear congruential generator
// (multiplier 134775813, increment 1, modulus 2^32) whose draws are scaled to
// 0..n-1 by the high half of a 64-bit product. The swap tables of the encoded
// format are drawn with it, so its every bit is part of the file format.
#pragma once

#include <cstdint>

namespace cipher {

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : state_(seed) {}

  // Advances the state once, then returns floor(state * n / 2^32): a number
  // from 0 to n-1 for n >= 1, and 0 for n == 0. The first draw after seeding
  // thus comes from the seed's successor.
  std::uint32_t next(std::uint32_t n) {
    state_ = state_ * multiplier + 1u;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * n) >> 32);
  }

  std::uint32_t state() const { return state_; }

  static constexpr std::uint32_t multiplier = 134775813;  // 0x08088405

 private:
  std::uint32_t state_;
};

}  // namespace cipher
