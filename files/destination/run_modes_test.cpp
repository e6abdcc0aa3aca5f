#include "files/destination/run_modes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cipher/format/key.h"
#include "cipher/format/password.h"
#include "cipher/stream/converter.h"
#include "files/report/console.h"
#include "tests/support/table_rows.h"

namespace files {
namespace {

// What the run's one loop does for each run the command line can ask for,
// as the run chosen once tells it.
struct Case {
  const char* name;
  JobOptions options;
  bool reads_standard_input;  // "-" stands for standard input
  WillGoAway will_go_away;    // inputs locked for their removal
  bool record;                // what earlier jobs left is passed over
  bool read_ahead;            // entries opened ahead of their turn
};

const Case cases[] = {
    {"Cod", {}, false, WillGoAway::no, false, true},
    {"CodRemoved", {.fate = InputFate::removed}, false, WillGoAway::yes, true, false},
    {"InPlace",
     {.destination = Destination::in_place, .fate = InputFate::replaced},
     false,
     WillGoAway::yes,
     true,
     false},
    {"StandardOutput",
     {.destination = Destination::standard_output},
     true,
     WillGoAway::no,
     false,
     false},
};

class ChosenRun : public ::testing::TestWithParam<Case> {};

TEST_P(ChosenRun, OpensEntriesAsItsInputsNeed) {
  const Case& c = GetParam();
  cipher::Converter converter{*cipher::Key::from_password(cipher::Password("abcd")),
                              c.options.direction};
  std::string printed;
  Console console(&printed);
  const std::unique_ptr<RunDestination> to = destination_for(c.options, converter, console);
  ASSERT_NE(to, nullptr);
  EXPECT_EQ(to->reads_standard_input(), c.reads_standard_input);
  const EntryOpening opening = to->opening();
  EXPECT_EQ(opening.will_go_away, c.will_go_away);
  EXPECT_EQ(opening.record != nullptr, c.record);
  EXPECT_EQ(opening.read_ahead, c.read_ahead);
  // Only a run whose inputs stay may commit a batch behind the conversions.
  if (c.options.destination != Destination::standard_output) {
    EXPECT_EQ(modes_for(c.options).fate.inputs_stay(), c.will_go_away == WillGoAway::no);
  }
  EXPECT_EQ(printed, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ChosenRun, ::testing::ValuesIn(cases), testing_support::RowName());

}  // namespace
}  // namespace files
