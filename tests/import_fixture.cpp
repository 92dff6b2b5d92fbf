/*
 * Writes small EPS texts in memory and passes them through FilterEntry as a host would. RunImport
 * reads the header and imports on one record, and the run's collector gathers the delivered rows
 * and call counts. ExpectedRows works the other way, rearranging a source image's bytes into
 * delivery layout, so that its result can be compared with RowsOf.
 */
#include "tests/import_fixture.h"

#include <utility>

#include "eps_writer/eps_writer.h"

std::string BmpFile(int32_t width, int32_t height, int32_t sampleBits, int32_t channels,
                    const std::string& data, bool planar) {
  const std::string params = std::to_string(width) + " " + std::to_string(height) + " " +
                             std::to_string(sampleBits) + " " + std::to_string(channels) +
                             " 0 0 254000 -254000 @BMP";
  return "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Tavro MOSAIC-WERK 7.0\r\n"
         "%%BoundingBox: 0 0 74 74\r\n%%EndPageSetup\r\n@rax\r\n" +
         std::string(planar ? "/@cc /msimage load def\r\n" : "") + params +
         "\r\n@cc load @BMP\r\n" + data + "\r\n";
}

std::string CountingRows(int32_t width, int32_t height) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string data;
  for (int32_t k = 0; k < height; ++k) {
    for (int32_t x = 0; x < width; ++x) {
      // Wraps at 256: column 10 of row 40 gives 290 & 255 = 34, written as "22".
      const int value = (x + 7 * k) & 255;
      data += kHex[value >> 4];
      data += kHex[value & 15];
    }
    data += "\r\n";
  }
  return data;
}

ImportRun RunImport(const std::string& text, RECT cropRect, uint32_t flags, uint8_t startAnswer) {
  ImportRun run;
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", text);
  TestRecord record;
  record.UseName(file);
  // A refused header ends the run with result 0 and no call to the host, leaving only the error
  // code to tell why.
  if (FilterEntry(MsgReadHeader, record.get()) == 0) {
    run.errorCode = record->errorCode;
    return run;
  }
  record->cropRect = cropRect;
  record->flags = flags;
  run.host.startAnswer = startAnswer;
  // The collector has to be attached before the import message, which makes the calls it records.
  run.host.Attach(*record);
  run.result = FilterEntry(MsgImport, record.get());
  run.errorCode = record->errorCode;
  return run;
}

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> bytes;
  for (const int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

std::vector<std::vector<uint8_t>> ExpectedRows(const epswriter::Image& image) {
  std::vector<std::vector<uint8_t>> rows;
  const auto rowBytes = static_cast<std::size_t>(image.RowBytes());
  const auto width = static_cast<std::size_t>(image.width);
  for (std::size_t k = 0; k < static_cast<std::size_t>(image.height); ++k) {
    std::vector<uint8_t> row(image.data.begin() + static_cast<std::ptrdiff_t>(k * rowBytes),
                             image.data.begin() + static_cast<std::ptrdiff_t>((k + 1) * rowBytes));
    // Each row holds four runs of width bytes, one per plane. With width 2, 1 2 3 4 5 6 7 8
    // becomes 1 3 5 7 2 4 6 8.
    if (image.fourPlane) {
      std::vector<uint8_t> interleaved(row.size());
      for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t c = 0; c < 4; ++c) interleaved[4 * x + c] = row[c * width + x];
      }
      row = interleaved;
    } else if (image.sampleBits == 8 && image.channels == 3) {
      // The bound i + 2 leaves an incomplete triple at the row's end untouched.
      for (std::size_t i = 0; i + 2 < row.size(); i += 3) std::swap(row[i], row[i + 2]);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::vector<uint8_t>> RowsOf(const RowCollector& host) {
  std::vector<std::vector<uint8_t>> rows;
  for (const DeliveredRow& row : host.rows) rows.push_back(row.data);
  return rows;
}
