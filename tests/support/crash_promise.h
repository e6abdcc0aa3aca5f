// What every state after a power loss must show of each input of a run
// (crash_states.h gives the states):
//
// - the input's name holds the whole input or the whole output;
// - a final name (in Cod; with /o the input's own) holds nothing but the
//   complete output, or, in Cod, the earlier output it held before the run;
// - no name holds a half-wiped input or a torn output;
// - the input or its complete output is under some name;
// - once the report showed a step's " - OK", what it reports holds: the output
//   complete under its final name (the conversion's, without /o), the input's
//   name gone from the input (DELETE's), the output under the input's name
//   (RENAME's).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/crash_states.h"

namespace testing_support {

// An input as the test made it and the run's report names it.
struct InputNames {
  std::string label;       // its path as the report prints it
  std::string path;        // absolute
  std::string final_path;  // absolute: where its complete output ends up
};

struct InputPromise {
  std::string label;
  EntryName input, final_name;
  Node input_node = kNoNode, output_node = kNoNode;
  Node earlier = kNoNode;        // what the final name held before the run
  std::vector<EntryName> names;  // every name that ever led to either file
  bool replaces = false;         // /o: the final name is the input's own
  // How many ops had happened when the report had shown the step's OK; never: npos.
  std::size_t converted_ok = npos, deleted_ok = npos, renamed_ok = npos;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
};

// The promises of `inputs` in a run whose log is `log` and whose whole report
// is `report` (its standard output).
std::vector<InputPromise> promises_of(const FileOpLog& log, const std::vector<InputNames>& inputs,
                                      const std::string& report);

struct Bounds {
  std::size_t states_per_point = 256;  // every state up to this many, else a sample
  std::uint64_t seed = 20270103;
};

struct Verdict {
  std::size_t crash_points = 0;       // (input, point) pairs looked at
  std::size_t states = 0;             // states built
  std::size_t checks = 0;             // promises checked in them
  std::size_t broken = 0;             // states that broke one
  std::vector<std::string> examples;  // the first few, each what broke, where and how
};

Verdict check_power_loss(const FileOpLog& log, Model model,
                         const std::vector<InputPromise>& promises, const Bounds& bounds = {});

}  // namespace testing_support
