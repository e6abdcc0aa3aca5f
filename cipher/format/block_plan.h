// The fast form of the full-block transform. Every full block of a stream uses
// the same swap table and the same password stream, so the exchanges of a
// block compose into one fixed permutation and the password stream into one
// row of bytes. With both computed once, a full block becomes a gather plus a
// byte-wise add: out[j] = in[source[j]] + row[j] (mod 256).
//
// Encoding gathers from where each exchange sequence takes its byte and adds the
// password byte that belonged to that source position; decoding gathers with the
// inverse permutation and subtracts the password stream. The bytes are exactly
// those of encode_block / decode_block with the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cipher/format/direction.h"
#include "cipher/format/key.h"

namespace cipher {

// How many blocks the plan converts together at best; a pass over a multiple
// of this many blocks does no extra work.
constexpr std::size_t plan_group_blocks = 8;

// The vector kernel that groups of eight blocks go through: "SSE2" (x86-64),
// "NEON" (AArch64) or "none" (a byte-by-byte gather, on other processors or in a
// build with -DCORVOS2_PLAIN_KERNEL=ON).
const char* plan_kernel();

class BlockPlan {
 public:
  BlockPlan() = default;
  BlockPlan(const BlockPlan&) = delete;
  BlockPlan& operator=(const BlockPlan&) = delete;
  // Zeroes the permutation and the key row: both give away the key.
  ~BlockPlan();

  // Makes the plan for blocks of table.size() >= 1 bytes with the password
  // stream of `key` and the swap table `table` (as for encode_block), replacing
  // what it held. Memory: at most about 9 x the block length. Throws
  // std::bad_alloc when it cannot get it (the plan is then empty).
  void build(const Key& key, std::span<const std::uint32_t> table, Direction direction);
  // Zeroes and frees what the plan holds.
  void clear() noexcept;

  std::size_t block_length() const { return length_; }

  // The bytes of working memory that convert needs (0 if none).
  std::size_t scratch_size() const;

  // Converts `count` full blocks from `in` to `out` (count x block_length()
  // bytes each; the two must not overlap), with `scratch` of scratch_size()
  // bytes as working memory; for fewer than plan_group_blocks blocks it is not
  // used and may be null. The plan is only read, so threads may share it, each
  // with its own scratch.
  void convert(const unsigned char* in, unsigned char* out, std::size_t count,
               unsigned char* scratch) const;

 private:
  std::size_t length_ = 0;
  std::vector<std::uint16_t> narrow_;  // source position of each output byte, for B <= 65536
  std::vector<std::uint32_t> wide_;    // the same, for longer blocks
  std::vector<unsigned char> row_;     // added to each gathered byte
};

}  // namespace cipher
