/*
 * Runs programs and gathers their output, and gets a picture or an error message for a file in two
 * ways: through the command-line tool and through the reading library. It also builds sample files
 * in memory, both foreign ones and ones damaged on purpose. Converted goes through RunProgram, so
 * a failed conversion carries the tool's error output in its exception.
 */
#include "testing/loader_testing.h"

#include <glib.h>

#include <cstdint>
#include <stdexcept>

#include "eps_writer/eps_writer.h"
#include "meps/read.h"

ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (const std::string& pair : env) {
    // Splits at the first equals sign, so a value may hold further ones: A=b=c sets A to b=c.
    const auto equals = pair.find('=');
    envp = g_environ_setenv(envp, pair.substr(0, equals).c_str(), pair.c_str() + equals + 1, TRUE);
  }
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait_status = 0;
  ProgramRun run;
  // Without a search flag GLib does not look in PATH, so args[0] must be a path to the program. If
  // it cannot be started, status stays -1 and both texts stay empty.
  if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                   &wait_status, nullptr)) {
    // A non-zero exit and death by a signal both become 1.
    run.status = g_spawn_check_wait_status(wait_status, nullptr) ? 0 : 1;
    run.out = out != nullptr ? out : "";
    run.err = err != nullptr ? err : "";
  }
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return run;
}

Netpbm Converted(const std::filesystem::path& path, const std::filesystem::path& out,
                 const std::vector<std::string>& options) {
  std::vector<std::string> args = {MEPS_TOOL, "convert", "--quiet"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {path.string(), out.string()});
  const ProgramRun run = RunProgram(args);
  if (run.status != 0) throw std::runtime_error("meps convert failed: " + run.err);
  return ReadNetpbm(out);
}

// Each step runs only if the one before it succeeded, so the message belongs to the first failure.
// The decode status is not kept, as the message is read from the context either way; it must be
// copied before the context is freed.
std::string LibraryWords(const std::filesystem::path& path) {
  meps_read_ctx* ctx = meps_read_new();
  meps_read_request request;
  meps_read_request_init(&request);
  meps_read_image image{};
  std::vector<uint8_t> pixels;
  int status = meps_read_open_path(ctx, path.c_str());
  if (status == MEPS_READ_OK) status = meps_read_plan(ctx, &request, &image);
  if (status == MEPS_READ_OK) {
    pixels.resize(image.size);
    meps_read_decode(ctx, &request, pixels.data(), image.row_bytes, pixels.size());
  }
  std::string words = meps_read_message(ctx);
  meps_read_free(ctx);
  return words;
}

std::vector<NamedBytes> OtherEpsFiles() {
  const std::string plain =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: a drawing program\n%%BoundingBox: 0 0 10 10\n"
      "%%EndComments\nnewpath 0 0 moveto 10 10 lineto stroke\nshowpage\n%%EOF\n";
  epswriter::Options six;
  six.version = "6.0";
  return {{"plain", plain},
          {"version6", epswriter::WriteEps(epswriter::Gradient(8, 6, 8, 3), six)}};
}

std::vector<NamedBytes> DamagedFiles() {
  const std::string eps = epswriter::WriteEps(epswriter::Gradient(40, 30, 8, 3));
  // Swaps the five characters "40 30" at the start of the size fields in a fresh copy, leaving
  // depth and channels as they were. The bytes after them shift when the new text has another
  // length.
  const auto sized = [&](const std::string& size) {
    std::string bytes = eps;
    return bytes.replace(bytes.find("40 30 8 3 "), 5, size);
  };
  return {{"truncated", eps.substr(0, eps.size() / 2)},
          {"no image", eps.substr(0, eps.find("%%EndComments"))},
          {"no columns", sized("0 30")},
          {"rows past the file", sized("40 2147483647")}};
}
