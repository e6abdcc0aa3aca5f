/*
 * Checks how command words become run options, from the scanner's classification of single words
 * up to the whole parsed line. Each test builds a writable argument array, runs the scanner, the
 * password classifier or the full parser over it, and compares the outcome. The parser tests cover
 * accepted lines only, so each first asserts that the variant holds options before reading them.
 * Because parsing blanks password words in place, the array must be writable and is used for one
 * parse only.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cipher/format/key.h"
#include "cipher/format/password.h"
#include "cli/password_source.h"
#include "cli/switch_scanner.h"

namespace cli {
namespace {

// Owns mutable argument words, as the real argv is.
struct Args {
  std::vector<std::string> words;
  // Points into the strings of words, so words must not grow or be reassigned once this is filled;
  // even a short string that moves takes its characters to another address.
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    // The program name goes in before any pointer is taken, since inserting at the front shifts
    // every string. It also makes argument indexes one higher than positions in the test's list.
    words.insert(words.begin(), "corvos2");
    for (auto& s : words) argv.push_back(s.data());
    // Ends the array with a null pointer as a real argv does; argc() leaves it out of the count.
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

TEST(SwitchScanner, KindsLettersAndArguments) {
  Args a({"m1", "/e", "/x", "/s", "/P", "/e", "-d", "/pe", "/", "/p"});
  const struct {
    WordKind kind;
    char letter;
    const char* word;
  } expected[] = {
      {WordKind::mask, 0, "m1"},
      {WordKind::switch_letter, 'e', nullptr},
      {WordKind::mask, 0, "/x"},
      {WordKind::switch_letter, 's', nullptr},
      {WordKind::switch_letter, 'P', "/e"},  // the argument, whatever it holds
      {WordKind::mask, 0, "-d"},
      {WordKind::bad_switch, 0, "/pe"},
      {WordKind::bad_switch, 0, "/"},
      {WordKind::missing_argument, 'p', nullptr},
  };
  // The ten words give nine results, because /P takes the following /e as its argument instead of
  // letting it act as a switch. The final /p has nothing left to take.
  SwitchScanner scanner(a.argc(), a.argv.data());
  for (const auto& e : expected) {
    const auto w = scanner.next();
    ASSERT_TRUE(w.has_value()) << e.word;
    EXPECT_EQ(w->kind, e.kind) << e.word;
    EXPECT_EQ(w->letter, e.letter) << e.word;
    if (e.word)
      EXPECT_STREQ(w->word, e.word);
    else
      EXPECT_EQ(w->word, nullptr);
  }
  EXPECT_FALSE(scanner.next().has_value());
}

TEST(CommandLine, AcceptedLineGivesItsOptions) {
  Args a({"first", "/P", "old1", "/E", "-e", "/m", "/x", "/S", "/p", "secret word", "last", ""});
  auto parsed = parse_command_line(a.argc(), a.argv.data());
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  const RunOptions& o = std::get<RunOptions>(parsed);
  EXPECT_EQ(o.job.direction, cipher::Direction::encode);
  EXPECT_EQ(o.job.fate, files::InputFate::removed);
  EXPECT_EQ(o.job.destination, files::Destination::output_folder);
  EXPECT_TRUE(o.subfolders);
  // Only a slash introduces a switch, so -e stays a mask, as do the unknown /x and the empty word.
  EXPECT_EQ(o.masks, (std::vector<std::string>{"first", "-e", "/x", "last", ""}));
  EXPECT_EQ(o.password.bytes(), "secret word") << "the later /p wins";
}

TEST(CommandLine, PasswordWordsAreBlankedInArgv) {
  Args a({"/d", "/O", "/p", "hunter22", "f", "/p", "swordfish"});
  auto parsed = parse_command_line(a.argc(), a.argv.data());
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  const RunOptions& o = std::get<RunOptions>(parsed);
  EXPECT_EQ(o.job.direction, cipher::Direction::decode);
  // The line has no /m: /o alone sets both the fate and the destination.
  EXPECT_EQ(o.job.fate, files::InputFate::replaced);
  EXPECT_EQ(o.job.destination, files::Destination::in_place);
  EXPECT_FALSE(o.subfolders);
  // Index 4 is hunter22, counting the program name as 0. Comparing with eight zero bytes shows
  // that the whole word was wiped, including a password that a later /p replaced.
  EXPECT_EQ(a.words[4], std::string(8, '\0'));
  EXPECT_EQ(a.words[7], std::string(9, '\0'));
  EXPECT_STREQ(a.argv[5], "f");
  EXPECT_EQ(o.password.bytes(), "swordfish") << "the program keeps its own copy";
}

TEST(CommandLine, AnyNumberOfMasksInOrder) {
  // Four bytes is the shortest password that can make a key, so this line passes validation.
  std::vector<std::string> words{"/p", "abcd", "/e"};
  for (int i = 0; i < 5000; ++i) words.push_back("f" + std::to_string(i));
  Args a(words);
  auto parsed = parse_command_line(a.argc(), a.argv.data());
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  const RunOptions& o = std::get<RunOptions>(parsed);
  ASSERT_EQ(o.masks.size(), 5000u);
  EXPECT_EQ(o.masks[0], "f0");
  EXPECT_EQ(o.masks[4999], "f4999");
}

TEST(PasswordSource, OnlyAMinusAndUpToTwoDigitsNameASource) {
  using Kind = PasswordSource::Kind;
  // The descriptor stays -1 unless the word names one. A leading zero is accepted, so -07 gives 7,
  // while the three digits of -100 make it an ordinary password.
  const struct {
    const char* word;
    Kind kind;
    int descriptor;
  } cases[] = {
      {"-", Kind::terminal, -1},     {"-0", Kind::descriptor, 0},  {"-7", Kind::descriptor, 7},
      {"-42", Kind::descriptor, 42}, {"-07", Kind::descriptor, 7}, {"-100", Kind::word, -1},
      {"-1x", Kind::word, -1},       {"--", Kind::word, -1},       {"- ", Kind::word, -1},
      {"0", Kind::word, -1},         {"", Kind::word, -1},
  };
  for (const auto& c : cases) {
    const PasswordSource s = password_source_of(c.word);
    EXPECT_EQ(s.kind, c.kind) << c.word;
    EXPECT_EQ(s.descriptor, c.descriptor) << c.word;
  }
}

TEST(CommandLine, PasswordToReadIsLeftForLater) {
  // With /c, one "-" mask may read standard input because the password comes from descriptor 3;
  // "-0" in its place would be refused.
  Args a({"/p", "-3", "/e", "/c", "-", "f"});
  auto parsed = parse_command_line(a.argc(), a.argv.data());
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  const RunOptions& o = std::get<RunOptions>(parsed);
  EXPECT_EQ(o.password_source.kind, PasswordSource::Kind::descriptor);
  EXPECT_EQ(o.password_source.descriptor, 3);
  EXPECT_TRUE(o.password.empty());
  EXPECT_EQ(o.job.destination, files::Destination::standard_output)
      << "only descriptor 0 is standard input";
  EXPECT_EQ(o.masks, (std::vector<std::string>{"-", "f"}));
}

// The run converts with the key the parser derived; a password still to be
// read has none yet.
TEST(CommandLine, KeyComesWithTheTypedPasswordOnly) {
  Args typed({"/p", "abcd", "/p", "sunfish", "/e", "f"});
  auto parsed = parse_command_line(typed.argc(), typed.argv.data());
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  // This refers into parsed, so the checks on it must come before parsed is assigned again below.
  const std::optional<cipher::Key>& key = std::get<RunOptions>(parsed).key;
  ASSERT_TRUE(key.has_value());
  const auto want = cipher::Key::from_password(cipher::Password("sunfish"));
  EXPECT_EQ(key->block_length(), want->block_length()) << "the later /p's key";
  EXPECT_EQ(key->seed(), want->seed());

  Args later({"/p", "-", "/e", "f"});
  parsed = parse_command_line(later.argc(), later.argv.data());
  // The line is accepted without a key because validation skips deriving one when the password
  // comes from the terminal.
  ASSERT_TRUE(std::holds_alternative<RunOptions>(parsed));
  EXPECT_FALSE(std::get<RunOptions>(parsed).key.has_value());
}

}  // namespace
}  // namespace cli
