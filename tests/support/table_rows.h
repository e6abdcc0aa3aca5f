// Each row of a case table is a test of its own (TEST_P), named and printed
// by its description, so that a failing row is reported and can be run alone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testing_support {

// `description` as a test name: each run of characters other than letters and
// digits becomes one "_" (GoogleTest allows nothing else), none at the ends.
// A long description begins with a short name and a full stop ("second name
// with /m. A second name of a converted file is converted too"): the test is
// named by the words before it, so that ctest's lines stay short, and the
// row keeps the whole of it.
inline std::string row_name(std::string_view description) {
  if (const std::size_t stop = description.find(". "); stop != std::string_view::npos)
    description = description.substr(0, stop);
  std::string name;
  bool gap = false;
  for (const char c : description) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!kept) {
      gap = !name.empty();
      continue;
    }
    if (gap) name += '_';
    gap = false;
    name += c;
  }
  return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P over rows with a `name`.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return row_name(info.param.name);
  }
};

}  // namespace testing_support
