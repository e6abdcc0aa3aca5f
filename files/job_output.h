// The output of one conversion job while it is the job's own: born in the
// folder where it goes, locked, and removed unless it gets its final name.
#pragma once

#include <string>

#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/file_status.h"

namespace files {

// Born without a name where the system allows, else under a temporary one.
// Until it has its final name it is the job's own: locked exclusively, so
// that another run cannot take it for an input, and removed when the job
// ends early (a failed step, an exception) as its destructor does.
struct Output {
  const platform::Directory* folder = nullptr;
  platform::TemporaryFile temp;
  platform::FileId id;
  // What texts name: its final path in "Cod"; with /o the input's path until
  // it is linked under a temporary name, then that name's path.
  std::string shown_path;
  bool owned = false;  // created by this job and not yet under its final name

  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();
};

// Closes the output and, while it is owned and named, removes that name; it
// is owned no more. Clears the interrupt's registration.
void discard(Output& out);

// Creates the output in `folder` (create_output_file, named from `base` where
// it needs a name), locks it and registers a named one for an interrupt, all
// as one step: an interrupt removes only a file this job created. A cleared
// code, or why it could not be made (nothing is left then).
std::error_code create_output(Output& out, const platform::Directory& folder,
                              const std::string& base);

// Where `name` in `dir` leads: to the file `id` (`there`), to another file put
// there since or to nothing (`elsewhere`), or `unknown` when its status could
// not be read: a failed look is no proof that the name is gone.
enum class Leads { there, elsewhere, unknown };
Leads leads_to(const platform::Directory& dir, const std::string& name, const platform::FileId& id);

}  // namespace files
