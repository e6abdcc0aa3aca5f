// Ctrl-C on Windows in the middle of a run over many small files, which wait
// in batches under temporary names: an event that comes while a batch is
// being committed is acted on only once every file of it is in the state its
// lines tell, and one that comes while files wait leaves them as they were.
// Afterwards each file with lines has them complete and is converted as they
// say, each file without lines is untouched, and no temporary output is left.
// A console event needs a real console: under Wine that is a terminal (CI
// runs this test under `script`); without one the test skips.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/table_rows.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Enough for several batches, each of many files.
constexpr int many_files = 400;
// The first file, which goes alone, and one batch (of /e, the smallest).
constexpr int one_batch = 125;

enum class Mode { kept, moved, replaced };  // /e, /e /m, /e /o
enum class Moment {
  waiting,  // files wait in a batch, none of them named yet
  naming,   // a batch is being committed: temporary outputs are taking their names
  last,     // so, the run's last batch: the event held through it still ends the run
};

struct InterruptedBatch {
  const char* name;
  Mode mode;
  Moment moment;
  int files = many_files;
};

void PrintTo(const InterruptedBatch& b, std::ostream* os) { *os << b.name; }

std::string input_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "f%04d.txt", i);
  return name;
}

// Files whose name is no input's: a temporary output (or a ".gone" input) in
// the inputs' folder or in its "Cod".
int temporaries(const fs::path& dir) {
  int n = 0;
  std::error_code ec;
  for (const fs::path& folder : {dir, dir / "Cod"})
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.path().filename().string().find('_') != std::string::npos ||
          e.path().extension() == ".gone")
        ++n;
  return n;
}

// This process takes its own share of the event (it must not end with the
// run), and counts it: once counted, nothing is left for it to deliver here.
std::atomic<int> events_here{0};

BOOL WINAPI count_event(DWORD) {
  events_here.fetch_add(1);
  return TRUE;
}

// Sends Ctrl-C to every process on this console and waits until this one has
// had it; false where there is no console to send it on.
bool send_ctrl_c(int& seen) {
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return false;
  ++seen;
  for (int i = 0; i < 500 && events_here.load() < seen; ++i) Sleep(10);
  return true;
}

// The steps a file's lines tell as done (OK), by its name: "ENCODE", "CLEAN",
// "DELETE", "RENAME". A line of any other outcome is put in `unexpected`.
std::map<std::string, std::set<std::string>> steps_done(const std::string& report,
                                                        std::vector<std::string>& order,
                                                        std::string& unexpected) {
  static const std::regex line_form(
      R"(^ *(ENCODE|CLEAN|DELETE|RENAME) *: '([^']*)'(?: => '([^']*)')? - (.*)\r$)");
  std::map<std::string, std::set<std::string>> done;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    // A label whose outcome had not come yet ends the report unfinished.
    if (lines.eof()) break;
    std::smatch m;
    if (!std::regex_match(line, m, line_form) || m[4] != "OK") {
      unexpected += line + "\n";
      continue;
    }
    // A rename's line names the input by the name its output takes.
    const std::string file = m[3].matched ? m[3].str() : m[2].str();
    if (done.find(file) == done.end()) order.push_back(file);
    done[file].insert(m[1]);
  }
  return done;
}

// count_event is this process's handler while it lives.
struct CountingEvents {
  CountingEvents() { SetConsoleCtrlHandler(count_event, TRUE); }
  ~CountingEvents() { SetConsoleCtrlHandler(count_event, FALSE); }
  CountingEvents(const CountingEvents&) = delete;
  CountingEvents& operator=(const CountingEvents&) = delete;
};

class WindowsInterruptedBatch : public ::testing::TestWithParam<InterruptedBatch> {};

