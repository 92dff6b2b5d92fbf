// The header scan: the fixed sequence of searches that recognises the paint
// program's EPS files and finds the numbers of the bitmap. It writes
// neither the record nor any state, so that the header read and the meps
// tool take the same facts from it.
#pragma once

#include <cstdint>
#include <optional>

#include "host/fltclipdata.h"
#include "record/status.h"
#include "stream/eps_stream.h"

// The oldest version of the paint program whose files are read.
inline constexpr int32_t kFirstVersion = 7;

enum class HeaderRoute { Bmp, ImageData };

struct HeaderNumbers {
  HeaderRoute route = HeaderRoute::Bmp;
  int32_t llx = 0, lly = 0, urx = 0, ury = 0;
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t sampleBits = 0, channelCount = 0;
  int32_t printWidth = 0, printHeight = 0;  // "@BMP" route, 1/254000 inch
  int32_t lineResX = 0, lineResY = 0;       // "ImageData" route, pixels per km
};

struct ScannedHeader {
  HeaderNumbers numbers;
  // Where the lines were read, for the page text that places the bitmap.
  int32_t afterBoundingBox = 0;  // the line after the bounding box line
  int32_t pageSetup = 0;         // the "EndPageSetup" after it ("@BMP" route)
  int32_t parameterLine = 0;     // the line the bitmap's numbers stand on
  // On the "@BMP" route, whether "msimage" marked the four-plane layout;
  // known once that search ran, even if a later step fails.
  std::optional<bool> fourPlanes;
};

// Scans the file the record names; its searches share searches, the ledger
// of the message the scan belongs to, if any. Fails with the code the
// header read ends with.
Status ScanEpsHeader(const FLTCLIPDATA& record, KeywordLedger* searches, ScannedHeader& header);

// The number after "Tavro MOSAIC-WERK" on its line, none when the line
// gives none. Fails when the keyword is missing (rewound) or its line
// cannot be read.
Status ReadCreatorVersion(CMEPSStream& stream, std::optional<int32_t>& version);

// The creator check both header readers begin with: the keyword and a
// version of kFirstVersion or more on its line.
Status CheckCreator(CMEPSStream& stream);
