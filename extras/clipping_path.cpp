// The image's clipping path: a "SetClippingRegion N" line, two lines, then
// one line per operator, turned into an "htap" chunk of point records in
// millionths of the bitmap's size.
#include <cstring>
#include <optional>
#include <vector>

#include "extras/clipping_path.h"
#include "extras/keyword_count.h"
#include "platform/tvr_resources.h"
#include "platform/tvr_string.h"
#include "support/int32_math.h"
#include "support/scan.h"

namespace {

constexpr char16_t kCaptionId[] = u"f5026b4e-5dd8-493d-8a29-129b6d841bce";
// What the chunk's fixed words hold (the layout names them).
constexpr uint32_t kFixedWord = 1;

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

// The records of one operator line, their coordinates counted from the
// placement the path reader was given.
class PointMaker {
 public:
  explicit PointMaker(const PathPlacement& placement) : m_placement(placement) {}

  PointRecord operator()(float x, float y, uint8_t node, uint8_t lowerCase,
                         MepsPathPointType type) const {
    return {node,
            0,
            lowerCase,
            static_cast<uint8_t>(type),
            Millionths(x, m_placement.originX, m_placement.scaleX),
            Millionths(y, m_placement.originY, m_placement.scaleY)};
  }

 private:
  const PathPlacement& m_placement;
};

// A closing line; with CR LF line ends it keeps the line feed in front.
bool IsClosingLine(std::string_view line) {
  return line == "@c" || line == "\n@c";
}

// The records one operator line gives, or none for a line that is not an
// operator with all its numbers.
std::optional<std::vector<PointRecord>> ParseOperator(std::string_view line,
                                                      const PointMaker& point) {
  if (line.empty()) return std::nullopt;
  const char op = line.back();
  const uint8_t lowerCase = op == 'l' || op == 'c' ? 1 : 0;
  if (op == 'm' || op == 'l' || op == 'L') {
    float x = 0.0f;
    float y = 0.0f;
    if (ScanText(line, "%f %f %*c", {&x, &y}) != 2) return std::nullopt;
    return std::vector<PointRecord>{point(x, y, 1, lowerCase, op == 'm' ? pathMove : pathLineEnd)};
  }
  if (op == 'c' || op == 'C') {
    float v[6] = {};
    if (ScanText(line, "%f %f %f %f %f %f %*c", {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]}) != 6) {
      return std::nullopt;
    }
    return std::vector<PointRecord>{point(v[0], v[1], 0, 1, pathControlPoint),
                                    point(v[2], v[3], 0, 1, pathControlPoint),
                                    point(v[4], v[5], 1, lowerCase, pathCurveEnd)};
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

Chunk ReadClippingPath(CMEPSStream& stream, const PathPlacement& placement) {
  const int32_t count = ReadKeywordCount(stream, kPathKeyword, "%*s %d %*s");
  if (count < 1) return {};

  const TvrStringT<wchar_t> caption =
      Framework::Resources::GetCaption(TvrStringT<wchar_t>(kCaptionId));
  const TvrStringT<char> narrowCaption(caption);
  const int32_t captionBytes = (narrowCaption.GetLength() + 1 + 3) / 4 * 4;
  // The fields before the caption, the caption, the count fields, the
  // records; 64 bits, since the count comes from the file.
  const int64_t chunkSize =
      int64_t{pathRecordSize} * count + pathCaptionOffset + captionBytes + pathCountFieldsSize;
  if (chunkSize > INT32_MAX) return {};

  // The records are gathered first, so that memory follows the points the
  // file really holds, not the count it claims.
  std::vector<PointRecord> records;
  std::optional<std::size_t> openMove;
  const PointMaker point(placement);
  LineBuffer line;
  // Two lines stand between the keyword's line and the first operator's.
  for (int i = 0; i < 3; ++i) stream.ReadLine(line);
  while (static_cast<int64_t>(records.size()) < count) {
    const std::optional<std::vector<PointRecord>> parsed = ParseOperator(line.data(), point);
    // A curve whose records would not fit the count ends the path too.
    if (!parsed || static_cast<int64_t>(records.size() + parsed->size()) > count) return {};
    if (parsed->front().pointType == pathMove) openMove = records.size();
    records.insert(records.end(), parsed->begin(), parsed->end());
    stream.ReadLine(line);
    if (IsClosingLine(line.data())) {
      records.back().nodeFlag = 0;
      records.back().closeFlag = 1;
      if (openMove) records[*openMove].closeFlag = 1;
      openMove.reset();
      stream.ReadLine(line);
    }
  }

  Chunk chunk = NewChunk(MEPS_PATH_TAG, static_cast<int32_t>(chunkSize));
  uint8_t* const body = chunk.bytes.get();
  PutLittleEndian32(body + pathVersionOffset, pathVersion);
  for (const int32_t offset : {pathOneAt12, pathOneAt16, pathOneAt24}) {
    PutLittleEndian32(body + offset, kFixedWord);
  }
  std::memcpy(body + pathCaptionOffset, static_cast<const char*>(narrowCaption),
              static_cast<std::size_t>(narrowCaption.GetLength()) + 1);
  uint8_t* const countFields = body + pathCaptionOffset + captionBytes;
  PutLittleEndian32(countFields, static_cast<uint32_t>(count));
  PutLittleEndian32(countFields + 4, kFixedWord);
  uint8_t* at = countFields + pathCountFieldsSize;
  for (const PointRecord& record : records) {
    PutRecord(at, record);
    at += pathRecordSize;
  }
  return chunk;
}
