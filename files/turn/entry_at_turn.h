// The one step that opens a listed entry at its turn, whatever the run does
// with it next: what the name leads to now, as one typed outcome.
#pragma once

#include <optional>
#include <variant>

#include "files/list/file_list.h"
#include "files/turn/locked_input.h"
#include "files/turn/run_record.h"

namespace files {

// Nothing to convert and nothing to say: a directory (a walk lists the
// folders' files itself), or a name or an output this run removed, replaced
// or made already (files/turn/run_record.h).
struct PassedOver {};

// A link, FIFO, device or socket: nothing the run converts.
struct WrongType {};

// Its directory no longer leads where it was listed, or its name's status
// could not be read: the file vanished (or was moved) before its turn.
struct AttributesUnreadable {};

// An entry at its turn: its input (locked, or why it could not be had, which
// its label is followed by), or why there is nothing to convert.
using EntryAtTurn = std::variant<OpenedInput, PassedOver, WrongType, AttributesUnreadable>;

// Opens `entry` at its turn, checking that its directory's path still leads
// to the directory listed: a file the listing saw as regular is opened and
// locked straight away (open_and_lock, as `will_go_away` says), or taken
// from `ahead` where it was read ahead, and where its name, looked up
// through that path, led to it as its only name, the path needs no look of
// its own; otherwise the directory is checked (checked_handle) before
// anything is made of what was opened. Only when that finds no regular file
// does the name's status, without following links, tell what is there now. With `record` (a run
// whose inputs go away), a name it took away is passed over before it is opened, and so is an input
// that is one of its outputs.
EntryAtTurn open_entry_at_turn(const FileEntry& entry, WillGoAway will_go_away,
                               const RunRecord* record, std::optional<OpenedInput> ahead);

}  // namespace files
