#include "filter/filter_objects.h"

// Resampling is not built yet.
int32_t CMEPSResample::Import() {
  return 0;
}

int32_t CMEPSResample::ReadRow(uint8_t* /*buffer*/, int32_t /*size*/, int32_t /*leftBits*/) {
  return 0;
}
