#include "tool/batch.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "tool/errors.h"
#include "tool/temporary_file.h"

extern char** environ;

namespace meps {

namespace {

struct Worker {
  std::size_t job = 0;
  int messages = -1;  // the worker's stderr, an unlinked temporary file
};

void PassOnMessages(int fd) {
  if (fd < 0) return;
  lseek(fd, 0, SEEK_SET);
  char block[4096];
  for (ssize_t got = 0; (got = read(fd, block, sizeof block)) > 0;) {
    std::fwrite(block, 1, static_cast<std::size_t>(got), stderr);
  }
  close(fd);
}

// The worker's pid, or 0 when it could not start.
pid_t Start(const std::filesystem::path& self, const WorkerJob& job, int messages) {
  std::vector<std::string> words = {"meps"};
  words.insert(words.end(), job.args.begin(), job.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (messages >= 0) posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) return pid;
  std::fprintf(stderr, "meps: %s: cannot start a worker: %s\n", job.name.c_str(),
               std::strerror(error));
  return 0;
}

int StatusOf(int waitStatus, const WorkerJob& job) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  std::fprintf(stderr, "meps: %s: the worker died of signal %d\n", job.name.c_str(),
               WTERMSIG(waitStatus));
  return kExitFailure;
}

}  // namespace

void ShowFilesDone(std::size_t done, std::size_t total) {
  std::fprintf(stderr, "\r\x1b[K%zu of %zu files done", done, total);
  std::fflush(stderr);
}

std::vector<int> RunWorkers(const std::vector<WorkerJob>& jobs, int parallel, bool shown) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  std::vector<int> statuses(jobs.size(), kExitFailure);
  std::map<pid_t, Worker> running;
  std::size_t next = 0;
  std::size_t done = 0;
  while (next < jobs.size() || !running.empty()) {
    while (running.size() < static_cast<std::size_t>(parallel) && next < jobs.size()) {
      const int messages = UnlinkedFile(TemporaryFolder());
      if (const pid_t pid = Start(self, jobs[next], messages); pid != 0) {
        running[pid] = {next, messages};
      } else {
        if (messages >= 0) close(messages);
        ++done;
      }
      ++next;
    }
    if (running.empty()) continue;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0 && errno == EINTR) continue;
    if (pid < 0) break;
    const auto worker = running.find(pid);
    if (worker == running.end()) continue;
    if (shown) std::fputs("\r\x1b[K", stderr);
    PassOnMessages(worker->second.messages);
    statuses[worker->second.job] = StatusOf(status, jobs[worker->second.job]);
    running.erase(worker);
    ++done;
    if (shown) ShowFilesDone(done, jobs.size());
  }
  if (shown) std::fputs("\r\x1b[K", stderr);
  return statuses;
}

}  // namespace meps
