#include "cipher/stream/converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cipher/stream/test_streams.h"
#include "tests/support/file_loop_support.h"

namespace cipher {
namespace {

using testing::MemorySink;
using testing::MemorySource;
using testing_support::sample;

Key key_of(std::string_view password) { return *Key::from_password(Password(password)); }

std::string random_bytes(std::mt19937& rng, std::size_t n) {
  std::string b(n, '\0');
  for (auto& x : b) x = static_cast<char>(rng());
  return b;
}

struct Converted {
  ConversionResult result;
  std::string bytes;
};

Converted run(Converter& converter, const std::string& data) {
  MemorySource in(data);
  MemorySink out;
  const ConversionResult r = converter.convert(in, out);
  return {r, out.bytes};
}

// Converts `data` with a converter of its own; the whole input must convert.
std::string convert(std::string_view password, const std::string& data, Direction direction,
                    Route route = Route::fast) {
  Converter converter(key_of(password), direction, route);
  const Converted c = run(converter, data);
  EXPECT_TRUE(c.result.ok);
  EXPECT_EQ(c.result.bytes_read, data.size());
  return c.bytes;
}

std::uint64_t fnv1a64(const std::string& b) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : b) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// Computed by cipher/testdata/reference_model.py, an independent model of the
// format; the input is sample(length).
struct KnownAnswer {
  std::string_view password;
  std::size_t length;
  std::uint64_t fnv;
  std::string_view head;  // the first (up to) 20 encoded bytes
};
// The first bytes of every stream of "sunfish-tree" below: its first full block.
constexpr std::string_view tree_head =
    "\xca\xf3\x7b\xa4\x83\x55\xf9\xe8\xdf\x6a\x71\xb1\x1d\x99\x30\x26\x98\xfc\x98\x34";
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
    // Blocks of 1245: short last blocks of 1, 3, 4 and 9 bytes and of 1244.
    {"sunfish-tree", 1246, 0x555f860bab882db4ULL, tree_head},
    {"sunfish-tree", 2493, 0x510f11f4785fc2d7ULL, tree_head},
    {"sunfish-tree", 1249, 0xf2c3d14c361a6d6fULL, tree_head},
    {"sunfish-tree", 1254, 0x353e948f7db05b2fULL, tree_head},
    {"sunfish-tree", 3734, 0x9b30cc2d2682721bULL, tree_head},
    // Blocks of 768, and a stream one byte short of one.
    {"sunfish", 767, 0xc5f9058b0b7b53faULL,
     "\x49\x58\xbb\xeb\x23\x19\xe1\x6c\x30\xd4\xa3\x1a\x15\xef\x1c\x31\xc6\xe3\xcf\x92"},
};

TEST(Converter, KnownAnswersOnBothRoutes) {
  for (Route route : {Route::fast, Route::reference}) {
    for (const auto& k : known_answers) {
      SCOPED_TRACE("password of " + std::to_string(k.password.size()) + " bytes, reference " +
                   std::to_string(route == Route::reference));
      const std::string input = sample(k.length);
      const std::string enc = convert(k.password, input, Direction::encode, route);
      ASSERT_EQ(enc.size(), k.length);
      EXPECT_EQ(enc.substr(0, k.head.size()), k.head);
      EXPECT_EQ(fnv1a64(enc), k.fnv);
      EXPECT_EQ(convert(k.password, enc, Direction::decode, route), input);
    }
  }
}

TEST(Converter, RoundTripKeepsLengthForManyPasswords) {
  std::mt19937 rng(42);
  for (int round = 0; round < 120; ++round) {
    std::string password;
    std::optional<Key> key;
    do {
      password.assign(4 + rng() % 10, '\0');
      for (auto& ch : password) ch = static_cast<char>(1 + rng() % 255);
      key = Key::from_password(Password(password));
    } while (!key || key->block_length() > 700);
    const std::size_t b = key->block_length();
    Converter encoder(*key, Direction::encode), decoder(*key, Direction::decode);
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, b - 1, b, b + 1, 3 * b + rng() % b}) {
      const std::string input = random_bytes(rng, n);
      const Converted enc = run(encoder, input);
      ASSERT_TRUE(enc.result.ok);
      ASSERT_EQ(enc.bytes.size(), n);
      const Converted dec = run(decoder, enc.bytes);
      ASSERT_TRUE(dec.result.ok);
      ASSERT_EQ(dec.bytes, input) << "round " << round << " length " << n;
    }
  }
}

