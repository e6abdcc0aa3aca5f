/*
 * Runs the stream conversion end to end through real temporary files. Its output is compared with
 * fixed answers, with the input after a round trip, or with what the block-by-block route gives
 * for the same bytes. Password, block length, swap table and route travel through globals of
 * namespace cipher, so a conversion sets psw first, and the tests must not run side by side in one
 * process. Failure cases check the return code and how far each stream got. The later tests pick
 * lengths around block, group and chunk boundaries, where the two routes could differ.
 */
#include "cipher/stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cipher/block.h"

namespace cipher {
namespace {

using Bytes = std::vector<unsigned char>;

// Owns one temporary file, which the system removes on closing. The destructor also runs when a
// failed ASSERT leaves a test early.
struct Stream {
  std::FILE* f = std::tmpfile();
  ~Stream() {
    if (f) std::fclose(f);
  }
};

// The bytes repeat after 256, since 7 is odd: 3, 10, 17 and so on. The known answers depend on
// this exact pattern.
Bytes sample(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(i * 7 + 3);
  return b;
}

// Converts `data` through real temporary files; returns the result code.
int convert(const std::string& password, const Bytes& data, bool encode, Bytes& out) {
  Stream in, o;
  if (!data.empty()) std::fwrite(data.data(), 1, data.size(), in.f);
  std::rewind(in.f);
  // psw only borrows the string's buffer, so `password` must outlive the conversion. As a C string
  // it ends at the first zero byte.
  psw = password.c_str();
  const int rc = del3_encode_decode(in.f, o.f, encode);
  // The write position is the output length, so it is read before the rewind. A run that wrote
  // nothing leaves `out` empty.
  out.assign(static_cast<std::size_t>(std::ftell(o.f)), 0);
  std::rewind(o.f);
  if (!out.empty() && std::fread(out.data(), 1, out.size(), o.f) != out.size()) ADD_FAILURE();
  return rc;
}

std::uint64_t fnv1a64(const Bytes& b) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : b) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// Computed by cipher/testdata/reference_model.py, an independent model of the
// format; the input is sample(length).
struct KnownAnswer {
  const char* password;
  std::size_t length;
  std::uint64_t fnv;
  const char* head;  // the first (up to) 20 encoded bytes
};
// The block length is the sum of the password's signed bytes. 1+1+1+5 gives 8, so length 20 is two
// blocks and a short one of 4, while 16 ends on a block boundary. "abcd" gives 394, and 1000
// leaves a rest of 212. The last password gives 768, so its 5 bytes are a short block alone.
const KnownAnswer known_answers[] = {
    {"\x01\x01\x01\x05", 20, 0x019141e062e0248fULL,
     "\x20\x2e\x0b\x04\x35\x12\x27\x19\x58\x66\x43\x3c\x6d\x4a\x5f\x51\x89\x82\x74\x7b"},
    {"\x01\x01\x01\x05", 16, 0x32fdbd89aac747e1ULL,
     "\x20\x2e\x0b\x04\x35\x12\x27\x19\x58\x66\x43\x3c\x6d\x4a\x5f\x51"},
    {"\x02\x01\x01\x01\x01", 7, 0x499186568dc74af9ULL, "\x0b\x04\x27\x12\x1a\x20\x2e"},
    {"\x61\x62\x63\x64", 1000, 0x909fe601b30abc10ULL,
     "\xf4\x3f\x63\x78\xd6\x02\xb6\xb2\xc2\x44\x5e\x5a\x1f\x95\xbd\x55\xc2\xe8\x94\x69"},
    {"\xe0\x61\x62\x63\x64\x65\x66", 600, 0xc3a46f0f685da4baULL,
     "\x26\x34\x32\xca\x52\x78\xda\x84\xbc\x54\xce\xf8\x7c\xc0\xce\xa6\xd8\xd0\xec\xbe"},
    {"\x73\x75\x6e\x66\x69\x73\x68", 5, 0x7bd40c062b09f3d3ULL, "\x77\x78\x81\x92\x78"},
};

TEST(StreamConversion, KnownAnswers) {
  for (const auto& k : known_answers) {
    const Bytes input = sample(k.length);
    Bytes enc, dec;
    ASSERT_EQ(convert(k.password, input, true, enc), 0);
    ASSERT_EQ(enc.size(), k.length);
    // Built from a C string, so a head must hold no zero byte: the comparison would stop there
    // unnoticed.
    const std::string head(k.head);
    EXPECT_EQ(std::string(enc.begin(), enc.begin() + head.size()), head) << k.length;
    EXPECT_EQ(fnv1a64(enc), k.fnv) << "password of length " << std::string(k.password).size();
    ASSERT_EQ(convert(k.password, enc, false, dec), 0);
    EXPECT_EQ(dec, input);
  }
}

TEST(StreamConversion, SwapTables) {
  struct Case {
    std::int32_t seed, m;
    std::vector<std::int32_t> table;
  } cases[] = {
      {0, 8, {1, 1, 7, 2, 2, 5, 3, 2}},
      {0, 5, {1, 1, 4, 1, 2}},
      {1, 8, {1, 7, 2, 2, 5, 3, 2, 3}},
      {5, 2, {1, 1}},
      {9, 1, {1}},
  };
  for (const auto& c : cases) {
    // Entries count from 1, hence the extra element; t[0] is left out of the comparison below.
    std::vector<std::int32_t> t(static_cast<std::size_t>(c.m) + 1, 0);
    raar = t.data();
    rpswpr = c.seed;
    draw_swap_table(c.m);
    EXPECT_EQ(std::vector<std::int32_t>(t.begin() + 1, t.end()), c.table) << c.seed << "/" << c.m;
  }
  // The last table died with its loop pass, so the global must not go on pointing at it.
  raar = nullptr;
}

TEST(StreamConversion, RoundTripKeepsLengthForManyPasswords) {
  std::mt19937 rng(42);
  for (int round = 0; round < 120; ++round) {
    std::string password;
    do {
      password.assign(4 + rng() % 10, '\0');
      // Values 1 to 255: a zero byte would cut the password short. Bytes from 128 up count as
      // negative in the sum, which is why the loop draws again until the block length is usable.
      for (auto& ch : password) ch = static_cast<char>(1 + rng() % 255);
      psw = password.c_str();
      pswsum();
    } while (ipsw < 1 || ipsw > 700);
    const std::size_t b = static_cast<std::size_t>(ipsw);
    // Nothing, one byte, both sides of one block, and three blocks with a rest of 0 to b-1 bytes.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, b - 1, b, b + 1, 3 * b + rng() % b}) {
      Bytes input(n), enc, dec;
      for (auto& x : input) x = static_cast<unsigned char>(rng());
      ASSERT_EQ(convert(password, input, true, enc), 0);
      ASSERT_EQ(enc.size(), n);
      ASSERT_EQ(convert(password, enc, false, dec), 0);
      ASSERT_EQ(dec, input) << "round " << round << " length " << n;
    }
  }
}

