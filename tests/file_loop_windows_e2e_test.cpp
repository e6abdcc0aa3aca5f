// Whole runs of the real binary on Windows, where a name is UTF-16, files have
// attributes instead of permission bits, a path may start with a drive and be
// longer than 260 characters. Each scenario checks the whole standard output,
// the exit code and every file left behind. The fixtures work through the
// wide API with the \\?\ prefix, so that they reach every name the program
// must reach.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/file_loop_support.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace testing_support;

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// A scenario's folder: `name` is relative to it, in UTF-8, "/" or "\".
struct Folder {
  std::string root;  // absolute, with backslashes
  std::wstring at(const std::string& name) const {
    std::wstring w = L"\\\\?\\" + wide(name.empty() ? root : root + "\\" + name);
    std::replace(w.begin() + 4, w.end(), L'/', L'\\');
    return w;
  }
  void file(const std::string& name, const std::string& content) const {
    const HANDLE h = CreateFileW(at(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    DWORD put = 0;
    WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &put, nullptr);
    CloseHandle(h);
  }
  void dir(const std::string& name) const {
    ASSERT_TRUE(CreateDirectoryW(at(name).c_str(), nullptr));
  }
  void add_attributes(const std::string& name, DWORD a) const {
    ASSERT_TRUE(SetFileAttributesW(at(name).c_str(), GetFileAttributesW(at(name).c_str()) | a));
  }
  bool read_only(const std::string& name) const {
    const DWORD a = GetFileAttributesW(at(name).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
  }
  std::string read(const std::string& name) const {
    const HANDLE h = CreateFileW(at(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(missing)";
    std::string s;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
    CloseHandle(h);
    return s;
  }
  // Every entry, sorted, separated by blanks: directories end in "/".
  std::string listing() const {
    std::vector<std::string> names;
    list_into("", names);
    std::sort(names.begin(), names.end());
    std::string s;
    for (const auto& n : names) s += (s.empty() ? "" : " ") + n;
    return s;
  }
  // Read-only entries made writable again, so that the scratch folder goes.
  void open_up(const std::string& sub) const {
    WIN32_FIND_DATAW e;
    const HANDLE h = FindFirstFileW((at(sub) + L"\\*").c_str(), &e);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      const std::string n = utf8(e.cFileName);
      if (n == "." || n == "..") continue;
      const std::string rel = sub.empty() ? n : sub + "/" + n;
      SetFileAttributesW(at(rel).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) open_up(rel);
    } while (FindNextFileW(h, &e));
    FindClose(h);
  }

 private:
  void list_into(const std::string& sub, std::vector<std::string>& names) const {
    WIN32_FIND_DATAW e;
    const HANDLE h = FindFirstFileW((at(sub) + L"\\*").c_str(), &e);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      const std::string n = utf8(e.cFileName);
      if (n == "." || n == "..") continue;
      const std::string rel = sub.empty() ? n : sub + "/" + n;
      if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        names.push_back(rel + "/");
        list_into(rel, names);
      } else {
        names.push_back(rel);
      }
    } while (FindNextFileW(h, &e));
    FindClose(h);
  }
};

// "{dir}": the scratch folder; "{drive}": its drive ("C:"); "{tmp}": the six
// characters of the run's first temporary name; "{long}": a folder name of
// 120 characters, three of which make a path longer than 260.
std::string expand(std::string s, const std::string& dir, const std::string& tmp) {
  const std::pair<std::string, std::string> keys[] = {{"{dir}", dir},
                                                      {"{drive}", dir.substr(0, 2)},
                                                      {"{tmp}", tmp},
                                                      {"{long}", std::string(120, 'l')}};
  for (const auto& [key, value] : keys)
    for (std::size_t at; (at = s.find(key)) != std::string::npos;) s.replace(at, key.size(), value);
  return s;
}

struct Scenario {
  const char* name;
  std::function<void(const Folder&)> setup;
  std::vector<std::string> args;  // after "/p abcd"
  std::string out;
  int exit_code;
  std::string files;  // Folder::listing() afterwards
  std::function<void(const Folder&)> check;
};

const std::string alpha = "alpha";
const std::string long_text = sample(1000);

void one_file(const Folder& d) { d.file("a.txt", alpha); }
void no_check(const Folder&) {}

const std::string converted_a_by_o =
    "ENCODE   : 'a.txt' - OK\n"
    "  CLEAN  : 'a.txt' - OK\n"
    "  DELETE : 'a.txt' - OK\n"
    "  RENAME : 'a.txt_{tmp}' => 'a.txt' - OK\n";

// Names beyond any code page: CJK, and a character outside the Basic
// Multilingual Plane (a surrogate pair in UTF-16).
const std::string cjk = "\xe6\x97\xa5\xe6\x9c\xac";
const std::string emoji = "\xf0\x9f\x98\x80";

const Scenario scenarios[] = {
    {"encode into Cod, decode back, any name",
     [](const Folder& d) {
       one_file(d);
       d.file(cjk + " " + emoji + ".txt", long_text);
     },
     {"/e", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : '" +
         cjk + " " + emoji + ".txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/" + cjk + " " + emoji + ".txt a.txt " + cjk + " " + emoji + ".txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha));
       EXPECT_EQ(d.read("Cod/" + cjk + " " + emoji + ".txt"), enc(long_text));
     }},
    {"a name typed without wildcards, beyond any code page",
     [](const Folder& d) { d.file(emoji, alpha); },
     {"/e", "/o", emoji},
     "ENCODE   : '" + emoji +
         "' - OK\n"
         "  CLEAN  : '" +
         emoji +
         "' - OK\n"
         "  DELETE : '" +
         emoji +
         "' - OK\n"
         "  RENAME : '" +
         emoji + "_{tmp}' => '" + emoji + "' - OK\n",
     0,
     emoji,
     [](const Folder& d) { EXPECT_EQ(d.read(emoji), enc(alpha)); }},
    {"decode back out of Cod",
     [](const Folder& d) {
       d.dir("Cod");
       d.file("Cod/a.txt", enc(long_text));
     },
     {"/d", "Cod\\*"},
     "DECODE   : 'Cod\\a.txt' - OK\n",
     0,
     "Cod/ Cod/Cod/ Cod/Cod/a.txt Cod/a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("Cod/Cod/a.txt"), long_text); }},
    {"/m wipes and deletes the input",
     one_file,
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - OK\n"
     "  DELETE : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha)); }},
    {"/m with /o, and /o decodes in place",
     [](const Folder& d) {
       one_file(d);
       d.file("b.txt", enc(long_text));
     },
     {"/O", "/M", "/E", "a.txt"},
     converted_a_by_o,
     0,
     "a.txt b.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("a.txt"), enc(alpha)); }},
    // (Names that begin with "." are left alone; Wine gives them the hidden
    // attribute, Windows does not.)
    {"hidden and system entries are left out of a listing",
     [](const Folder& d) {
       one_file(d);
       d.file("h", "hidden");
       d.add_attributes("h", FILE_ATTRIBUTE_HIDDEN);
       d.file("s", "system");
       d.add_attributes("s", FILE_ATTRIBUTE_SYSTEM);
     },
     {"/e", "*", "h"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'h' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/h a.txt h s",
     no_check},
    {"a read-only input stays with /m, and its copy is read-only",
     [](const Folder& d) {
       one_file(d);
       d.add_attributes("a.txt", FILE_ATTRIBUTE_READONLY);
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR (can't open file)\n"
     "  DELETE : 'a.txt' - ERROR\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("a.txt"), alpha);
       EXPECT_EQ(d.read("Cod/a.txt"), enc(alpha));
       EXPECT_TRUE(d.read_only("Cod/a.txt"));
     }},
    {"a read-only input stays whole with /o, and its copy goes",
     [](const Folder& d) {
       one_file(d);
       d.add_attributes("a.txt", FILE_ATTRIBUTE_READONLY);
     },
     {"/e", "/o", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR (can't open file)\n"
     "  DELETE : 'a.txt' - ERROR\n",
     0,
     "a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("a.txt"), alpha); }},
    {"a writable input's copy is not read-only",
     one_file,
     {"/e", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt a.txt",
     [](const Folder& d) { EXPECT_FALSE(d.read_only("Cod/a.txt")); }},
    {"a read-only earlier output is not replaced, a writable one is",
     [](const Folder& d) {
       one_file(d);
       d.file("b.txt", alpha);
       d.dir("Cod");
       d.file("Cod/a.txt", "old");
       d.add_attributes("Cod/a.txt", FILE_ATTRIBUTE_READONLY);
       d.file("Cod/b.txt", "a longer earlier output");
     },
     {"/e", "/m", "*.txt"},
     "ENCODE   : 'a.txt' - ERROR (can't open file 'Cod/a.txt')\n"
     "ENCODE   : 'b.txt' - OK\n"
     "  CLEAN  : 'b.txt' - OK\n"
     "  DELETE : 'b.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/b.txt a.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("Cod/a.txt"), "old");
       EXPECT_EQ(d.read("Cod/b.txt"), enc(alpha));
       EXPECT_EQ(d.read("a.txt"), alpha);
     }},
    {"a drive prefix stays with the directory part",
     [](const Folder& d) {
       one_file(d);
       d.file("b.txt", alpha);
     },
     {"/e", "/m", "{drive}a.txt", "{drive}b*"},
     "ENCODE   : '{drive}a.txt' - OK\n"
     "  CLEAN  : '{drive}a.txt' - OK\n"
     "  DELETE : '{drive}a.txt' - OK\n"
     "ENCODE   : '{drive}b.txt' - OK\n"
     "  CLEAN  : '{drive}b.txt' - OK\n"
     "  DELETE : '{drive}b.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt Cod/b.txt",
     no_check},
    {"an absolute mask with /o",
     [](const Folder& d) {
       d.dir("d");
       d.file("d/a.txt", alpha);
     },
     {"/e", "/o", "{dir}\\d\\*"},
     "ENCODE   : '{dir}\\d\\a.txt' - OK\n"
     "  CLEAN  : '{dir}\\d\\a.txt' - OK\n"
     "  DELETE : '{dir}\\d\\a.txt' - OK\n"
     "  RENAME : '{dir}\\d\\a.txt_{tmp}' => '{dir}\\d\\a.txt' - OK\n",
     0,
     "d/ d/a.txt",
     [](const Folder& d) { EXPECT_EQ(d.read("d/a.txt"), enc(alpha)); }},
    {"paths longer than 260 characters",
     [](const Folder& d) {
       const std::string l(120, 'l');
       d.dir(l);
       d.dir(l + "/" + l);
       d.dir(l + "/" + l + "/" + l);
       d.file(l + "/" + l + "/" + l + "/a.txt", alpha);
     },
     {"/e", "/m", "{long}\\{long}\\{long}\\*"},
     "ENCODE   : '{long}\\{long}\\{long}\\a.txt' - OK\n"
     "  CLEAN  : '{long}\\{long}\\{long}\\a.txt' - OK\n"
     "  DELETE : '{long}\\{long}\\{long}\\a.txt' - OK\n",
     0,
     "{long}/ {long}/{long}/ {long}/{long}/{long}/ {long}/{long}/{long}/Cod/ "
     "{long}/{long}/{long}/Cod/a.txt",
     [](const Folder& d) {
       const std::string l(120, 'l');
       EXPECT_EQ(d.read(l + "/" + l + "/" + l + "/Cod/a.txt"), enc(alpha));
     }},
    {"a hard-linked input is deleted but not wiped",
     [](const Folder& d) {
       one_file(d);
       ASSERT_TRUE(CreateHardLinkW(d.at("other.dat").c_str(), d.at("a.txt").c_str(), nullptr));
     },
     {"/e", "/m", "a.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "  CLEAN  : 'a.txt' - ERROR\n"
     "  DELETE : 'a.txt' - OK\n",
     0,
     "Cod/ Cod/a.txt other.dat",
     [](const Folder& d) { EXPECT_EQ(d.read("other.dat"), alpha); }},
    {"/s: every folder below, printed with backslashes, never into Cod in any case",
     [](const Folder& d) {
       one_file(d);
       for (const char* f : {"cod", "sub", "sub/deep"}) d.dir(f);
       for (const char* f : {"cod/old.txt", "sub/b.txt", "sub/deep/c.txt"}) d.file(f, alpha);
     },
     {"/e", "/s", "*.txt"},
     "ENCODE   : 'a.txt' - OK\n"
     "ENCODE   : 'sub\\b.txt' - OK\n"
     "ENCODE   : 'sub\\deep\\c.txt' - OK\n",
     0,
     "a.txt cod/ cod/a.txt cod/old.txt sub/ sub/Cod/ sub/Cod/b.txt sub/b.txt sub/deep/ "
     "sub/deep/Cod/ sub/deep/Cod/c.txt sub/deep/c.txt",
     [](const Folder& d) {
       EXPECT_EQ(d.read("cod/old.txt"), alpha);
       EXPECT_EQ(d.read("sub/deep/Cod/c.txt"), enc(alpha));
     }},
    {"a file name that would reach a stream of another file matches nothing",
     one_file,
     {"/e", "a.txt:hidden"},
     "No such files 'a.txt:hidden'\n",
     0,
     "a.txt",
     no_check},
};

TEST(WindowsFileLoopEndToEnd, Scenarios) {
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    ScratchDir scratch;
    const Folder d{scratch.path().string()};
    s.setup(d);
    std::vector<std::string> args{"/p", password};
    for (const auto& a : s.args) args.push_back(expand(a, d.root, ""));
    const auto r = run_corvos2(args, scratch.path());
    const std::string tmp = first_temp_suffix(r.pid);
    EXPECT_EQ(r.out, expand(s.out, d.root, tmp)) << s.name;
    EXPECT_EQ(r.err, "") << s.name;
    EXPECT_EQ(r.exit_code, s.exit_code) << s.name;
    EXPECT_EQ(d.listing(), expand(s.files, d.root, tmp)) << s.name;
    s.check(d);
    d.open_up("");
  }
}

// A process started without a standard handle gets the NUL device there, so
// that no file of the run takes the descriptor standard output writes to.
TEST(WindowsFileLoopEndToEnd, MissingStandardHandles) {
  const struct {
    const char* name;
    std::vector<int> closed;
    std::vector<std::string> args;
    std::string files;  // Folder::listing() afterwards
    std::string output;
  } cases[] = {
      {"standard output",
       {1},
       {"/e", "/m", "a\\*.txt", "b\\y"},
       "a/ a/notes.md b/ b/Cod/ b/Cod/y",
       "b/Cod/y"},
      {"standard input and output",
       {0, 1},
       {"/e", "/m", "b\\y"},
       "a/ a/notes.md b/ b/Cod/ b/Cod/y",
       "b/Cod/y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    const Folder d{scratch.path().string()};
    d.dir("a");
    d.file("a/notes.md", "no .txt here");
    d.dir("b");
    d.file("b/y", alpha);
    std::vector<std::string> args{"/p", password};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r =
        run_corvos2_started({.closed = c.closed, .address_space = 0}, args, scratch.path());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(d.listing(), c.files);
    EXPECT_EQ(d.read(c.output), enc(alpha)) << "the report went into no file";
  }
}

}  // namespace
