#include "files/turn/locked_input.h"

#include <new>
#include <utility>

#include "platform/directory_entries.h"
#include "platform/errors.h"

namespace files {

OpenedInput open_and_lock(const platform::Directory& dir, const std::string& name,
                          WillGoAway will_go_away, std::error_code* error,
                          const std::string* shown_path) {
  std::error_code unused;
  std::error_code& why = error ? *error : unused;
  why.clear();
  LockedInput in;
  if (will_go_away == WillGoAway::yes) {
    platform::Result<platform::Fd> update = platform::open_input(dir, name, true);
    why = update.error();
    if (update) in.fd = *std::move(update);
    in.writable = static_cast<bool>(in.fd);
    // A refusal that still lets the file be read: then it is converted and
    // only its wipe is refused, as for a file that may be read but not written.
    if (!in.fd && !platform::refused_for_writing(why)) return NoInput::not_regular;
  }
  if (!in.fd) {
    platform::Result<platform::Fd> reading = platform::open_input(dir, name, false);
    why = reading.error();
    if (!reading) return NoInput::not_regular;
    in.fd = *std::move(reading);
  }
  const auto kind = in.writable ? platform::LockKind::exclusive : platform::LockKind::shared;
  why = platform::lock_whole_file(in.fd, kind);
  if (why) return NoInput::not_locked;
  const platform::Result<platform::FileStatus> st = platform::status_of_open_file(in.fd);
  if (!st) {
    why = st.error();
    return NoInput::not_locked;
  }
  if (st->kind != platform::FileKind::regular) return NoInput::not_regular;
  in.before = *st;
  // Another run may have deleted or replaced it between the open and the
  // lock. Looked up through the path the report shows, the name that still
  // leads to the file's only name also shows that the path leads to the
  // directory it was opened in.
  if (shown_path) {
    const platform::Result<platform::FileStatus> shown =
        platform::status_through_path(*shown_path, name);
    if (shown && shown->id == st->id && st->links == 1) {
      in.found_through_shown_path = true;
      return in;
    }
  }
  const platform::Result<platform::FileStatus> named =
      platform::status_without_following_links(dir, name);
  why = named.error();
  if (!named || !(named->id == st->id)) return NoInput::not_locked;
  return in;
}

bool unchanged(const LockedInput& input, std::uint64_t converted) {
  if (input.contents) {
    const std::optional<platform::FileStatus>& after = input.contents->after;
    return after && platform::unchanged_since(input.before, *after) && after->size == converted;
  }
  const platform::Result<platform::FileStatus> now = platform::status_of_open_file(input.fd);
  return now && platform::unchanged_since(input.before, *now) && now->size == converted;
}

bool content_unchanged(const LockedInput& input) {
  const platform::Result<platform::FileStatus> now = platform::status_of_open_file(input.fd);
  return now && now->size == input.before.size && now->modified == input.before.modified;
}

bool read_whole(LockedInput& input, std::uint64_t limit) {
  if (input.before.size > limit) return false;
  const std::size_t size = static_cast<std::size_t>(input.before.size);
  std::unique_ptr<ReadContents> contents;
  try {
    contents = std::make_unique<ReadContents>();
    // One byte more than the status promised: fewer back is the file's end.
    contents->bytes.resize(size + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const platform::Result<std::size_t> n =
      platform::read_some(input.fd, contents->bytes.data(), size + 1);
  if (!n) {
    contents->bytes.clear();
    contents->read_failed = true;
  } else if (*n != size) {
    // Grown, shrunk or a file whose status tells no size (as in /proc): the
    // conversion reads it from the start like any other. One that cannot be
    // put back to its start is kept as a file whose reading failed.
    const std::error_code failed = platform::seek_to_start(input.fd);
    if (!failed) return false;
    contents->bytes.clear();
    contents->read_failed = true;
  } else {
    contents->bytes.resize(size);
    if (platform::Result<platform::FileStatus> after = platform::status_of_open_file(input.fd))
      contents->after = *after;
    contents->access = platform::access_of_open_file(input.fd);
  }
  input.contents = std::move(contents);
  input.fd = platform::Fd();
  return true;
}

platform::FileAccess access_of(const LockedInput& input) {
  if (!input.contents) return platform::access_of_open_file(input.fd);
  try {
    return input.contents->access;
  } catch (const std::bad_alloc&) {
    return platform::FileAccess{};
  }
}

}  // namespace files
