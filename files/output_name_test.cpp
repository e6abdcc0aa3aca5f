#include "files/output_name.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/file_ops.h"
#include "tests/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;

class OutputName : public ::testing::Test {
 protected:
  // Runs make_out_file_name, returning its result; `printed` gets its output.
  int make(const std::string& in, std::string& out, std::string& printed,
           const JobOptions& options = {}) {
    Console console(&printed);
    return make_out_file_name(in, out, options, console);
  }

  // `here` is built from dir.path(), so `dir` has to be declared first; destruction runs the other
  // way round.
  ScratchDir dir;
  CurrentDir here{dir.path()};
};

TEST_F(OutputName, CodBesideTheInput) {
  fs::create_directories("d/Cod");
  fs::create_directories("a/b");
  const struct {
    const char* in;
    const char* out;
    const char* made;  // the directory that now exists
  } cases[] = {
      {"R1.TXT", "Cod/R1.TXT", "Cod"},
      {"R2.TXT", "Cod/R2.TXT", "Cod"},  // the second file of a directory
      {"d\\R1.TXT", "d\\Cod/R1.TXT", "d/Cod"},
      {"d/R1.TXT", "d/Cod/R1.TXT", "d/Cod"},
      {"a/b\\R1.TXT", "a/b\\Cod/R1.TXT", "a/b/Cod"},
      {"d/Cod\\R1.TXT", "d/Cod\\Cod/R1.TXT", "d/Cod/Cod"},
      {"C:R1.TXT", "Cod/C:R1.TXT", "Cod"},
  };
  for (const auto& c : cases) {
    std::string out, printed;
    EXPECT_EQ(make(c.in, out, printed), 0) << c.in;
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(printed, "");
    EXPECT_TRUE(fs::is_directory(c.made)) << c.made;
  }
}

TEST_F(OutputName, AbsolutePathWrittenWithBackslashes) {
  std::string back = dir.path().string();
  for (char& c : back)
    if (c == '/') c = '\\';
  std::string out, printed;
  ASSERT_EQ(make(back + "\\R1.TXT", out, printed), 0);
  EXPECT_EQ(out, back + "\\Cod/R1.TXT");
  EXPECT_TRUE(fs::is_directory(dir / "Cod"));
}

TEST_F(OutputName, LinkedCodCountsAsADirectory) {
  fs::create_directory("elsewhere");
  fs::create_directory_symlink("elsewhere", "Cod");
  std::string out, printed;
  EXPECT_EQ(make("R1.TXT", out, printed), 0);
  EXPECT_EQ(out, "Cod/R1.TXT");
}

TEST_F(OutputName, DirectoryThatCannotBeMade) {
  write_file(dir / "Cod", "a file");
  fs::create_directory("d");
  fs::create_symlink("missing", "d/Cod");
  const struct {
    const char* in;
    const char* printed;
  } cases[] = {
      {"R1.TXT", " - ERROR (can't open or create dir 'Cod'\n"},
      {"d\\R1.TXT", " - ERROR (can't open or create dir 'd\\Cod'\n"},
      {"nodir/R1.TXT", " - ERROR (can't open or create dir 'nodir/Cod'\n"},
  };
  for (const auto& c : cases) {
    std::string out, printed;
    EXPECT_EQ(make(c.in, out, printed), -1) << c.in;
    EXPECT_EQ(printed, c.printed);
  }
  EXPECT_FALSE(fs::exists("missing")) << "nothing made through the dangling link";
}

TEST_F(OutputName, TemporaryNameBesideTheInputWithO) {
  fs::create_directory("d");
  const std::string suffix = platform::temp_suffix(static_cast<unsigned long>(getpid()), '0');
  std::string out, printed;
  // /m makes no difference here.
  ASSERT_EQ(make("d\\R1.TXT", out, printed, {.remove_inputs = true, .replace_inputs = true}), 0);
  EXPECT_EQ(out, "d\\R1.TXT_" + suffix);
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(fs::exists("d/Cod"));
  EXPECT_FALSE(fs::exists("Cod"));
  EXPECT_FALSE(fs::exists("d/R1.TXT_" + suffix)) << "only named, not created";
}

TEST_F(OutputName, NoFreeTemporaryName) {
  const unsigned long pid = static_cast<unsigned long>(getpid());
  for (char c : std::string("0abcdefghijklmnopqrstuvwxyz"))
    write_file(dir / ("R1.TXT_" + platform::temp_suffix(pid, c)), "");
  std::string out, printed;
  EXPECT_EQ(make("R1.TXT", out, printed, {.replace_inputs = true}), -1);
  EXPECT_EQ(printed, " - ERROR (no free temporary name for 'R1.TXT')\n");
}

}  // namespace
}  // namespace files
