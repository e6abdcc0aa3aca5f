// What the command line asks of every file's job: the direction, and whether
// inputs are removed (/m) or replaced (/o) once converted.
#pragma once

#include "cipher/format/direction.h"

namespace files {

struct JobOptions {
  cipher::Direction direction = cipher::Direction::encode;
  bool remove_inputs = false;   // /m: wipe and delete each input once converted
  bool replace_inputs = false;  // /o: the converted copy takes the input's name

  // Either way the input goes, so its output must be on the disk first.
  bool input_goes_away() const { return remove_inputs || replace_inputs; }
};

}  // namespace files
