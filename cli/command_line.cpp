#include "cli/command_line.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "cipher/format/key.h"
#include "cli/password_source.h"
#include "cli/switch_scanner.h"
#include "platform/ascii.h"

namespace cli {

namespace {

// What the words have asked for so far.
struct Requested {
  RunOptions options;
  bool encode = false;
  bool decode = false;
  bool remove = false;              // /m
  bool replace = false;             // /o
  bool to_standard_output = false;  // /c
  bool password_given = false;
};

void take_password(Requested& r, char* word) {
  r.options.password_source = password_source_of(word);
  const bool is_the_password = r.options.password_source.kind == PasswordSource::Kind::word;
  r.options.password = is_the_password ? cipher::Password(word) : cipher::Password();
  r.password_given = true;
  // Other users can read a process's arguments: the program keeps its own copy.
  std::memset(word, 0, std::strlen(word));
}

// Acts on one switch; returns a stop when the switch ends the line.
std::optional<Stop> apply_switch(Requested& r, char letter, char* argument) {
  switch (platform::ascii_lower(letter)) {
    case 'e': r.encode = true; return std::nullopt;
    case 'd': r.decode = true; return std::nullopt;
    case 'm': r.remove = true; return std::nullopt;
    case 'o': r.replace = true; return std::nullopt;
    case 'c': r.to_standard_output = true; return std::nullopt;
    case 's': r.options.subfolders = true; return std::nullopt;
    case 'p': take_password(r, argument); return std::nullopt;
    case '?':
    case 'h': return stop_for(StopReason::help);
    default: return stop_for(StopReason::banner);  // "/:"
  }
}

// /c writes nothing but standard output, so no input may go; and standard
// input, read to its end once, cannot give both the password and a file, nor
// two files.
bool streams_conflict(const Requested& r) {
  if (!r.to_standard_output) return false;
  if (r.remove || r.replace) return true;
  const RunOptions& o = r.options;
  const bool password_on_input = o.password_source.kind == PasswordSource::Kind::descriptor &&
                                 o.password_source.descriptor == 0;
  const auto input_masks = std::count(o.masks.begin(), o.masks.end(), standard_input_mask);
  return input_masks > 1 || (password_on_input && input_masks > 0);
}

// The checks that need the whole line: switches that exclude each other, then
// the others in the order users know them. Derives the key of a password typed
// on the line.
std::optional<Stop> validate(Requested& r) {
  if (streams_conflict(r)) return stop_for(StopReason::bad_switch);
  if (r.options.masks.empty()) return stop_for(StopReason::no_files_defined);
  // A password still to be read is checked once it is there.
  const bool read_later = r.options.password_source.kind != PasswordSource::Kind::word;
  if (!r.password_given) return stop_for(StopReason::incorrect_password);
  if (!read_later && !(r.options.key = cipher::Key::from_password(r.options.password)))
    return stop_for(StopReason::incorrect_password);
  if (r.encode == r.decode) return stop_for(StopReason::incorrect_operation);
  return std::nullopt;
}

// What a first-time user tries: asked alone, these are what they say.
std::optional<Stop> asked_alone(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  const std::string_view word = argv[1];
  if (word == "--help" || word == "-h") return stop_for(StopReason::help);
  if (word == "--version") return stop_for(StopReason::version);
  return std::nullopt;
}

}  // namespace

std::variant<RunOptions, Stop> parse_command_line(int argc, char** argv) {
  if (argc < 2) return stop_for(StopReason::banner);
  if (const std::optional<Stop> s = asked_alone(argc, argv)) return *s;
  Requested r;
  SwitchScanner words(argc, argv);
  while (const std::optional<ScannedWord> w = words.next()) {
    switch (w->kind) {
      case WordKind::mask: r.options.masks.emplace_back(w->word); break;
      case WordKind::bad_switch: return stop_for(StopReason::bad_switch);
      case WordKind::missing_argument: return stop_for(StopReason::banner);
      case WordKind::switch_letter:
        if (const std::optional<Stop> s = apply_switch(r, w->letter, w->word)) return *s;
        break;
    }
  }
  if (const std::optional<Stop> s = validate(r)) return *s;
  files::JobOptions& job = r.options.job;
  job.direction = r.encode ? cipher::Direction::encode : cipher::Direction::decode;
  // /o replaces the input whether or not /m asks for its removal too.
  if (r.replace) {
    job.destination = files::Destination::in_place;
    job.fate = files::InputFate::replaced;
  } else if (r.remove) {
    job.fate = files::InputFate::removed;
  }
  if (r.to_standard_output) job.destination = files::Destination::standard_output;
  return std::move(r.options);
}

}  // namespace cli
