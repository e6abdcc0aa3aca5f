// The fast form of a stream's short last block. Its r bytes (fewer than the
// block length B) are transformed with their own swap table T(r), drawn
// afresh, so no plan made once serves them; in a run over many small files
// nearly every stream ends in such a block, of a length not seen just before.
// The bytes are exactly those of draw_swap_table followed by encode_block /
// decode_block (block.h); only the work is laid out for the processor: the
// generator's draws no longer wait one for the other, and the password stream
// comes from a row of bytes made once instead of a division per byte.
#pragma once

#include <cstdint>
#include <span>

#include "cipher/format/direction.h"
#include "cipher/format/key.h"

namespace cipher {

// The same entries as draw_swap_table(seed, table). Eight of the generator's
// states advance side by side, each by eight draws at a step (on x86-64 two
// to a vector register): a draw then waits for the one eight places before
// it, not for the one just before.
void draw_swap_table_fast(std::uint32_t seed, std::span<std::uint32_t> table);

// The password stream of block positions 1 to row.size():
// row[i-1] = key.stream_byte(i).
void fill_stream_row(const Key& key, std::span<unsigned char> row);

// encode_block / decode_block of `block` with `table`, the password stream
// taken from `row` (made by fill_stream_row, at least block.size() bytes).
void transform_with_row(std::span<const unsigned char> row, std::span<unsigned char> block,
                        std::span<const std::uint32_t> table, Direction direction);

}  // namespace cipher
