/*
 * Runs a program as a child process and returns its exit status with all it wrote to standard
 * output and standard error. RunTool puts --quiet before the arguments and hands over to
 * RunProgram, which starts the child, waits for it and only then reads the captured streams back.
 * The streams go to files, not pipes, so a child with much output cannot stall on a full pipe.
 */
#include "tool/tests/tool_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);

}  // namespace

// Polls so that a hanging child can be ended at the time limit. The result is -1 both for that and
// for a child killed by a signal.
int WaitForProgram(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait ends soon; it also reaps the child, which would
      // otherwise stay a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::filesystem::path& out, const std::filesystem::path& err,
                   const std::optional<std::filesystem::path>& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Without input the child reads end of file at once instead of sharing this process's standard
  // input.
  posix_spawn_file_actions_addopen(&actions, 0, input ? input->c_str() : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of words, which must not grow or change until the spawn is
  // done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Whatever this process holds back or ignores, the program starts with
  // the signals as a shell's command does.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  // The mask was copied while the set was empty, so the same set can now gather the signals to
  // reset.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  // The mask and the defaults take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot run " + program);
  return pid;
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& input) {
  const TempFolder capture;
  const std::filesystem::path in = capture / "in";
  const std::filesystem::path out = capture / "out";
  const std::filesystem::path err = capture / "err";
  if (input) WriteFile(in, *input);
  const pid_t pid = StartProgram(program, args, out, err, input ? std::optional(in) : std::nullopt);
  const int status = WaitForProgram(pid);
  return {status, ReadFile(out), ReadFile(err)};
}

ProcessResult RunTool(const std::vector<std::string>& args,
                      const std::optional<std::string>& input) {
  std::vector<std::string> quiet = {"--quiet"};
  quiet.insert(quiet.end(), args.begin(), args.end());
  return RunProgram(MEPS_TOOL, quiet, input);
}
