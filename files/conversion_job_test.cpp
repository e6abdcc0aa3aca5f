// The conversion job in process, where a test can act while a conversion runs:
// through the stream conversion's progress hook it swaps the input for another
// file, or looks at the output before it is finished.
#include "files/conversion_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "cipher/block.h"
#include "cipher/stream.h"
#include "files/console.h"
#include "files/job_options.h"
#include "platform/file_status.h"
#include "tests/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

// Global because the progress hook is a plain function; each test sets what it wants done in the
// middle of its conversion.
std::function<void()> during_conversion;
void run_hook(std::uint64_t) {
  // The action is taken out before it is called, so it runs at the first progress report only. A
  // second run would throw in the swap test, where "other" has already been renamed away.
  if (during_conversion) std::exchange(during_conversion, nullptr)();
}

class ConversionJob : public ::testing::Test {
 protected:
  void SetUp() override {
    cipher::psw = "abcd";
    cipher::stream_progress = run_hook;
    write_file("in.txt", std::string(1000, 'x'));
    // Set explicitly so that the umask has no say in the mode the output is compared with.
    fs::permissions("in.txt", fs::perms(0644));
  }
  void TearDown() override {
    cipher::stream_progress = nullptr;
    // An action that never ran may still hold references to the finished test's locals.
    during_conversion = nullptr;
    cipher::psw = nullptr;
  }

  // Encodes in.txt as `options` ask; `printed` gets everything it printed.
  int convert(std::string& printed, const JobOptions& options = {}) {
    // The mode is read before the conversion starts, so it describes the original in.txt even when
    // the action swaps the file.
    platform::file_status st;
    EXPECT_EQ(platform::stat("in.txt", &st), 0);
    Console console(&printed);
    return do_next_file("in.txt", st.mode, options, console);
  }

  ScratchDir dir;
  // Must follow `dir`: it is built from that path, and is destroyed before the directory is.
  CurrentDir here{dir.path()};
};

TEST_F(ConversionJob, OutputIsTheOwnersAloneUntilClosed) {
  // Stays 0 if the action never runs, which fails the check for 0600 below.
  unsigned during = 0;
  during_conversion = [&] {
    during = static_cast<unsigned>(fs::status("Cod/in.txt").permissions()) & 0777;
  };
  std::string printed;
  ASSERT_EQ(convert(printed), 0);
  EXPECT_EQ(printed, "ENCODE   : 'in.txt' - OK\n");
  EXPECT_EQ(during, 0600u);
  EXPECT_EQ(static_cast<unsigned>(fs::status("Cod/in.txt").permissions()) & 0777, 0644u);
}

TEST_F(ConversionJob, SwappedInputIsNeitherWipedNorDeleted) {
  for (bool replace : {false, true}) {
    // Both files are written anew in each pass, as the swap of the pass before used up "other" and
    // left its content in in.txt.
    write_file("in.txt", std::string(1000, 'x'));
    write_file("other", "someone else's file");
    during_conversion = [] { fs::rename("other", "in.txt"); };
    std::string printed;
    EXPECT_EQ(convert(printed, {.remove_inputs = true, .replace_inputs = replace}), -1);
    // Encoding still succeeds, since a rename moves only the name and not the file already open.
    // With /o no rename line follows the failed delete.
    EXPECT_EQ(printed,
              "ENCODE   : 'in.txt' - OK\n"
              "  CLEAN  : 'in.txt' - ERROR (can't open file)\n"
              "  DELETE : 'in.txt' - ERROR\n")
        << "/o " << replace;
    EXPECT_EQ(read_file("in.txt"), "someone else's file");
  }
}

TEST_F(ConversionJob, InputReplacedByALinkIsNeitherWipedNorDeleted) {
  write_file("target", "target");
  during_conversion = [] {
    // The name must be free first: create_symlink throws on an existing one.
    fs::remove("in.txt");
    fs::create_symlink("target", "in.txt");
  };
  std::string printed;
  EXPECT_EQ(convert(printed, {.remove_inputs = true}), -1);
  EXPECT_EQ(printed,
            "ENCODE   : 'in.txt' - OK\n"
            "  CLEAN  : 'in.txt' - ERROR (can't open file)\n"
            "  DELETE : 'in.txt' - ERROR\n");
  EXPECT_TRUE(fs::is_symlink("in.txt"));
  // A wipe that followed the link would have changed this file.
  EXPECT_EQ(read_file("target"), "target");
}

}  // namespace
}  // namespace files
