// The removal steps on a real file, one row per state they return: what the
// input's name holds afterwards, and with /o whether the pending output was
// handed over (kept) or stayed the job's own (removed with it).
#include "files/commit_steps/removal_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "files/list/file_list.h"
#include "files/output/pending_output.h"
#include "files/report/console.h"
#include "files/turn/locked_input.h"
#include "platform/descriptor.h"
#include "tests/support/locked_input.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::content_of;
using testing_support::CurrentDir;
using testing_support::ScratchDir;
using testing_support::write_file;

// The input as the removal steps meet it: as it was converted, written to
// since, or read-only all along.
enum class Input { as_converted, written_to, read_only };

struct Case {
  const char* name;
  bool replace;  // /o, else /m
  Input input;
  WipeCheck check;
  NameTaken taken;
  const char* left_under_the_name;  // "(missing)" for no file
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::string original = "input";

class TakeInputName : public ::testing::TestWithParam<Case> {
 protected:
  ScratchDir dir;
  CurrentDir here{dir.path()};
};

TEST_P(TakeInputName, FolderState) {
  const Case& c = GetParam();
  write_file("in.txt", original);
  if (c.input == Input::read_only) fs::permissions("in.txt", fs::perms(0444));
  std::string printed;
  Console console(&printed);
  const std::optional<FileList> list = expand_masks({"in.txt"}, console);
  ASSERT_TRUE(list && list->size() == 1u) << printed;
  const FileEntry& entry = list->front();
  std::optional<LockedInput> in =
      testing_support::locked_input(entry.directory->handle, entry.name, WillGoAway::yes);
  ASSERT_TRUE(in);
  const InputRemoval& removal_steps = c.replace ? input_replaced() : input_removed();
  NameRemoval removal{WipeCheck::may_wipe, NameTaken::kept};
  {
    // With /o the complete output waits beside the input; with /m it has its
    // name in "Cod" already and the steps do not touch it.
    PendingOutput out;
    if (c.replace) {
      ASSERT_FALSE(out.create(entry.directory->handle, entry.name, 0600));
      ASSERT_FALSE(platform::write_all(out.fd(), "output", 6));
    }
    if (c.input == Input::written_to) std::ofstream("in.txt", std::ios::app) << "more";
    removal = removal_steps.take_input_name(entry, *in, out);
  }
  EXPECT_EQ(removal.check, c.check);
  EXPECT_EQ(removal.taken, c.taken);
  EXPECT_EQ(removal.input_lost_name(), c.taken == NameTaken::gone);
  EXPECT_EQ(content_of("in.txt"), c.left_under_the_name);
  // Nothing of the run is left beside the input: with /o an output handed
  // over has its name, and one still the job's own went with it.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), c.taken == NameTaken::gone && !c.replace ? 0u : 1u)
      << testing::PrintToString(names);
}

INSTANTIATE_TEST_SUITE_P(
    States, TakeInputName,
    ::testing::Values(Case{"/m takes the name", false, Input::as_converted, WipeCheck::may_wipe,
                           NameTaken::gone, "(missing)"},
                      Case{"/m refuses an input written to", false, Input::written_to,
                           WipeCheck::changed, NameTaken::kept, "inputmore"},
                      Case{"/m refuses a read-only input", false, Input::read_only,
                           WipeCheck::read_only, NameTaken::kept, "input"},
                      Case{"/o hands the name to the output", true, Input::as_converted,
                           WipeCheck::may_wipe, NameTaken::gone, "output"},
                      Case{"/o refuses an input written to", true, Input::written_to,
                           WipeCheck::changed, NameTaken::kept, "inputmore"},
                      Case{"/o refuses a read-only input", true, Input::read_only,
                           WipeCheck::read_only, NameTaken::kept, "input"}),
    testing_support::RowName());

}  // namespace
}  // namespace files
