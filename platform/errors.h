// Why a platform call failed, as a value: a std::error_code that callers above
// the platform layer ask only through these predicates, never by its number,
// so that each system keeps its own codes to itself.
#pragma once

#include <cerrno>
#include <string>
#include <system_error>

namespace platform {

// The name is taken by another file (or, for a directory, by anything).
inline bool name_taken(const std::error_code& error) { return error == std::errc::file_exists; }

// Nothing has that name.
inline bool not_found(const std::error_code& error) {
  return error == std::errc::no_such_file_or_directory;
}

// The system refuses this user the step (permissions, not the file's state).
inline bool not_permitted(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

// A refusal to open a file for writing that may still let it be read: no
// permission, a read-only file system, a program running from it.
inline bool refused_for_writing(const std::error_code& error) {
  return not_permitted(error) || error == std::errc::read_only_file_system ||
         error == std::errc::text_file_busy;
}

// The device, or the user's share of it (a quota), took nothing more.
inline bool no_space(const std::error_code& error) {
#ifdef EDQUOT
  if (error == std::error_condition(EDQUOT, std::generic_category())) return true;
#endif
  return error == std::errc::no_space_on_device;
}

// Too many files open in the process or in the whole system.
inline bool out_of_descriptors(const std::error_code& error) {
  return error == std::errc::too_many_files_open ||
         error == std::errc::too_many_files_open_in_system;
}

// Short of descriptors or memory rather than anything about the file asked
// for: its files may well be there, and an empty listing means nothing.
inline bool out_of_resources(const std::error_code& error) {
  return out_of_descriptors(error) || error == std::errc::not_enough_memory;
}

// A write found nobody reading the other end any more (a pipe whose reader
// has gone).
inline bool reader_gone(const std::error_code& error) { return error == std::errc::broken_pipe; }

// The system cannot make that call at all here (Windows cannot sync a whole
// file system for a program): asking again or otherwise is no use.
inline bool not_supported(const std::error_code& error) {
  return error == std::errc::not_supported;
}

// The system's own words for `error`, for a line that tells a user why:
// "No space left on device", without a final period or line end. Empty for
// a cleared code.
std::string reason_text(const std::error_code& error);

}  // namespace platform
