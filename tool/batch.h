// Worker processes for a batch: a process imports one file at a time, and
// a batch runs files side by side as processes of this program.
#pragma once

#include <string>
#include <vector>

namespace meps {

struct WorkerJob {
  std::vector<std::string> args;  // after the program name
  std::string name;               // the input, as messages name it: Printable
};

struct WorkersRun {
  std::vector<int> statuses;  // in job order
  int stoppedBy = 0;          // the termination signal that stopped the batch, or 0
};

// Runs every job as a worker process, up to parallel at once, and returns
// their exit statuses in job order (1 for a worker that could not start,
// died of a signal or was never started). A worker's messages are passed on
// to stderr whole when it ends, so that they do not run into one another or
// into the count of files done, drawn on stderr when shown. SIGINT, SIGTERM
// or SIGHUP sent to this process is passed on to the workers running, which
// remove their temporary files as they end; no other worker starts, and
// the run returns once every worker has ended.
WorkersRun RunWorkers(const std::vector<WorkerJob>& jobs, int parallel, bool shown);

// "done of total files" on stderr, redrawn in place.
void ShowFilesDone(std::size_t done, std::size_t total);

}  // namespace meps
