#include "files/turn/entry_at_turn.h"

#include <utility>

#include "platform/directory.h"
#include "platform/file_status.h"

namespace files {

EntryAtTurn open_entry_at_turn(const FileEntry& entry, WillGoAway will_go_away,
                               const RunRecord* record, std::optional<OpenedInput> ahead) {
  ListedDirectory& listed = *entry.directory;
  // Opened now, the name would give what this run left there: its own output.
  const bool taken = record && record->took_name(entry.index);
  // A file the listing saw as regular is opened straight away; only when that
  // finds no regular file does its status tell what is there now. Through a
  // handle still open, its name's check after the lock goes through the path
  // the report shows, which most often tells that the path still leads to
  // the directory: only otherwise is the directory's path looked at itself.
  OpenedInput opened = NoInput::not_regular;
  bool opening = false;
  if (ahead) {
    opened = std::move(*ahead);
  } else if (entry.regular && !taken && listed.handle) {
    opened = open_and_lock(listed.handle, entry.name, will_go_away, nullptr, &listed.path);
  } else {
    opening = entry.regular;
  }
  const LockedInput* const found = std::get_if<LockedInput>(&opened);
  const platform::Directory* dir =
      found && found->found_through_shown_path ? &listed.handle : checked_handle(listed);
  if (!dir) return AttributesUnreadable{};
  if (taken) return PassedOver{};
  if (opening) opened = open_and_lock(*dir, entry.name, will_go_away);
  if (not_regular(opened)) {
    const platform::Result<platform::FileStatus> st =
        platform::status_without_following_links(*dir, entry.name);
    if (!st) return AttributesUnreadable{};
    if (st->kind == platform::FileKind::other) return WrongType{};
    if (st->kind != platform::FileKind::regular) return PassedOver{};
    // A regular file that could not be opened is reported after its label.
    if (!entry.regular) opened = open_and_lock(*dir, entry.name, will_go_away);
  }
  const LockedInput* const in = std::get_if<LockedInput>(&opened);
  if (record && in && record->made(in->before.id)) return PassedOver{};
  return opened;
}

}  // namespace files
