// Interrupts on Windows: Ctrl-C, Ctrl-Break, closing the console window, and
// logging off or shutting down reach the program as console control events,
// which the system hands to a thread of its own. The handler removes the
// partial output and lets the system's default handling end the process.
#include "platform/interrupts.h"

#include <atomic>
#include <mutex>

#include "platform/windows/win32.h"

namespace platform {

namespace {

// Reached by the handler's thread: the partial output's path, and the lock
// that makes registering it one step with creating it.
std::recursive_mutex partial_lock;
wchar_t partial_path[32768 + 8];
bool partial_set = false;

BOOL WINAPI on_console_event(DWORD) {
  // Held until the process ends: no output is registered after this.
  partial_lock.lock();
  if (partial_set) DeleteFileW(partial_path);
  partial_set = false;
  return FALSE;  // the next handler, the system's, ends the process
}

int publish_partial(const std::wstring& path) {
  std::lock_guard<std::recursive_mutex> hold(partial_lock);
  partial_set = false;
  if (path.empty() || path.size() >= std::size(partial_path)) return -1;
  path.copy(partial_path, path.size());
  partial_path[path.size()] = L'\0';
  partial_set = true;
  return 0;
}

}  // namespace

void install_interrupt_cleanup() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// Windows has no broken-pipe signal: a write to a closed pipe simply fails.
void ignore_broken_pipe() {}

HoldInterrupts::HoldInterrupts() {
  partial_lock.lock();
  held_ = 1;
}

HoldInterrupts::~HoldInterrupts() {
  if (held_) partial_lock.unlock();
}

int set_partial_output(const Directory& dir, const std::string& name) {
  return publish_partial(win32::child_path(dir, name));
}

int set_partial_output(const char* path) { return publish_partial(win32::long_path(path)); }

void clear_partial_output() {
  std::lock_guard<std::recursive_mutex> hold(partial_lock);
  partial_set = false;
}

}  // namespace platform
