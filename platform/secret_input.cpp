#include "platform/secret_input.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <iterator>

namespace platform {

namespace {

const int ending_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// What the handlers reach: the terminal, its settings as they were and as they
// are while echo is off. Both settings are complete before terminal_fd is set.
volatile sig_atomic_t terminal_fd = -1;
termios original_settings;
termios hidden_settings;

void raise_unblocked(int sig) {
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
}

// Flushing drops a half-typed password, which the shell would otherwise read
// as a command once the program has ended.
void put_back_and_end(int sig) {
  tcsetattr(terminal_fd, TCSAFLUSH, &original_settings);
  // End the process by this very signal, so that the caller sees what ended it.
  signal(sig, SIG_DFL);
  raise_unblocked(sig);
}

void put_back_and_stop(int sig) {
  const int saved_errno = errno;
  tcsetattr(terminal_fd, TCSAFLUSH, &original_settings);
  struct sigaction own;
  sigaction(sig, nullptr, &own);
  signal(sig, SIG_DFL);
  raise_unblocked(sig);  // the process stops here and goes on when continued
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
  sigemptyset(&sa.sa_mask);
  for (int s : ending_signals) sigaddset(&sa.sa_mask, s);
  sigaddset(&sa.sa_mask, SIGTSTP);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

bool write_all(int fd, std::string_view text) {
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
  struct sigaction ending[std::size(ending_signals)];
  struct sigaction stop;

  void take_over_signals() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
      take_over(ending_signals[i], put_back_and_end, ending[i]);
    take_over(SIGTSTP, put_back_and_stop, stop);
  }
  void give_back_signals() const {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
      sigaction(ending_signals[i], &ending[i], nullptr);
    sigaction(SIGTSTP, &stop, nullptr);
  }
};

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

HiddenTerminal::HiddenTerminal() : previous_(std::make_unique<Previous>()) {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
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
}

SecretRead HiddenTerminal::ask(std::string_view prompt, std::span<char> buffer,
                               std::size_t& length) {
  length = 0;
  if (!write_all(fd_, prompt)) return SecretRead::failed;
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
  write_all(fd_, "\n");
  return result;
}

}  // namespace platform
