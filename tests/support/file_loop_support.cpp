/*
 * Builds sample bytes, encodes or decodes strings in memory through the cipher's stream converter,
 * and turns a run's folder and output into strings that tests can compare. A conversion that fails
 * is reported to GoogleTest as a non-fatal failure, so the calling test goes on with a marker
 * string in place of the result.
 */
#include "tests/support/file_loop_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cipher/stream/converter.h"
#include "cipher/stream/test_streams.h"
#include "platform/directory_entries.h"

namespace testing_support {

namespace fs = std::filesystem;

const char* const password = "abcd";

std::string sample(std::size_t n) {
  std::string s(n, '\0');
  // The cast keeps the low eight bits: byte 36 is 255, byte 37 is 262 - 256 = 6, and the pattern
  // repeats after 256 bytes.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

std::string convert(const std::string& data, bool encode, const char* with) {
  const auto key = cipher::Key::from_password(cipher::Password(with));
  if (!key) {
    ADD_FAILURE() << "no key for the password " << with;
    return "\x01(no key)";
  }
  cipher::Converter converter(*key, encode ? cipher::Direction::encode : cipher::Direction::decode);
  cipher::testing::MemorySource in(data);
  cipher::testing::MemorySink out;
  if (converter.convert(in, out).ok) return out.bytes;
  ADD_FAILURE() << "the conversion in this process failed";
  return "\x01(conversion failed)";
}
std::string enc(const std::string& data, const char* with) { return convert(data, true, with); }

void chmod_to(const fs::path& p, unsigned mode) { fs::permissions(p, fs::perms(mode)); }

std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(dir).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise end in "/".
    if (it->is_symlink())
      name += "@";
    else if (it->is_directory())
      name += "/";
    else if (it->is_fifo())
      name += "|";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string first_temp_suffix(long pid) {
  return platform::temp_suffix(static_cast<unsigned long>(pid), '0');
}

std::string temp_suffix_hidden(std::string report, long pid) {
  const std::string tmp = first_temp_suffix(pid);
  // Each round puts five characters in place of six, so the report shrinks and the search from its
  // start comes to an end.
  for (std::size_t at; (at = report.find(tmp)) != std::string::npos;)
    report.replace(at, tmp.size(), "{tmp}");
  return report;
}

}  // namespace testing_support
