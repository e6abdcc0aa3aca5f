#include "cipher/format/key.h"

#include <string_view>
#include <utility>

namespace cipher {

namespace {

constexpr std::size_t min_password_length = 4;

// A byte as a signed 8-bit value, as a 32-bit word: unsigned arithmetic gives
// the format's two's complement wrap without overflow.
std::uint32_t signed_byte(char c) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
}

}  // namespace

Key::Key(Password password, std::uint32_t block_length, std::uint32_t seed)
    : password_(std::move(password)),
      cycle_(password_.size() - 1),
      block_length_(block_length),
      seed_(seed) {}

Key::Key(const Key& other)
    : password_(other.password_.bytes()),
      cycle_(other.cycle_),
      block_length_(other.block_length_),
      seed_(other.seed_) {}

Key& Key::operator=(const Key& other) {
  if (this != &other) *this = Key(other);
  return *this;
}

std::optional<Key> Key::from_password(const Password& password) {
  const std::string_view p = password.bytes();
  if (p.size() < min_password_length) return std::nullopt;
  std::uint32_t sum = 0;
  for (char c : p) sum += signed_byte(c);
  // A sum of 0 or less gives no block length: such a password converts nothing.
  if (static_cast<std::int32_t>(sum) <= 0) return std::nullopt;
  // The second, third and fourth bytes enter the seed twice: once through the
  // sum and once with their own factor.
  const std::uint32_t seed =
      2u * signed_byte(p[1]) + sum - 3u * signed_byte(p[2]) + signed_byte(p[3]);
  return Key(Password(p), sum, seed);
}

}  // namespace cipher
