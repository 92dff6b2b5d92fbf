// What a meps_read_ctx holds, and how the internal steps' exceptions become
// the C interface's statuses: each step is run where it is called, with the
// status its failures stand for, so that no exception crosses the C
// boundary and no message text is parsed.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meps/read.h"
#include "picture/picture.h"
#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_session.h"
#include "support/errors.h"

namespace meps {

// A step's failure with the status it stands for.
struct ApiFailure {
  meps_read_status status = MEPS_READ_OK;
  std::string message;
  uint32_t filterCode = 0;
};

// The progress callback asked to stop.
struct Cancelled {};

// step(), its failures as ApiFailure: UsageError as a request that cannot
// be carried out, a failure of the filter or the file as failed.
template <typename Step>
decltype(auto) Run(meps_read_status failed, Step&& step) {
  try {
    return step();
  } catch (const UsageError& error) {
    throw ApiFailure{MEPS_READ_ERR_REQUEST, error.what(), 0};
  } catch (const FilterFailure& error) {
    throw ApiFailure{failed, error.what(), error.code};
  } catch (const Failure& error) {
    throw ApiFailure{failed, error.what(), 0};
  }
}

// The filter at path, loaded once a process and never unloaded: a thread
// may still be inside it as the process exits. Throws ApiFailure.
const FilterLibrary& SharedFilter(const std::optional<std::filesystem::path>& path);

// The extras as an import of the first rows finds them, or why not.
struct ExtrasRead {
  std::optional<Extras> extras;
  ApiFailure failure;
};

}  // namespace meps

struct meps_read_ctx {
  std::string message;
  uint32_t filterCode = 0;
  std::optional<std::filesystem::path> filterPath;
  const meps::FilterLibrary* filter = nullptr;
  std::unique_ptr<meps::EpsInput> input;
  std::optional<meps::Header> header;
  // The session that read header, kept for the first import: each header
  // read scans the file.
  std::unique_ptr<meps::FilterSession> headerSession;
  std::optional<meps::ExtrasRead> extras;
  std::optional<meps::Picture> thumbnail;
  // The last MEPS_READ_FITTED_THUMBNAIL, for its side.
  std::optional<meps::Picture> fitted;
  int32_t fittedSide = 0;
  // The last decode kept a damaged picture under MEPS_READ_PARTIAL.
  bool keptPartial = false;
  // What meps_read_get_extras handed out.
  std::vector<meps_read_path_point> pathPoints;
  std::optional<std::string> pathSvg;
  std::string pathSvgDocument;
  std::string pathJson;
  // What meps_read_info_json handed out last.
  std::string infoJson;
};

namespace meps {

// work() on ctx as one call of the C interface: its status, and its
// failure kept in ctx.
template <typename Work>
int Call(meps_read_ctx* ctx, Work&& work) {
  if (ctx == nullptr) return MEPS_READ_ERR_ARGUMENT;
  ApiFailure failure;
  try {
    work();
    ctx->message.clear();
    ctx->filterCode = 0;
    return MEPS_READ_OK;
  } catch (ApiFailure& thrown) {
    failure = std::move(thrown);
  } catch (const std::bad_alloc&) {
    failure = {MEPS_READ_ERR_MEMORY, "out of memory", 0};
  } catch (const Cancelled&) {
    failure = {MEPS_READ_ERR_CANCELLED, "cancelled", 0};
  } catch (const std::exception& error) {
    failure = {MEPS_READ_ERR_DATA, error.what(), 0};
  } catch (...) {
    failure = {MEPS_READ_ERR_DATA, "failed for a reason it cannot name", 0};
  }
  try {
    ctx->message = std::move(failure.message);
  } catch (const std::bad_alloc&) {
    ctx->message.clear();
  }
  ctx->filterCode = failure.filterCode;
  return failure.status;
}

[[noreturn]] inline void Refuse(const std::string& why) {
  throw ApiFailure{MEPS_READ_ERR_ARGUMENT, why, 0};
}

// A C caller may store any int in an enumeration, which C++ must not load
// as the enumeration before it is known to be one of its values.
template <typename Enum>
int Raw(const Enum& value) {
  static_assert(sizeof(Enum) == sizeof(int));
  int raw = 0;
  std::memcpy(&raw, &value, sizeof raw);
  return raw;
}

// Refuses a value of field beyond last.
template <typename Enum>
void RequireKnown(const Enum& value, Enum last, const std::string& field) {
  if (Raw(value) < 0 || Raw(value) > static_cast<int>(last)) {
    Refuse("no such " + field + ": " + std::to_string(Raw(value)));
  }
}

meps_read_kind ApiKind(PixelKind kind);

// The open file, or ApiFailure when none is.
const EpsInput& OpenInput(const meps_read_ctx& ctx);

// The header of message 3 on a session of its own, read once.
const Header& HeaderOf(meps_read_ctx& ctx);

// A session whose header was read, for one import: the one that read
// HeaderOf's header when it is still unused.
std::unique_ptr<FilterSession> SessionToImport(meps_read_ctx& ctx);

// A header the tool reads pictures of.
void RequirePictureHeader(const Header& header);

}  // namespace meps