// With blocks of 394, 500 bytes end in a short block of 106, for which the swap table is drawn
// again at that size. The next stream has the same password and must still start with the table
// for 394. `again` follows a short block of 12 instead, so leftovers would make the two differ.
TEST(StreamConversion, SecondStreamIsNotAffectedByFirstShortBlock) {
  Bytes first, second;
  ASSERT_EQ(convert("abcd", sample(500), true, first), 0);  // ends in a short block
  ASSERT_EQ(convert("abcd", sample(800), true, second), 0);
  Bytes again;
  ASSERT_EQ(convert("abcd", sample(800), true, again), 0);
  EXPECT_EQ(second, again);
}

TEST(StreamConversion, PasswordWithoutBlockLengthWritesNothing) {
  Bytes out;
  // Four bytes of -128 sum to -512; below, 1+127-127-1 is 0. Neither is a block length, which must
  // be at least 1.
  EXPECT_EQ(convert("\x80\x80\x80\x80", sample(100), true, out), -1);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(convert("\x01\x7f\x81\xff", sample(100), true, out), -1) << "sum 0";
  EXPECT_TRUE(out.empty());
}

TEST(StreamConversion, ShortWriteFailsButReadsToTheEnd) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full on this machine";
  Stream in;
  const Bytes data = sample(100000);
  std::fwrite(data.data(), 1, data.size(), in.f);
  std::rewind(in.f);
  psw = "abcd";
  EXPECT_EQ(del3_encode_decode(in.f, full, true), -1);
  EXPECT_EQ(std::ftell(in.f), 100000) << "the rest is still read and converted";
  std::fclose(full);
}