// One converter serves every file of a run: a stream that ended in a short
// block, or failed, leaves nothing behind for the next one.
TEST(Converter, OneConverterServesManyStreams) {
  for (Route route : {Route::fast, Route::reference}) {
    Converter converter(key_of("abcd"), Direction::encode, route);
    const std::string first = run(converter, sample(800)).bytes;
    EXPECT_TRUE(run(converter, sample(500)).result.ok);  // ends in a short block
    MemorySource broken(sample(3000));
    broken.fail_at(1000);
    MemorySink sink;
    EXPECT_FALSE(converter.convert(broken, sink).ok);
    EXPECT_EQ(run(converter, sample(800)).bytes, first);
    EXPECT_EQ(convert("abcd", sample(800), Direction::encode, route), first);
  }
}

TEST(Converter, EmptyInputWritesNothing) {
  for (Route route : {Route::fast, Route::reference}) {
    Converter converter(key_of("abcd"), Direction::decode, route);
    MemorySource in("");
    MemorySink out;
    const ConversionResult r = converter.convert(in, out);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes_read, 0u);
    EXPECT_TRUE(out.sizes.empty());
  }
}

// A password of at least 4 nonzero bytes whose signed byte sum is `target`.
std::string password_for(std::int32_t target, std::mt19937& rng) {
  std::string p;
  std::int32_t sum = 0;
  auto push = [&](std::int32_t v) {
    p.push_back(static_cast<char>(static_cast<signed char>(v)));
    sum += v;
  };
  for (int i = 0; i < 3; ++i) push(static_cast<std::int32_t>(1 + rng() % 127));
  while (target - sum > 127) push(static_cast<std::int32_t>(64 + rng() % 64));
  while (target - sum < -128) push(-static_cast<std::int32_t>(64 + rng() % 65));
  if (target == sum) push(1);
  push(target - sum);
  return p;
}

// The bytes of a chunk for blocks of b bytes: whole blocks of about 1 MiB in
// groups of eight, at least eight blocks up to 4 MiB.
std::size_t chunk_for(std::size_t b) {
  const std::size_t blocks = (std::size_t{1} << 20) / b;
  if (blocks >= 8) return blocks / 8 * 8 * b;
  if (8 * b <= (std::size_t{4} << 20)) return 8 * b;
  return (blocks == 0 ? 1 : blocks) * b;
}

// Both directions of `input` give the same bytes on the fast and the
// block-by-block route, the fast one also when the input arrives in pieces.
void expect_routes_agree(const std::string& password, const std::string& input,
                         std::size_t piece = 0) {
  for (Direction direction : {Direction::encode, Direction::decode}) {
    Converter fast(key_of(password), direction, Route::fast);
    MemorySource in(input);
    if (piece > 0) in.pieces_of(piece);
    MemorySink out;
    ASSERT_TRUE(fast.convert(in, out).ok);
    ASSERT_EQ(out.bytes, convert(password, input, direction, Route::reference))
        << "password of " << password.size() << " bytes, length " << input.size() << ", encode "
        << (direction == Direction::encode) << ", pieces of " << piece;
  }
}

