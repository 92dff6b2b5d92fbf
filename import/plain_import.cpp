#include "filter/filter_objects.h"

// Pixel import is not built yet: every import fails before its start call.
int32_t CMEPSFilter::Prepare() {
  return 0;
}

int32_t CMEPSFilter::Import() {
  return 0;
}

int32_t CMEPSFilter::ReadRow(uint8_t* /*buffer*/, int32_t /*size*/, int32_t /*leftBits*/) {
  return 0;
}
