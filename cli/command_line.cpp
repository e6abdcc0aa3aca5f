#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/options.h"

namespace cli {

int KeyE = 0, KeyD = 0, KeyM = 0, KeyO = 0, KeyP = 0;
int Key_EncDec = 0;
std::vector<const char*> f_ms;
int optind = 0;
const char* optarg = nullptr;

namespace {

// The leading ":" is an ordinary member: it makes "/:" a recognised switch,
// which the analysis then rejects with the banner.
constexpr const char* option_string = ":Hh?MmOoP:p:DdEe";
constexpr std::size_t min_password_length = 4;

std::string password;  // the program's own copy

void wipe(std::string& s) {
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

void wipe_password_at_exit() { wipe(password); }

// A password whose signed byte sum is 0 or less gives no block length, so it
// could convert nothing.
bool has_block_length(const std::string& p) {
  long sum = 0;
  for (char c : p) sum += static_cast<signed char>(c);
  return sum > 0;
}

[[noreturn]] void reject(const char* text) {
  std::printf("%s", text);
  std::exit(1);
}

}  // namespace

void stopwork() { reject("Invalid usage of keys\n"); }

void out_badargs() {
  reject(
      "Corvane for OS/2 v 1.1\n"
      "Encodes and decodes files with a password; Linux edition\n"
      "\n"
      "Use '/?' or '/h' for HELP\n");
}

void out_help() {
  std::printf(
      "\n"
      "   /e [ <files>][ <directories>] - Encode file(s)\n"
      "   /d [ <files>][ <directories>] - Decode file(s)\n"
      "   /p <Password> - Password\n"
      "      (Password must contain not less then 4 symbols\n"
      "   /m - remove file(s) after converting\n"
      "   /o - replace input file(s) after converting\n"
      "   /? (/h) - HELP\n"
      "\n"
      "   EXAMPLE: corvos2 /p sunfish /e \"C:\\OS2\\*.exe\" /m\n"
      "\n"
      "   Thank you for using corvos2.\n"
      "   This program is provided as is, without warranty of any kind,\n"
      "   express or implied. You use it entirely at your own risk:\n"
      "   the authors are not liable for lost data or any other damage.\n"
      "   Keep copies of files that matter before you convert them,\n"
      "   and keep your password: nothing can recover a lost one.\n"
      "\n"
      "   corvos2 1.1 for Linux\n");
  std::exit(0);
}

signed char getopt(int argc, char** argv, const char* optstring) {
  optarg = nullptr;
  if (optind >= argc - 1) {
    optind = argc;
    return -1;
  }
  const int i = optind + 1;
  const char* w = argv[i];
  optind = i;
  if (w[0] != '/') return 0;
  if (std::strlen(w) != 2) stopwork();
  const char* found = std::strchr(optstring, w[1]);
  if (found == nullptr) return 0;
  if (found[1] == ':') {
    if (i + 1 == argc) {
      optind = argc;
      return -2;
    }
    optind = i + 1;
    optarg = argv[i + 1];
  }
  return static_cast<signed char>(w[1]);
}

void reset_options() {
  KeyE = KeyD = KeyM = KeyO = KeyP = 0;
  Key_EncDec = 0;
  f_ms.clear();
  optind = 0;
  optarg = nullptr;
  wipe(password);
}

std::string_view accepted_password() { return password; }

void del3_anal_param(int argc, char** argv) {
  if (argc < 2) out_badargs();
  std::vector<char*> password_words;
  for (signed char c; (c = getopt(argc, argv, option_string)) != -1;) {
    switch (c) {
      case 0: f_ms.push_back(argv[optind]); break;
      case 'E':
      case 'e': KeyE = 1; break;
      case 'D':
      case 'd': KeyD = 1; break;
      case 'M':
      case 'm': KeyM = 1; break;
      case 'O':
      case 'o': KeyO = 1; break;
      case 'P':
      case 'p':
        KeyP = 1;
        password = optarg;
        password_words.push_back(argv[optind]);
        break;
      case '?':
      case 'H':
      case 'h': out_help();
      default: out_badargs();  // -2 (a last /p) and "/:"
    }
  }

  // Other users can read a process's arguments: keep our copy, blank the words.
  for (char* w : password_words) std::memset(w, 0, std::strlen(w));
  static const bool registered = std::atexit(wipe_password_at_exit) == 0;
  (void)registered;

  if (f_ms.empty()) reject("No files defined\n");
  if (!KeyP || password.size() < min_password_length || !has_block_length(password))
    reject("Incorect password\n");
  if (KeyE == KeyD) reject("Incorect operation\n");
  if (KeyE) Key_EncDec = 1;
}

}  // namespace cli
