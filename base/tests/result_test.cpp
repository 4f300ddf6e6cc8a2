// Result values carry either the value or the error text, never both; reading the side a
// result does not hold is a fatal stop.
#include "velmora/result.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

namespace velmora {
namespace {

TEST(Result, CarriesValueOrErrorText) {
  Result<std::string> good = std::string("abc");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), "abc");

  // The Error wrapper converts to the failed side of Result, so the same assignment syntax picks
  // either side by the type on the right.
  Result<std::string> bad = Error{"yo‘q"};
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "yo‘q");

  // A Status built with no argument counts as a success, so ok() holds without any value or error
  // being given.
  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = Error{"failed to write whole buffer"};
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "failed to write whole buffer");
}

// Each misread runs inside its own lambda so that EXPECT_DEATH can run it in a child process; the
// report is matched as a regular expression against what that child writes to stderr.
TEST(ResultDeathTest, ReadingTheSideNotHeldIsAFatalStop) {
  struct Case {
    const char* what;
    std::function<void()> misread;
    const char* report;
  };
  // The three value() cases cover the non-const, const and rvalue overloads; the three error()
  // cases cover a held value, an explicit success and a default Status.
  const Case cases[] = {
      {"value() of an error",
       [] {
         Result<std::string> failed = Error{"no paper"};
         std::string value = failed.value();
       },
       "of a failed result: no paper"},
      {"const value() of an error",
       [] {
         const Result<std::string> failed = Error{"no paper"};
         // The cast to void keeps an unused-variable warning quiet; the call is what matters.
         const std::string& value = failed.value();
         (void)value;
       },
       "of a failed result: no paper"},
      {"value() of a moved error",
       [] {
         Result<std::string> failed = Error{"no paper"};
         std::string value = std::move(failed).value();
       },
       "of a failed result: no paper"},
      {"error() of a value",
       [] {
         Result<std::string> good = std::string("abc");
         std::string error = good.error();
       },
       "of a successful result: it holds no error"},
      {"error() of a success",
       [] {
         Status fine = Status::success();
         std::string error = fine.error();
       },
       "of a successful result: it holds no error"},
      {"error() of a default status",
       [] {
         Status fine;
         std::string error = fine.error();
       },
       "of a successful result: it holds no error"},
  };
  for (const Case& c : cases) {
    // The streamed text names the case, since several cases share the same report.
    EXPECT_DEATH(c.misread(), c.report) << c.what;
  }
}

}  // namespace
}  // namespace velmora
