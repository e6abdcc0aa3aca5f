#include "files/output/pending_output.h"

#include <utility>

#include "platform/errors.h"
#include "platform/interrupts.h"

namespace files {

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : folder_(other.folder_),
      temp_(std::move(other.temp_)),
      made_(other.made_),
      locked_(other.locked_),
      shown_path_(std::move(other.shown_path_)),
      state_(std::exchange(other.state_, State::none)) {
  other.temp_.name.clear();
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept {
  if (this == &other) return *this;
  if (state_ == State::own) discard();
  folder_ = other.folder_;
  temp_ = std::move(other.temp_);
  other.temp_.name.clear();
  made_ = other.made_;
  locked_ = other.locked_;
  shown_path_ = std::move(other.shown_path_);
  state_ = std::exchange(other.state_, State::none);
  return *this;
}

PendingOutput::~PendingOutput() {
  if (state_ == State::own) discard();
}

void PendingOutput::discard() {
  // Only a named output was registered for the interrupt's cleanup.
  if (temp_.named()) platform::clear_partial_output();
  temp_.fd = platform::Fd();
  // Discarded, the output has failed and its line says so. A name the system
  // refuses to remove stays behind, a temporary one on a file that no one may
  // open who could not read the input: nothing more can be done here.
  if (state_ == State::own && temp_.named()) (void)platform::remove_entry(*folder_, temp_.name);
  state_ = State::none;
}

std::error_code PendingOutput::lock() {
  if (locked_) return {};
  const std::error_code error = platform::lock_whole_file(temp_.fd, platform::LockKind::exclusive);
  locked_ = !error;
  return error;
}

std::error_code PendingOutput::create(const platform::Directory& folder, const std::string& base,
                                      unsigned permissions) {
  platform::HoldInterrupts hold;
  folder_ = &folder;
  locked_ = false;
  platform::Result<platform::TemporaryFile> created =
      platform::create_output_file(folder, base, permissions);
  if (!created) return created.error();
  temp_ = *std::move(created);
  state_ = State::own;
  // Under a temporary name another run may meet it at once: locked, it cannot
  // take it for an input.
  if (temp_.named()) {
    if (const std::error_code error = lock()) {
      discard();
      return error;
    }
  }
  const platform::Result<platform::FileStatus> st = platform::status_of_open_file(temp_.fd);
  if (!st) {
    discard();
    return st.error();
  }
  made_ = *st;
  // A file without a name, or one that goes with the process, needs no
  // registration: the process's end takes it. One that cannot be registered
  // would outlive an interrupt: it is not made.
  if (outlives_process()) {
    if (const std::error_code error = platform::set_partial_output(folder, temp_.name)) {
      discard();
      return error;
    }
  }
  return {};
}

platform::Result<platform::Naming> PendingOutput::take_final_name(const std::string& to,
                                                                  platform::Replacing replacing) {
  // From here an interrupt leaves the output alone: it is complete. (One
  // without a name was never registered: what is registered is another's.)
  if (temp_.named()) platform::clear_partial_output();
  // Replacing, it may pass through a temporary name on its way.
  if (replacing == platform::Replacing::yes)
    if (const std::error_code error = lock()) return error;
  if (const std::error_code error = platform::keep_after_process(temp_)) return error;
  platform::Result<platform::Naming> named =
      platform::give_final_name(*folder_, temp_, to, replacing);
  if (named) state_ = State::named;
  return named;
}

std::error_code PendingOutput::link_under_temporary_name(const std::string& base) {
  if (const std::error_code error = lock()) return error;
  return platform::link_under_temporary_name(*folder_, temp_, base);
}

platform::Replacement PendingOutput::take_place_of(const std::string& to,
                                                   const platform::FileId& expected) {
  if (platform::keep_after_process(temp_)) return platform::Replacement::failed;
  const platform::Replacement r = platform::replace_expected(*folder_, temp_.name, to, expected);
  switch (r) {
    case platform::Replacement::replaced:
    case platform::Replacement::left_free: state_ = State::handed_over; break;
    case platform::Replacement::not_that_file:
    case platform::Replacement::failed:
      if (leads_to(*folder_, temp_.name, made_.id) == Leads::elsewhere) state_ = State::lost;
      break;
  }
  return r;
}

std::error_code PendingOutput::give_back(const std::string& to) {
  const std::error_code error = platform::exchange_names(*folder_, temp_.name, to);
  if (!error) state_ = State::own;
  return error;
}

Leads leads_to(const platform::Directory& dir, const std::string& name,
               const platform::FileId& id) {
  const platform::Result<platform::FileStatus> st =
      platform::status_without_following_links(dir, name);
  if (!st) return platform::not_found(st.error()) ? Leads::elsewhere : Leads::unknown;
  return st->id == id ? Leads::there : Leads::elsewhere;
}

}  // namespace files
