/*
 * Turns the text of an strace log into one record for each call that returned, in the order in
 * which the calls ended. Each line loses its process id and time, a call logged in two halves is
 * joined again, and the whole call is then cut into name, arguments and result. Quoted strings are
 * skipped as units throughout, since a path may itself hold commas, brackets or an equals sign.
 * The remaining functions take single arguments apart: descriptor number, annotated path, string
 * content.
 */
#include "tests/support/syscall_log.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace testing_support {

namespace {

// Splits "a, {b, c}, \"d,e\"" at the commas outside quotes and brackets; a
// descriptor's "<path>" counts as a bracket too.
std::vector<std::string> split_arguments(std::string_view s) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      current += c;
      // An escaped character goes in together with its backslash, so \" does not end the string.
      if (c == '\\' && i + 1 < s.size())
        current += s[++i];
      else if (c == '"')
        quoted = false;
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(' || c == '[' || c == '{' || c == '<') ++depth;
    // An unmatched closer leaves the depth at 0; below that, no later comma would split.
    if ((c == ')' || c == ']' || c == '}' || c == '>') && depth > 0) --depth;
    if (c == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // An empty list gives no arguments, but an empty piece after a comma is kept.
  if (!current.empty() || !args.empty()) args.push_back(current);
  for (auto& a : args) {
    const auto b = a.find_first_not_of(' ');
    const auto e = a.find_last_not_of(' ');
    a = b == std::string::npos ? std::string() : a.substr(b, e - b + 1);
  }
  return args;
}

// Where the result begins after a ")" at `i`: strace pads ")   = 3" with
// blanks to a column; npos when no "= " follows.
std::size_t result_after(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  while (j < s.size() && s[j] == ' ') ++j;
  // At least one blank is required. For ")   = 3" with i = 0, j stops at 4 and the result begins
  // at 6.
  return j > i + 1 && s.substr(j).starts_with("= ") ? j + 2 : std::string_view::npos;
}

// The position of the ")" that closes the argument list: the last one before
// "= " outside quotes.
std::size_t closing_paren(std::string_view s) {
  bool quoted = false;
  std::size_t last = std::string_view::npos;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (quoted) {
      if (s[i] == '\\')
        ++i;
      else if (s[i] == '"')
        quoted = false;
      continue;
    }
    if (s[i] == '"') quoted = true;
    // A later match replaces an earlier one. The ")" that ends an error text, as in "= -1 ENOENT
    // (No such file or directory)", has no "= " after it and does not count.
    if (s[i] == ')' && result_after(s, i) != std::string_view::npos) last = i;
  }
  return last;
}

// False means there is no usable result; `r` may be partly filled by then, so the caller must drop
// it.
bool fill_result(SyscallRecord& r, const std::string& call) {
  const std::size_t open = call.find('(');
  const std::size_t close = closing_paren(call);
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  r.name = call.substr(0, open);
  r.args = split_arguments(std::string_view(call).substr(open + 1, close - open - 1));
  const std::string result = call.substr(result_after(call, close));
  // The padding before "=" shrinks to one blank, so the text does not depend on strace's column.
  r.line = call.substr(0, close + 1) + " = " + result;
  if (result.starts_with("?")) return false;
  // Base 0 reads addresses such as 0x7f00 as well as decimals; parsing stops at the "<" of
  // "3</tmp/a>".
  r.result = std::strtoll(result.c_str(), nullptr, 0);
  r.result_path = annotated_path(result);
  if (r.result == -1) {
    r.failed = true;
    std::istringstream words(result);
    std::string minus_one;
    words >> minus_one >> r.error;
  }
  return true;
}

}  // namespace

// -100 is the value of AT_FDCWD on Linux; -1 means the argument does not begin with a descriptor
// number.
long descriptor_of(std::string_view arg) {
  if (arg.starts_with("AT_FDCWD")) return -100;
  if (arg.empty() || !std::isdigit(static_cast<unsigned char>(arg[0]))) return -1;
  return std::strtol(std::string(arg).c_str(), nullptr, 10);
}

std::string annotated_path(std::string_view arg) {
  const std::size_t open = arg.find('<');
  if (open == std::string_view::npos) return {};
  const std::size_t close = arg.find('>', open);
  if (close == std::string_view::npos) return {};
  return std::string(arg.substr(open + 1, close - open - 1));
}

// Text outside the outer quotes is dropped, such as the "..." after a shortened string; an
// argument without a pair of quotes comes back unchanged.
std::string unquoted(std::string_view arg) {
  std::string out;
  const std::size_t b = arg.find('"');
  const std::size_t e = arg.rfind('"');
  if (b == std::string_view::npos || e == b) return std::string(arg);
  for (std::size_t i = b + 1; i < e; ++i) {
    if (arg[i] != '\\' || i + 1 >= e) {
      out += arg[i];
      continue;
    }
    const char c = arg[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c >= '0' && c <= '7') {
      // Up to three octal digits: \101 goes 1, 8, 65 and gives "A".
      int v = c - '0';
      for (int n = 0; n < 2 && i + 1 < e && arg[i + 1] >= '0' && arg[i + 1] <= '7'; ++n)
        v = v * 8 + (arg[++i] - '0');
      out += static_cast<char>(v);
    } else if (c == 'x' && i + 2 < e) {
      out += static_cast<char>(std::strtol(std::string(arg.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<SyscallRecord> parse_syscall_log(const std::string& log) {
  struct Pending {
    std::string text;
    // How many records were complete when the call began: a record with a smaller index had ended
    // before this call started.
    std::size_t started_after;
  };
  std::vector<SyscallRecord> records;
  // One entry per id is enough, as a thread is inside one system call at a time.
  std::map<long, Pending> pending;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    long pid = 0;
    if (!(words >> pid)) continue;
    std::string rest;
    std::getline(words, rest);
    rest.erase(0, rest.find_first_not_of(' '));
    // -ttt puts the time before the call.
    if (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest[0])))
      rest.erase(0, rest.find(' ') + 1);
    if (rest.starts_with("---") || rest.starts_with("+++")) continue;
    const std::string unfinished = " <unfinished ...>";
    if (rest.ends_with(unfinished)) {
      // The count is taken now, not on resuming: if 5 records exist here and 2 more are added
      // meanwhile, the call gets index 7 but keeps 5.
      pending[pid] = {rest.substr(0, rest.size() - unfinished.size()), records.size()};
      continue;
    }
    SyscallRecord r;
    r.pid = pid;
    r.started_after = records.size();
    std::string call = rest;
    if (rest.starts_with("<... ")) {
      // A second half whose beginning was not logged cannot be rebuilt and is skipped.
      const auto it = pending.find(pid);
      const std::size_t resumed = rest.find(" resumed>");
      if (it == pending.end() || resumed == std::string::npos) continue;
      // 9 is the length of " resumed>"; what follows continues the saved text exactly where it
      // broke off.
      call = it->second.text + rest.substr(resumed + 9);
      r.started_after = it->second.started_after;
      pending.erase(it);
    }
    if (fill_result(r, call)) records.push_back(std::move(r));
  }
  return records;
}

}  // namespace testing_support
