/*
 * Finds the keyword, then scans the count from its line, so the caller's next read starts below
 * it.
 */
#include "extras/keyword_count.h"

#include "support/scan.h"

int32_t ReadKeywordCount(CMEPSStream& stream, std::string_view keyword, std::string_view format) {
  if (!stream.FindKeyword(keyword)) {
    stream.RewindToPostScript();
    return 0;
  }
  LineBuffer line;
  stream.ReadLine(line);
  int32_t count = 0;
  ScanText(line.data(), format, {&count});
  return count;
}
