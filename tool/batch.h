// Worker processes for a batch: the filter keeps process-wide state, so a
// process imports one file at a time, and a batch runs files side by side
// as processes of this program.
#pragma once

#include <string>
#include <vector>

namespace meps {

struct WorkerJob {
  std::vector<std::string> args;  // after the program name
  std::string name;               // the input, as messages name it: Printable
};

// Runs every job as a worker process, up to parallel at once, and returns
// their exit statuses in job order (1 for a worker that could not start or
// died of a signal). A worker's messages are passed on to stderr whole when
// it ends, so that they do not run into one another or into the count of
// files done, drawn on stderr when shown.
std::vector<int> RunWorkers(const std::vector<WorkerJob>& jobs, int parallel, bool shown);

// "done of total files" on stderr, redrawn in place.
void ShowFilesDone(std::size_t done, std::size_t total);

}  // namespace meps