TEST(ConverterRoutes, BothRoutesGiveTheSameBytes) {
  std::mt19937 rng(1222);
  std::vector<std::int32_t> lengths{1, 2, 3, 7, 8, 9, 15, 16, 17, 100, 394, 700, 1023, 4096, 9973};
  for (int i = 0; i < 25; ++i) lengths.push_back(static_cast<std::int32_t>(1 + rng() % 12000));
  for (const std::int32_t b : lengths) {
    const std::string password = password_for(b, rng);
    ASSERT_EQ(key_of(password).block_length(), static_cast<std::uint32_t>(b));
    const std::size_t m = static_cast<std::size_t>(b);
    const std::size_t k = 8 + rng() % 20;  // blocks, around the group of 8 and beyond
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, m - 1, m, m + 1, 7 * m, 8 * m + 1,
                          k * m - 1, k * m, k * m + 1 + rng() % m}) {
      expect_routes_agree(password, random_bytes(rng, n));
      if (HasFatalFailure()) return;
    }
  }
}

// One converter keeps what it made for a short last block for the next
// stream. Over streams whose short blocks repeat, change, come back and are
// absent, each stream must still give the bytes of a fresh reference
// conversion. Blocks of 600000 bytes need no scratch for a whole block, while
// a short one may be long enough for the grouped kernel; 3 workers may
// convert a last chunk on another thread than the stream before.
TEST(ConverterRoutes, ShortBlocksThatRepeatChangeAndReturn) {
  std::mt19937 rng(2024);
  struct Stream {
    std::size_t blocks, short_length;
  };
  const Stream streams[] = {{1, 256}, {1, 100}, {1, 256}, {1, 256}, {1, 256}, {1, 100}, {1, 256},
                            {0, 256}, {3, 1},   {2, 0},   {1, 100}, {1, 100}, {1, 256}, {3, 1},
                            {0, 256}, {1, 256}, {5, 1},   {0, 1},   {4, 1},   {2, 0},   {1, 256}};
  for (const std::int32_t b : {768, 1001, 600000}) {
    const std::string password = b == 768 ? "sunfish" : password_for(b, rng);
    const std::size_t m = key_of(password).block_length();
    for (Direction direction : {Direction::encode, Direction::decode}) {
      for (int workers : {0, 3}) {
        Converter converter(key_of(password), direction, Route::fast, workers);
        for (std::size_t i = 0; i < std::size(streams); ++i) {
          const std::size_t n = streams[i].blocks * m + streams[i].short_length;
          const std::string input = random_bytes(rng, n);
          const Converted c = run(converter, input);
          ASSERT_TRUE(c.result.ok);
          ASSERT_EQ(c.bytes, convert(password, input, direction, Route::reference))
              << "block " << m << ", stream " << i << ", encode "
              << (direction == Direction::encode) << ", workers " << workers;
        }
      }
    }
  }
}

// Inputs of several chunks (a chunk is about 1 MiB of whole blocks), also read
// in pieces that are no divisor of anything.
TEST(ConverterRoutes, BothRoutesAgreeOverSeveralChunks) {
  std::mt19937 rng(77);
  for (const std::int32_t b : {5, 700, 6101, 70001, 140000, 600000}) {
    const std::string password = password_for(b, rng);
    const std::size_t m = static_cast<std::size_t>(b);
    const std::size_t chunk = chunk_for(m);
    for (std::size_t n : {2 * chunk, 2 * chunk + m, 3 * chunk + m / 2 + 1}) {
      expect_routes_agree(password, random_bytes(rng, n), n % 3 == 0 ? 0 : 65521);
      if (HasFatalFailure()) return;
    }
  }
}

// Inputs of one, three and many chunks, failing in the first and in a later one.
TEST(ConverterFaults, FailedWriteStopsTheConversion) {
  for (Route route : {Route::fast, Route::reference}) {
    for (std::size_t size : {std::size_t{100000}, std::size_t{3'500'000}}) {
      for (std::size_t fail_past : {std::size_t{0}, std::size_t{1'500'000}}) {
        if (fail_past >= size) continue;
        SCOPED_TRACE("reference " + std::to_string(route == Route::reference) + ", size " +
                     std::to_string(size) + ", fail past " + std::to_string(fail_past));
        Converter converter(key_of("abcd"), Direction::encode, route);
        const std::string data = sample(size);
        MemorySource in(data);
        MemorySink out;
        out.fail_past(fail_past);
        const ConversionResult r = converter.convert(in, out);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.writes_after_failure, 0u);
        // A chunk is read whole before its write; of more, the rest stays unread.
        if (size > 2'000'000) {
          EXPECT_LT(r.bytes_read, size) << "the input is not read to its end";
        }
        EXPECT_EQ(out.bytes, convert("abcd", data, Direction::encode).substr(0, out.bytes.size()));
      }
    }
  }
}

