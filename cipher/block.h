// Key schedule and block transform. The password alone gives the block length
// (the sum of its bytes taken as signed 8-bit values) and the generator's seed;
// a block is encoded by adding a password stream byte by byte and then shuffling
// it with one exchange per position from the swap table.
//
// The block buffer and the swap table count from 1: element 0 is never used.
#pragma once

#include <cstdint>

namespace cipher {

extern const char* psw;        // the password, NUL-terminated, at least 4 bytes
extern std::int32_t ipsw;      // block length; lowered for a short last block
extern std::int32_t rpswpr;    // the generator's initial seed
extern unsigned char* inarpr;  // the block, bytes 1..ipsw
extern std::int32_t* raar;     // the swap table, entries 1..ipsw

// Sets ipsw to the signed byte sum of psw and rpswpr to
// 2*s(p[1]) + ipsw - 3*s(p[2]) + s(p[3]), wrapping modulo 2^32.
void pswsum();

// (b + p[k-1]) mod 256 and (b - p[k-1]) mod 256; k counts from 1.
unsigned char plusrbyte(unsigned char b, long k);
unsigned char minusrbyte(unsigned char b, long k);

// Encode / decode bytes 1..ipsw of inarpr in place with raar and psw.
void reloc1_encode();
void reloc2_decode();

}  // namespace cipher
