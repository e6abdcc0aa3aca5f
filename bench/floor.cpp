// The floor: the least a program can do that, over a tree of small files,
// leaves what `corvos2 /e /m /s '*'` leaves (each file's bytes, changed, in a
// new file of the same name in "Cod" beside it; the input gone, its bytes
// overwritten), with each output durable before it is named and each input's
// name gone for good before its bytes are. Per file: the input opened and read,
// the changed bytes written to an unnamed file in "Cod", both descriptors kept.
// Per batch of 4,096 files: one syncfs, a linkat of every output, one syncfs,
// an unlink of every input, one syncfs, zeros over every input, one syncfs. No
// locks, no checks, no dates, no attributes, no report: what it costs is the
// cost of the calls no such program can do without, and a benchmark compares
// the program with it (bench/tree_speed.sh compiles and runs it).
//
//   floor FOLDER
//
// Linux only; it stops at the first failure, with a message and exit status 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t batch_size = 4096;

[[noreturn]] void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

// A folder's descriptors, open while a batch holds one of its files.
struct Folder {
  int fd = -1, cod = -1;
};

struct Pending {
  std::size_t folder;
  std::string name;
  int input = -1, output = -1;
  std::size_t size = 0;
};

class Floor {
 public:
  void walk(int fd, const std::string& shown) {
    DIR* d = fdopendir(fd);
    if (!d) fail("fdopendir", shown);
    std::vector<std::string> files, folders;
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) {
        if (name != "Cod") folders.push_back(name);
      } else if (e->d_type == DT_REG) {
        files.push_back(name);
      }
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    // The walk goes on through `own`; a copy goes with the batches that hold
    // the folder's files, closed with the batch that holds its last.
    const int own = dup(dirfd(d));
    const int for_batch = dup(dirfd(d));
    if (own < 0 || for_batch < 0) fail("dup", shown);
    closedir(d);
    folders_.push_back({for_batch, -1});
    const std::size_t me = folders_.size() - 1;
    for (const std::string& name : files) add(me, name, shown);
    for (const std::string& name : folders) {
      const int sub = openat(own, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) fail("openat", shown + "/" + name);
      walk(sub, shown + "/" + name);
    }
    close(own);
  }

  void finish() { commit(); }

 private:
  void add(std::size_t folder, const std::string& name, const std::string& shown) {
    Folder& f = folders_[folder];
    if (f.cod < 0) {
      if (mkdirat(f.fd, "Cod", 0777) != 0 && errno != EEXIST) fail("mkdirat", shown + "/Cod");
      f.cod = openat(f.fd, "Cod", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (f.cod < 0) fail("openat", shown + "/Cod");
    }
    Pending p{folder, name};
    p.input = openat(f.fd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (p.input < 0) fail("openat", shown + "/" + name);
    for (;;) {
      if (p.size == buffer_.size()) buffer_.resize(2 * buffer_.size());
      const ssize_t n = read(p.input, buffer_.data() + p.size, buffer_.size() - p.size);
      if (n < 0) fail("read", shown + "/" + name);
      if (n == 0) break;
      p.size += static_cast<std::size_t>(n);
    }
    for (std::size_t i = 0; i < p.size; ++i) buffer_[i] ^= 0x5a;
    p.output = openat(f.cod, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (p.output < 0) fail("openat O_TMPFILE", shown + "/Cod");
    if (write(p.output, buffer_.data(), p.size) != static_cast<ssize_t>(p.size))
      fail("write", shown + "/Cod/" + name);
    pending_.push_back(std::move(p));
    if (pending_.size() == batch_size) commit();
  }

  void sync_all() {
    if (!pending_.empty() && syncfs(pending_.front().output) != 0) fail("syncfs", "");
  }

  void commit() {
    if (pending_.empty()) return;
    sync_all();
    for (const Pending& p : pending_) {
      const std::string proc = "/proc/self/fd/" + std::to_string(p.output);
      if (linkat(AT_FDCWD, proc.c_str(), folders_[p.folder].cod, p.name.c_str(),
                 AT_SYMLINK_FOLLOW) != 0)
        fail("linkat", p.name);
    }
    sync_all();
    for (const Pending& p : pending_)
      if (unlinkat(folders_[p.folder].fd, p.name.c_str(), 0) != 0) fail("unlinkat", p.name);
    sync_all();
    std::fill(buffer_.begin(), buffer_.end(), 0);
    for (const Pending& p : pending_) {
      if (p.size > buffer_.size()) buffer_.resize(p.size);
      if (pwrite(p.input, buffer_.data(), p.size, 0) != static_cast<ssize_t>(p.size))
        fail("pwrite", p.name);
    }
    sync_all();
    for (const Pending& p : pending_) {
      close(p.input);
      close(p.output);
    }
    pending_.clear();
    // Only the folder the walk is in (the last) may have files still to come.
    for (std::size_t i = 0; i + 1 < folders_.size(); ++i) {
      if (folders_[i].fd >= 0) close(folders_[i].fd);
      if (folders_[i].cod >= 0) close(folders_[i].cod);
      folders_[i] = {};
    }
  }

  std::vector<Folder> folders_;
  std::vector<Pending> pending_;
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor FOLDER\n");
    return 2;
  }
  // Two descriptors a pending file.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  const int top = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) fail("open", argv[1]);
  Floor floor;
  floor.walk(top, argv[1]);
  floor.finish();
  return 0;
}
