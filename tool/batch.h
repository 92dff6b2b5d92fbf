// Worker processes for a batch: a process imports one file at a time, and
// a batch runs files side by side as processes of this program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace meps {

struct WorkerJob {
  // After the program name, for a worker of so many threads.
  std::function<std::vector<std::string>(unsigned threads)> args;
  std::string name;    // the input, as messages name it: Printable
  uint64_t bytes = 0;  // the input's size, which progress counts
};

// How a batch shares the cores: up to parallel workers at once, each of
// threads threads, or with threads 0 of an even share of the cores free as
// it starts.
struct WorkerShare {
  std::size_t parallel = 1;
  unsigned cores = 1;
  unsigned threads = 0;
};

// The threads the next worker gets: the free cores shared among the files
// still to start, as many as there are free places for workers; at least
// one.
unsigned ThreadsForNext(unsigned freeCores, std::size_t filesLeft, std::size_t freePlaces);

struct WorkersRun {
  std::vector<int> statuses;  // in job order
  int stoppedBy = 0;          // the termination signal that stopped the batch, or 0
};

// Runs every job as a worker process, as share says, the largest inputs
// first, and returns their exit statuses in job order (1 for a worker that
// could not start, died of a signal or was never started). A worker's
// messages are passed on to stderr whole when it ends, so that they do not
// run into one another or into the progress, drawn on stderr when shown.
// SIGINT, SIGTERM or SIGHUP sent to this process is passed on to the
// workers running, which remove their temporary files as they end; no
// other worker starts, and the run returns once every worker has ended.
WorkersRun RunWorkers(const std::vector<WorkerJob>& jobs, const WorkerShare& share, bool shown);

// What a batch has done, by the bytes of the files ended and their count.
struct BatchProgress {
  uint64_t bytesDone = 0;
  uint64_t bytes = 0;
  std::size_t filesDone = 0;
  std::size_t files = 0;
};

// "41% of 2.7 GB: 12 of 30 files done".
std::string ProgressLine(const BatchProgress& progress);

}  // namespace meps
