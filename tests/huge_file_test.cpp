// Inputs over 4 GiB: a length or offset held in 32 bits would wrap here. The
// inputs are sparse, but every output is real data, so these tests need several
// GiB of disk and run only on request (CTest label "huge"; CI runs them).
#include "tests/huge_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cipher/block.h"
#include "cipher/stream.h"
#include "files/wipe.h"
#include "platform/file_status.h"
#include "tests/run_binary.h"
#include "tests/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t gib = 1ULL << 30;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int convert_file(const fs::path& from, const fs::path& to, int encode) {
  File in(std::fopen(from.c_str(), "rb"));
  File out(std::fopen(to.c_str(), "wb"));
  if (!in || !out) return -2;
  const int rc = cipher::del3_encode_decode(in.get(), out.get(), encode);
  return std::fclose(out.release()) == 0 ? rc : -3;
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
  const std::string password = "sunfish";
  cipher::psw = password.c_str();
  cipher::pswsum();
  const auto block = static_cast<std::uint64_t>(cipher::ipsw);
  for (const std::uint64_t size : huge_sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const fs::path in = dir / "in", enc = dir / "enc", dec = dir / "dec";
    make_huge_input(in, size);
    cipher::psw = password.c_str();
    ASSERT_EQ(convert_file(in, enc, 1), 0);
    ASSERT_EQ(fs::file_size(enc), size);

    const std::uint64_t tail = size % block, tail_at = size - tail;
    ASSERT_NE(tail, 0u);
    write_file(dir / "tail", slice(in, tail_at, tail));
    ASSERT_EQ(convert_file(dir / "tail", dir / "tail.enc", 1), 0);
    EXPECT_EQ(slice(enc, tail_at, tail), read_file(dir / "tail.enc"));

    fs::remove(in);
    ASSERT_EQ(convert_file(enc, dec, 0), 0);
    fs::remove(enc);
    EXPECT_EQ(check_huge_content(dec, size, false), "");
    fs::remove(dec);
    cipher::psw = nullptr;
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
    platform::file_status st;
    ASSERT_EQ(platform::stat(p.c_str(), &st), 0);
    ASSERT_EQ(st.size, size);
    std::string printed;
    files::Console console(&printed);
    const int rc = files::clean_file(p.c_str(), st, console);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(printed, "  CLEAN  : '" + p.string() + "' - OK\n");
    EXPECT_EQ(fs::file_size(p), size);
    EXPECT_EQ(check_huge_content(p, size, true), "");
    fs::remove(p);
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
