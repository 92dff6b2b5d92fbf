#include <memory>

#include "filter/filter_objects.h"
#include "header/read_eps_header.h"
#include "host/fltclipdata.h"
#include "platform/file.h"
#include "record/record_memory.h"
#include "thumbnail/thumbnail_import.h"

namespace {

bool Release(FLTCLIPDATA& record) {
  ReleaseAttached(record);
  return true;
}

// A thumbnail header that fails falls back to the EPS header; the code it
// left stays.
bool ReadHeader(FLTCLIPDATA& record) {
  if ((record.flags & flagThumbnail) != 0 && ReadThumbnailHeader(record) != 0) return true;
  return ReadEpsHeader(record) != 0;
}

bool ImportImage(FLTCLIPDATA& record) {
  const std::unique_ptr<CMEPSFilter> filter = MakeFilter(record);
  return filter->Prepare() != 0 && filter->Import() != 0;
}

bool IsHandled(uint32_t message) {
  return message == MsgImport || message == MsgReadHeader || message == MsgRelease;
}

bool Dispatch(uint32_t message, FLTCLIPDATA& record) {
  switch (message) {
    case MsgImport:
      return ImportImage(record);
    case MsgReadHeader:
      return ReadHeader(record);
    case MsgRelease:
      return Release(record);
    default:
      return true;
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
    return Dispatch(message, *record) ? 1 : 0;
  } catch (const CFileException&) {
    record->errorCode = errorUnreadable;
  } catch (...) {
    record->errorCode = errorIncomplete;
  }
  return 0;
}
