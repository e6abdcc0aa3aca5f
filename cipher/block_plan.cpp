#include "cipher/block_plan.h"

#include <utility>

#include "cipher/password.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace cipher {

namespace {

// A gather by single bytes is bound by one load per byte. Groups of eight
// blocks are transposed instead, so that byte i of all eight sits in one 8-byte
// column; the permutation then moves whole columns, and a transpose back gives
// the eight output blocks. Even where eight blocks no longer fit in the
// second-level cache this is several times faster than gathering byte by
// byte; past this length a chunk of eight blocks would cost too much memory
// (the stream conversion holds chunks of fewer blocks then).
constexpr std::size_t max_transposed_length = std::size_t{512} << 10;

template <class Index>
void compose(std::vector<Index>& source, std::span<const std::uint32_t> table,
             Direction direction) {
  const std::size_t b = table.size();
  source.resize(b);
  for (std::size_t j = 0; j < b; ++j) source[j] = static_cast<Index>(j);
  // Running position labels through the exchanges leaves at each position the
  // label of the byte that ends there. The decoder's reverse order gives the
  // inverse permutation, since every exchange is its own inverse.
  if (direction == Direction::encode) {
    for (std::size_t i = 1; i <= b; ++i) std::swap(source[i - 1], source[table[i - 1] - 1]);
  } else {
    for (std::size_t i = b; i >= 1; --i) std::swap(source[i - 1], source[table[i - 1] - 1]);
  }
}

template <class Index>
void fill_row(std::vector<unsigned char>& row, const std::vector<Index>& source, const Key& key,
              Direction direction) {
  const std::size_t b = source.size();
  row.resize(b);
  for (std::size_t i = 0; i < b; ++i) {
    const unsigned char p = key.stream_byte(i + 1);
    row[i] = direction == Direction::encode ? p : static_cast<unsigned char>(256 - p);
  }
  // The encoder adds before it shuffles, so each output byte needs the
  // password byte of the position it came from.
  if (direction == Direction::encode) {
    std::vector<unsigned char> by_source(b);
    for (std::size_t j = 0; j < b; ++j) by_source[j] = row[source[j]];
    row.swap(by_source);
    zero_contents(by_source);
  }
}

template <class Index>
void gather_bytes(const unsigned char* in, unsigned char* out, std::size_t count, std::size_t b,
                  const Index* source, const unsigned char* key) {
  for (std::size_t n = 0; n < count; ++n, in += b, out += b)
    for (std::size_t j = 0; j < b; ++j) out[j] = static_cast<unsigned char>(in[source[j]] + key[j]);
}

#if defined(__SSE2__)
__m128i load8(const unsigned char* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Transposes the 8 x 8 bytes x0..x7 (low halves); o[t] holds rows 2t and 2t+1.
inline void transpose8(__m128i x0, __m128i x1, __m128i x2, __m128i x3, __m128i x4, __m128i x5,
                       __m128i x6, __m128i x7, __m128i* o) {
  const __m128i a = _mm_unpacklo_epi8(x0, x1), b = _mm_unpacklo_epi8(x2, x3);
  const __m128i c = _mm_unpacklo_epi8(x4, x5), d = _mm_unpacklo_epi8(x6, x7);
  const __m128i e = _mm_unpacklo_epi16(a, b), f = _mm_unpackhi_epi16(a, b);
  const __m128i g = _mm_unpacklo_epi16(c, d), h = _mm_unpackhi_epi16(c, d);
  o[0] = _mm_unpacklo_epi32(e, g);
  o[1] = _mm_unpackhi_epi32(e, g);
  o[2] = _mm_unpacklo_epi32(f, h);
  o[3] = _mm_unpackhi_epi32(f, h);
}

// Eight consecutive blocks of b >= 8 bytes. The last 8-byte tile of a row is
// taken at b - 8, overlapping the one before: it writes the same bytes again
// instead of reaching past the row.
template <class Index>
void gather_group(const unsigned char* in, unsigned char* out, std::size_t b, const Index* source,
                  const unsigned char* key, unsigned char* columns) {
  __m128i o[4];
  for (std::size_t c = 0;; c += 8) {
    if (c + 8 > b) c = b - 8;
    const unsigned char* q = in + c;
    transpose8(load8(q), load8(q + b), load8(q + 2 * b), load8(q + 3 * b), load8(q + 4 * b),
               load8(q + 5 * b), load8(q + 6 * b), load8(q + 7 * b), o);
    for (int t = 0; t < 4; ++t)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + (c + 2 * t) * 8), o[t]);
    if (c + 8 >= b) break;
  }
  for (std::size_t c = 0;; c += 8) {
    if (c + 8 > b) c = b - 8;
    const Index* s = source + c;
    const unsigned char* col = columns;
    transpose8(load8(col + std::size_t{s[0]} * 8), load8(col + std::size_t{s[1]} * 8),
               load8(col + std::size_t{s[2]} * 8), load8(col + std::size_t{s[3]} * 8),
               load8(col + std::size_t{s[4]} * 8), load8(col + std::size_t{s[5]} * 8),
               load8(col + std::size_t{s[6]} * 8), load8(col + std::size_t{s[7]} * 8), o);
    const __m128i k8 = load8(key + c);
    const __m128i k = _mm_unpacklo_epi64(k8, k8);
    for (int t = 0; t < 4; ++t) {
      const __m128i v = _mm_add_epi8(o[t], k);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * t * b + c), v);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + (2 * t + 1) * b + c),
                       _mm_unpackhi_epi64(v, v));
    }
    if (c + 8 >= b) break;
  }
}
#endif

