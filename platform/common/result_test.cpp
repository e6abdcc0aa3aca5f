/*
 * Pins down how Result holds either a value or an error code: what each state reports, how a value
 * is moved out, and when value_or uses its fallback.
 */
#include "platform/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/errors.h"

namespace platform {
namespace {

TEST(Result, AValueReadsBackWithAClearedCode) {
  Result<std::string> r(std::string("found"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r.has_value());
  EXPECT_EQ(*r, "found");
  EXPECT_EQ(r->size(), 5u);
  EXPECT_FALSE(r.error());
}

TEST(Result, AFailureKeepsItsReasonForThePredicates) {
  const Result<int> r(std::make_error_code(std::errc::no_such_file_or_directory));
  ASSERT_FALSE(r);
  EXPECT_TRUE(not_found(r.error()));
  EXPECT_FALSE(name_taken(r.error()));
}

// A cleared code normally means success, so a Result built from one must supply an error of its
// own; otherwise a caller testing error() would take the failure for success.
TEST(Result, AFailureWithAClearedCodeIsStillAFailureWithAReason) {
  const Result<int> r{std::error_code()};
  EXPECT_FALSE(r);
  EXPECT_TRUE(r.error());
}

TEST(Result, AMoveOnlyValueIsHandedOver) {
  Result<std::unique_ptr<int>> r(std::make_unique<int>(7));
  ASSERT_TRUE(r);
  // Dereferencing the moved Result yields an rvalue, which a unique_ptr needs since it cannot be
  // copied.
  const std::unique_ptr<int> taken = *std::move(r);
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, 7);
}

TEST(Result, ValueOrTakesTheFallbackOnlyWithoutAValue) {
  EXPECT_EQ(*Result<std::unique_ptr<int>>(std::make_unique<int>(7)).value_or(nullptr), 7);
  const std::unique_ptr<int> fallback =
      Result<std::unique_ptr<int>>(std::make_error_code(std::errc::io_error))
          .value_or(std::make_unique<int>(9));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(*fallback, 9);
}

}  // namespace
}  // namespace platform
