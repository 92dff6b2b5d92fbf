#include "filter/filter_objects.h"

#include "extras/extras_block.h"
#include "header/read_eps_header.h"
#include "import/resample.h"
#include "import/row_decoder.h"
#include "import/row_delivery.h"
#include "platform/rect.h"
#include "record/record_memory.h"
#include "thumbnail/thumbnail_import.h"

CMEPSFilter::CMEPSFilter(FLTCLIPDATA& record)
    : CMEPSStream(record), m_record(&record), m_searches(kExtrasKeywords) {
  UseLedger(&m_searches);
}

CMEPSFilter::~CMEPSFilter() = default;

int32_t CMEPSFilter::ReadRow(uint8_t* buffer, int32_t size, int32_t leftBits) {
  return DecodeRow(Stream(), m_plan, buffer, size, leftBits) ? 1 : 0;
}

int32_t CMEPSFilter::Prepare() {
  m_reverseRows = 0;
  // The depth the host asked for, taken before the header is read again.
  const int32_t bitsPerPixel = m_record->dataBitsPerPixel;
  // A header search that runs to the end of the data settles the extras'
  // searches of this import as it goes.
  if (ReadEpsHeader(*m_record, m_header, m_searches) == 0) return 0;
  return Report(*m_record, PlanImport(*m_record, bitsPerPixel, m_header.planar, m_plan));
}

int32_t CMEPSFilter::Import() {
  AttachExtras();
  SkipRowsBelowCrop(Stream(), m_plan);
  return DeliverCroppedRows(*m_record, m_plan, m_reverseRows != 0,
                            [this](uint8_t* buffer, int32_t size, int32_t leftBits) {
                              return ReadRow(buffer, size, leftBits) != 0;
                            })
             ? 1
             : 0;
}

void CMEPSFilter::AttachExtras() {
  // The placement Prepare's header read found, for the clipping path.
  const PathPlacement placement{m_header.originX, m_header.originY, m_header.scaleX,
                                m_header.scaleY};
  Extras extras = ReadExtras(Stream(), placement);
  if (extras.hasDuotone) m_reverseRows = 1;
  // Whatever the record holds there is an earlier import's block, ours.
  AttachExtrasBlock(*m_record, std::move(extras.block));
}

int32_t CMEPSResample::ReadRow(uint8_t* buffer, int32_t size, int32_t /*leftBits*/) {
  return ResampleRow(Stream(), m_plan, m_scratch, buffer, size) ? 1 : 0;
}

int32_t CMEPSResample::Import() {
  AttachExtras();
  Status status = SucceedsIf(FindImageData(), errorNotMosaicWerk);
  if (status.Succeeded()) status = CheckResamplable(m_plan);
  if (status.Succeeded()) {
    const bool delivered = DeliverResampledRows(
        *m_record, m_plan, m_reverseRows != 0,
        [this](uint8_t* buffer, int32_t size) { return ReadRow(buffer, size, 0) != 0; });
    status = delivered ? Status::Success() : Status::Failure();
  }
  return Report(*m_record, status);
}

int32_t CMEPSThumbnail::Prepare() {
  return ReadThumbnailHeader(*m_record);
}

int32_t CMEPSThumbnail::Import() {
  return Report(*m_record, ImportThumbnail(*m_record, Stream()));
}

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
