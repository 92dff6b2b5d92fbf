// The encoders' parallel-for: every index once on any number of threads,
// and the first failure handed back.
#include "support/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

TEST(ParallelFor, RunsEveryIndexOnceOnAnyNumberOfThreads) {
  for (const unsigned threads : {0u, 1u, 2u, 7u, 100u}) {
    for (const std::size_t count :
         {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
      std::vector<std::atomic<int>> runs(count);
      meps::ParallelFor(count, threads, [&](std::size_t i) { ++runs[i]; });
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i << " of " << count << " on " << threads;
      }
    }
  }
}

TEST(ParallelFor, HandsBackAFailureAndStartsNoMoreAfterIt) {
  // On one thread the order is the indices', so the stop is exact.
  for (const unsigned threads : {1u, 4u}) {
    std::atomic<int> started{0};
    EXPECT_THROW(meps::ParallelFor(1000, threads,
                                   [&](std::size_t i) {
                                     ++started;
                                     if (i == 3) throw std::runtime_error("band 3");
                                   }),
                 std::runtime_error);
    if (threads == 1) {
      EXPECT_EQ(started.load(), 4);
    }
  }
}
