#include "platform/errors.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A category whose texts end as some systems' do: a sentence's period and a
// line end.
class SentenceCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "sentence"; }
  std::string message(int) const override { return "Access is denied. \r\n"; }
};

TEST(ReasonText, IsTheSystemsWordsOnOneLine) {
  EXPECT_EQ(platform::reason_text(std::error_code()), "");
  EXPECT_EQ(platform::reason_text(std::make_error_code(std::errc::no_space_on_device)),
            "No space left on device");
  const SentenceCategory sentences;
  EXPECT_EQ(platform::reason_text(std::error_code(5, sentences)), "Access is denied");
}

}  // namespace