template <class Index>
void convert_with(const std::vector<Index>& source, const std::vector<unsigned char>& row,
                  const unsigned char* in, unsigned char* out, std::size_t count,
                  unsigned char* scratch) {
  const std::size_t b = source.size();
#if defined(__SSE2__)
  if (scratch != nullptr && count >= plan_group_blocks) {
    // A last group that would run past the end is taken flush with the end;
    // its overlap with the group before is converted twice, to the same bytes.
    for (std::size_t g = 0;; g += plan_group_blocks) {
      if (g + plan_group_blocks > count) g = count - plan_group_blocks;
      gather_group(in + g * b, out + g * b, b, source.data(), row.data(), scratch);
      if (g + plan_group_blocks >= count) return;
    }
  }
#endif
  gather_bytes(in, out, count, b, source.data(), row.data());
}

bool transposed(std::size_t length) {
  return length >= plan_group_blocks && length <= max_transposed_length;
}

}  // namespace

BlockPlan::~BlockPlan() { clear(); }

void BlockPlan::clear() noexcept {
  zero_contents(narrow_);
  zero_contents(wide_);
  zero_contents(row_);
  narrow_ = {};
  wide_ = {};
  row_ = {};
  length_ = 0;
}

void BlockPlan::build(const Key& key, std::span<const std::uint32_t> table, Direction direction) {
  clear();
  try {
    if (table.size() <= 65536) {
      compose(narrow_, table, direction);
      fill_row(row_, narrow_, key, direction);
    } else {
      compose(wide_, table, direction);
      fill_row(row_, wide_, key, direction);
    }
  } catch (...) {
    clear();
    throw;
  }
  length_ = table.size();
}

std::size_t BlockPlan::scratch_size() const {
  return transposed(length_) ? plan_group_blocks * length_ : 0;
}

void BlockPlan::convert(const unsigned char* in, unsigned char* out, std::size_t count,
                        unsigned char* scratch) const {
  if (!transposed(length_)) scratch = nullptr;
  if (length_ <= 65536)
    convert_with(narrow_, row_, in, out, count, scratch);
  else
    convert_with(wide_, row_, in, out, count, scratch);
}

}  // namespace cipher
