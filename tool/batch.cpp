#include "tool/batch.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/errors.h"
#include "support/temporary_file.h"

extern char** environ;

namespace meps {

namespace {

struct Worker {
  std::size_t job = 0;
  int messages = -1;  // the worker's stderr, an unlinked temporary file
  unsigned threads = 1;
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

// The worker's pid, or 0 when it could not start. It starts with the
// signal mask the batch had before it held its signals back.
pid_t Start(const std::filesystem::path& self, const WorkerJob& job, unsigned threads, int messages,
            const sigset_t& mask) {
  std::vector<std::string> words = {"meps"};
  const std::vector<std::string> args = job.args(threads);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (messages >= 0) posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error == 0) return pid;
  std::fprintf(stderr, "meps: %s: cannot start a worker: %s\n", job.name.c_str(),
               std::strerror(error));
  return 0;
}

// A worker that died of the signal the batch passed on is no failure to
// report: the batch says why it stopped.
int StatusOf(int waitStatus, const WorkerJob& job, int stoppedBy) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WTERMSIG(waitStatus) != stoppedBy) {
    std::fprintf(stderr, "meps: %s: the worker died of signal %d\n", job.name.c_str(),
                 WTERMSIG(waitStatus));
  }
  return kExitFailure;
}

// The termination signals and SIGCHLD, held back while the batch runs and
// taken by sigwaitinfo: a signal then stops the batch only once its
// workers have ended, and none can slip in between a check and the wait.
class SignalsWaitedFor {
 public:
  SignalsWaitedFor() {
    sigemptyset(&m_signals);
    for (const int signal : kTerminationSignals) {
      if (!IsIgnored(signal)) sigaddset(&m_signals, signal);
    }
    sigaddset(&m_signals, SIGCHLD);
    // The workers of a process that ignores SIGCHLD would be reaped unseen.
    std::signal(SIGCHLD, SIG_DFL);
    pthread_sigmask(SIG_BLOCK, &m_signals, &m_before);
  }
  ~SignalsWaitedFor() { pthread_sigmask(SIG_SETMASK, &m_before, nullptr); }
  SignalsWaitedFor(const SignalsWaitedFor&) = delete;
  SignalsWaitedFor& operator=(const SignalsWaitedFor&) = delete;

  const sigset_t& Before() const { return m_before; }
  // The next of them to arrive.
  int Next() const {
    for (;;) {
      const int signal = sigwaitinfo(&m_signals, nullptr);
      if (signal > 0) return signal;
    }
  }

 private:
  sigset_t m_signals;
  sigset_t m_before;
};

// "2.7 GB", "512 KB": a tenth of the unit where it has a single digit.
std::string InUnits(uint64_t bytes) {
  constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1000 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit > 0 && value < 10 ? "%.1f %s" : "%.0f %s", value,
                kUnits[unit]);
  return text;
}

void ShowProgress(const BatchProgress& progress) {
  std::fprintf(stderr, "\r\x1b[K%s", ProgressLine(progress).c_str());
  std::fflush(stderr);
}

// Counted among the workers running: the threads chosen for each, or
// given.
class CoresInUse {
 public:
  explicit CoresInUse(const WorkerShare& share) : m_share(share) {}

  bool RoomFor(std::size_t running) const {
    if (running >= m_share.parallel) return false;
    return m_share.threads > 0 || running == 0 || m_inUse < m_share.cores;
  }
  unsigned Take(std::size_t filesLeft, std::size_t running) {
    const unsigned free = m_share.cores > m_inUse ? m_share.cores - m_inUse : 0;
    const unsigned threads = m_share.threads > 0
                                 ? m_share.threads
                                 : ThreadsForNext(free, filesLeft, m_share.parallel - running);
    m_inUse += threads;
    return threads;
  }
  void Give(unsigned threads) { m_inUse -= threads; }

 private:
  WorkerShare m_share;
  unsigned m_inUse = 0;
};

// The jobs in the order they start: the largest inputs first, so that the
// last to end are small ones and the cores are not left waiting on one
// large file; of equal sizes, in the order given.
std::vector<std::size_t> LargestFirst(const std::vector<WorkerJob>& jobs) {
  std::vector<std::size_t> order(jobs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&jobs](std::size_t a, std::size_t b) { return jobs[a].bytes > jobs[b].bytes; });
  return order;
}

}  // namespace

unsigned ThreadsForNext(unsigned freeCores, std::size_t filesLeft, std::size_t freePlaces) {
  const std::size_t sharers = std::max<std::size_t>(1, std::min(filesLeft, freePlaces));
  return std::max(1u, static_cast<unsigned>(freeCores / sharers));
}

std::string ProgressLine(const BatchProgress& progress) {
  const uint64_t percent = progress.bytes > 0 ? progress.bytesDone * 100 / progress.bytes : 100;
  return std::to_string(percent) + "% of " + InUnits(progress.bytes) + ": " +
         std::to_string(progress.filesDone) + " of " + std::to_string(progress.files) +
         " files done";
}

WorkersRun RunWorkers(const std::vector<WorkerJob>& jobs, const WorkerShare& share, bool shown) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  WorkersRun run{std::vector<int>(jobs.size(), kExitFailure)};
  const SignalsWaitedFor signals;
  std::map<pid_t, Worker> running;
  CoresInUse cores(share);
  BatchProgress progress{0, 0, 0, jobs.size()};
  for (const WorkerJob& job : jobs) progress.bytes += job.bytes;
  const auto ended = [&](std::size_t job) {
    progress.bytesDone += jobs[job].bytes;
    ++progress.filesDone;
  };
  const std::vector<std::size_t> order = LargestFirst(jobs);
  std::size_t next = 0;
  for (;;) {
    while (run.stoppedBy == 0 && cores.RoomFor(running.size()) && next < jobs.size()) {
      const std::size_t job = order[next];
      const int messages = UnlinkedFile(TemporaryFolder());
      const unsigned threads = cores.Take(jobs.size() - next, running.size());
      if (const pid_t pid = Start(self, jobs[job], threads, messages, signals.Before()); pid != 0) {
        running[pid] = {job, messages, threads};
      } else {
        if (messages >= 0) close(messages);
        cores.Give(threads);
        ended(job);
      }
      ++next;
    }
    int status = 0;
    for (pid_t pid = 0; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
      const auto worker = running.find(pid);
      if (worker == running.end()) continue;
      if (shown) std::fputs("\r\x1b[K", stderr);
      PassOnMessages(worker->second.messages);
      const std::size_t job = worker->second.job;
      run.statuses[job] = StatusOf(status, jobs[job], run.stoppedBy);
      cores.Give(worker->second.threads);
      running.erase(worker);
      ended(job);
      if (shown) ShowProgress(progress);
    }
    if (running.empty() && (run.stoppedBy != 0 || next == jobs.size())) break;
    if (running.empty()) continue;
    if (const int signal = signals.Next(); signal != SIGCHLD) {
      run.stoppedBy = signal;
      for (const auto& [pid, worker] : running) kill(pid, signal);
    }
  }
  if (shown) std::fputs("\r\x1b[K", stderr);
  return run;
}

}  // namespace meps
