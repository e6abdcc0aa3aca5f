#include "cipher/format/block_plan.h"

#include <utility>

#include "cipher/format/secret_memory.h"
#include "cipher/format/transpose_kernel.h"

namespace cipher {

namespace {

// Groups of eight blocks go through the transposing kernel
// (transpose_kernel.h). Even where eight blocks no longer fit in the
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

template <class Index>
void convert_with(const std::vector<Index>& source, const std::vector<unsigned char>& row,
                  const unsigned char* in, unsigned char* out, std::size_t count,
                  unsigned char* scratch) {
  const std::size_t b = source.size();
#if defined(CORVOS2_TRANSPOSE_KERNEL)
  if (scratch != nullptr && count >= plan_group_blocks) {
    // A last group that would run past the end is taken flush with the end;
    // its overlap with the group before is converted twice, to the same bytes.
    for (std::size_t g = 0;; g += plan_group_blocks) {
      if (g + plan_group_blocks > count) g = count - plan_group_blocks;
      kernel::gather_group(in + g * b, out + g * b, b, source.data(), row.data(), scratch);
      if (g + plan_group_blocks >= count) return;
    }
  }
#else
  (void)scratch;
#endif
  gather_bytes(in, out, count, b, source.data(), row.data());
}

bool transposed(std::size_t length) {
#if defined(CORVOS2_TRANSPOSE_KERNEL)
  return length >= plan_group_blocks && length <= max_transposed_length;
#else
  (void)length;
  return false;
#endif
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

const char* plan_kernel() { return CORVOS2_KERNEL_NAME; }

}  // namespace cipher
