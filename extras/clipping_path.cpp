// The image's clipping path: a "SetClippingRegion N" line, two lines, then
// one line per operator, turned into an "htap" chunk of point records in
// millionths of the bitmap's size.
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "extras/chunk.h"
#include "extras/keyword_count.h"
#include "filter/filter_objects.h"
#include "header/process_state.h"
#include "platform/int32_math.h"
#include "platform/scan.h"
#include "platform/tvr_resources.h"
#include "platform/tvr_string.h"

namespace {

constexpr std::string_view kPathKeyword = "SetClippingRegion";
constexpr char16_t kCaptionId[] = u"f5026b4e-5dd8-493d-8a29-129b6d841bce";

struct PointRecord {
  uint8_t nodeFlag = 0;
  uint8_t closeFlag = 0;
  uint8_t caseFlag = 0;
  uint8_t pointType = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// A page coordinate as millionths of the bitmap's extent from its origin:
// the difference in single precision, the quotient in double. A zero extent
// or a result beyond 32 bits gives 0.
int32_t Millionths(float coordinate, int32_t origin, int32_t extent) {
  const float difference = coordinate - static_cast<float>(origin);
  const double quotient = static_cast<double>(difference) / static_cast<double>(extent);
  return RoundHalfAwayFromZero(quotient * 1000000.0);
}

PointRecord Point(float x, float y, uint8_t node, uint8_t lowerCase, MepsPathPointType type) {
  return {node,
          0,
          lowerCase,
          static_cast<uint8_t>(type),
          Millionths(x, g_originX, g_scaleX),
          Millionths(y, g_originY, g_scaleY)};
}

// A closing line; with CR LF line ends it keeps the line feed in front.
bool IsClosingLine(std::string_view line) {
  return line == "@c" || line == "\n@c";
}

// The records one operator line gives, or none for a line that is not an
// operator with all its numbers.
std::optional<std::vector<PointRecord>> ParseOperator(std::string_view line) {
  if (line.empty()) return std::nullopt;
  const char op = line.back();
  const uint8_t lowerCase = op == 'l' || op == 'c' ? 1 : 0;
  if (op == 'm' || op == 'l' || op == 'L') {
    float x = 0.0f;
    float y = 0.0f;
    if (ScanText(line, "%f %f %*c", {&x, &y}) != 2) return std::nullopt;
    return std::vector<PointRecord>{Point(x, y, 1, lowerCase, op == 'm' ? pathMove : pathLineEnd)};
  }
  if (op == 'c' || op == 'C') {
    float v[6] = {};
    if (ScanText(line, "%f %f %f %f %f %f %*c", {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]}) != 6) {
      return std::nullopt;
    }
    return std::vector<PointRecord>{Point(v[0], v[1], 0, 1, pathControlPoint),
                                    Point(v[2], v[3], 0, 1, pathControlPoint),
                                    Point(v[4], v[5], 1, lowerCase, pathCurveEnd)};
  }
  return std::nullopt;
}

void PutRecord(uint8_t* at, const PointRecord& record) {
  at[pathRecordNodeFlag] = record.nodeFlag;
  at[pathRecordCloseFlag] = record.closeFlag;
  at[pathRecordCaseFlag] = record.caseFlag;
  at[pathRecordType] = record.pointType;
  PutLittleEndian32(at + pathRecordX, static_cast<uint32_t>(record.x));
  PutLittleEndian32(at + pathRecordY, static_cast<uint32_t>(record.y));
}

}  // namespace

std::unique_ptr<uint8_t[]> CMEPSFilter::ReadClippingPath(int32_t& size) {
  size = 0;
  const int32_t count = ReadKeywordCount(*this, kPathKeyword, "%*s %d %*s");
  if (count < 1) return nullptr;

  const TvrStringT<wchar_t> caption =
      Framework::Resources::GetCaption(TvrStringT<wchar_t>(kCaptionId));
  const TvrStringT<char> narrowCaption(caption);
  const int32_t captionBytes = (narrowCaption.GetLength() + 1 + 3) / 4 * 4;
  const int64_t chunkSize = int64_t{pathRecordSize} * count + pathCaptionOffset + 8 + captionBytes;
  if (chunkSize > INT32_MAX) return nullptr;

  // The records are gathered first, so that memory follows the points the
  // file really holds, not the count it claims.
  std::vector<PointRecord> records;
  std::optional<std::size_t> openMove;
  LineBuffer line;
  for (int i = 0; i < 3; ++i) ReadLine(line);
  while (static_cast<int64_t>(records.size()) < count) {
    const std::optional<std::vector<PointRecord>> parsed = ParseOperator(line.data());
    // A curve whose records would not fit the count ends the path too.
    if (!parsed || static_cast<int64_t>(records.size() + parsed->size()) > count) return nullptr;
    if (parsed->front().pointType == pathMove) openMove = records.size();
    records.insert(records.end(), parsed->begin(), parsed->end());
    ReadLine(line);
    if (IsClosingLine(line.data())) {
      records.back().nodeFlag = 0;
      records.back().closeFlag = 1;
      if (openMove) records[*openMove].closeFlag = 1;
      openMove.reset();
      ReadLine(line);
    }
  }

  std::unique_ptr<uint8_t[]> chunk = NewChunk(MEPS_PATH_TAG, static_cast<int32_t>(chunkSize));
  uint8_t* const body = chunk.get();
  PutLittleEndian32(body + pathVersionOffset, pathVersion);
  PutLittleEndian32(body + 12, 1);
  PutLittleEndian32(body + 16, 1);
  PutLittleEndian32(body + 24, 1);
  std::memcpy(body + pathCaptionOffset, static_cast<const char*>(narrowCaption),
              static_cast<std::size_t>(narrowCaption.GetLength()) + 1);
  PutLittleEndian32(body + pathCaptionOffset + captionBytes, static_cast<uint32_t>(count));
  PutLittleEndian32(body + pathCaptionOffset + captionBytes + 4, 1);
  uint8_t* at = body + pathCaptionOffset + captionBytes + 8;
  for (const PointRecord& record : records) {
    PutRecord(at, record);
    at += pathRecordSize;
  }
  size = static_cast<int32_t>(chunkSize);
  return chunk;
}
