#include "tests/support/convert_one_file.h"

#include <utility>

#include "files/commit/batch.h"
#include "files/destination/run_modes.h"

namespace testing_support {

files::JobTraces convert_one_file(const files::FileEntry& entry, files::OpenedInput opened,
                                  const files::JobOptions& options, cipher::Converter& converter,
                                  files::Console& console) {
  files::JobTraces left;
  const files::JobModes modes = files::modes_for(options);
  files::Batch batch(modes, converter, console, 1,
                     [&](const files::FileEntry&, const files::JobTraces& t) { left = t; });
  batch.add(entry, std::move(opened));
  batch.commit();
  return left;
}

}  // namespace testing_support
