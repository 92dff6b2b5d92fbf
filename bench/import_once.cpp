// One full import of a file as a host makes it (messages 3, 1 and 6, a row
// callback that touches each row), timed, with the filter's peak memory.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/peak_memory.h"
#include "host/fltclipdata.h"
#include "testing/host_record.h"

namespace {

uint8_t TouchRow(void* data, int32_t, int32_t, int32_t one, int32_t, int32_t bytes, int32_t,
                 uint64_t context) {
  if (one == 1 && bytes > 0) {
    const auto* row = static_cast<const uint8_t*>(data);
    *reinterpret_cast<uint64_t*>(context) += row[0] + row[bytes - 1];
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.eps\n", argv[0]);
    return 2;
  }
  const std::u16string name = std::filesystem::path(argv[1]).u16string();
  FLTCLIPDATA record = MakeHostRecord();
  record.fileName = name.c_str();
  record.fileSize = static_cast<uint32_t>(std::filesystem::file_size(argv[1]));
  uint64_t sum = 0;
  record.rowCallback = &TouchRow;
  record.callbackContext = reinterpret_cast<uint64_t>(&sum);
  ResetPeakMemory();
  const auto start = std::chrono::steady_clock::now();
  const bool ok = FilterEntry(MsgReadHeader, &record) != 0 && FilterEntry(MsgImport, &record) != 0;
  FilterEntry(MsgRelease, &record);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("seconds %.6f peak_bytes %zu checksum %llu\n", elapsed.count(), PeakMemory(),
              static_cast<unsigned long long>(sum));
  return ok ? 0 : 1;
}
