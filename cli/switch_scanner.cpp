#include "cli/switch_scanner.h"

#include <cstring>
#include <string_view>

namespace cli {

namespace {

// The letters that make a two-character word a switch. "/:" is one that no
// action belongs to, so the parser refuses it with the banner.
constexpr std::string_view switch_letters = ":Hh?MmOoPpDdEeSsCc";
constexpr std::string_view letters_with_argument = "Pp";

}  // namespace

std::optional<ScannedWord> SwitchScanner::next() {
  if (index_ >= argc_) return std::nullopt;
  char* w = argv_[index_++];
  if (w[0] != '/') return ScannedWord{WordKind::mask, 0, w};
  if (std::strlen(w) != 2) return ScannedWord{WordKind::bad_switch, 0, w};
  const char letter = w[1];
  if (switch_letters.find(letter) == std::string_view::npos)
    return ScannedWord{WordKind::mask, 0, w};
  if (letters_with_argument.find(letter) == std::string_view::npos)
    return ScannedWord{WordKind::switch_letter, letter, nullptr};
  if (index_ >= argc_) return ScannedWord{WordKind::missing_argument, letter, nullptr};
  return ScannedWord{WordKind::switch_letter, letter, argv_[index_++]};
}

}  // namespace cli
