#include "files/job_output.h"

#include <optional>

#include "platform/descriptor.h"
#include "platform/errors.h"
#include "platform/interrupts.h"

namespace files {

void discard(Output& out) {
  // Only a named output was registered for the interrupt's cleanup.
  if (out.temp.named()) platform::clear_partial_output();
  out.temp.fd = platform::Fd();
  if (out.owned && out.temp.named()) platform::remove_entry(*out.folder, out.temp.name);
  out.owned = false;
}

Output::~Output() {
  if (owned) discard(*this);
}

std::error_code create_output(Output& out, const platform::Directory& folder,
                              const std::string& base) {
  platform::HoldInterrupts hold;
  out.folder = &folder;
  platform::Result<platform::TemporaryFile> created = platform::create_output_file(folder, base);
  if (!created) return created.error();
  out.temp = *std::move(created);
  out.owned = true;
  if (const std::error_code error =
          platform::lock_whole_file(out.temp.fd, platform::LockKind::exclusive)) {
    discard(out);
    return error;
  }
  const platform::Result<platform::FileStatus> st = platform::status_of_open_file(out.temp.fd);
  if (!st) {
    discard(out);
    return st.error();
  }
  out.id = st->id;
  // A file without a name needs no registration: the process's end takes it.
  if (out.temp.named()) platform::set_partial_output(folder, out.temp.name);
  return {};
}

Leads leads_to(const platform::Directory& dir, const std::string& name,
               const platform::FileId& id) {
  const platform::Result<platform::FileStatus> st =
      platform::status_without_following_links(dir, name);
  if (!st) return platform::not_found(st.error()) ? Leads::elsewhere : Leads::unknown;
  return st->id == id ? Leads::there : Leads::elsewhere;
}

}  // namespace files
