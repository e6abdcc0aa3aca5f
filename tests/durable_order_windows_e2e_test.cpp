// The order in which a real run makes things durable on Windows, read from
// the record of corvos2_traced.exe (the program with its platform layer's
// calls recorded, tests/support/windows_call_record.cpp): a file gets a final
// name only once its bytes are flushed; an input is overwritten only once the
// loss of its name is flushed with its folder; an OK is written only once
// every byte and name change before it is flushed. The same check over small
// hand-written records shows it catching each missing flush.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

struct RecordedCall {
  std::string call;  // write, flush, flush_folder, renamed, losing_name
  std::string thread;
  std::string file;          // the file's index on its volume
  std::size_t reported = 0;  // bytes of standard output written before it
  std::string path;
};

std::vector<RecordedCall> parse_record(const std::string& text) {
  std::vector<RecordedCall> calls;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    RecordedCall c;
    std::string id;
    words >> c.call >> c.thread >> id >> c.reported;
    std::getline(words >> std::ws, c.path);
    // The volume's number is not always known for a file without a name.
    c.file = id.substr(id.find('-') + 1);
    calls.push_back(c);
  }
  return calls;
}

std::string folder_of(const std::string& path) { return path.substr(0, path.rfind('\\')); }

// A name of the run's own: "_", two characters, ".", three; ".gone" after it
// for a file deleted where the system cannot delete a name at once.
bool temporary_name(const std::string& path) {
  static const std::regex temporary(R"(_[0-9a-z]{2}\.[0-9a-v]{3}(\.gone)?$)");
  return std::regex_search(path, temporary);
}

struct OrderFound {
  int final_names = 0;  // renames to a final name checked
  int overwrites = 0;   // writes to a file that lost its name, checked
  int oks = 0;          // pieces of the report holding an OK, checked
  std::string broken;   // the first step out of order, with why
};

// Replays the calls: which files hold bytes not yet flushed, which folders
// changed names not yet flushed, which files lost a name whose loss is not
// yet flushed. Report bytes written between two calls find the state after
// the first of them; a piece that holds an OK must find nothing pending.
OrderFound check_order(const std::vector<RecordedCall>& calls, const std::string& report) {
  OrderFound f;
  std::set<std::string> unflushed_files, unflushed_folders, lost;
  std::map<std::string, std::string> losing;  // file -> its folder, the loss not yet flushed
  std::size_t shown = 0;
  const auto report_up_to = [&](std::size_t end, const std::string& before) {
    if (end <= shown || !f.broken.empty()) return;
    const std::string piece = report.substr(shown, end - shown);
    shown = end;
    if (piece.find(" - OK") == std::string::npos) return;
    ++f.oks;
    if (!unflushed_files.empty() || !unflushed_folders.empty() || !losing.empty())
      f.broken = "an OK written before " + before + " with bytes or names not yet flushed";
  };
  for (const RecordedCall& c : calls) {
    report_up_to(c.reported, c.call + " " + c.path);
    if (!f.broken.empty()) return f;
    if (c.call == "write") {
      if (losing.count(c.file)) {
        f.broken = "overwritten before the loss of its name was flushed: " + c.path;
        return f;
      }
      if (lost.count(c.file)) ++f.overwrites;
      unflushed_files.insert(c.file);
    } else if (c.call == "flush") {
      unflushed_files.erase(c.file);
    } else if (c.call == "renamed") {
      if (!temporary_name(c.path)) {
        if (unflushed_files.count(c.file)) {
          f.broken = "a final name for bytes not yet flushed: " + c.path;
          return f;
        }
        ++f.final_names;
      }
      unflushed_folders.insert(folder_of(c.path));
    } else if (c.call == "losing_name") {
      losing[c.file] = folder_of(c.path);
      lost.insert(c.file);
      unflushed_folders.insert(folder_of(c.path));
    } else if (c.call == "flush_folder") {
      unflushed_folders.erase(c.path);
      for (auto it = losing.begin(); it != losing.end();)
        it = it->second == c.path ? losing.erase(it) : std::next(it);
    }
  }
  report_up_to(report.size(), "the end");
  return f;
}

// The report as the program wrote it: its lines end in CR LF.
std::string with_crlf(const std::string& lf) {
  std::string raw;
  for (const char c : lf) {
    if (c == '\n') raw += '\r';
    raw += c;
  }
  return raw;
}

struct OrderRun {
  const char* name;
  std::vector<std::string> switches;
  bool input_goes;
};

void PrintTo(const OrderRun& r, std::ostream* os) { *os << r.name; }

class WindowsDurableOrder : public ::testing::TestWithParam<OrderRun> {};

TEST_P(WindowsDurableOrder, OksFollowTheirFlushes) {
  const OrderRun& run = GetParam();
  ScratchDir dir;
  const fs::path record = dir.path().parent_path() / (dir.path().filename().string() + ".record");
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), run.switches.begin(), run.switches.end());
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    write_file(dir.path() / name, sample(3000) + name);
    args.push_back(name);
  }
  SetEnvironmentVariableW(L"CORVOS2_CALL_RECORD", record.wstring().c_str());
  const RunResult r = run_corvos2(args, dir.path(), CORVOS2_TRACED_BINARY);
  SetEnvironmentVariableW(L"CORVOS2_CALL_RECORD", nullptr);
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const std::string text = read_file(record);
  fs::remove(record);
  const OrderFound f = check_order(parse_record(text), with_crlf(r.out));
  EXPECT_EQ(f.broken, "") << text << r.out;
  // Every file's OK lines were checked, and every step the run made.
  EXPECT_EQ(f.final_names, 3) << text;
  EXPECT_GE(f.oks, 1) << text;
  if (run.input_goes) {
    EXPECT_GE(f.overwrites, 3) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, WindowsDurableOrder,
                         ::testing::Values(OrderRun{"into Cod", {"/e"}, false},
                                           OrderRun{"into Cod, inputs removed", {"/e", "/m"}, true},
                                           OrderRun{"in place", {"/e", "/o"}, true},
                                           OrderRun{"in place, decoding", {"/d", "/o"}, true}),
                         RowName());

