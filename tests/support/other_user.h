// A second user for tests that meet folders and files made by someone else.
// Only root can act as another user; the tests that need one skip without it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace testing_support {

// "nobody" on most systems: neither root nor the user who runs the tests.
inline constexpr uid_t other_uid = 65534;
inline constexpr gid_t other_gid = 65534;
// A supplementary group of the other user, which no other account has; and a
// group the other user is not in.
inline constexpr gid_t other_member_gid = 4242;
inline constexpr gid_t foreign_gid = 4343;

// "" when this process can act as the other user and that user can run the
// binary built with the tests; otherwise why not.
std::string other_user_skip_reason();

// Drops every privilege and becomes the other user, with its primary group and
// other_member_gid; false when that failed.
// For a forked child only: the change cannot be undone.
bool become_other_user();

// Runs `step` in a forked child that has become the other user. True when the
// change succeeded and `step` returned true. The step may make system calls
// only (no test assertions: they would be lost with the child).
bool as_other_user(const std::function<bool()>& step);

}  // namespace testing_support
