// Message 3, then 6, on any file.
#include "fuzz/fuzz_host.h"
#include "testing/records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  FLTCLIPDATA record = MakeHostRecord();
  file.Attach(record);
  FilterEntry(MsgReadHeader, &record);
  // The header read's result is ignored, so release also runs on a record whose read failed.
  FilterEntry(MsgRelease, &record);
  return 0;
}
