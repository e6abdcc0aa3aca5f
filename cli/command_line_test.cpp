#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cli/options.h"

namespace cli {
namespace {

// Owns mutable argument words, as the real argv is.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    words.insert(words.begin(), "corvos2");
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

TEST(Getopt, ResultsAndPositions) {
  reset_options();
  Args a({"m1", "/e", "/x", "/P", "/e", "-d", "/p"});
  const char* opts = ":Hh?MmOoP:p:DdEe";
  struct Step {
    int result, optind;
    const char* optarg;
  } steps[] = {{0, 1, nullptr}, {'e', 2, nullptr}, {0, 3, nullptr}, {'P', 5, "/e"},
               {0, 6, nullptr}, {-2, 8, nullptr},  {-1, 8, nullptr}};
  for (const auto& s : steps) {
    EXPECT_EQ(getopt(a.argc(), a.argv.data(), opts), s.result);
    EXPECT_EQ(optind, s.optind);
    if (s.optarg)
      EXPECT_STREQ(optarg, s.optarg);
    else
      EXPECT_EQ(optarg, nullptr);
  }
}

TEST(Analysis, AcceptedLineSetsState) {
  reset_options();
  Args a({"first", "/P", "old1", "/E", "-e", "/m", "/x", "/p", "secret word", "last", ""});
  del3_anal_param(a.argc(), a.argv.data());
  EXPECT_EQ(KeyE, 1);
  EXPECT_EQ(Key_EncDec, 1);
  EXPECT_EQ(KeyD, 0);
  EXPECT_EQ(KeyM, 1);
  EXPECT_EQ(KeyO, 0);
  ASSERT_EQ(f_ms.size(), 5u);
  const char* expected[] = {"first", "-e", "/x", "last", ""};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(f_ms[i], expected[i]);
  EXPECT_EQ(accepted_password(), "secret word") << "the later /p wins";
}

TEST(Analysis, PasswordWordsAreBlankedInArgv) {
  reset_options();
  Args a({"/d", "/p", "hunter22", "f", "/p", "swordfish"});
  del3_anal_param(a.argc(), a.argv.data());
  EXPECT_EQ(Key_EncDec, 0);
  EXPECT_EQ(std::strlen(a.argv[3]), 0u);
  EXPECT_EQ(std::strlen(a.argv[6]), 0u);
  EXPECT_EQ(std::string(a.words[3].data(), 8), std::string(8, '\0'));
  EXPECT_STREQ(a.argv[4], "f");
  EXPECT_EQ(accepted_password(), "swordfish") << "the program keeps its own copy";
}

TEST(Analysis, AnyNumberOfMasksInOrder) {
  reset_options();
  std::vector<std::string> words{"/p", "abcd", "/e"};
  for (int i = 0; i < 5000; ++i) words.push_back("f" + std::to_string(i));
  Args a(words);
  del3_anal_param(a.argc(), a.argv.data());
  ASSERT_EQ(f_ms.size(), 5000u);
  EXPECT_STREQ(f_ms[0], "f0");
  EXPECT_STREQ(f_ms[4999], "f4999");
}

}  // namespace
}  // namespace cli
