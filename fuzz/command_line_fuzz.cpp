// Fuzzes the command-line parser against a small model of its rules: the
// parser returns the run's options or a stop, which is printed into memory
// here to compare its text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "files/report/sink.h"

namespace {

struct Outcome {
  bool accepted = false;
  int exit_code = 0;
  std::string text;                         // the whole text written, for a rejection
  std::string password;                     // the last /p's word
  int source = 0;                           // of that word: 0 the password itself, 1 "-", 2 "-N"
  int descriptor = -1;                      // N of "-N"
  std::vector<std::size_t> masks;           // argv indexes
  std::vector<std::size_t> password_words;  // argv indexes of every /p's word
  int e = 0, d = 0, m = 0, o = 0, c = 0, s = 0;
};

const char* const banner_head = "Corvane for OS/2 v 1.1\n";

// The rules of the command line, written out plainly: words are scanned left
// to right, the first word that stops the line decides, then the validation
// runs in its fixed order.
Outcome model(const std::vector<std::string>& w) {
  Outcome r;
  auto fail = [&](int code, const char* text) {
    r.exit_code = code;
    r.text = text;
    return r;
  };
  if (w.size() < 2) return fail(1, banner_head);
  if (w.size() == 2 && (w[1] == "--help" || w[1] == "-h")) return fail(0, "\n   /e ");
  if (w.size() == 2 && w[1] == "--version") return fail(0, "corvos2 ");
  bool have_p = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string& s = w[i];
    if (s.empty() || s[0] != '/') {
      r.masks.push_back(i);
      continue;
    }
    if (s.size() != 2) return fail(1, "Invalid usage of keys\n");
    const char c = s[1];
    if (std::strchr(":Hh?MmOoSsP:p:DdEeCc", c) == nullptr) {
      r.masks.push_back(i);
      continue;
    }
    switch (c) {
      case 'e':
      case 'E': r.e = 1; break;
      case 'd':
      case 'D': r.d = 1; break;
      case 'm':
      case 'M': r.m = 1; break;
      case 'o':
      case 'O': r.o = 1; break;
      case 'c':
      case 'C': r.c = 1; break;
      case 's':
      case 'S': r.s = 1; break;
      case 'p':
      case 'P':
        if (i + 1 == w.size()) return fail(1, banner_head);
        have_p = true;
        r.password = w[++i];
        r.password_words.push_back(i);
        break;
      case '?':
      case 'h':
      case 'H': return fail(0, "\n   /e ");
      default: return fail(1, banner_head);  // "/:"
    }
  }
  const std::string& p = r.password;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (p == "-") r.source = 1;
  if ((p.size() == 2 || p.size() == 3) && p[0] == '-' && digit(p[1]) &&
      (p.size() == 2 || digit(p[2]))) {
    r.source = 2;
    r.descriptor = std::atoi(p.c_str() + 1);
  }
  // /c: nothing but standard output is written, and standard input gives
  // the password or the mask "-" once, not both, not twice.
  const auto minus_masks =
      std::count_if(r.masks.begin(), r.masks.end(), [&](std::size_t i) { return w[i] == "-"; });
  if (r.c &&
      (r.m || r.o || minus_masks > 1 || (r.source == 2 && r.descriptor == 0 && minus_masks > 0)))
    return fail(1, "Invalid usage of keys\n");
  if (r.masks.empty()) return fail(1, "No files defined\n");
  long sum = 0;
  for (char c : p) sum += static_cast<signed char>(c);
  // A password still to be read from the terminal or a descriptor is checked
  // only once it is read, after the operation.
  if (!have_p || (r.source == 0 && (p.size() < 4 || sum <= 0)))
    return fail(1, "Incorect password\n");
  if (r.e == r.d) return fail(1, "Incorect operation\n");
  r.accepted = true;
  return r;
}

// Words are the input split at NUL bytes, at most 64 of them.
std::vector<std::string> split_words(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> w{"corvos2"};
  if (size == 0) return w;
  std::string cur;
  for (std::size_t i = 0; i < size && w.size() < 64; ++i) {
    if (data[i] == 0) {
      w.push_back(cur);
      cur.clear();
    } else {
      cur += static_cast<char>(data[i]);
    }
  }
  if (w.size() < 64) w.push_back(cur);
  return w;
}

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> original = split_words(data, size);
  std::vector<std::string> words = original;
  std::vector<char*> argv;
  for (auto& s : words) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  auto parsed = cli::parse_command_line(argc, argv.data());
  const Outcome want = model(original);
  if (!want.accepted) {
    const cli::Stop* stop = std::get_if<cli::Stop>(&parsed);
    check(stop != nullptr, "a rejected line stops");
    std::string printed;
    files::ReportSink console(&printed);
    check(cli::print_stop(*stop, console) == want.exit_code, "exit code of a rejection");
    check(stop->exit_code == want.exit_code, "the stop's own exit code");
    check(printed.compare(0, want.text.size(), want.text) == 0, "text of a rejection");
    check(want.text[0] != 'C' || printed.size() > want.text.size() + 20, "whole banner");
    return 0;
  }

  const cli::RunOptions* options = std::get_if<cli::RunOptions>(&parsed);
  check(options != nullptr, "an accepted line gives its options");
  check(options->job.direction == (want.e ? cipher::Direction::encode : cipher::Direction::decode),
        "direction follows /e");
  const files::InputFate fate = want.o == 1   ? files::InputFate::replaced
                                : want.m == 1 ? files::InputFate::removed
                                              : files::InputFate::kept;
  check(options->job.fate == fate, "/m and /o: the input's fate");
  const files::Destination destination = want.c == 1   ? files::Destination::standard_output
                                         : want.o == 1 ? files::Destination::in_place
                                                       : files::Destination::output_folder;
  check(options->job.destination == destination, "/c and /o: where the bytes go");
  check(options->subfolders == (want.s == 1), "/s asks for the folders below");
  const std::string_view password = options->password.bytes();
  const cli::PasswordSource& source = options->password_source;
  if (want.source == 0) {
    long sum = 0;
    for (char c : password) sum += static_cast<signed char>(c);
    check(source.kind == cli::PasswordSource::Kind::word, "a word is the password");
    check(password == want.password && password.size() >= 4 && sum > 0,
          "password: last /p, >= 4, sum > 0");
  } else {
    const auto kind = want.source == 1 ? cli::PasswordSource::Kind::terminal
                                       : cli::PasswordSource::Kind::descriptor;
    check(source.kind == kind && (want.source == 1 || source.descriptor == want.descriptor),
          "\"-\" asks on the terminal, \"-N\" reads descriptor N");
    check(password.empty(), "a password to read is not read by the parser");
  }
  check(options->masks.size() == want.masks.size(), "mask count");
  for (std::size_t k = 0; k < want.masks.size(); ++k)
    check(options->masks[k] == original[want.masks[k]],
          "masks are the argument words, in order, unchanged");
  // Every password word is blanked in place (other users can read a process's
  // arguments); every other word is left as it was.
  for (int i = 1; i < argc; ++i) {
    const bool blanked = std::find(want.password_words.begin(), want.password_words.end(),
                                   static_cast<std::size_t>(i)) != want.password_words.end();
    const std::string now(argv[i], original[i].size());
    check(blanked ? now == std::string(original[i].size(), '\0') : now == original[i],
          "password words blanked, other words unchanged");
  }
  return 0;
}