TEST(ConverterFaults, ReadErrorStopsTheConversion) {
  for (Route route : {Route::fast, Route::reference}) {
    for (std::size_t fail_at : {std::size_t{0}, std::size_t{1000}, std::size_t{2'500'000}}) {
      SCOPED_TRACE("reference " + std::to_string(route == Route::reference) + ", fail at " +
                   std::to_string(fail_at));
      Converter converter(key_of("sunfish"), Direction::decode, route);
      const std::string data = sample(3'000'000);
      MemorySource in(data);
      in.fail_at(fail_at).pieces_of(300'000);
      MemorySink out;
      const ConversionResult r = converter.convert(in, out);
      EXPECT_FALSE(r.ok);
      EXPECT_TRUE(in.failed);
      EXPECT_EQ(in.reads_after_failure, 0u);
      EXPECT_LE(r.bytes_read, fail_at);
      EXPECT_LE(out.bytes.size(), r.bytes_read) << "only what was read is written";
      EXPECT_EQ(out.bytes, convert("sunfish", data, Direction::decode).substr(0, out.bytes.size()));
    }
  }
}

TEST(ConverterProgress, GrowsInOrderToTheInputLength) {
  for (Route route : {Route::fast, Route::reference}) {
    Converter converter(key_of("sunfish"), Direction::encode, route);
    std::vector<std::uint64_t> seen;
    const std::string data = sample(2'500'000);
    MemorySource in(data);
    MemorySink out;
    EXPECT_TRUE(converter.convert(in, out, [&](std::uint64_t done) { seen.push_back(done); }).ok);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 2'500'000u);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
  }
}

}  // namespace
}  // namespace cipher

namespace cipher {
namespace {

constexpr std::size_t page = 4096;

// Every write but the last is a whole number of pages, so every write starts
// at a page-aligned offset; together they are the stream.
void expect_page_writes(const MemorySink& out) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < out.sizes.size(); ++i) {
    EXPECT_GT(out.sizes[i], 0u);
    if (i + 1 < out.sizes.size()) {
      EXPECT_EQ(out.sizes[i] % page, 0u) << "write " << i;
    }
    total += out.sizes[i];
  }
  EXPECT_EQ(total, out.bytes.size());
}

// Lengths around chunk and block boundaries, with 0, 1 and 3 workers: the
// bytes of the reference route, written in whole pages.
TEST(ConverterWorkers, GiveTheReferenceBytesInWholePages) {
  std::mt19937 rng(4711);
  for (const std::int32_t b : {5, 394, 6101, 70001, 140000}) {
    const std::string password = password_for(b, rng);
    const std::size_t m = static_cast<std::size_t>(b);
    const std::size_t chunk = chunk_for(m);
    for (std::size_t n : {chunk - 1, chunk, chunk + 1, 2 * chunk + m - 1, 5 * chunk + m / 3 + 1}) {
      const std::string input = random_bytes(rng, n);
      for (Direction direction : {Direction::encode, Direction::decode}) {
        const std::string expected = convert(password, input, direction, Route::reference);
        for (int workers : {0, 1, 3}) {
          SCOPED_TRACE("block " + std::to_string(b) + ", length " + std::to_string(n) +
                       ", workers " + std::to_string(workers) + ", encode " +
                       std::to_string(direction == Direction::encode));
          Converter converter(key_of(password), direction, Route::fast, workers);
          MemorySource in(input);
          MemorySink out;
          const ConversionResult r = converter.convert(in, out);
          ASSERT_TRUE(r.ok);
          EXPECT_EQ(r.bytes_read, n);
          ASSERT_EQ(out.bytes, expected);
          expect_page_writes(out);
          // The same converter again: nothing of the last stream stays.
          MemorySink again;
          MemorySource in2(input);
          ASSERT_TRUE(converter.convert(in2, again).ok);
          ASSERT_EQ(again.bytes, expected);
        }
      }
    }
  }
}