// Records as a run makes them, each with one flush left out: the check must
// name the step that came too early.
TEST(WindowsDurableOrderCheck, CatchesEachMissingFlush) {
  const std::string report = "ENCODE   : 'a.txt' - OK\r\n  CLEAN  : 'a.txt' - OK\r\n";
  const std::string sound =
      "write 1 1-7 0 C:\\d\\a.txt_00.100\n"
      "flush 1 1-7 0 C:\\d\\a.txt_00.100\n"
      "losing_name 1 1-5 25 C:\\d\\a.txt\n"
      "renamed 1 1-7 25 C:\\d\\a.txt\n"
      "flush_folder 1 1-9 25 C:\\d\n"
      "write 1 1-5 25 C:\\d\\a.txt\n"
      "flush 1 1-5 25 C:\\d\\a.txt\n";
  EXPECT_EQ(check_order(parse_record(sound), report).broken, "");
  const auto without = [&](const std::string& line) {
    std::string s = sound;
    s.erase(s.find(line), line.size());
    return check_order(parse_record(s), report).broken;
  };
  // The output's OK comes before its name: its missing flush shows there.
  EXPECT_NE(without("flush 1 1-7 0 C:\\d\\a.txt_00.100\n").find("an OK written"),
            std::string::npos);
  EXPECT_NE(without("flush_folder 1 1-9 25 C:\\d\n").find("overwritten before the loss"),
            std::string::npos);
  EXPECT_NE(without("flush 1 1-5 25 C:\\d\\a.txt\n").find("an OK written"), std::string::npos);
  const std::string named_early =
      "write 1 1-7 0 C:\\d\\a.txt_00.100\n"
      "renamed 1 1-7 0 C:\\d\\a.txt\n";
  EXPECT_NE(check_order(parse_record(named_early), "").broken.find("a final name for bytes"),
            std::string::npos);
}

// Over a thousand small files the outputs wait for their flushes in
// batches: each file is flushed once at most, the flushes of a batch are
// issued together, from several threads, before any of its lines, its
// folder is flushed once, and the lines come in the list's order.
class WindowsBatches : public ::testing::TestWithParam<OrderRun> {};

TEST_P(WindowsBatches, ThousandSmallFilesShareTheirFlushes) {
  const OrderRun& run = GetParam();
  constexpr int files = 1000;
  ScratchDir dir;
  const fs::path record = dir.path().parent_path() / (dir.path().filename().string() + ".record");
  std::vector<std::string> args = {"/p", password};
  args.insert(args.end(), run.switches.begin(), run.switches.end());
  args.push_back("*.txt");
  std::string expected;
  for (int i = 0; i < files; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.txt", i);
    write_file(dir.path() / name, name);
    expected += std::string("ENCODE   : '") + name + "' - OK\n";
    if (run.input_goes)
      expected += std::string("  CLEAN  : '") + name + "' - OK\n  DELETE : '" + name + "' - OK\n";
  }
  SetEnvironmentVariableW(L"CORVOS2_CALL_RECORD", record.wstring().c_str());
  const RunResult r = run_corvos2(args, dir.path(), CORVOS2_TRACED_BINARY);
  SetEnvironmentVariableW(L"CORVOS2_CALL_RECORD", nullptr);
  const std::string text = read_file(record);
  fs::remove(record);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, expected);
  const std::vector<RecordedCall> calls = parse_record(text);
  const OrderFound f = check_order(calls, with_crlf(r.out));
  EXPECT_EQ(f.broken, "");
  EXPECT_EQ(f.final_names, files);
  std::map<std::string, int> flushes_of;
  std::set<std::string> flushing_threads;
  std::set<std::size_t> reported_at_flushes;
  int folder_flushes = 0;
  for (const RecordedCall& c : calls) {
    if (c.call == "flush") {
      // By path: a file's index comes again once the file is gone; its path
      // here (a temporary one, or an input's own) does not.
      ++flushes_of[c.path];
      flushing_threads.insert(c.thread);
      reported_at_flushes.insert(c.reported);
    }
    if (c.call == "flush_folder") ++folder_flushes;
  }
  // An output's flush, and with /m its input's after the wipe.
  EXPECT_EQ(flushes_of.size(), static_cast<std::size_t>(run.input_goes ? 2 * files : files));
  int most = 0;
  for (const auto& [file, n] : flushes_of) most = std::max(most, n);
  EXPECT_EQ(most, 1) << "a file flushed more than once";
  EXPECT_GE(flushing_threads.size(), 2u) << "the flushes were not issued together";
  // The first file goes alone; the others in batches of hundreds, each
  // printing its lines once its flushes are done.
  EXPECT_LE(reported_at_flushes.size(), 30u);
  EXPECT_LE(folder_flushes, 40);
}

INSTANTIATE_TEST_SUITE_P(Runs, WindowsBatches,
                         ::testing::Values(OrderRun{"into Cod", {"/e"}, false},
                                           OrderRun{
                                               "into Cod, inputs removed", {"/e", "/m"}, true}),
                         RowName());

}  // namespace
}  // namespace testing_support
