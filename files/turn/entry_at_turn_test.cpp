#include "files/turn/entry_at_turn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "files/report/console.h"
#include "platform/directory.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace files {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

// What the step found, in words a failure shows.
std::string found(const EntryAtTurn& at_turn) {
  if (const OpenedInput* opened = std::get_if<OpenedInput>(&at_turn)) {
    if (std::holds_alternative<LockedInput>(*opened)) return "locked input";
    return std::get<NoInput>(*opened) == NoInput::not_locked ? "not locked" : "not regular";
  }
  if (std::holds_alternative<PassedOver>(at_turn)) return "passed over";
  if (std::holds_alternative<WrongType>(at_turn)) return "wrong type";
  return "attributes unreadable";
}

struct Row {
  const char* name;
  // What becomes of "f", listed as a regular file, before its turn.
  std::function<void(const fs::path&)> meanwhile;
  // What the run did before (a record given only where set): the jobs of
  // the entries listed before it, "other" and "f".
  std::function<void(RunRecord&, const FileList&)> recorded;
  const char* found;
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The list's entries: "other", then "f" twice; the last is the one at its
// turn.
constexpr std::size_t other_entry = 0, earlier_f = 1, f_at_turn = 2;

void taken_away(RunRecord& record, const FileList&) {
  record.add(earlier_f, {.named_output = std::nullopt, .input_name_taken = true});
}

void made_by_run(RunRecord& record, const FileList& list) {
  const FileEntry entry = list[f_at_turn];
  const auto st = platform::status_without_following_links(entry.directory->handle, entry.name);
  ASSERT_TRUE(st);
  record.add(other_entry, {.named_output = st->id, .input_name_taken = false});
}

class EntryAtItsTurn : public ::testing::TestWithParam<Row> {};

TEST_P(EntryAtItsTurn, WhereTheNameLeads) {
  const Row& row = GetParam();
  ScratchDir dir;
  write_file(dir / "f", "as listed");
  write_file(dir / "other", "listed first");
  std::string printed;
  Console console(&printed);
  const std::optional<FileList> list =
      expand_masks({(dir / "other").string(), (dir / "f").string(), (dir / "f").string()}, console);
  ASSERT_TRUE(list && list->size() == 3u) << printed;
  const FileEntry entry = list->at(f_at_turn);
  ASSERT_EQ(entry.name, "f");
  ASSERT_TRUE(entry.regular);
  if (row.meanwhile) row.meanwhile(dir / "f");
  std::optional<RunRecord> record;
  if (row.recorded) {
    record.emplace();
    record->prepare_for(*list);
    row.recorded(*record, *list);
  }
  const EntryAtTurn at_turn =
      open_entry_at_turn(entry, WillGoAway::no, record ? &*record : nullptr, std::nullopt);
  EXPECT_EQ(found(at_turn), row.found);
  EXPECT_EQ(printed, "") << "a step decides; it never prints";
  fs::remove_all(dir.path().string() + ".moved");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EntryAtItsTurn,
    ::testing::Values(Row{"as listed", nullptr, nullptr, "locked input"},
                      Row{"vanished", [](const fs::path& f) { fs::remove(f); }, nullptr,
                          "attributes unreadable"},
                      Row{"its folder moved away",
                          [](const fs::path& f) {
                            fs::rename(f.parent_path(), f.parent_path().string() + ".moved");
                            fs::create_directory(f.parent_path());
                          },
                          nullptr, "attributes unreadable"},
                      Row{"now a folder",
                          [](const fs::path& f) {
                            fs::remove(f);
                            fs::create_directory(f);
                          },
                          nullptr, "passed over"},
                      Row{"now a FIFO",
                          [](const fs::path& f) {
                            fs::remove(f);
                            ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
                          },
                          nullptr, "wrong type"},
                      Row{"now a link to a file",
                          [](const fs::path& f) {
                            fs::rename(f, f.string() + ".target");
                            fs::create_symlink(f.filename().string() + ".target", f);
                          },
                          nullptr, "wrong type"},
                      Row{"a name this run took away, a FIFO now",
                          [](const fs::path& f) {
                            fs::remove(f);
                            ASSERT_EQ(mkfifo(f.c_str(), 0644), 0);
                          },
                          taken_away, "passed over"},
                      Row{"an output of this run", nullptr, made_by_run, "passed over"},
                      Row{"another name taken away", nullptr,
                          [](RunRecord& record, const FileList&) {
                            record.add(other_entry,
                                       {.named_output = std::nullopt, .input_name_taken = true});
                          },
                          "locked input"}),
    testing_support::RowName());

}  // namespace
}  // namespace files