TEST(ConverterWorkers, FailedWriteOrReadStopsEveryThread) {
  const std::string data = sample(7'000'000);
  const std::string expected = convert("sunfish", data, Direction::encode);
  for (int workers : {1, 3}) {
    for (std::size_t at : {std::size_t{0}, std::size_t{1'000'000}, std::size_t{4'500'000}}) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", at " + std::to_string(at));
      {
        Converter converter(key_of("sunfish"), Direction::encode, Route::fast, workers);
        MemorySource in(data);
        MemorySink out;
        out.fail_past(at);
        const ConversionResult r = converter.convert(in, out);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(out.failed);
        EXPECT_EQ(out.writes_after_failure, 0u);
        // Reading runs ahead of writing by at most the ring of chunks.
        if (at == 0) {
          EXPECT_LT(r.bytes_read, data.size());
        }
        EXPECT_EQ(out.bytes, expected.substr(0, out.bytes.size()));
      }
      {
        Converter converter(key_of("sunfish"), Direction::encode, Route::fast, workers);
        MemorySource in(data);
        in.fail_at(at).pieces_of(700'000);
        MemorySink out;
        const ConversionResult r = converter.convert(in, out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(in.reads_after_failure, 0u);
        EXPECT_LE(r.bytes_read, at);
        EXPECT_LE(out.bytes.size(), r.bytes_read);
        EXPECT_EQ(out.bytes, expected.substr(0, out.bytes.size()));
      }
    }
  }
}

// Streams of every kind, one after another on one converter: the workers,
// slots and buffers of one stream must serve the next.
TEST(ConverterWorkers, OneConverterServesManyStreams) {
  const std::string data = sample(6'500'000);
  const std::string expected = convert("abcd", data, Direction::encode);
  for (int workers : {Converter::automatic_workers, 1, 3, 6}) {
    Converter converter(key_of("abcd"), Direction::encode, Route::fast, workers);
    for (std::size_t round = 0; round < 8; ++round) {
      SCOPED_TRACE("workers " + std::to_string(workers) + ", round " + std::to_string(round));
      const std::size_t n = round % 3 == 0 ? 1000 : data.size() - round * 100'000;
      MemorySource in(data.substr(0, n));
      MemorySink out;
      // A stream that stops early leaves chunks behind in the ring.
      if (round == 2) in.fail_at(3'000'000);
      if (round == 5) out.fail_past(2'000'000);
      const ConversionResult r = converter.convert(in, out);
      ASSERT_EQ(r.ok, round != 2 && round != 5);
      // Only the last block of a shorter input differs from the long one's.
      if (r.ok) {
        ASSERT_EQ(out.bytes, convert("abcd", data.substr(0, n), Direction::encode));
      } else {
        ASSERT_EQ(out.bytes, expected.substr(0, out.bytes.size()));
      }
    }
  }
}

TEST(ConverterWorkers, ProgressGrowsInOrder) {
  for (int workers : {Converter::automatic_workers, 0, 2}) {
    Converter converter(key_of("abcd"), Direction::decode, Route::fast, workers);
    std::vector<std::uint64_t> seen;
    const std::string data = sample(9'000'001);
    MemorySource in(data);
    MemorySink out;
    EXPECT_TRUE(converter.convert(in, out, [&](std::uint64_t done) { seen.push_back(done); }).ok);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), data.size()) << workers;
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]) << workers;
  }
}

}  // namespace
}  // namespace cipher
