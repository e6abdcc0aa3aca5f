#include "cli/password_source.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "cipher/format/key.h"
#include "cipher/format/password.h"
#include "cipher/format/secret_memory.h"
#include "platform/secret_input.h"

namespace cli {

namespace {

// Memory for a password being read, zeroed when it goes.
class SecretBuffer {
 public:
  explicit SecretBuffer(std::size_t size) : bytes_(new char[size]), size_(size) {}
  ~SecretBuffer() { cipher::zero_memory(bytes_.get(), size_); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  std::span<char> span() { return {bytes_.get(), size_}; }
  std::string_view first(std::size_t n) const { return {bytes_.get(), n}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// `repeat`: the password is asked a second time, where a typo would cost data;
// then the key is derived from the first answer, before the second is asked.
std::optional<Stop> ask_on_terminal(platform::HiddenTerminal& terminal, bool repeat,
                                    cipher::Password& password, std::optional<cipher::Key>& key) {
  const auto ask = [&terminal](std::string_view prompt, SecretBuffer& into,
                               std::size_t& length) -> std::optional<Stop> {
    switch (terminal.ask(prompt, into.span(), length)) {
      case platform::SecretRead::done: return std::nullopt;
      case platform::SecretRead::too_long: return stop_for(StopReason::password_too_long);
      default: return stop_for(StopReason::terminal_unreadable);
    }
  };
  SecretBuffer first(max_password_length);
  std::size_t first_length = 0;
  if (const auto s = ask("Password: ", first, first_length)) return s;
  // A password that cannot be used is said so at once, not after a second
  // typing of it.
  if (repeat) {
    if (!(key = cipher::Key::from_password(cipher::Password(first.first(first_length)))))
      return stop_for(StopReason::incorrect_password);
    SecretBuffer second(max_password_length);
    std::size_t second_length = 0;
    if (const auto s = ask("Repeat password: ", second, second_length)) return s;
    if (first.first(first_length) != second.first(second_length))
      return stop_for(StopReason::passwords_differ);
  }
  password = cipher::Password(first.first(first_length));
  return std::nullopt;
}

std::optional<Stop> read_descriptor(int fd, cipher::Password& password) {
  // Room for the line end that is stripped.
  SecretBuffer buffer(max_password_length + 2);
  std::size_t length = 0;
  switch (platform::read_descriptor_to_end(fd, buffer.span(), length)) {
    case platform::SecretRead::done: break;
    case platform::SecretRead::not_open: return stop_for(StopReason::descriptor_not_open, fd);
    case platform::SecretRead::too_long: return stop_for(StopReason::password_too_long);
    case platform::SecretRead::failed: return stop_for(StopReason::descriptor_unreadable, fd);
  }
  if (length == 0) return stop_for(StopReason::descriptor_empty, fd);
  std::string_view bytes = buffer.first(length);
  // `echo word >file` and editors end the line; that end is not the password's.
  if (bytes.ends_with('\n')) bytes.remove_suffix(bytes.ends_with("\r\n") ? 2 : 1);
  if (bytes.size() > max_password_length) return stop_for(StopReason::password_too_long);
  password = cipher::Password(bytes);
  return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

PasswordSource password_source_of(std::string_view word) {
  if (word == "-") return {PasswordSource::Kind::terminal};
  if (word.size() >= 2 && word.size() <= 3 && word[0] == '-' && is_digit(word[1]) &&
      (word.size() == 2 || is_digit(word[2]))) {
    int fd = 0;
    for (char c : word.substr(1)) fd = fd * 10 + (c - '0');
    return {PasswordSource::Kind::descriptor, fd};
  }
  return {PasswordSource::Kind::word};
}

namespace {

// Reads a password given as "/p -" or "/p -N" into options.password, and
// maybe its key into options.key; nothing for a word.
std::optional<Stop> read_password(RunOptions& options,
                                  const platform::StandardDescriptors& standard) {
  const PasswordSource& source = options.password_source;
  // The format has no password check: a typo when encoding makes the data
  // unreadable, and one when decoding with /m or /o replaces every input
  // with garbage. There the password is typed twice.
  const bool repeat =
      options.job.direction == cipher::Direction::encode || options.job.input_goes_away();
  std::optional<Stop> failed;
  switch (source.kind) {
    case PasswordSource::Kind::word: return std::nullopt;
    case PasswordSource::Kind::terminal: {
      platform::HiddenTerminal terminal;
      failed = terminal ? ask_on_terminal(terminal, repeat, options.password, options.key)
                        : stop_for(StopReason::no_terminal);
      break;
    }
    case PasswordSource::Kind::descriptor:
      if (standard.was_closed(source.descriptor)) {
        failed = stop_for(StopReason::descriptor_not_open, source.descriptor);
      } else if (platform::is_terminal(source.descriptor)) {
        platform::HiddenTerminal terminal(source.descriptor);
        failed = terminal ? ask_on_terminal(terminal, repeat, options.password, options.key)
                          : stop_for(StopReason::terminal_unreadable);
      } else {
        failed = read_descriptor(source.descriptor, options.password);
      }
      break;
  }
  return failed;
}

}  // namespace

std::variant<Run, Stop> obtain_password(RunOptions options,
                                        const platform::StandardDescriptors& standard) {
  if (const std::optional<Stop> failed = read_password(options, standard)) return *failed;
  if (!options.key && !(options.key = cipher::Key::from_password(options.password)))
    return stop_for(StopReason::incorrect_password);
  return Run{options.job, std::move(*options.key), std::move(options.masks), options.subfolders};
}

}  // namespace cli
