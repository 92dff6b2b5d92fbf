/*
 * Loads the filter library and drives its single entry point with messages that share one record.
 * FilterSession fills the record's fields before a message and copies the answers out after it;
 * during an import the filter calls ReceiveRow, which passes rows on to the sink. A session keeps
 * references to its library and input, so both must outlive it.
 */
#include "read/filter_session.h"

#include <dlfcn.h>

#include <exception>
#include <string>

#include "host/vmxflt.h"
#include "support/errors.h"
#include "support/progress.h"

namespace meps {

namespace {

// Lives on the stack of Import, and the filter hands its address back as the context, so it is
// valid only during that one message.
struct CallbackState {
  RowSink* sink;
  Progress* progress;
  int32_t rows = 0;
  std::exception_ptr error;
};

// The start call passes the record and zeros; a row call passes 1 as the
// fourth argument.
uint8_t ReceiveRow(void* data, int32_t index, int32_t, int32_t one, int32_t pixels, int32_t bytes,
                   int32_t percent, uint64_t context) {
  auto& state = *reinterpret_cast<CallbackState*>(context);
  if (one != 1) return 1;
  ++state.rows;
  if (state.progress != nullptr) state.progress->Update(percent);
  // After an error the rows are still counted and answered with 1, but the sink sees no more of
  // them.
  if (state.sink == nullptr || state.error) return 1;
  try {
    // A negative count would become a huge size in the cast below.
    if (bytes < 0)
      throw Failure("the filter delivered a row of " + std::to_string(bytes) + " bytes");
    state.sink->Row(index, {static_cast<const uint8_t*>(data), static_cast<std::size_t>(bytes)},
                    pixels);
  } catch (...) {
    // Kept for Import to rethrow, so that no exception unwinds through the filter's own frames.
    state.error = std::current_exception();
  }
  return 1;
}

}  // namespace

std::optional<std::filesystem::path> FindFilterIn(
    std::initializer_list<std::filesystem::path> folders) {
  std::error_code error;
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path candidate = folder / MEPS_FILTER_NAME;
    // With the error code overload, a folder that cannot be examined counts as a miss and the
    // search goes on.
    if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal();
  }
  return std::nullopt;
}

FilterLibrary::FilterLibrary(const std::filesystem::path& path) {
  // dlopen searches the system's library folders for a name without a slash; an absolute path
  // rules that out.
  const std::filesystem::path file = std::filesystem::absolute(path);
  m_module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_module == nullptr) throw Failure(std::string("cannot load the filter: ") + dlerror());
  m_entry = reinterpret_cast<FLTFILTERENTRY>(dlsym(m_module, "FilterEntry"));
  if (m_entry == nullptr) {
    // The destructor does not run when the constructor throws, so the module is closed here.
    dlclose(m_module);
    throw Failure(file.string() + " exports no FilterEntry");
  }
}

FilterLibrary::~FilterLibrary() {
  dlclose(m_module);
}

FilterSession::FilterSession(const FilterLibrary& filter, const EpsInput& input)
    : m_filter(filter), m_input(input), m_record(FMCreateFltClipData()) {
  if (m_record == nullptr) throw Failure("the host library made no record");
  m_record->fileHandle = reinterpret_cast<void*>(static_cast<intptr_t>(input.Descriptor()));
  m_record->fileSize = input.Size();
}

FilterSession::~FilterSession() {
  // The release message needs the living record, so the record is deleted last. An import result
  // that the caller has taken is already 0 here.
  m_filter.Send(MsgRelease, m_record);
  FMReleaseImportResult(TakeImportResult());
  m_record->vtable->deletingDestructor(m_record, 1);
}

Header FilterSession::ReadHeader(uint32_t flags) {
  m_record->flags = flags;
  // Cleared so that a failure does not report the code of an earlier message.
  m_record->errorCode = 0;
  if (m_filter.Send(MsgReadHeader, m_record) == 0) {
    throw FilterFailure(DescribeHeaderError(m_record->errorCode, m_input), m_record->errorCode);
  }
  Header header{m_record->width,
                m_record->height,
                m_record->bitsPerPixel,
                m_record->xResolution,
                m_record->yResolution,
                m_record->paletteSize,
                {}};
  if (m_record->palette != nullptr) {
    header.palette.assign(m_record->palette, m_record->palette + 3 * m_record->paletteSize);
  }
  return header;
}

ImportOutcome FilterSession::Import(uint32_t flags, const RECT& rect, RowSink* sink,
                                    Progress* progress) {
  CallbackState state{sink, progress, 0, {}};
  m_record->flags = flags;
  m_record->cropRect = rect;
  m_record->rowCallback = &ReceiveRow;
  m_record->callbackContext = reinterpret_cast<uint64_t>(&state);
  m_record->errorCode = 0;
  const bool ok = m_filter.Send(MsgImport, m_record) != 0;
  // state ends with this call, so the record must not keep its address for later messages.
  m_record->rowCallback = nullptr;
  m_record->callbackContext = 0;
  // What the sink threw takes precedence over the filter's own error code.
  if (state.error) std::rethrow_exception(state.error);
  return {ok, m_record->errorCode, state.rows};
}

uint64_t FilterSession::TakeImportResult() {
  const uint64_t result = m_record->importResult;
  // Zeroing the field hands over ownership; otherwise the destructor would release the result a
  // second time.
  m_record->importResult = 0;
  return result;
}

}  // namespace meps
