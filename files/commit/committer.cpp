#include "files/commit/committer.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace files {

Committer::Committer(const JobModes& modes, const CommitPolicy& policy, std::size_t listed,
                     Console& console, CommitDone done)
    : modes_(modes),
      policy_(policy),
      console_(console),
      done_(std::move(done)),
      room_(std::min(policy.capacity(), listed)),
      behind_(policy.may_commit_behind() ? std::min(policy.files_per_commit(), listed) : 0),
      closer_(std::min(policy.capacity(), listed)) {
  to_close_.reserve(std::min(policy.capacity(), listed));
}

Committer::~Committer() {
  if (thread_.joinable()) thread_.join();
  behind_hold_.reset();
}

void Committer::wait_for_closes() {
  if (!closing_) return;
  closer_.wait();
  closing_ = false;
}

void Committer::commit_here(Commit& c) {
  finish();
  // Before a file that goes alone too (it commits first): it meets the file
  // system as the inputs before it left it.
  wait_for_closes();
  if (c.empty()) return;
  c.begin();
  // From the first name given until the last line is out, a signal is acted
  // on only at the end: every file is then in the state its lines tell.
  std::optional<platform::HoldInterrupts> hold;
  c.run(modes_, room_, hold);
  c.take_wiped_inputs(to_close_);
  c.report(console_, hold, done_);
  // Closed once the lines are out, as when the files are dropped.
  if (policy_.closes_behind(to_close_.size())) {
    closer_.close_all(to_close_);
    closing_ = true;
  }
  to_close_.clear();
}

void Committer::commit_behind(Commit& c) {
  finish();
  c.begin();
  behind_hold_.emplace();
  behind_done_.store(false, std::memory_order_relaxed);
  std::swap(c, behind_);
  try {
    thread_ = std::thread(&Committer::run_behind, this);
    return;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  // Without a thread, in place.
  std::swap(c, behind_);
  behind_hold_.reset();
  commit_here(c);
}

void Committer::run_behind() {
  // Inside the hold the run's thread began: this one holds nothing more.
  std::optional<platform::HoldInterrupts> hold;
  try {
    behind_.run(modes_, room_, hold);
  } catch (...) {
    behind_error_ = std::current_exception();
  }
  behind_done_.store(true, std::memory_order_release);
}

void Committer::finish() {
  if (!thread_.joinable()) return;
  thread_.join();
  behind_done_.store(false, std::memory_order_relaxed);
  if (std::exception_ptr error = std::exchange(behind_error_, nullptr)) {
    behind_.drop(behind_hold_);
    std::rethrow_exception(error);
  }
  behind_.report(console_, behind_hold_, done_);
}

}  // namespace files
