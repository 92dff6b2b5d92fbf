#include "thumbnail/thumbnail_import.h"

#include "filter/filter_objects.h"

// Previews are not read yet: every thumbnail request declines.
int32_t ReadThumbnailHeader(FLTCLIPDATA& /*record*/) {
  return 0;
}

int32_t CMEPSThumbnail::Prepare() {
  return ReadThumbnailHeader(*m_record) != 0 ? 1 : 0;
}

int32_t CMEPSThumbnail::Import() {
  return 0;
}
