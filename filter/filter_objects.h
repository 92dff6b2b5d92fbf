// The filter objects of an import. FilterEntry makes one per message 1,
// chosen by the record's flags, runs Prepare and then Import, and destroys
// it. The virtual functions stand in this order on purpose: ReadRow,
// the destructor, Prepare, Import. Each slot composes the subsystems:
// import/ plans and decodes, extras/ builds the extras block, thumbnail/
// reads the preview.
#pragma once

#include <cstdint>
#include <memory>

#include "header/header_state.h"
#include "host/fltclipdata.h"
#include "import/import_plan.h"
#include "import/resample.h"
#include "stream/eps_stream.h"
#include "stream/keyword_ledger.h"

class CMEPSFilter : public CMEPSStream {
 public:
  // Opens the record's file as this object's stream.
  explicit CMEPSFilter(FLTCLIPDATA& record);

  // Decodes the next source row into buffer (size bytes, cleared by the
  // caller), leaving out leftBits bits at the row's start. 1 when decoded.
  virtual int32_t ReadRow(uint8_t* buffer, int32_t size, int32_t leftBits);
  virtual ~CMEPSFilter();
  // Reads the header again and gets ready to deliver rows; 1 when the
  // import may start.
  virtual int32_t Prepare();
  // Delivers the rows; 1 when all were delivered.
  virtual int32_t Import();

  CMEPSFilter(const CMEPSFilter&) = delete;
  CMEPSFilter& operator=(const CMEPSFilter&) = delete;

 protected:
  CMEPSStream& Stream() { return *this; }

  // The first step of every import: reads the duotone block and the
  // clipping path, attaches them to the record as one extras block (or
  // none), and reverses the row order when there is a duotone block.
  void AttachExtras();

  FLTCLIPDATA* m_record;
  // Set by Prepare; no other operation runs before a successful Prepare.
  ImportPlan m_plan;
  // What this message's header read found: the layout of the rows and the
  // bitmap's place on the page.
  HeaderState m_header;
  // 1 reverses the delivered row indices (a duotone block was found).
  uint32_t m_reverseRows = 0;
  // What this message's keyword searches have seen, the header read's
  // included; the object lives for one message.
  KeywordLedger m_searches;
};

// The whole image reduced to the size of the record's cropRect by dropping
// rows and pixels.
class CMEPSResample final : public CMEPSFilter {
 public:
  using CMEPSFilter::CMEPSFilter;
  // Resamples one whole source row to size bytes; leftBits is not used.
  int32_t ReadRow(uint8_t* buffer, int32_t size, int32_t leftBits) override;
  int32_t Import() override;

 private:
  // Kept from row to row.
  ResampleScratch m_scratch;
};

// The DOS EPS preview, read by the host's own TIFF or WMF filter.
class CMEPSThumbnail final : public CMEPSFilter {
 public:
  using CMEPSFilter::CMEPSFilter;
  int32_t Prepare() override;
  int32_t Import() override;
};

// The object for an import of record, chosen by its flags and cropRect.
std::unique_ptr<CMEPSFilter> MakeFilter(FLTCLIPDATA& record);
