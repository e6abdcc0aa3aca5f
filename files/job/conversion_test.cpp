// The conversion job in process, where a test can act while a conversion runs:
// through the conversion's progress callback it swaps the input for another
// file, or looks at the output before it is finished.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "cipher/format/key.h"
#include "cipher/stream/converter.h"
#include "files/list/file_list.h"
#include "files/output/job_options.h"
#include "files/report/console.h"
#include "files/turn/locked_input.h"
#include "tests/support/convert_one_file.h"
#include "tests/support/scratch_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::CurrentDir;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;

std::function<void()> during_conversion;
void run_hook(std::uint64_t) {
  if (during_conversion) std::exchange(during_conversion, nullptr)();
}

// The one file of `entry` converted as a run does it, its input opened and
// locked first.
void convert_one_file(const FileEntry& entry, const JobOptions& options,
                      cipher::Converter& converter, Console& console) {
  const WillGoAway goes_away = options.input_goes_away() ? WillGoAway::yes : WillGoAway::no;
  testing_support::convert_one_file(entry,
                                    open_and_lock(entry.directory->handle, entry.name, goes_away),
                                    options, converter, console);
}

// No temporary file of in.txt is left in `dir`.
bool no_temporary_left(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("in.txt_", 0) == 0) return false;
  return true;
}

class ConversionJob : public ::testing::Test {
 protected:
  // The conversion's reports reach run_hook, whatever the job shows of them.
  ConversionJob() { converter.observe(run_hook); }
  void SetUp() override {
    write_file("in.txt", std::string(1000, 'x'));
    fs::permissions("in.txt", fs::perms(0644));
  }
  void TearDown() override { during_conversion = nullptr; }

  // Encodes in.txt as `options` ask; `printed` gets everything it printed.
  // 0 when every step succeeded: the job's last line, that of its last step,
  // ends in OK (a wipe that failed is followed by the DELETE line).
  int convert(std::string& printed, const JobOptions& options = {}) {
    Console console(&printed);
    const std::optional<FileList> list = expand_masks({"in.txt"}, console);
    EXPECT_TRUE(list && list->size() == 1u) << printed;
    convert_one_file(list->front(), options, converter, console);
    return printed.ends_with(" - OK\n") ? 0 : -1;
  }

  cipher::Converter converter{*cipher::Key::from_password(cipher::Password("abcd")),
                              cipher::Direction::encode};

  ScratchDir dir;
  CurrentDir here{dir.path()};
};

TEST_F(ConversionJob, OutputGetsItsNameAndBitsOnlyWhenComplete) {
  bool named_early = true;
  bool open_to_others = true;
  during_conversion = [&] {
    named_early = fs::exists("Cod/in.txt");
    // Born without a name, or under a temporary one only its owner may open.
    open_to_others = false;
    for (const auto& e : fs::directory_iterator("Cod"))
      open_to_others = open_to_others || (static_cast<unsigned>(e.status().permissions()) & 077);
  };
  std::string printed;
  ASSERT_EQ(convert(printed), 0);
  EXPECT_EQ(printed, "ENCODE   : 'in.txt' - OK\n");
  EXPECT_FALSE(named_early);
  EXPECT_FALSE(open_to_others);
  EXPECT_EQ(static_cast<unsigned>(fs::status("Cod/in.txt").permissions()) & 0777, 0644u);
  EXPECT_TRUE(no_temporary_left("Cod"));
}

// The file converted is the one that was locked; a name that no longer leads
// to it (replaced or removed meanwhile) marks it as changed, and nothing is
// wiped or deleted, in "Cod" or with /o.
TEST_F(ConversionJob, InputReplacedDuringTheConversionIsLeftAlone) {
  write_file("target", "target");
  const struct {
    const char* what;
    std::function<void()> act;
  } swaps[] = {{"another file", [] { fs::rename("other", "in.txt"); }}, {"a link", [] {
                                                                           fs::remove("in.txt");
                                                                           fs::create_symlink(
                                                                               "target", "in.txt");
                                                                         }}};
  for (const auto& swap : swaps) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(std::string(swap.what) + (replace ? " /o" : " /m"));
      fs::remove_all("Cod");
      fs::remove("in.txt");
      write_file("in.txt", std::string(1000, 'x'));
      write_file("other", "someone else's file");
      during_conversion = swap.act;
      std::string printed;
      EXPECT_EQ(convert(printed, {.destination =
                                      replace ? Destination::in_place : Destination::output_folder,
                                  .fate = replace ? InputFate::replaced : InputFate::removed}),
                -1);
      EXPECT_EQ(printed, "ENCODE   : 'in.txt' - ERROR\n");
      EXPECT_EQ(read_file("target"), "target");
      EXPECT_FALSE(fs::exists("Cod/in.txt"));
      EXPECT_TRUE(no_temporary_left("."));
      if (!replace) {
        EXPECT_TRUE(no_temporary_left("Cod"));
      }
    }
  }
  EXPECT_EQ(read_file("in.txt"), "target");  // the link's, untouched
}

