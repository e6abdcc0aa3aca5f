// Helpers for whole runs of the file loop: the one sample input of the tests,
// the one in-process encoder, and a listing of what a run left behind.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace testing_support {

// The password of the runs; its block length is 394.
extern const char* const password;

// The tests' sample input, also of the cipher's unit tests: byte i is i * 7 + 3.
std::string sample(std::size_t n);

// `data` encoded (or decoded) with `with` by the stream conversion in this
// process, for comparison with the files the binary writes; a conversion that
// fails is a test failure and gives bytes no run writes.
std::string convert(const std::string& data, bool encode, const char* with = password);
std::string enc(const std::string& data, const char* with = password);

void chmod_to(const std::filesystem::path& p, unsigned mode);

// Every entry below `dir`, sorted and separated by blanks: directories end in
// "/", links in "@", FIFOs in "|".
std::string listing(const std::filesystem::path& dir);

// The six characters that replace "XXXXXX" in the first temporary name of the
// process `pid`.
std::string first_temp_suffix(long pid);

// `report`, a run's standard output, with the first temporary suffix of the
// process `pid` written "{tmp}": two runs' reports then compare.
std::string temp_suffix_hidden(std::string report, long pid);

}  // namespace testing_support