TEST(StreamConversion, ReadErrorIsNotSuccess) {
  // Reading a directory's stream fails with EISDIR: an error, not an end.
  std::FILE* dir = std::fopen(".", "rb");
  if (!dir) GTEST_SKIP() << "cannot open a directory as a stream here";
  Stream out;
  psw = "abcd";
  EXPECT_EQ(del3_encode_decode(dir, out.f, true), -1);
  EXPECT_EQ(std::ftell(out.f), 0);
  std::fclose(dir);
}

}  // namespace
}  // namespace cipher

namespace cipher {
namespace {

// Sets the reference route for the life of the object.
struct ReferenceRoute {
  // The destructor sets false, not the earlier value, so an inner object would switch off the
  // route of an outer one.
  explicit ReferenceRoute(bool on) { stream_reference_route = on; }
  ~ReferenceRoute() { stream_reference_route = false; }
};

int convert_on(bool reference, const std::string& password, const Bytes& data, bool encode,
               Bytes& out) {
  // The result is computed before `route` is destroyed, so the whole conversion runs on the chosen
  // route.
  ReferenceRoute route(reference);
  return convert(password, data, encode, out);
}

// A password of at least 4 nonzero bytes whose signed byte sum is `target`.
std::string password_for(std::int32_t target, std::mt19937& rng) {
  std::string p;
  std::int32_t sum = 0;
  auto push = [&](std::int32_t v) {
    p.push_back(static_cast<char>(static_cast<signed char>(v)));
    sum += v;
  };
  // Three positive bytes here and at least one at the end make the minimum of four. The loops
  // below never step past the target, so the remainder ends within one signed byte.
  for (int i = 0; i < 3; ++i) push(static_cast<std::int32_t>(1 + rng() % 127));
  while (target - sum > 127) push(static_cast<std::int32_t>(64 + rng() % 64));
  while (target - sum < -128) push(-static_cast<std::int32_t>(64 + rng() % 65));
  // A remainder of 0 would append a zero byte and end the C string. Pushing 1 leaves -1 for the
  // last byte: 10, 20, 30 with target 60 becomes 10, 20, 30, 1, -1.
  if (target == sum) push(1);
  push(target - sum);
  return p;
}

// Both directions of `input` give the same bytes on the fast and the
// block-by-block route.
void expect_routes_agree(const std::string& password, const Bytes& input) {
  // Decoding gets the same raw input, not encoded output, so an error shared by both directions of
  // one route cannot cancel out.
  for (bool encode : {true, false}) {
    Bytes fast, reference;
    ASSERT_EQ(convert_on(false, password, input, encode, fast), 0);
    ASSERT_EQ(convert_on(true, password, input, encode, reference), 0);
    ASSERT_EQ(fast, reference) << "password of " << password.size() << " bytes, length "
                               << input.size() << ", encode " << encode;
  }
}

TEST(StreamRoutes, KnownAnswersOnTheReferenceRoute) {
  // Held for the whole test, as convert() itself does not choose a route.
  ReferenceRoute route(true);
  for (const auto& k : known_answers) {
    Bytes enc;
    ASSERT_EQ(convert(k.password, sample(k.length), true, enc), 0);
    EXPECT_EQ(fnv1a64(enc), k.fnv) << "password of length " << std::string(k.password).size();
  }
}

TEST(StreamRoutes, BothRoutesGiveTheSameBytes) {
  std::mt19937 rng(1222);
  std::vector<std::int32_t> lengths{1, 2, 3, 7, 8, 9, 15, 16, 17, 100, 394, 700, 1023, 4096, 9973};
  for (int i = 0; i < 25; ++i) lengths.push_back(static_cast<std::int32_t>(1 + rng() % 12000));
  for (const std::int32_t b : lengths) {
    const std::string password = password_for(b, rng);
    psw = password.c_str();
    pswsum();
    // Confirms that the built password gives the wanted block length, on which all lengths below
    // rest.
    ASSERT_EQ(ipsw, b);
    const std::size_t m = static_cast<std::size_t>(b);
    const std::size_t k = 8 + rng() % 20;  // blocks, around the group of 8 and beyond
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, m - 1, m, m + 1, 7 * m, 8 * m + 1,
                          k * m - 1, k * m, k * m + 1 + rng() % m}) {
      Bytes input(n);
      for (auto& x : input) x = static_cast<unsigned char>(rng());
      expect_routes_agree(password, input);
      // A failed ASSERT in the helper returns only from the helper, so the test has to stop
      // itself.
      if (HasFatalFailure()) return;
    }
  }
}

