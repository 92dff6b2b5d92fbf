#include <memory>

#include "filter/filter_objects.h"
#include "header/read_eps_header.h"
#include "host/fltclipdata.h"
#include "platform/file.h"
#include "record/record_memory.h"
#include "thumbnail/thumbnail_import.h"

namespace {

int32_t Release(FLTCLIPDATA& record) {
  ReleaseAttached(record);
  return 1;
}

int32_t ReadHeader(FLTCLIPDATA& record) {
  if ((record.flags & flagThumbnail) != 0) {
    if (const int32_t result = ReadThumbnailHeader(record); result != 0) return result;
  }
  return ReadEpsHeader(record);
}

int32_t ImportImage(FLTCLIPDATA& record) {
  const std::unique_ptr<CMEPSFilter> filter = MakeFilter(record);
  if (filter->Prepare() == 0) return 0;
  return filter->Import();
}

bool IsHandled(uint32_t message) {
  return message == MsgImport || message == MsgReadHeader || message == MsgRelease;
}

int32_t Dispatch(uint32_t message, FLTCLIPDATA& record) {
  switch (message) {
    case MsgImport:
      return ImportImage(record);
    case MsgReadHeader:
      return ReadHeader(record);
    case MsgRelease:
      return Release(record);
    default:
      return 1;
  }
}

}  // namespace

// On Windows the module definition file exports it, at ordinal 1.
#ifdef _WIN32
#define MEPS_EXPORT
#else
#define MEPS_EXPORT __attribute__((visibility("default")))
#endif

// The host may be written in C or built by another compiler: no exception
// may cross this boundary. Whatever the platform raises ends the message
// with 0 and a code; objects on the way out are destroyed.

extern "C" MEPS_EXPORT int32_t FilterEntry(uint32_t message, FLTCLIPDATA* record) {
  if (record == nullptr) return IsHandled(message) ? 0 : 1;
  try {
    return Dispatch(message, *record);
  } catch (const CFileException&) {
    record->errorCode = errorUnreadable;
  } catch (...) {
    record->errorCode = errorIncomplete;
  }
  return 0;
}
