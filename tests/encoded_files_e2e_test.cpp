// The encoded bytes of whole files written by the binary are the stream
// conversion's, whatever the length, and decode back to the input.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

TEST(EncodedFilesEndToEnd, MatchTheStreamConversion) {
  ScratchDir dir;
  const std::size_t block = 394;  // the block length of "abcd"
  const std::size_t lengths[] = {0, 1, 2, block - 1, block, block + 1, 1000, (2 << 20) + 7};
  std::vector<std::string> args{"/p", password, "/e"};
  for (std::size_t n : lengths) {
    write_file(dir / ("s" + std::to_string(n)), sample(n));
    args.push_back("s" + std::to_string(n));
  }
  const auto r = run_corvos2(args, dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.out;
  for (std::size_t n : lengths) {
    const std::string encoded = read_file(dir / "Cod" / ("s" + std::to_string(n)));
    EXPECT_EQ(encoded, enc(sample(n))) << n;
    EXPECT_EQ(convert(encoded, false), sample(n)) << n;
  }
  // One known answer of the cipher tests, fixed here as well.
  std::uint64_t fnv = 0xcbf29ce484222325ULL;
  for (unsigned char c : read_file(dir / "Cod/s1000")) fnv = (fnv ^ c) * 0x100000001b3ULL;
  EXPECT_EQ(fnv, 0x909fe601b30abc10ULL);
}

}  // namespace
