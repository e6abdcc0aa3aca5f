/*
 * Produces test data and the values that runs are compared with. Expected contents come from the
 * program's own cipher code, run inside the test on temporary files; convert() sets the cipher's
 * global password first, so callers need no preparation.
 */
#include "tests/file_loop_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cipher/block.h"
#include "cipher/stream.h"
#include "platform/directory_entries.h"

namespace testing_support {

namespace fs = std::filesystem;

const char* const password = "abcd";

std::string sample(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

std::string convert(const std::string& data, bool encode) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fwrite(data.data(), 1, data.size(), in);
  std::rewind(in);
  cipher::psw = password;
  EXPECT_EQ(cipher::del3_encode_decode(in, out, encode), 0);
  // After writing, the position in the file is its length, so it must be read before rewinding.
  std::string result(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  if (std::fread(result.data(), 1, result.size(), out) != result.size()) ADD_FAILURE();
  std::fclose(in);
  std::fclose(out);
  return result;
}
std::string enc(const std::string& data) { return convert(data, true); }

void chmod_to(const fs::path& p, unsigned mode) { fs::permissions(p, fs::perms(mode)); }

std::string listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().lexically_relative(dir).string();
    // Links are tested first because is_directory() follows them: a link to a folder would
    // otherwise get "/" instead of "@".
    if (it->is_symlink())
      name += "@";
    else if (it->is_directory())
      name += "/";
    else if (it->is_fifo())
      name += "|";
    names.push_back(name);
  }
  // Directory iteration has no fixed order, and the result is compared as one string.
  std::sort(names.begin(), names.end());
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
  return s;
}

std::string first_temp_suffix(long pid) {
  return platform::temp_suffix(static_cast<unsigned long>(pid), '0');
}

}  // namespace testing_support
