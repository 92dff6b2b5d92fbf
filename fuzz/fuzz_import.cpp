// Messages 3, 1 and 6 on any file, the request taken from the input's first
// bytes so that plain, cropped, resampled and thumbnail imports are reached,
// and a host that may decline or fail.
#include <cstring>

#include "fuzz/fuzz_host.h"
#include "testing/records.h"
#include "testing/test_vmxflt.h"

namespace {

// Bytes in front of the file: flags, crop rectangle (four 16-bit edges),
// answers of the host.
constexpr std::size_t kRequestSize = 11;

int32_t Edge(const uint8_t* at) {
  return static_cast<int16_t>(at[0] | at[1] << 8);
}

uint8_t CountRow(void* data, int32_t, int32_t, int32_t one, int32_t, int32_t bytes, int32_t,
                 uint64_t context) {
  // Touch the row as a host would, so that a short buffer shows.
  if (one == 1 && bytes > 0) {
    const auto* row = static_cast<const uint8_t*>(data);
    *reinterpret_cast<uint64_t*>(context) += row[0] + row[bytes - 1];
  }
  return *reinterpret_cast<uint64_t*>(context) % 7 != 6 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kRequestSize) return 0;
  RequireEmptyTemporaryFolder();
  const uint8_t flags = data[0];
  ResetTestVmx();
  TestVmx().noSubRecord = (data[9] & 1) != 0;
  TestVmx().headerFails = (data[9] & 2) != 0;
  TestVmx().importFails = (data[9] & 4) != 0;
  TestVmx().header.paletteSize = data[10];
  TestVmx().palette.assign(std::size_t{data[10]} * 3, 0x5A);
  TestVmx().wmfSize = {0, 0, data[10], data[9]};

  const MemoryFile file(data + kRequestSize, size - kRequestSize);
  FLTCLIPDATA record = MakeHostRecord();
  file.Attach(record);
  record.flags = ((flags & 1) != 0 ? uint32_t{flagThumbnail} : 0u) |
                 ((flags & 2) != 0 ? uint32_t{flagNoThumbnailImport} : 0u) |
                 ((flags & 4) != 0 ? uint32_t{flagResample} : 0u);
  record.cropRect = {Edge(data + 1), Edge(data + 3), Edge(data + 5), Edge(data + 7)};
  uint64_t sum = (flags & 8) != 0 ? 6 : 0;  // 6 declines the start call
  record.rowCallback = &CountRow;
  record.callbackContext = reinterpret_cast<uint64_t>(&sum);
  if ((flags & 16) == 0) FilterEntry(MsgReadHeader, &record);
  FilterEntry(MsgImport, &record);
  FilterEntry(MsgRelease, &record);
  RequireEmptyTemporaryFolder();
  if (TestVmx().liveRecords != 0) std::abort();
  return 0;
}
