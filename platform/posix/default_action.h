// Inside the POSIX platform layer only: handing a caught signal back to the
// system once its handler has put things right.
#pragma once

namespace platform {

// Gives `sig` its default action again, unblocks it and raises it, from a
// handler (async-signal-safe). For a signal that ends the process, the process
// ends here, by this very signal, so that the caller sees what ended it; for a
// stop it stops, and the call returns once the process is continued.
void take_default_action(int sig);

}  // namespace platform
