// Interrupts on Windows: Ctrl-C, Ctrl-Break, closing the console window, and
// logging off or shutting down reach the program as console control events,
// which the system hands to a thread of its own. The handler removes the
// partial output and ends the process at once, with the code Windows gives a
// program ended by Ctrl-C (STATUS_CONTROL_C_EXIT), whatever the event was.
#include "platform/interrupts.h"

#include <atomic>
#include <mutex>

#include "platform/windows/win32.h"

namespace platform {

namespace {

// Reached by the handler's thread: the partial output (a name in an open
// directory), and the lock that makes registering it one step with
// creating it. Windows runs the handler on an ordinary thread, so it may take
// the lock and allocate as any thread does.
std::recursive_mutex partial_lock;
HANDLE partial_dir = nullptr;
std::string partial_name;
bool partial_set = false;
// Guards of HoldInterrupts alive (with partial_lock held, by its owner).
int holds = 0;
// Set by the handler before it waits for partial_lock: the hold's end acts on
// the event itself, as a held signal is acted on the moment it is unblocked.
// Left to the handler's thread, the event could lose the race for the lock
// to the run's thread, which would go on, and at the run's end be lost.
std::atomic<bool> event_waiting{false};

// With partial_lock held.
void remove_registered() {
  if (partial_set && partial_dir) {
    const HANDLE h =
        win32::open_in(partial_dir, partial_name, DELETE, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (h != INVALID_HANDLE_VALUE) {
      win32::delete_open_file(h, partial_dir, partial_name, true);
      CloseHandle(h);
    }
  }
  partial_set = false;
}

// With partial_lock held; held until the process ends: no output is
// registered after this one.
void clean_up_and_end() {
  remove_registered();
  // As a signal does on Linux: nothing more is written, not even what the
  // C library still buffers (the other threads may hold its locks).
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
}

BOOL WINAPI on_console_event(DWORD) {
  event_waiting.store(true);
  partial_lock.lock();
  clean_up_and_end();
  return TRUE;
}

std::error_code publish_partial(HANDLE dir, const std::string& name) {
  std::lock_guard<std::recursive_mutex> hold(partial_lock);
  partial_set = false;
  partial_dir = dir;
  partial_name = name;
  partial_set = true;
  return {};
}

}  // namespace

void install_interrupt_cleanup() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// Windows has no broken-pipe signal: a write to a closed pipe simply fails.
void ignore_broken_pipe() {}

HoldInterrupts::HoldInterrupts() {
  partial_lock.lock();
  ++holds;
  held_ = 1;
}

HoldInterrupts::~HoldInterrupts() {
  if (!held_) return;
  if (--holds == 0 && event_waiting.load()) clean_up_and_end();
  partial_lock.unlock();
}

std::error_code set_partial_output(const Directory& dir, const std::string& name) {
  return publish_partial(win32::handle_of_directory(dir), name);
}

void clear_partial_output() {
  std::lock_guard<std::recursive_mutex> hold(partial_lock);
  partial_set = false;
}

void remove_partial_output() {
  std::lock_guard<std::recursive_mutex> hold(partial_lock);
  remove_registered();
}

}  // namespace platform
