#include "tests/support/convert_one_file.h"

#include <utility>

#include "files/commit/batch.h"

namespace testing_support {

files::JobTraces convert_one_file(const files::FileEntry& entry, files::OpenedInput opened,
                                  const files::JobOptions& options, cipher::Converter& converter,
                                  files::Console& console) {
  files::JobTraces left;
  files::Batch batch(options, converter, console, 1,
                     [&](const files::FileEntry&, const files::JobTraces& t) { left = t; });
  batch.add(entry, std::move(opened));
  batch.commit();
  return left;
}

}  // namespace testing_support
