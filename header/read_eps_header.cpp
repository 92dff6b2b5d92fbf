#include "header/read_eps_header.h"

// The header scan is not built yet: no file is accepted.
int32_t ReadEpsHeader(FLTCLIPDATA& /*record*/) {
  return 0;
}
