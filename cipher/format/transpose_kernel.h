// The vector kernel of the block plan, written once for every processor with
// 16-byte vectors: GCC and Clang vector extensions, which compile to SSE2 on
// x86-64 and to NEON on AArch64. Elsewhere, or when the build asks for the
// plain loop (CORVOS2_PLAIN_KERNEL, for benchmarks), the plan gathers byte by
// byte instead.
//
// A gather by single bytes is bound by one load per byte. Groups of eight
// blocks are transposed instead, so that byte i of all eight sits in one 8-byte
// column; the permutation then moves whole columns, and a transpose back gives
// the eight output blocks.
#pragma once

#include <cstddef>
#include <cstring>

#if !defined(CORVOS2_PLAIN_KERNEL) && (defined(__SSE2__) || defined(__ARM_NEON))
#define CORVOS2_TRANSPOSE_KERNEL 1
#if defined(__SSE2__)
#define CORVOS2_KERNEL_NAME "SSE2"
#else
#define CORVOS2_KERNEL_NAME "NEON"
#endif
#else
#define CORVOS2_KERNEL_NAME "none"
#endif

#if defined(CORVOS2_TRANSPOSE_KERNEL)

namespace cipher::kernel {

typedef unsigned char Bytes8 __attribute__((vector_size(8)));
typedef unsigned char Bytes16 __attribute__((vector_size(16)));

// Without forced inlining, -O2 keeps these as calls that pass vectors through
// memory, which costs a quarter of the speed.
#define CORVOS2_HOT inline __attribute__((always_inline))

// Clang and GCC 12 and later pick lanes from two vectors of any one size with
// __builtin_shufflevector. GCC 11 has only __builtin_shuffle, whose inputs and
// result share one size, and lowers it to vector instructions only for lanes
// of the width they move: there the interleaves are written on 16-, 32- and
// 64-bit lanes.
#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define CORVOS2_SHUFFLEVECTOR 1
#endif
#endif

#if defined(CORVOS2_SHUFFLEVECTOR)

// Eight bytes of a row.
typedef Bytes8 Row8;
CORVOS2_HOT Row8 load8(const unsigned char* p) {
  Row8 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The interleaves of the low halves: bytes, 16-bit and 32-bit units.
CORVOS2_HOT Bytes16 zip_bytes(Row8 a, Row8 b) {
  return __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
}
CORVOS2_HOT Bytes16 zip16_low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
CORVOS2_HOT Bytes16 zip16_high(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30,
                                 31);
}
CORVOS2_HOT Bytes16 zip32_low(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
}
CORVOS2_HOT Bytes16 zip32_high(Bytes16 a, Bytes16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30,
                                 31);
}
// `v` twice: the two halves of the result.
CORVOS2_HOT Bytes16 twice(Row8 v) {
  return __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
}

#else

typedef unsigned short Lanes16 __attribute__((vector_size(16)));
typedef unsigned int Lanes32 __attribute__((vector_size(16)));
typedef unsigned long long Lanes64 __attribute__((vector_size(16)));

// Eight bytes of a row in the low half, zeros above: a load the size of the
// row that lands in a whole vector register.
typedef Bytes16 Row8;

template <class To, class From>
CORVOS2_HOT To lanes(From v) {
  static_assert(sizeof(To) == sizeof(From));
  To t;
  std::memcpy(&t, &v, sizeof t);
  return t;
}

CORVOS2_HOT Row8 load8(const unsigned char* p) {
  unsigned long long low;
  std::memcpy(&low, p, sizeof low);
  return lanes<Row8>(Lanes64{low, 0});
}

