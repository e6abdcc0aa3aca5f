// The option state that the command-line analysis writes once and every later
// step only reads. The password itself is cli::accepted_password().
#pragma once

#include <vector>

namespace cli {

extern int KeyE, KeyD, KeyM, KeyO, KeyP;  // 1 once /e, /d, /m, /o, /p was seen
extern int Key_EncDec;                    // 1 for encoding, 0 for decoding
extern std::vector<const char*> f_ms;     // the masks, in command-line order

}  // namespace cli
