// How a batch shares the cores among its workers, and what its progress
// says.
#include <gtest/gtest.h>

#include <string>

#include "tool/batch.h"

namespace {

TEST(BatchShare, TheFreeCoresAreSharedAmongTheFilesToStart) {
  struct Case {
    unsigned freeCores;
    std::size_t filesLeft;
    std::size_t freePlaces;
    unsigned threads;
  };
  const Case cases[] = {
      {15, 30, 15, 1},  // more files than cores: one thread each
      {15, 3, 3, 5},    // a few large files: the cores split among them
      {10, 2, 2, 5},    // the second of three, after the first took five
      {15, 1, 15, 15},  // the last file alone takes every free core
      {15, 4, 15, 3},   // what is left over stays free for the next
      {0, 5, 4, 1},     // no core free: still one thread
      {8, 6, 2, 4},     // as many as may run at once, not as files left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freeCores << " cores, " << c.filesLeft << " files, "
                                    << c.freePlaces << " places");
    EXPECT_EQ(meps::ThreadsForNext(c.freeCores, c.filesLeft, c.freePlaces), c.threads);
  }
}

TEST(BatchShare, ProgressCountsBytes) {
  struct Case {
    meps::BatchProgress progress;
    const char* line;
  };
  const Case cases[] = {
      {{0, 2'700'000'000, 0, 30}, "0% of 2.7 GB: 0 of 30 files done"},
      {{1'107'000'000, 2'700'000'000, 12, 30}, "41% of 2.7 GB: 12 of 30 files done"},
      {{91'000'000, 91'000'000, 1, 1}, "100% of 91 MB: 1 of 1 files done"},
      {{512, 900, 1, 2}, "56% of 900 bytes: 1 of 2 files done"},
      {{0, 0, 2, 2}, "100% of 0 bytes: 2 of 2 files done"},
  };
  for (const Case& c : cases) EXPECT_EQ(meps::ProgressLine(c.progress), c.line);
}

}  // namespace
