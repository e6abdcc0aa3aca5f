// Fuzzes the command-line analysis against a small model of its rules. The
// analysis ends the process for every rejection, so this target is linked with
// -Wl,--wrap=exit: inside the analysis an exit jumps back here with its code,
// and the printed text is captured in memory instead of reaching the console.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/options.h"

namespace {

std::jmp_buf exit_jump;
bool in_analysis = false;

struct Outcome {
  bool accepted = false;
  int exit_code = 0;
  std::string text;  // the whole text written, for a rejection
  std::string password;
  std::vector<std::size_t> masks;           // argv indexes
  std::vector<std::size_t> password_words;  // argv indexes of every /p's word
  int e = 0, d = 0, m = 0, o = 0;
};

const char* const banner_head = "Corvane for OS/2 v 1.1\n";

// The rules of the analysis, written out plainly: words are scanned left to
// right, the first word that ends the process decides, then the validation
// runs in its fixed order.
Outcome model(const std::vector<std::string>& w) {
  Outcome r;
  auto fail = [&](int code, const char* text) {
    r.exit_code = code;
    r.text = text;
    return r;
  };
  if (w.size() < 2) return fail(1, banner_head);
  bool have_p = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string& s = w[i];
    if (s.empty() || s[0] != '/') {
      r.masks.push_back(i);
      continue;
    }
    if (s.size() != 2) return fail(1, "Invalid usage of keys\n");
    const char c = s[1];
    if (std::strchr(":Hh?MmOoP:p:DdEe", c) == nullptr) {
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
  if (r.masks.empty()) return fail(1, "No files defined\n");
  long sum = 0;
  for (char c : r.password) sum += static_cast<signed char>(c);
  if (!have_p || r.password.size() < 4 || sum <= 0) return fail(1, "Incorect password\n");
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

// Jumping out of the analysis skips the destructors of its locals, so what they
// held is lost on every rejection; that is the harness's doing, not a leak of
// the program, which really ends there.
extern "C" const char* __lsan_default_suppressions() { return "leak:cli::del3_anal_param\n"; }

extern "C" [[noreturn]] void __real_exit(int code);
extern "C" [[noreturn]] void __wrap_exit(int code) {
  if (in_analysis) {
    in_analysis = false;
    std::longjmp(exit_jump, code + 1);
  }
  __real_exit(code);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> original = split_words(data, size);
  std::vector<std::string> words = original;
  std::vector<char*> argv;
  for (auto& s : words) argv.push_back(s.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  cli::reset_options();
  char* text = nullptr;
  std::size_t text_len = 0;
  std::FILE* console = stdout;
  stdout = open_memstream(&text, &text_len);
  check(stdout != nullptr, "open_memstream");

  // volatile: read after a longjmp back into this frame.
  volatile int exit_code = -1;
  if (const int jumped = setjmp(exit_jump); jumped == 0) {
    in_analysis = true;
    cli::del3_anal_param(argc, argv.data());
    in_analysis = false;
  } else {
    exit_code = jumped - 1;
  }
  std::fclose(stdout);
  stdout = console;
  const std::string printed(text, text_len);
  std::free(text);

  const Outcome want = model(original);
  if (!want.accepted) {
    check(exit_code == want.exit_code, "exit code of a rejection");
    check(printed.compare(0, want.text.size(), want.text) == 0, "text of a rejection");
    check(want.text[0] != 'C' || printed.size() > want.text.size() + 20, "whole banner");
    cli::reset_options();
    return 0;
  }

  check(exit_code == -1, "an accepted line returns");
  check(printed.empty(), "an accepted line prints nothing");
  check(cli::KeyE + cli::KeyD == 1, "exactly one of /e and /d");
  check(cli::Key_EncDec == cli::KeyE, "direction follows /e");
  check(cli::KeyE == want.e && cli::KeyM == want.m && cli::KeyO == want.o, "flags");
  check(cli::KeyP == 1, "a password");
  const std::string password(cli::accepted_password());
  long sum = 0;
  for (char c : password) sum += static_cast<signed char>(c);
  check(password == want.password && password.size() >= 4 && sum > 0,
        "password: last /p, >= 4, sum > 0");
  check(cli::f_ms.size() == want.masks.size(), "mask count");
  for (std::size_t k = 0; k < want.masks.size(); ++k)
    check(cli::f_ms[k] == argv[want.masks[k]] && original[want.masks[k]] == cli::f_ms[k],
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
  cli::reset_options();
  return 0;
}
