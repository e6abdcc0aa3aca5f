// Fuzzes the stream conversion: for any password with a block length and any
// data, decoding the encoded data gives the data back, every conversion keeps
// the length, and encoding again gives the same bytes (no state leaks from one
// stream into the next, e.g. a block length lowered by a short last block).
//
// Input: one byte n (password length 4..35, as the command line demands), n password bytes, then
// the data (at most 64 KiB, so that every run stays fast).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cipher/block.h"
#include "cipher/stream.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// Converts `data` with cipher::psw; returns the result code and the output.
int convert(const std::string& data, int encode, std::string& out) {
  // fmemopen refuses a zero-length buffer; an empty input is a one-byte buffer read as empty.
  std::string buf = data.empty() ? std::string(1, '\0') : data;
  std::FILE* in = fmemopen(buf.data(), buf.size(), "rb");
  check(in != nullptr, "fmemopen");
  if (data.empty()) std::fseek(in, 1, SEEK_SET);
  char* text = nullptr;
  std::size_t len = 0;
  std::FILE* o = open_memstream(&text, &len);
  check(o != nullptr, "open_memstream");
  const int rc = cipher::del3_encode_decode(in, o, encode);
  std::fclose(in);
  std::fclose(o);
  out.assign(text, len);
  std::free(text);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t n = 4 + data[0] % 32;
  if (size < 1 + n || size - 1 - n > 65536) return 0;
  const std::string password(reinterpret_cast<const char*>(data + 1), n);
  if (password.find('\0') != std::string::npos) return 0;  // a word of argv has no NUL
  long sum = 0;
  for (char c : password) sum += static_cast<signed char>(c);
  if (sum <= 0) return 0;  // no block length: the command line refuses such a password
  const std::string plain(reinterpret_cast<const char*>(data + 1 + n), size - 1 - n);

  cipher::psw = password.c_str();
  std::string enc, enc2, dec;
  check(convert(plain, 1, enc) == 0, "encoding succeeds");
  check(enc.size() == plain.size(), "encoding keeps the length");
  check(convert(enc, 0, dec) == 0, "decoding succeeds");
  check(dec == plain, "decode of encode is the identity");
  check(convert(plain, 1, enc2) == 0 && enc2 == enc, "encoding is repeatable");
  cipher::psw = nullptr;
  return 0;
}
