#include "cipher/format/short_block.h"

#include <cstddef>
#include <utility>

#include "cipher/format/generator.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cipher {

namespace {

// The generator advanced `steps` times at once: state -> a * state + c.
struct Jump {
  std::uint32_t a = 1, c = 0;
};

constexpr Jump jump_of(std::size_t steps) {
  Jump j;
  for (std::size_t i = 0; i < steps; ++i) {
    j.a *= Generator::multiplier;
    j.c = j.c * Generator::multiplier + 1u;
  }
  return j;
}

// Lane k holds the state of entry i + k: one draw apart from lane to lane.
constexpr std::size_t lanes = 8;
constexpr Jump lane_jump = jump_of(lanes);

// floor(state * n / 2^32) + 1, as draw_swap_table turns a draw into an entry.
inline std::uint32_t entry_of(std::uint32_t state, std::uint32_t n) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(state) * n) >> 32) + 1;
}

// Entries i to the end from the lanes' states, a step of `lanes` at a time.
void draw_lanes(std::uint32_t (&s)[lanes], std::span<std::uint32_t> table, std::size_t i,
                std::uint32_t n) {
  const std::size_t m = table.size();
  for (; i + lanes <= m; i += lanes) {
    for (std::size_t k = 0; k < lanes; ++k) {
      table[i + k] = entry_of(s[k], n);
      s[k] = lane_jump.a * s[k] + lane_jump.c;
    }
  }
  for (std::size_t k = 0; i < m; ++i, ++k) table[i] = entry_of(s[k], n);
}

#if defined(__SSE2__)
// Whole steps of `lanes` entries from the start, two lanes a register, each
// state in the low half of a 64-bit unit: one multiplication of 32 by 32 bits
// gives the next state (its low half; the high half is never read) and
// another the entry (the high half of the state times n). Returns where the
// steps ended, the lanes then holding the states from there.
std::size_t draw_vectors(std::uint32_t (&s)[lanes], std::span<std::uint32_t> table,
                         std::uint32_t n) {
  const auto lane = [](std::uint32_t low, std::uint32_t high) {
    return _mm_set_epi32(0, static_cast<int>(high), 0, static_cast<int>(low));
  };
  __m128i v[lanes / 2];
  for (std::size_t k = 0; k < lanes / 2; ++k) v[k] = lane(s[2 * k], s[2 * k + 1]);
  const __m128i a = lane(lane_jump.a, lane_jump.a);
  const __m128i c = lane(lane_jump.c, lane_jump.c);
  const __m128i times = lane(n, n);
  const __m128i one = _mm_set1_epi32(1);
  const std::size_t m = table.size();
  std::size_t i = 0;
  for (; i + lanes <= m; i += lanes) {
    for (std::size_t k = 0; k < lanes / 2; k += 2) {
      const __m128i low = _mm_srli_epi64(_mm_mul_epu32(v[k], times), 32);
      const __m128i high = _mm_srli_epi64(_mm_mul_epu32(v[k + 1], times), 32);
      const __m128i four = _mm_castps_si128(
          _mm_shuffle_ps(_mm_castsi128_ps(low), _mm_castsi128_ps(high), _MM_SHUFFLE(2, 0, 2, 0)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(table.data() + i + 2 * k),
                       _mm_add_epi32(four, one));
    }
    for (__m128i& x : v) x = _mm_add_epi64(_mm_mul_epu32(x, a), c);
  }
  for (std::size_t k = 0; k < lanes / 2; ++k) {
    alignas(16) std::uint32_t units[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(units), v[k]);
    s[2 * k] = units[0];
    s[2 * k + 1] = units[2];
  }
  return i;
}
#endif

}  // namespace

void draw_swap_table_fast(std::uint32_t seed, std::span<std::uint32_t> table) {
  const auto n = static_cast<std::uint32_t>(table.size() - 1);
  Generator g(seed);
  std::uint32_t s[lanes];
  for (std::uint32_t& state : s) {
    (void)g.next(0);
    state = g.state();
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  i = draw_vectors(s, table, n);
#endif
  draw_lanes(s, table, i, n);
}

void fill_stream_row(const Key& key, std::span<unsigned char> row) {
  // Position i takes byte i mod (L-1): a count that wraps, not a division.
  const std::size_t cycle = key.stream_cycle();
  std::size_t at = 1 % cycle;
  for (unsigned char& byte : row) {
    byte = key.stream_byte(at);
    if (++at == cycle) at = 0;
  }
}

void transform_with_row(std::span<const unsigned char> row, std::span<unsigned char> block,
                        std::span<const std::uint32_t> table, Direction direction) {
  const std::size_t m = block.size();
  unsigned char* const b = block.data();
  const unsigned char* const k = row.data();
  const std::uint32_t* const t = table.data();
  if (direction == Direction::encode) {
    for (std::size_t i = 0; i < m; ++i) b[i] = static_cast<unsigned char>(b[i] + k[i]);
    // Each exchange works on the result of the ones before it.
    for (std::size_t i = 0; i < m; ++i) std::swap(b[i], b[t[i] - 1]);
  } else {
    for (std::size_t i = m; i-- > 0;) std::swap(b[i], b[t[i] - 1]);
    for (std::size_t i = 0; i < m; ++i) b[i] = static_cast<unsigned char>(b[i] - k[i]);
  }
}

}  // namespace cipher
