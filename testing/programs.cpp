/*
 * Runs child processes to completion through GLib and keeps what they write to standard error.
 * ConvertedByTool builds the command line, hands it to RunProgram, and reads the picture only
 * after the status has shown success.
 */
#include "testing/programs.h"

#include <glib.h>

#include <stdexcept>

ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // g_spawn_sync finds the end of the arguments by this null entry.
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (const std::string& pair : env) {
    const auto equals = pair.find('=');
    // Only the first equals sign splits the pair: A=b=c sets A to b=c.
    envp = g_environ_setenv(envp, pair.substr(0, equals).c_str(), pair.c_str() + equals + 1, TRUE);
  }
  gchar* err = nullptr;
  gint wait_status = 0;
  ProgramRun run;
  if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr,
                   nullptr, &err, &wait_status, nullptr)) {
    // Any exit other than with code 0, a signal included, becomes 1.
    run.status = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
    run.err = err != nullptr ? err : "";
  }
  g_free(err);
  g_strfreev(envp);
  return run;
}

Netpbm ConvertedByTool(const std::filesystem::path& tool, const std::filesystem::path& in,
                       const std::filesystem::path& out, const std::vector<std::string>& options) {
  std::vector<std::string> args = {tool.string(), "convert", "--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {in.string(), out.string()});
  const ProgramRun run = RunProgram(args);
  if (run.status != 0) throw std::runtime_error("meps convert failed: " + run.err);
  return ReadNetpbm(out);
}
