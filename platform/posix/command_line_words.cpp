/*
 * Initialises the count and the words directly from argc and argv.
 */
#include "platform/command_line_words.h"

namespace platform {

CommandLineWords::CommandLineWords(int argc, char** argv) : count_(argc), words_(argv) {}

}  // namespace platform
