// The input of a job, open and locked from before its first read until the
// job is done with it, and the checks that it did not change meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/file_access.h"
#include "platform/file_status.h"

namespace files {

// A small input read whole before its turn (files/turn/read_ahead.h): its bytes,
// whether reading them failed, and its status after the last read.
struct ReadContents {
  std::vector<unsigned char> bytes;
  bool read_failed = false;
  std::optional<platform::FileStatus> after;
  platform::FileAccess access;  // read before the file was closed
};

struct LockedInput {
  platform::Fd fd;              // open for reading, and for writing when `writable`
  platform::FileStatus before;  // as it was once locked, before the first read
  bool writable = false;        // it can be wiped through `fd`
  // Once locked, its name looked up through the path the report shows led to
  // it, its only name: that path still leads to its directory, which then
  // needs no check of its own.
  bool found_through_shown_path = false;
  // Set when the input was read ahead: the conversion takes these bytes, and
  // `fd` may be closed already.
  std::unique_ptr<ReadContents> contents;
};

// Why a file's input could not be had: its name led to nothing that opened as
// a regular file (only its status tells what is there: a vanished file, a
// link, a directory...), or a regular file opened but could not be locked, or
// its name no longer led to it once locked (replaced, perhaps by another run).
enum class NoInput { not_regular, not_locked };

// The input of one file, or why there is none.
using OpenedInput = std::variant<LockedInput, NoInput>;

// Whether a job's input is wiped and deleted or replaced once converted.
enum class WillGoAway { no, yes };

// Opens the regular file `name` in `dir` and locks it without waiting:
// exclusively when it will go away and may be written, shared otherwise (a file that may not be
// written is never wiped, so readers sharing it lose nothing). A file whose name another run took
// between the open and the lock is not_locked. With `shown_path` (the directory part of the
// path the report shows), that name is looked up through it first, which also says whether the
// path still leads to `dir` (found_through_shown_path); through `dir` only where it does not
// tell. `error`, when given, says why the system refused a step (cleared when none did).
OpenedInput open_and_lock(const platform::Directory& dir, const std::string& name,
                          WillGoAway will_go_away, std::error_code* error = nullptr,
                          const std::string* shown_path = nullptr);

// True when `opened` found nothing regular under the name.
inline bool not_regular(const OpenedInput& opened) {
  const NoInput* none = std::get_if<NoInput>(&opened);
  return none && *none == NoInput::not_regular;
}

// True when the input is as it was before the first read: same size (equal to
// `converted` bytes), same modification and change times. A file another
// program wrote to meanwhile fails this. An input read ahead is judged by its
// status after that reading.
bool unchanged(const LockedInput& input, std::uint64_t converted);

// True when the content of the open input is still what was converted: same
// size and modification time. Unlike unchanged(), it holds across a rename
// of the file (which changes its change time).
bool content_unchanged(const LockedInput& input);

// Reads the whole of `input` into `input.contents` when its size is at most
// `limit`, then takes its status and closes it. False, with the input left
// open at its first byte, when it is larger, did not end where its size said
// or memory for it ran out (it is then read as any other input).
bool read_whole(LockedInput& input, std::uint64_t limit);

// Who besides its status may reach the input (platform/file_access.h): read
// now from the open input, or as it was read ahead. Never throws: short of
// memory, it is unknown.
platform::FileAccess access_of(const LockedInput& input);

}  // namespace files
