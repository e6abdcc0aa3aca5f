/*
 * Passes one opened input through a commit queue made for it alone: add() takes the input over,
 * commit() finishes the batch, and the queue's callback delivers the traces that are returned.
 */
#include "tests/support/convert_one_file.h"

#include <utility>

#include "files/commit/commit_queue.h"
#include "files/destination/run_modes.h"

namespace testing_support {

files::JobTraces convert_one_file(const files::FileEntry& entry, files::OpenedInput opened,
                                  const files::JobOptions& options, cipher::Converter& converter,
                                  files::Console& console) {
  // Declared before the queue, whose callback writes to it by reference.
  files::JobTraces left;
  const files::JobModes modes = files::modes_for(options);
  files::CommitQueue queue(modes, converter, console, 1, 1,
                           [&](const files::FileEntry&, const files::JobTraces& t) { left = t; });
  queue.add(entry, std::move(opened));
  queue.commit();
  return left;
}

}  // namespace testing_support
