#include "filter/filter_objects.h"

#include "platform/rect.h"

CMEPSFilter::CMEPSFilter(FLTCLIPDATA& record) : CMEPSStream(record), m_record(&record) {}

CMEPSFilter::~CMEPSFilter() = default;

std::unique_ptr<CMEPSFilter> MakeFilter(FLTCLIPDATA& record) {
  RECT target;
  CopyRect(&target, &record.cropRect);
  // The thumbnail flag wins over the resample flag.
  if ((record.flags & flagThumbnail) != 0) return std::make_unique<CMEPSThumbnail>(record);
  if ((record.flags & flagResample) != 0 && !IsRectEmpty(&target)) {
    return std::make_unique<CMEPSResample>(record);
  }
  return std::make_unique<CMEPSFilter>(record);
}
