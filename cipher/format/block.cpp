#include "cipher/format/block.h"

#include <utility>

#include "cipher/format/generator.h"

namespace cipher {

void encode_block(const Key& key, std::span<unsigned char> block,
                  std::span<const std::uint32_t> table) {
  const std::size_t m = block.size();
  for (std::size_t i = 1; i <= m; ++i)
    block[i - 1] = add_key_byte(block[i - 1], key.stream_byte(i));
  // Each exchange works on the result of the ones before it.
  for (std::size_t i = 1; i <= m; ++i) std::swap(block[i - 1], block[table[i - 1] - 1]);
}

void decode_block(const Key& key, std::span<unsigned char> block,
                  std::span<const std::uint32_t> table) {
  const std::size_t m = block.size();
  // Every exchange is its own inverse, so running them backwards undoes them.
  for (std::size_t i = m; i >= 1; --i) std::swap(block[i - 1], block[table[i - 1] - 1]);
  for (std::size_t i = 1; i <= m; ++i)
    block[i - 1] = subtract_key_byte(block[i - 1], key.stream_byte(i));
}

void draw_swap_table(std::uint32_t seed, std::span<std::uint32_t> table) {
  Generator generator(seed);
  const auto n = static_cast<std::uint32_t>(table.size() - 1);
  for (std::uint32_t& entry : table) entry = generator.next(n) + 1;
}

}  // namespace cipher
