#include "platform/secret_input.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/ending_signals.h"
#include "platform/posix/default_action.h"

namespace platform {

namespace {

// What the handlers reach: the terminal, its settings as they were and as they
// are while echo is off. Both settings are complete before terminal_fd is set.
volatile sig_atomic_t terminal_fd = -1;
termios original_settings;
termios hidden_settings;

// Flushing drops a half-typed password, which the shell would otherwise read
// as a command once the program has ended.
void put_back_and_end(int sig) {
  tcsetattr(terminal_fd, TCSAFLUSH, &original_settings);
  take_default_action(sig);
}

void put_back_and_stop(int sig) {
  const int saved_errno = errno;
  tcsetattr(terminal_fd, TCSAFLUSH, &original_settings);
  struct sigaction own;
  sigaction(sig, nullptr, &own);
  take_default_action(sig);  // the process stops here and goes on when continued
  sigaction(sig, &own, nullptr);
  tcsetattr(terminal_fd, TCSANOW, &hidden_settings);
  errno = saved_errno;
}

// A signal that was ignored when the prompt began stays ignored.
void take_over(int sig, void (*handler)(int), struct sigaction& previous) {
  sigaction(sig, nullptr, &previous);
  if (previous.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sa.sa_mask = ending_signal_set();
  sigaddset(&sa.sa_mask, SIGTSTP);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// All of `text` to a descriptor that no Fd owns here (the terminal, standard
// error); false when a write fails.
bool write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One byte at a time, so that nothing after the line is taken from the terminal.
ssize_t read_byte(int fd, char& c) {
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

struct HiddenTerminal::Previous {
  sigset_t ending_set = ending_signal_set();
  struct sigaction ending[NSIG];  // by signal number, for those in ending_set
  struct sigaction stop;
  int prompt_fd = -1;  // where the prompt goes, when not the terminal's own descriptor

  void take_over_signals() {
    for (int sig = 1; sig < NSIG; ++sig)
      if (sigismember(&ending_set, sig) == 1) take_over(sig, put_back_and_end, ending[sig]);
    take_over(SIGTSTP, put_back_and_stop, stop);
  }
  void give_back_signals() const {
    for (int sig = 1; sig < NSIG; ++sig)
      if (sigismember(&ending_set, sig) == 1) sigaction(sig, &ending[sig], nullptr);
    sigaction(SIGTSTP, &stop, nullptr);
  }
};

namespace {

// A descriptor of the terminal open as `fd` that the prompt can be written to:
// a copy of `fd` where it is open for writing, else the same terminal opened
// again by its name (only when the name still leads to that very device).
int writable_copy(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) return fcntl(fd, F_DUPFD_CLOEXEC, 3);
  char name[PATH_MAX];
  struct stat given {};
  struct stat opened {};
  if (ttyname_r(fd, name, sizeof name) != 0 || fstat(fd, &given) != 0) return -1;
  const int w = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (w >= 0 && (fstat(w, &opened) != 0 || opened.st_rdev != given.st_rdev)) {
    close(w);
    return -1;
  }
  return w;
}

}  // namespace

SecretRead read_descriptor_to_end(int fd, std::span<char> buffer, std::size_t& length) {
  length = 0;
  if (fcntl(fd, F_GETFD) < 0) return SecretRead::not_open;
  for (;;) {
    if (length == buffer.size()) {
      // Full: one byte more means the secret does not fit.
      char extra = 0;
      const ssize_t n = read_byte(fd, extra);
      extra = 0;
      return n == 0 ? SecretRead::done : n > 0 ? SecretRead::too_long : SecretRead::failed;
    }
    const ssize_t n = read(fd, buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SecretRead::failed;
    if (n == 0) return SecretRead::done;
    length += static_cast<std::size_t>(n);
  }
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

HiddenTerminal::HiddenTerminal() : previous_(std::make_unique<Previous>()) {
  take(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

HiddenTerminal::HiddenTerminal(int fd) : previous_(std::make_unique<Previous>()) {
  if (!is_terminal(fd)) return;
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return;
  previous_->prompt_fd = writable_copy(fd);
  if (previous_->prompt_fd < 0) {
    close(own);
    return;
  }
  take(own);
  if (fd_ < 0) {
    close(previous_->prompt_fd);
    previous_->prompt_fd = -1;
  }
}

void HiddenTerminal::take(int fd) {
  if (fd < 0) return;
  termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    close(fd);
    return;
  }
  original_settings = settings;
  hidden_settings = settings;
  hidden_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  terminal_fd = fd;
  previous_->take_over_signals();
  // Flushing drops what was typed ahead, which was shown on the screen.
  if (tcsetattr(fd, TCSAFLUSH, &hidden_settings) != 0) {
    previous_->give_back_signals();
    terminal_fd = -1;
    close(fd);
    return;
  }
  fd_ = fd;
}

HiddenTerminal::~HiddenTerminal() {
  if (fd_ < 0) return;
  // Flushing drops what was typed after the line, so that the shell does not
  // read it as a command.
  tcsetattr(fd_, TCSAFLUSH, &original_settings);
  previous_->give_back_signals();
  terminal_fd = -1;
  close(fd_);
  if (previous_->prompt_fd >= 0) close(previous_->prompt_fd);
}

SecretRead HiddenTerminal::ask(std::string_view prompt, std::span<char> buffer,
                               std::size_t& length) {
  length = 0;
  const int shown_on = previous_->prompt_fd >= 0 ? previous_->prompt_fd : fd_;
  if (!write_text(shown_on, prompt)) return SecretRead::failed;
  SecretRead result = SecretRead::done;
  char c = 0;
  for (;;) {
    const ssize_t n = read_byte(fd_, c);
    if (n < 0) result = SecretRead::failed;
    if (n <= 0 || c == '\n') break;
    // A line too long is still read to its end, so that none of it is left
    // for whatever reads the terminal next.
    if (length == buffer.size())
      result = SecretRead::too_long;
    else
      buffer[length++] = c;
  }
  c = 0;
  write_text(shown_on, "\n");
  return result;
}

}  // namespace platform
