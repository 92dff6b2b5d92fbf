// meps: opens the paint program's bitmap EPS files through the filter, as a
// graphics application would, and writes what it delivers. Each command
// defines its own options (commands.h); here they are parsed and the one
// asked for runs.

#include "support/errors.h"
#include "support/printable.h"
#include "tool/commands.h"
#include "tool/freed_memory.h"
#include "tool/option_binding.h"
#include "tool/output_file.h"
#include "tool/reporting.h"

namespace {

// "info, convert, extras or thumbnail".
std::string CommandNames(CLI::App& app) {
  const std::vector<CLI::App*> commands = app.get_subcommands([](CLI::App*) { return true; });
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i != 0) names += i + 1 == commands.size() ? " or " : ", ";
    names += commands[i]->get_name();
  }
  return names;
}

// What stands where a command was expected, in words: CLI11 would only
// miss a command.
std::string MissingCommand(CLI::App& app) {
  const std::vector<std::string> rest = app.remaining();
  if (rest.empty()) return "a command is required: use " + CommandNames(app);
  const std::string kind = rest.front().starts_with('-') ? "option" : "command";
  return "unknown " + kind + " '" + rest.front() + "': use " + CommandNames(app);
}

// CLI11's words as the tool's own messages.
int ReportParseError(CLI::App& app, const CLI::ParseError& error) {
  if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
  const bool noCommand =
      app.get_subcommands().empty() && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr;
  const std::string what = noCommand ? MissingCommand(app) : error.what();
  std::fprintf(stderr, "meps: %s\nRun with --help for more information.\n",
               meps::Printable(what).c_str());
  return meps::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  meps::KeepFreedMemory();
  CLI::App app("meps: reads Tavro MOSAIC-WERK bitmap EPS files through the MEPS filter");
  app.set_version_flag("--version", "meps " MEPS_VERSION);
  app.require_subcommand(1);
  app.fallthrough();
  meps::CommonOptions common;
  meps::AddOptions(app, common, meps::CommonOptionTable());
  const meps::Command commands[] = {meps::AddInfo(app, common), meps::AddConvert(app, common),
                                    meps::AddExtras(app, common), meps::AddThumbnail(app, common)};
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return ReportParseError(app, error);
  }

  meps::RemoveTemporaryOutputOnSignals();
  try {
    for (const meps::Command& command : commands) {
      if (command.parser->parsed()) return command.run();
    }
    return meps::kExitUsage;
  } catch (...) {
    return meps::ReportCurrentException("");
  }
}
