// Fuzzes the stream conversion: for any password with a block length and any
// data, decoding the encoded data gives the data back, every conversion keeps
// the length, the fast route gives the bytes of the block-by-block reference,
// also when the input arrives in pieces, and one converter used again gives
// the same bytes (no state leaks from one stream into the next, e.g. from a
// short last block).
//
// Input: one byte n (password length 4..35), one byte for the size of the
// pieces the input is read in, n password bytes, then the data (at most
// 64 KiB, so that every run stays fast).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cipher/stream/converter.h"
#include "cipher/stream/test_streams.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Converts `data`, read in pieces of at most `piece` bytes (0: whole);
// checks that the conversion succeeded.
std::string convert(cipher::Converter& converter, const std::string& data, std::size_t piece) {
  cipher::testing::MemorySource in(data);
  if (piece > 0) in.pieces_of(piece);
  cipher::testing::MemorySink out;
  const cipher::ConversionResult r = converter.convert(in, out);
  check(r.ok && r.bytes_read == data.size(), "the conversion succeeds and reads everything");
  return out.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t n = 4 + data[0] % 32;
  const std::size_t piece = data[1];
  if (size < 2 + n || size - 2 - n > 65536) return 0;
  const cipher::Password password(std::string_view(reinterpret_cast<const char*>(data + 2), n));
  const auto key = cipher::Key::from_password(password);
  if (!key) return 0;  // no block length: the command line refuses such a password
  const std::string plain(reinterpret_cast<const char*>(data + 2 + n), size - 2 - n);

  cipher::Converter encoder(*key, cipher::Direction::encode);
  cipher::Converter decoder(*key, cipher::Direction::decode);
  cipher::Converter reference(*key, cipher::Direction::encode, cipher::Route::reference);
  const std::string enc = convert(encoder, plain, piece);
  check(enc.size() == plain.size(), "encoding keeps the length");
  check(enc == convert(reference, plain, 0), "the fast route gives the reference bytes");
  check(convert(decoder, enc, 0) == plain, "decode of encode is the identity");
  check(convert(encoder, plain, 0) == enc, "encoding is repeatable");
  return 0;
}