// An earlier output that is read-only, no regular file or the input itself
// under another name is kept as it is; one with other names is replaced, not
// written through them.
TEST_F(ConversionJob, EarlierOutputIsKeptOrReplacedNeverWrittenThrough) {
  const struct {
    const char* what;
    std::function<void()> make;
    bool refused;
  } cases[] = {
      {"read-only",
       [] {
         write_file("Cod/in.txt", "earlier");
         fs::permissions("Cod/in.txt", fs::perms(0444));
       },
       true},
      {"a directory", [] { fs::create_directory("Cod/in.txt"); }, true},
      {"a link", [] { fs::create_symlink("../target", "Cod/in.txt"); }, true},
      {"a FIFO", [] { ASSERT_EQ(mkfifo("Cod/in.txt", 0600), 0); }, true},
      {"the input itself", [] { fs::create_hard_link("in.txt", "Cod/in.txt"); }, true},
      {"linked elsewhere",
       [] {
         write_file("Cod/in.txt", "earlier");
         fs::create_hard_link("Cod/in.txt", "outside");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("Cod");
    fs::remove("outside");
    write_file("target", "target");
    fs::create_directory("Cod");
    c.make();
    std::string printed;
    EXPECT_EQ(convert(printed, {.fate = InputFate::removed}), c.refused ? -1 : 0);
    if (c.refused) {
      EXPECT_EQ(printed, "ENCODE   : 'in.txt' - ERROR (can't open file 'Cod/in.txt')\n");
      EXPECT_TRUE(no_temporary_left("Cod"));
      EXPECT_EQ(read_file("in.txt"), std::string(1000, 'x'));
    } else {
      EXPECT_EQ(read_file("outside"), "earlier");
      write_file("in.txt", std::string(1000, 'x'));
    }
  }
  EXPECT_EQ(read_file("target"), "target");
}

// Memory that runs out in the middle of a conversion (a std::bad_alloc from
// anywhere below the job) leaves the input whole and no output, partial or
// named, behind; whoever catches it reports the file. The outputs are made
// under temporary names here, as where the system has no unnamed files.
TEST_F(ConversionJob, ExceptionMidConversionLeavesTheInputAndNoOutput) {
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "/o" : "/m");
    JobOptions options;
    options.destination = replace ? Destination::in_place : Destination::output_folder;
    options.fate = replace ? InputFate::replaced : InputFate::removed;
    std::string printed;
    Console console(&printed);
    const std::optional<FileList> list = expand_masks({"in.txt"}, console);
    ASSERT_TRUE(list && list->size() == 1u) << printed;
    const FileEntry& entry = list->front();
    constexpr auto named_only = platform::Directory::NamingRoute::unavailable;
    entry.directory->handle.learn_naming_route(named_only);
    fs::create_directory("Cod");
    entry.directory->output_folder.hold(platform::open_directory("Cod").value_or({}),
                                        OutputFolder::Made::earlier);
    entry.directory->output_folder.handle().learn_naming_route(named_only);
    bool temporary_seen = false;
    during_conversion = [&] {
      temporary_seen = !no_temporary_left(replace ? "." : "Cod");
      throw std::bad_alloc();
    };
    EXPECT_THROW(convert_one_file(entry, options, converter, console), std::bad_alloc);
    EXPECT_TRUE(temporary_seen) << "the output had no name to leave behind";
    EXPECT_EQ(read_file("in.txt"), std::string(1000, 'x'));
    EXPECT_FALSE(fs::exists("Cod/in.txt"));
    EXPECT_TRUE(no_temporary_left("."));
    EXPECT_TRUE(no_temporary_left("Cod"));
  }
}

}  // namespace
}  // namespace files
