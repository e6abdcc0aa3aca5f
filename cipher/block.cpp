/*
 * Derives block length and seed from psw and transforms one block in place, working through the
 * namespace's globals. A caller sets psw, inarpr, raar and ipsw before a transform runs; as these
 * are shared, two threads must not use them at once. Encoding adds password bytes, then exchanges
 * positions; decoding undoes both in reverse.
 */
#include "cipher/block.h"

#include <cstring>
#include <utility>

namespace cipher {

const char* psw = nullptr;
std::int32_t ipsw = 0;
std::int32_t rpswpr = 0;
unsigned char* inarpr = nullptr;
std::int32_t* raar = nullptr;

namespace {
std::int32_t signed_byte(char c) { return static_cast<std::int32_t>(static_cast<signed char>(c)); }
unsigned char password_byte(long k) { return static_cast<unsigned char>(psw[k - 1]); }
}  // namespace

void pswsum() {
  const std::size_t len = std::strlen(psw);
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < len; ++k) sum += static_cast<std::uint32_t>(signed_byte(psw[k]));
  ipsw = static_cast<std::int32_t>(sum);
  // Unsigned arithmetic gives the two's complement wrap without overflow.
  const std::uint32_t seed = 2u * static_cast<std::uint32_t>(signed_byte(psw[1])) + sum -
                             3u * static_cast<std::uint32_t>(signed_byte(psw[2])) +
                             static_cast<std::uint32_t>(signed_byte(psw[3]));
  // For "abcd" the sum is 394 and the seed 196 + 394 - 297 + 100 = 393.
  rpswpr = static_cast<std::int32_t>(seed);
}

unsigned char plusrbyte(unsigned char b, long k) {
  return static_cast<unsigned char>(b + password_byte(k));
}

unsigned char minusrbyte(unsigned char b, long k) {
  return static_cast<unsigned char>(b - password_byte(k));
}

void reloc1_encode() {
  // The stream starts at the password's second byte: position i takes
  // p[i mod (L-1)], so the last byte never enters it.
  const long cycle = static_cast<long>(std::strlen(psw)) - 1;
  // With "abcd" cycle is 3, so i = 1, 2, 3 give k = 2, 3, 1.
  for (std::int32_t i = 1; i <= ipsw; ++i) inarpr[i] = plusrbyte(inarpr[i], i % cycle + 1);
  for (std::int32_t i = 1; i <= ipsw; ++i) std::swap(inarpr[i], inarpr[raar[i]]);
}

void reloc2_decode() {
  const long cycle = static_cast<long>(std::strlen(psw)) - 1;
  // Each exchange undoes itself, so running them from last to first puts every byte back where its
  // password byte was added.
  for (std::int32_t i = ipsw; i >= 1; --i) std::swap(inarpr[i], inarpr[raar[i]]);
  for (std::int32_t i = 1; i <= ipsw; ++i) inarpr[i] = minusrbyte(inarpr[i], i % cycle + 1);
}

}  // namespace cipher
