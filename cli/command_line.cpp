#include "cli/command_line.h"

#include <cstring>
#include <optional>
#include <string_view>

#include "cli/switch_scanner.h"

namespace cli {

namespace {

constexpr std::size_t min_password_length = 4;

// What the words have asked for so far.
struct Requested {
  RunOptions options;
  bool encode = false;
  bool decode = false;
  bool password_given = false;
};

constexpr Stop stop(StopReason reason) { return {reason, reason == StopReason::help ? 0 : 1}; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A password whose signed byte sum is 0 or less gives no block length, so it
// could convert nothing. To be replaced by the key's own check once the key
// is a type of its own.
bool has_block_length(std::string_view password) {
  long sum = 0;
  for (char c : password) sum += static_cast<signed char>(c);
  return sum > 0;
}

void take_password(Requested& r, char* word) {
  r.options.password = cipher::Password(word);
  r.password_given = true;
  // Other users can read a process's arguments: the program keeps its own copy.
  std::memset(word, 0, std::strlen(word));
}

// Acts on one switch; returns a stop when the switch ends the line.
std::optional<Stop> apply_switch(Requested& r, char letter, char* argument) {
  switch (lower(letter)) {
    case 'e': r.encode = true; return std::nullopt;
    case 'd': r.decode = true; return std::nullopt;
    case 'm': r.options.job.remove_inputs = true; return std::nullopt;
    case 'o': r.options.job.replace_inputs = true; return std::nullopt;
    case 'p': take_password(r, argument); return std::nullopt;
    case '?':
    case 'h': return stop(StopReason::help);
    default: return stop(StopReason::banner);  // "/:"
  }
}

// The checks that need the whole line, in the order users know them.
std::optional<Stop> validate(const Requested& r) {
  if (r.options.masks.empty()) return stop(StopReason::no_files_defined);
  const std::string_view password = r.options.password.bytes();
  if (!r.password_given || password.size() < min_password_length || !has_block_length(password))
    return stop(StopReason::incorrect_password);
  if (r.encode == r.decode) return stop(StopReason::incorrect_operation);
  return std::nullopt;
}

}  // namespace

std::variant<RunOptions, Stop> parse_command_line(int argc, char** argv) {
  if (argc < 2) return stop(StopReason::banner);
  Requested r;
  SwitchScanner words(argc, argv);
  while (const std::optional<ScannedWord> w = words.next()) {
    switch (w->kind) {
      case WordKind::mask: r.options.masks.emplace_back(w->word); break;
      case WordKind::bad_switch: return stop(StopReason::bad_switch);
      case WordKind::missing_argument: return stop(StopReason::banner);
      case WordKind::switch_letter:
        if (const std::optional<Stop> s = apply_switch(r, w->letter, w->word)) return *s;
        break;
    }
  }
  if (const std::optional<Stop> s = validate(r)) return *s;
  r.options.job.direction = r.encode ? cipher::Direction::encode : cipher::Direction::decode;
  return std::move(r.options);
}

int print_stop(const Stop& stop, files::Console& console) {
  switch (stop.reason) {
    case StopReason::banner: console.banner(); break;
    case StopReason::bad_switch: console.bad_switch(); break;
    case StopReason::help: console.help(); break;
    case StopReason::no_files_defined: console.no_files_defined(); break;
    case StopReason::incorrect_password: console.incorrect_password(); break;
    case StopReason::incorrect_operation: console.incorrect_operation(); break;
  }
  return stop.exit_code;
}

}  // namespace cli
