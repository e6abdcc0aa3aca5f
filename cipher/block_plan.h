// The fast form of the full-block transform. Every full block of a stream uses
// the same swap table and the same password stream, so the B exchanges of a
// block compose into one fixed permutation and the password stream into one row
// of B bytes. With both computed once per stream, a full block becomes a gather
// plus a byte-wise add: out[j] = in[source[j]] + key[j] (mod 256).
//
// Encoding gathers from where each exchange sequence takes its byte and adds the
// password byte that belonged to that source position; decoding gathers with the
// inverse permutation and subtracts the password stream. The bytes are exactly
// those of reloc1_encode / reloc2_decode with the same table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cipher {

struct BlockPlan {
  std::size_t length = 0;              // B, the full block length
  std::vector<std::uint16_t> narrow;   // source position of each output byte, when B <= 65536
  std::vector<std::uint32_t> wide;     // the same, for longer blocks
  std::vector<unsigned char> key;      // added to each gathered byte
  std::vector<unsigned char> scratch;  // a group of blocks, transposed
};

// Builds the plan for blocks of `length` bytes (at least 1) from the swap table
// table[1..length] and cipher::psw; encode != 0 for encoding. Memory: at most
// about 14 x length bytes. Throws std::bad_alloc when it cannot get it (the
// plan is then unusable).
void make_block_plan(BlockPlan& plan, const std::int32_t* table, std::size_t length, int encode);

// Converts `count` full blocks from `in` to `out` (count x length bytes each;
// the two must not overlap). Gives the same bytes as reloc1_encode /
// reloc2_decode applied block by block with the table the plan was made from.
void convert_blocks(BlockPlan& plan, const unsigned char* in, unsigned char* out,
                    std::size_t count);

// How many blocks convert_blocks handles together at best; a pass over a
// multiple of this many blocks does no extra work.
constexpr std::size_t plan_group_blocks = 8;

}  // namespace cipher
