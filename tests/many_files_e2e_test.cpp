// Runs over many files of one folder, where the program works ahead of the
// file in hand: it reads the next inputs on a thread of its own, and answers
// a shell's expansion of many names from one listing. Whatever that meets,
// the run must say and write exactly what it says and writes one file at a
// time: every line in the list's order, every output the conversion of its
// input, the same texts for what cannot be converted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/fault_injection.h"
#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/run_invariant.h"
#include "tests/support/scratch_dir.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

const char* const password = "sunfish";

std::string content(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + seed * 7 + i / 251);
  return s;
}

std::string name_of(int i) {
  char n[16];
  std::snprintf(n, sizeof n, "f%03d", i);
  return n;
}

TEST(ManyFiles, ManyFilesReportAndConvertAsOneAtATime) {
  ScratchDir dir;
  // More files than the thread may be ahead, of sizes around the block
  // (768 bytes) and around what is read ahead (64 KiB), with entries that
  // are no regular file or cannot be opened in between.
  constexpr int files = 200;
  const std::size_t sizes[] = {0, 1, 767, 768, 769, 1024, 5000, 65535, 65536, 65537, 300000};
  std::vector<std::string> data(files);
  for (int i = 0; i < files; ++i) {
    data[i] = content(sizes[i % std::size(sizes)], i);
    if (i == 70) {
      ASSERT_EQ(mkfifo((dir / name_of(i)).c_str(), 0600), 0);
    } else if (i == 71) {
      fs::create_symlink(name_of(1), dir / name_of(i));
    } else {
      write_file(dir / name_of(i), data[i]);
    }
  }
  // Another process holds f090 exclusively: it cannot be locked for reading.
  const int held = open((dir / name_of(90)).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock whole = {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &whole), 0);

  const RunResult r = run_corvos2({"/p", password, "/e", "f*", "f01*"}, dir.path());
  close(held);

  std::string expected;
  auto line_for = [&](int i) {
    const std::string n = name_of(i);
    if (i == 70 || i == 71) return "Wrong file type '" + n + "'\n";
    if (i == 90) return "ENCODE   : '" + n + "' - ERROR (can't open file '" + n + "')\n";
    return "ENCODE   : '" + n + "' - OK\n";
  };
  for (int i = 0; i < files; ++i) expected += line_for(i);
  for (int i = 10; i < 20; ++i) expected += line_for(i);  // matched by both masks
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.exit_code, 0);
  for (int i = 0; i < files; ++i) {
    SCOPED_TRACE(name_of(i));
    if (i == 70 || i == 71 || i == 90) {
      EXPECT_FALSE(fs::exists(dir / "Cod" / name_of(i)));
    } else {
      EXPECT_EQ(read_file(dir / "Cod" / name_of(i)), enc(data[i], password));
      EXPECT_EQ(read_file(dir / name_of(i)), data[i]);
    }
  }
}

// A shell's expansion of many names of one folder is answered from one
// listing of it; each name must fare as its own lookup would have it.
TEST(ManyFiles, ManyExactNamesFareAsTheirLookupsWould) {
  ScratchDir dir;
  std::vector<std::string> args = {"/p", password, "/e"};
  std::string expected;
  for (int i = 0; i < 100; ++i) {
    write_file(dir / name_of(i), content(50 + i, i));
    args.push_back(name_of(i));
    expected += "ENCODE   : '" + name_of(i) + "' - OK\n";
  }
  fs::create_directory(dir / "sub");
  fs::create_symlink(name_of(0), dir / "link");
  std::string missing;
  for (const char* name : {"missing", "sub", "F000"}) {
    args.push_back(name);
    missing += std::string("No such files '") + name + "'\n";
  }
  args.push_back("link");
  const RunResult r = run_corvos2(args, dir.path());
  EXPECT_EQ(r.out, missing + expected + "Wrong file type 'link'\n");
  EXPECT_EQ(r.exit_code, 0);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(read_file(dir / "Cod" / name_of(i)), enc(content(50 + i, i), password));
}

// Reading ahead takes one thread for the run, whatever the folders: the
// same files in one folder and in many start as many threads that open
// inputs, and every file, read ahead or opened at its turn, converts as
// alone. Only those threads are counted: a sync slower than its files' own
// (a loaded machine) rightly starts helpers that sync each file, and a
// full batch may commit on a thread of its own. Where the run catches up
// with the thread (under strace, which slows the thread's many calls more
// than the run's few, at almost every file), no input is opened twice.
TEST(ManyFiles, ReadingAheadStartsNoThreadPerFolder) {
  if (const std::string why = strace_skip_reason(); !why.empty()) GTEST_SKIP() << why;
  constexpr int files = 240;
  const std::vector<int> folder_counts = {1, 6};  // 240 and 40 a folder: both read ahead
  std::vector<std::size_t> threads;
  for (const int folders : folder_counts) {
    SCOPED_TRACE(std::to_string(folders) + " folders");
    ScratchDir dir;
    for (int i = 0; i < files; ++i) {
      const fs::path folder = dir / ("d" + std::to_string(i % folders));
      fs::create_directories(folder);
      write_file(folder / name_of(i), content(100 + 37 * i, i));
    }
    const TracedRun t = run_traced({"/p", password, "/e", "/s", "*"}, dir.path(),
                                   {"clone", "clone3", "openat"}, {}, false);
    ASSERT_EQ(t.run.exit_code, 0) << t.run.out;
    // strace -f begins each line with the thread's id; a clone ends with
    // the new thread's.
    const auto thread_of = [](const std::string& line) {
      return line.substr(0, line.find_first_not_of("0123456789"));
    };
    std::set<std::string> started, reading;
    std::vector<int> opens(files, 0);
    for (const TracedCall& c : t.calls) {
      if (c.name == "clone" || c.name == "clone3") {
        const std::size_t id = c.line.find_last_of(' ');
        if (id != std::string::npos) started.insert(c.line.substr(id + 1));
      }
      if (c.name != "openat") continue;
      const std::size_t quote = c.line.find("\"f");
      if (quote == std::string::npos) continue;
      ++opens[std::stoi(c.line.substr(quote + 2, 3))];
      if (started.contains(thread_of(c.line))) reading.insert(thread_of(c.line));
    }
    threads.push_back(reading.size());
    for (int i = 0; i < files; ++i) {
      const fs::path folder = dir / ("d" + std::to_string(i % folders));
      ASSERT_EQ(read_file(folder / "Cod" / name_of(i)), enc(content(100 + 37 * i, i), password))
          << name_of(i);
      EXPECT_EQ(opens[i], 1) << name_of(i) << " opened that many times";
    }
  }
  EXPECT_GT(threads[0], 0u) << "the run over one folder reads ahead on a thread";
  EXPECT_EQ(threads[1], threads[0])
      << "threads that opened inputs over " << folder_counts[1] << " folders";
}

}  // namespace
}  // namespace testing_support
