// The output of one conversion job while it is the job's own: born in the
// folder where it goes, locked, and removed unless it leaves the job.
#pragma once

#include <string>
#include <system_error>
#include <utility>

#include "platform/descriptor.h"
#include "platform/directory.h"
#include "platform/directory_entries.h"
#include "platform/file_status.h"

namespace files {

// Born without a name where the system allows, else under a temporary one.
// Until it leaves the job it is the job's own: locked exclusively, so that
// another run cannot take it for an input, and discarded (closed, the name it
// holds removed) when the job ends early (a failed step, an exception) as its
// destructor does. It leaves the job in one of two ways only:
// - named: it took its final name, and nothing of it is to be removed;
// - handed over: with /o it took the input's place (the input's name went,
//   whether or not the output could take it); which file then holds which
//   name is the removal step's outcome (files/commit_steps/removal_steps.h), and it is
//   not removed.
// Its descriptor stays open, for the syncs and the last close, until close()
// or its end.
class PendingOutput {
 public:
  PendingOutput() = default;  // none yet
  PendingOutput(PendingOutput&& other) noexcept;
  PendingOutput& operator=(PendingOutput&& other) noexcept;
  ~PendingOutput();

  // Creates it in `folder` (create_output_file, named from `base` where it
  // needs a name; born with the bits `permissions` where it has none), takes
  // its status, and locks and registers a named one for an interrupt, all as
  // one step: an interrupt removes only a file this job created. A cleared
  // code, or why it could not be made (nothing is left then). Only on one
  // that holds no file; `folder` is where it goes from here, also when this
  // fails, and must outlive it. One without a name is locked only when it
  // gets a temporary one: until then no other run can meet it.
  std::error_code create(const platform::Directory& folder, const std::string& base,
                         unsigned permissions);

  // Closes it and, while it is the job's own and named, removes that name.
  // Clears the interrupt's registration.
  void discard();

  // Named: gives it the name `to` in its folder (give_final_name). From here
  // an interrupt leaves it alone, and it leaves the job once it has the name.
  // How the name was given (linked: `to` led to it as the call returned), or
  // why not: it is still the job's own then, under the name the call left it
  // with.
  platform::Result<platform::Naming> take_final_name(const std::string& to,
                                                     platform::Replacing replacing);

  // With /o: links one without a name under a temporary name made from
  // `base`, locked first (a named one keeps its own). A cleared code, or why
  // not.
  std::error_code link_under_temporary_name(const std::string& base);

  // Handed over: with /o, the named output takes the place of `to`, when that
  // is still the file `expected` (replace_expected). `replaced` and
  // `left_free` hand it over. Otherwise it is still the job's own, unless its
  // temporary name leads to another file by now: that one is not this job's
  // to remove (where the name could not be looked at, it is still taken for
  // the job's).
  platform::Replacement take_place_of(const std::string& to, const platform::FileId& expected);

  // After take_place_of replaced `to`: exchanges the two names back, so that
  // it is again the job's own, under its temporary name. A cleared code, or
  // why not (it stays handed over then).
  std::error_code give_back(const std::string& to);

  // Closes its descriptor: a cleared code, or why the close failed.
  [[nodiscard]] std::error_code close() { return temp_.fd.close(); }

  // Where it goes (also after a failed create); nullptr before any.
  const platform::Directory* folder() const { return folder_; }
  const platform::Fd& fd() const { return temp_.fd; }
  const platform::FileId& id() const { return made_.id; }
  // Its status when it was made: its owner, group and bits as the system
  // gave them.
  const platform::FileStatus& made() const { return made_; }
  // Its temporary name in its folder ("" while it has none); never its final
  // one.
  const std::string& name() const { return temp_.name; }
  bool has_name() const { return temp_.named(); }
  // True when it has a temporary name that would outlive the process, were
  // the process to end before the output is named: the interrupt's cleanup
  // must know it (an unnamed output, or on Windows one marked for deletion,
  // goes with the process by itself).
  bool outlives_process() const { return temp_.named() && !temp_.goes_with_process; }

  // What texts name: its final path in "Cod"; with /o the input's path until
  // it is linked under a temporary name, then that name's path.
  const std::string& shown_path() const { return shown_path_; }
  void show_as(std::string path) { shown_path_ = std::move(path); }

 private:
  // Locks it exclusively unless it is already: a cleared code, or why not.
  std::error_code lock();

  // none: no file (not yet made, or discarded); own: the job's, removed at
  // its end; lost: its temporary name leads to another file, so that only
  // its descriptor is left to close.
  enum class State { none, own, named, handed_over, lost };

  const platform::Directory* folder_ = nullptr;
  platform::TemporaryFile temp_;
  platform::FileStatus made_;
  // Locked exclusively: from the moment it has a name of its own.
  bool locked_ = false;
  std::string shown_path_;
  State state_ = State::none;
};

// Where `name` in `dir` leads: to the file `id` (`there`), to another file put
// there since or to nothing (`elsewhere`), or `unknown` when its status could
// not be read: a failed look is no proof that the name is gone.
enum class Leads { there, elsewhere, unknown };
Leads leads_to(const platform::Directory& dir, const std::string& name, const platform::FileId& id);

}  // namespace files
