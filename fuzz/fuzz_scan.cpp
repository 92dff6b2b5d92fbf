// The line scanner on any text with every format the file format uses,
// against the C library in the "C" locale where both are defined.
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/scan.h"

namespace {

const char* const kIntegerFormats[] = {
    "%*s %*s %d", "%*s %d %d %d %d", "%d %d %d %d %*d %*d %d %d", "%*s %d %d %d %d %d %d",
    "%*s %d",     "%*s %d %*s"};

// Long digit runs overflow, which the C library leaves undefined.
bool HasLongDigitRun(const std::string& text) {
  int run = 0;
  for (const char c : text) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run > 9) return true;
  }
  return false;
}

void CompareIntegers(const std::string& text) {
  for (const char* format : kIntegerFormats) {
    int expected[6] = {-7, -7, -7, -7, -7, -7};
    int32_t got[6] = {-7, -7, -7, -7, -7, -7};
    const int count = std::sscanf(text.c_str(), format, &expected[0], &expected[1], &expected[2],
                                  &expected[3], &expected[4], &expected[5]);
    const int32_t ours =
        ScanText(text, format, {&got[0], &got[1], &got[2], &got[3], &got[4], &got[5]});
    if (ours != (count < 0 ? 0 : count) || std::memcmp(expected, got, sizeof got) != 0) {
      std::fprintf(stderr, "differs from sscanf on \"%s\" with %s\n", text.c_str(), format);
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::setlocale(LC_ALL, "C");
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  if (!HasLongDigitRun(text)) CompareIntegers(text);
  float values[6] = {};
  ScanText(text, "%f %f %f %f %f %f %*c",
           {&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]});
  std::string_view word;
  ScanText(text, "%*s %s", {&word});
  return 0;
}
