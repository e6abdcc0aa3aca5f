// Running a check as another user, for refusals that root never meets (root
// may search and read any folder).
#pragma once

#include <functional>

namespace testing_support {

// Runs `check` in a child process, acting as user and group "nobody" (65534)
// where this process is root, as itself otherwise. Returns the child's exit
// code (what `check` returned): 100 when it could not change users, -1 when it
// did not end normally.
int as_another_user(const std::function<int()>& check);

}  // namespace testing_support
