/* What a C caller may pass: any int where the header names an enumeration.
 * This also builds the header as C. */
#include "read/tests/c_caller.h"
#include "meps/read.h"

meps_read_cmyk* CmykOfRawValues(int source, const char* path, int intent) {
  return meps_read_cmyk_new(source, path, intent);
}
