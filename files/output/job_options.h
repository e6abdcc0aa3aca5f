// What the command line asks of every file's job: the direction, where the
// converted bytes go and what becomes of the input once they are there.
#pragma once

#include "cipher/format/direction.h"

namespace files {

// Where a job's converted bytes go.
enum class Destination {
  output_folder,    // a new file in the "Cod" folder beside the input
  in_place,         // /o: beside the input, taking its name
  standard_output,  // /c: streamed out, nothing created
};

// What becomes of a job's input once its output is durable.
enum class InputFate {
  kept,
  removed,   // /m: wiped and its name removed
  replaced,  // /o (with or without /m): its name given to the output, its bytes wiped
};

struct JobOptions {
  cipher::Direction direction = cipher::Direction::encode;
  // in_place goes with InputFate::replaced, and standard_output with
  // InputFate::kept: the command line gives no other pair.
  Destination destination = Destination::output_folder;
  InputFate fate = InputFate::kept;

  // Either way the input goes, so its output must be on the disk first.
  bool input_goes_away() const { return fate != InputFate::kept; }
};

}  // namespace files
