// The steps of a batch's commit that a run's modes choose (files/job/job_modes.h):
// each takes every file of the batch that is still on its way, shares its
// syncs among them, and ends each file whose step fails with its line
// complete.
#pragma once

#include <span>

#include "files/commit_steps/removal_steps.h"
#include "files/commit_steps/shared_sync.h"
#include "files/job/job_modes.h"
#include "files/job/pending_file.h"

namespace files {

// In "Cod": every output named, then each folder that got a name synced
// once, with the parent of a "Cod" this run created; the conversion's OK.
// Where an input goes, its output's name must lead to it (`fate`).
void name_in_folders(std::span<PendingFile* const> files, const Fate& fate, SyncRoom& room);

// In place: the conversion's OK. The outputs take their names with the
// inputs' removal.
void confirm_converted(std::span<PendingFile* const> files);

// With /m or /o: each input's name taken away as `removal` does it, then each
// folder that lost one synced once; then the inputs wiped, the wipes made
// durable together, and the removal's lines. An input whose name stays, or
// whose loss may not be on the disk, is not wiped.
void remove_inputs(std::span<PendingFile* const> files, const InputRemoval& removal,
                   SyncRoom& room);

}  // namespace files