TEST_P(WindowsInterruptedBatch, LinesMatchWhatIsDone) {
  const InterruptedBatch& b = GetParam();
  AllocConsole();  // fails harmlessly when this process has one
  const CountingEvents counting;
  int sent = 0;
  // Sent before the run too, when this process is alone on the console: a
  // run without a console to interrupt is not worth starting.
  if (!send_ctrl_c(sent)) GTEST_SKIP() << "no console to send Ctrl-C on (run under a terminal)";
  ScratchDir scratch;
  const fs::path dir = scratch / "files";
  fs::create_directories(dir / "Cod");
  std::wstring line = L"\"" + fs::path(CORVOS2_BINARY).wstring() + L"\" /p " +
                      fs::path(password).wstring() + L" /e";
  if (b.mode == Mode::moved) line += L" /m";
  if (b.mode == Mode::replaced) line += L" /o";
  std::vector<std::string> contents;
  const int file_count = b.files;
  for (int i = 0; i < file_count; ++i) {
    contents.push_back(input_name(i) + " " + sample(static_cast<std::size_t>(i % 200)));
    write_file(dir / input_name(i), contents.back());
    line += L" " + fs::path(input_name(i)).wstring();
  }
  // The report goes to a file: the console is only the events' way here.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const std::wstring report_path = (scratch / "report.txt").wstring();
  const HANDLE report =
      CreateFileW(report_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(report, INVALID_HANDLE_VALUE);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = report;
  si.hStdError = report;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = dir.wstring();
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                             &si, &pi));
  CloseHandle(report);
  // Waiting files: as many temporary outputs as a batch's first files have.
  // Naming: fewer temporary outputs than were seen, after a batch's worth.
  int most = 0;
  bool moment_seen = false;
  while (!moment_seen && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
    const int now = temporaries(dir);
    most = std::max(most, now);
    moment_seen = b.moment == Moment::waiting ? now >= 40 : most >= 40 && now < most;
  }
  const bool interrupted = moment_seen && send_ctrl_c(sent);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ASSERT_TRUE(moment_seen) << "the run ended before the moment came";
  ASSERT_TRUE(interrupted);
  EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
  // The handles of an ended process are closed shortly after it ended, and
  // with them go the outputs still marked for deletion.
  for (int i = 0; i < 100 && temporaries(dir) > 0; ++i) Sleep(20);

  std::vector<std::string> order;
  std::string unexpected;
  const auto done = steps_done(read_file(scratch / "report.txt"), order, unexpected);
  EXPECT_EQ(unexpected, "") << "no step failed";
  std::set<std::string> all_steps{"ENCODE"};
  if (b.mode != Mode::kept) all_steps.insert({"CLEAN", "DELETE"});
  if (b.mode == Mode::replaced) all_steps.insert("RENAME");
  // The files with lines are the first ones, in their order.
  const int reported = static_cast<int>(order.size());
  RecordProperty("files_reported", reported);
  for (int i = 0; i < reported; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], input_name(i));
  // The event came in the middle of the run: some files are done, some not;
  // in its last batch, every file is done.
  EXPECT_GE(reported, 1);
  if (b.moment == Moment::last)
    EXPECT_EQ(reported, file_count);
  else
    EXPECT_LT(reported, file_count);
  int broken = 0;
  for (int i = 0; i < file_count && broken < 5; ++i) {
    const std::string name = input_name(i);
    const std::string& was = contents[static_cast<std::size_t>(i)];
    const auto found = done.find(name);
    const std::set<std::string> steps =
        found == done.end() ? std::set<std::string>{} : found->second;
    std::string input = content_of(dir / name), output = content_of(dir / "Cod" / name);
    std::string wanted_input = was, wanted_output = "(missing)";
    if (!steps.empty()) {
      EXPECT_EQ(steps, all_steps) << name << ": its lines are complete";
      if (b.mode == Mode::kept) wanted_output = enc(was);
      if (b.mode == Mode::moved) wanted_output = enc(was), wanted_input = "(missing)";
      if (b.mode == Mode::replaced) wanted_input = enc(was);
    }
    if (input != wanted_input || output != wanted_output) {
      const auto shown = [&](const std::string& content) -> std::string {
        if (content == "(missing)") return "missing";
        if (content == was) return "the input";
        if (content == enc(was)) return "its output";
        return std::to_string(content.size()) + " other bytes";
      };
      ADD_FAILURE() << name << (steps.empty() ? " (no lines)" : " (its lines complete)")
                    << ": under its name " << shown(input) << ", in Cod " << shown(output);
      ++broken;
    }
  }
  EXPECT_EQ(temporaries(dir), 0) << "no temporary output is left";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WindowsInterruptedBatch,
    ::testing::Values(
        InterruptedBatch{"e while files wait", Mode::kept, Moment::waiting},
        InterruptedBatch{"e while a batch is named", Mode::kept, Moment::naming},
        InterruptedBatch{"e while the last batch is named", Mode::kept, Moment::last, one_batch},
        InterruptedBatch{"m while files wait", Mode::moved, Moment::waiting},
        InterruptedBatch{"m while a batch is named", Mode::moved, Moment::naming},
        InterruptedBatch{"m while the last batch is named", Mode::moved, Moment::last, one_batch},
        InterruptedBatch{"o while files wait", Mode::replaced, Moment::waiting},
        InterruptedBatch{"o while a batch is named", Mode::replaced, Moment::naming},
        InterruptedBatch{"o while the last batch is named", Mode::replaced, Moment::last,
                         one_batch}),
    RowName());

}  // namespace