// Inputs of several chunks (a chunk is about 1 MiB of whole blocks).
TEST(StreamRoutes, BothRoutesAgreeOverSeveralChunks) {
  std::mt19937 rng(77);
  for (const std::int32_t b : {5, 700, 6101, 70001, 140000}) {
    const std::string password = password_for(b, rng);
    const std::size_t m = static_cast<std::size_t>(b);
    // Whole blocks within 1 MiB: for b = 140000 that is 7 blocks, 980000 bytes.
    const std::size_t chunk = (std::size_t{1} << 20) / m * m;
    for (std::size_t n : {2 * chunk, 2 * chunk + m, 3 * chunk + m / 2 + 1}) {
      Bytes input(n);
      for (auto& x : input) x = static_cast<unsigned char>(rng());
      expect_routes_agree(password, input);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(StreamRoutes, ShortWriteFailsButReadsToTheEndOverSeveralChunks) {
  for (bool reference : {false, true}) {
    std::FILE* full = std::fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full on this machine";
    ReferenceRoute route(reference);
    Stream in;
    // More than three times 1 MiB, so input is still unread when the first write fails.
    const Bytes data = sample(3'500'000);
    std::fwrite(data.data(), 1, data.size(), in.f);
    std::rewind(in.f);
    psw = "abcd";
    EXPECT_EQ(del3_encode_decode(in.f, full, true), -1) << reference;
    EXPECT_EQ(std::ftell(in.f), 3'500'000) << reference;
    std::fclose(full);
  }
}

// The hook is a plain function pointer without a context argument, so the reports are collected in
// a global.
std::vector<std::uint64_t> progress_seen;
void record_progress(std::uint64_t done) { progress_seen.push_back(done); }

TEST(StreamRoutes, ProgressGrowsToTheInputLength) {
  progress_seen.clear();
  stream_progress = record_progress;
  Bytes out;
  EXPECT_EQ(convert("sunfish", sample(2'500'000), true, out), 0);
  // Reset at once, or later conversions would go on recording here.
  stream_progress = nullptr;
  // Must be an ASSERT: back() on an empty vector is undefined.
  ASSERT_FALSE(progress_seen.empty());
  EXPECT_EQ(progress_seen.back(), 2'500'000u);
  // Strict growth also means that no report may come for an empty last read.
  for (std::size_t i = 1; i < progress_seen.size(); ++i)
    EXPECT_LT(progress_seen[i - 1], progress_seen[i]);
}

}  // namespace
}  // namespace cipher
