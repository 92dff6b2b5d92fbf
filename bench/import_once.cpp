// One full import of a file as a host makes it (messages 3, 1 and 6, a row
// callback that touches each row), timed, with the filter's peak memory.
// With --mark it writes "message N" to standard error before each message,
// so that a trace of its system calls can be cut at the messages
// (bench/read_counts.py).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

#include "bench/peak_memory.h"
#include "host/fltclipdata.h"
#include "testing/records.h"

namespace {

uint8_t TouchRow(void* data, int32_t, int32_t, int32_t one, int32_t, int32_t bytes, int32_t,
                 uint64_t context) {
  if (one == 1 && bytes > 0) {
    const auto* row = static_cast<const uint8_t*>(data);
    *reinterpret_cast<uint64_t*>(context) += row[0] + row[bytes - 1];
  }
  return 1;
}

bool g_mark = false;

// One write system call, so that it stands alone in a trace.
void Mark(std::string_view text) {
  if (g_mark) (void)!::write(2, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  g_mark = argc == 3 && std::string_view(argv[1]) == "--mark";
  if (argc != 2 && !g_mark) {
    std::fprintf(stderr, "usage: %s [--mark] FILE.eps\n", argv[0]);
    return 2;
  }
  const char* const path = argv[argc - 1];
  const std::u16string name = std::filesystem::path(path).u16string();
  FLTCLIPDATA record = MakeHostRecord();
  record.fileName = name.c_str();
  record.fileSize = static_cast<uint32_t>(std::filesystem::file_size(path));
  uint64_t sum = 0;
  record.rowCallback = &TouchRow;
  record.callbackContext = reinterpret_cast<uint64_t>(&sum);
  ResetPeakMemory();
  const auto start = std::chrono::steady_clock::now();
  Mark("message 3\n");
  bool ok = FilterEntry(MsgReadHeader, &record) != 0;
  const auto headerRead = std::chrono::steady_clock::now();
  Mark("message 1\n");
  ok = ok && FilterEntry(MsgImport, &record) != 0;
  Mark("message 6\n");
  FilterEntry(MsgRelease, &record);
  Mark("done\n");
  const auto end = std::chrono::steady_clock::now();
  const std::chrono::duration<double> elapsed = end - start;
  const std::chrono::duration<double> message3 = headerRead - start;
  std::printf("seconds %.6f peak_bytes %zu checksum %llu message3 %.6f message1 %.6f\n",
              elapsed.count(), PeakMemory(), static_cast<unsigned long long>(sum), message3.count(),
              (elapsed - message3).count());
  return ok ? 0 : 1;
}
