// Inputs over 4 GiB: a length or offset held in 32 bits would wrap here. The
// inputs are sparse, but every output is real data, so these tests need several
// GiB of disk and run only on request (CTest label "huge"; CI runs them).
#include "tests/support/huge_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cipher/stream/converter.h"
#include "files/commit_steps/wipe.h"
#include "files/output/descriptor_streams.h"
#include "files/turn/locked_input.h"
#include "platform/directory.h"
#include "tests/support/locked_input.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wipe_unnamed.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t gib = 1ULL << 30;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int convert_file(const fs::path& from, const fs::path& to, cipher::Converter& converter) {
  const platform::Fd in(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  platform::Fd out(open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!in || !out) return -2;
  files::DescriptorSource source(in, fs::file_size(from));
  files::DescriptorSink sink(out);
  const int rc = converter.convert(source, sink).ok ? 0 : -1;
  return !out.close() ? rc : -3;
}

std::string slice(const fs::path& p, std::uint64_t at, std::size_t n) {
  File f(std::fopen(p.c_str(), "rb"));
  std::string s(n, '\0');
  if (!f || fseeko(f.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
      std::fread(s.data(), 1, n, f.get()) != n)
    return "";
  return s;
}

// The stream conversion over the 32-bit boundary: the encoded file keeps the
// length, its short last block is encoded as that block alone would be, and it
// decodes back to the input.
TEST(HugeFile, StreamConversionRoundTrip) {
  ScratchDir dir;
  if (const std::string why = huge_skip_reason(dir.path(), 9 * gib); !why.empty())
    GTEST_SKIP() << why;
  const auto key = cipher::Key::from_password(cipher::Password("sunfish"));
  ASSERT_TRUE(key);
  const std::uint64_t block = key->block_length();
  // One converter per direction serves every file, as in a run.
  cipher::Converter encoder(*key, cipher::Direction::encode);
  cipher::Converter decoder(*key, cipher::Direction::decode);
  for (const std::uint64_t size : huge_sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const fs::path in = dir / "in", enc = dir / "enc", dec = dir / "dec";
    make_huge_input(in, size);
    ASSERT_EQ(convert_file(in, enc, encoder), 0);
    ASSERT_EQ(fs::file_size(enc), size);

    const std::uint64_t tail = size % block, tail_at = size - tail;
    ASSERT_NE(tail, 0u);
    write_file(dir / "tail", slice(in, tail_at, tail));
    ASSERT_EQ(convert_file(dir / "tail", dir / "tail.enc", encoder), 0);
    EXPECT_EQ(slice(enc, tail_at, tail), read_file(dir / "tail.enc"));

    fs::remove(in);
    ASSERT_EQ(convert_file(enc, dec, decoder), 0);
    fs::remove(enc);
    EXPECT_EQ(check_huge_content(dec, size, false), "");
    fs::remove(dec);
  }
}

// The wipe covers the whole 64-bit length: the file keeps its size and holds
// nothing but zeros, the markers beyond 2^32 included.
TEST(HugeFile, WipeCoversTheWholeLength) {
  ScratchDir dir;
  if (const std::string why = huge_skip_reason(dir.path(), 5 * gib); !why.empty())
    GTEST_SKIP() << why;
  for (const std::uint64_t size : huge_sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const fs::path p = dir / "wiped";
    make_huge_input(p, size);
    const platform::Directory d = platform::open_directory(dir.path().string()).value_or({});
    std::optional<files::LockedInput> in =
        testing_support::locked_input(d, "wiped", files::WillGoAway::yes);
    ASSERT_TRUE(in);
    ASSERT_EQ(in->before.size, size);
    // Read back through a descriptor of its own: the wipe comes after the
    // name is gone.
    const int reader = open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    fs::remove(p);
    EXPECT_EQ(testing_support::wipe_unnamed(*in), files::Wiped::all);
    const fs::path seen = "/proc/self/fd/" + std::to_string(reader);
    EXPECT_EQ(fs::file_size(seen), size);
    EXPECT_EQ(check_huge_content(seen, size, true), "");
    close(reader);
  }
}

// End to end with /m past 2^32: encoded into "Cod", the input wiped and
// deleted, and the output decodes back to the input.
TEST(HugeFile, EncodeWithMAndDecodeBack) {
  ScratchDir dir;
  if (const std::string why = huge_skip_reason(dir.path(), 13 * gib); !why.empty())
    GTEST_SKIP() << why;
  const std::uint64_t size = huge_sizes[2];
  make_huge_input(dir / "big.bin", size);
  const RunResult enc = run_corvos2({"/p", "sunfish", "/e", "/m", "big.bin"}, dir.path());
  EXPECT_EQ(enc.out,
            "ENCODE   : 'big.bin' - OK\n"
            "  CLEAN  : 'big.bin' - OK\n"
            "  DELETE : 'big.bin' - OK\n");
  EXPECT_FALSE(fs::exists(dir / "big.bin"));
  ASSERT_EQ(fs::file_size(dir / "Cod/big.bin"), size);
  const RunResult dec = run_corvos2({"/p", "sunfish", "/d", "/o", "Cod\\big.bin"}, dir.path());
  EXPECT_EQ(dec.exit_code, 0);
  EXPECT_EQ(dec.out.rfind("DECODE   : 'Cod\\big.bin' - OK\n", 0), 0u) << dec.out;
  EXPECT_EQ(check_huge_content(dir / "Cod/big.bin", size, false), "");
}

}  // namespace
}  // namespace testing_support