CORVOS2_HOT Bytes16 zip_bytes(Row8 a, Row8 b) {
  return __builtin_shuffle(a, b, Bytes16{0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23});
}
CORVOS2_HOT Bytes16 zip16_low(Bytes16 a, Bytes16 b) {
  return lanes<Bytes16>(
      __builtin_shuffle(lanes<Lanes16>(a), lanes<Lanes16>(b), Lanes16{0, 8, 1, 9, 2, 10, 3, 11}));
}
CORVOS2_HOT Bytes16 zip16_high(Bytes16 a, Bytes16 b) {
  return lanes<Bytes16>(
      __builtin_shuffle(lanes<Lanes16>(a), lanes<Lanes16>(b), Lanes16{4, 12, 5, 13, 6, 14, 7, 15}));
}
CORVOS2_HOT Bytes16 zip32_low(Bytes16 a, Bytes16 b) {
  return lanes<Bytes16>(
      __builtin_shuffle(lanes<Lanes32>(a), lanes<Lanes32>(b), Lanes32{0, 4, 1, 5}));
}
CORVOS2_HOT Bytes16 zip32_high(Bytes16 a, Bytes16 b) {
  return lanes<Bytes16>(
      __builtin_shuffle(lanes<Lanes32>(a), lanes<Lanes32>(b), Lanes32{2, 6, 3, 7}));
}
CORVOS2_HOT Bytes16 twice(Row8 v) {
  return lanes<Bytes16>(__builtin_shuffle(lanes<Lanes64>(v), Lanes64{0, 0}));
}

#endif

// Transposes the 8 x 8 bytes of rows x0..x7; o[t] holds columns 2t and 2t+1.
CORVOS2_HOT void transpose8(Row8 x0, Row8 x1, Row8 x2, Row8 x3, Row8 x4, Row8 x5, Row8 x6, Row8 x7,
                            Bytes16* o) {
  const Bytes16 a = zip_bytes(x0, x1), b = zip_bytes(x2, x3);
  const Bytes16 c = zip_bytes(x4, x5), d = zip_bytes(x6, x7);
  const Bytes16 e = zip16_low(a, b), f = zip16_high(a, b);
  const Bytes16 g = zip16_low(c, d), h = zip16_high(c, d);
  o[0] = zip32_low(e, g);
  o[1] = zip32_high(e, g);
  o[2] = zip32_low(f, h);
  o[3] = zip32_high(f, h);
}

// Stores the two 8-byte halves of `v` at rows r and r+1 (b bytes apart).
CORVOS2_HOT void store_rows(unsigned char* at, std::size_t b, std::size_t r, Bytes16 v) {
  unsigned char bytes[16];
  std::memcpy(bytes, &v, sizeof bytes);
  std::memcpy(at + r * b, bytes, 8);
  std::memcpy(at + (r + 1) * b, bytes + 8, 8);
}

// Eight consecutive blocks of b >= 8 bytes from `in` to `out`: out[j] =
// in[source[j]] + row[j] in each, with `columns` (8 x b bytes) as scratch. The
// last 8-byte tile of a row is taken at b - 8, overlapping the one before: it
// writes the same bytes again instead of reaching past the row.
template <class Index>
void gather_group(const unsigned char* in, unsigned char* out, std::size_t b, const Index* source,
                  const unsigned char* row, unsigned char* columns) {
  Bytes16 o[4];
  for (std::size_t c = 0;; c += 8) {
    if (c + 8 > b) c = b - 8;
    const unsigned char* q = in + c;
    transpose8(load8(q), load8(q + b), load8(q + 2 * b), load8(q + 3 * b), load8(q + 4 * b),
               load8(q + 5 * b), load8(q + 6 * b), load8(q + 7 * b), o);
    std::memcpy(columns + c * 8, o, sizeof o);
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
    const Bytes16 k = twice(load8(row + c));
    // The byte-wise add wraps modulo 256, as the format adds. Written out
    // rather than looped: -O2 does not peel a loop of four.
    store_rows(out + c, b, 0, o[0] + k);
    store_rows(out + c, b, 2, o[1] + k);
    store_rows(out + c, b, 4, o[2] + k);
    store_rows(out + c, b, 6, o[3] + k);
    if (c + 8 >= b) break;
  }
}

#undef CORVOS2_SHUFFLEVECTOR
#undef CORVOS2_HOT

}  // namespace cipher::kernel

#endif
