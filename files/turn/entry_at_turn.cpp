#include "files/turn/entry_at_turn.h"

#include <utility>

#include "platform/directory.h"
#include "platform/file_status.h"

namespace files {

EntryAtTurn open_entry_at_turn(const FileEntry& entry, WillGoAway will_go_away,
                               const RunRecord* record, std::optional<OpenedInput> ahead) {
  const platform::Directory* dir = checked_handle(*entry.directory);
  if (!dir) return AttributesUnreadable{};
  // Opened now, the name would give what this run left there: its own output.
  if (record && record->took_name(entry.index)) return PassedOver{};
  // A file the listing saw as regular is opened straight away; only when that
  // finds no regular file does its status tell what is there now.
  OpenedInput opened = NoInput::not_regular;
  if (ahead)
    opened = std::move(*ahead);
  else if (entry.regular)
    opened = open_and_lock(*dir, entry.name, will_go_away);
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
