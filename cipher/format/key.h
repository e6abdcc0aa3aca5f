// What the cipher derives from a password: the block length (the sum of the
// password's bytes taken as signed 8-bit values), the generator's seed, and the
// password stream added to every block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "cipher/format/password.h"

namespace cipher {

class Key {
 public:
  // The one home of the rule for a usable password: at least 4 bytes and a
  // signed byte sum (taken, as the format does, modulo 2^32 as a signed 32-bit
  // number) above 0, which is the block length. nullopt otherwise.
  static std::optional<Key> from_password(const Password& password);

  // Copies hold their own copy of the password, zeroed on destruction.
  Key(const Key& other);
  Key& operator=(const Key& other);
  Key(Key&&) noexcept = default;
  Key& operator=(Key&&) noexcept = default;
  ~Key() = default;

  // B: every block of a stream but a short last one has this many bytes.
  std::uint32_t block_length() const { return block_length_; }

  // The generator's seed for every swap table:
  // 2*s(p[1]) + B - 3*s(p[2]) + s(p[3]) modulo 2^32, s a byte taken as signed.
  std::uint32_t seed() const { return seed_; }

  // The byte added at block position `position` (counted from 1):
  // p[position mod (L-1)], L the password's length. The stream so begins with
  // the second byte, and the last byte never enters it.
  unsigned char stream_byte(std::size_t position) const {
    return static_cast<unsigned char>(password_.bytes()[position % cycle_]);
  }

  // L-1, the length after which the password stream repeats (at least 3).
  std::size_t stream_cycle() const { return cycle_; }

 private:
  Key(Password password, std::uint32_t block_length, std::uint32_t seed);

  Password password_;
  std::size_t cycle_ = 0;
  std::uint32_t block_length_ = 0;
  std::uint32_t seed_ = 0;
};

}  // namespace cipher
