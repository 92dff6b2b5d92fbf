// Damaged files: every prefix, single bytes changed where the structure
// lies, and extreme numbers in every field, through every message. Each
// must give 0 or 1 and leave nothing behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "host/vmxflt.h"
#include "testing/records.h"
#include "tests/import_fixture.h"

namespace {

// What a host sets in the record before the first message.
struct Request {
  uint32_t flags;
  RECT cropRect;
};

// The whole picture, a crop without resampling, a resample and a thumbnail. The rectangle from 1,
// 0 to 3, 2 lies inside the 4 by 3 pictures that the tests below build.
const Request kRequests[] = {{0, {0, 0, 0, 0}},
                             {0, {1, 0, 3, 2}},
                             {flagResample, {0, 0, 2, 1}},
                             {flagThumbnail, {0, 0, 0, 0}}};

// Needs a file that opens, since the length is taken straight from the end position.
std::string ReadBack(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Messages 3, 1 and 6 for every request; false when a rule was broken.
::testing::AssertionResult SurvivesEveryMessage(const std::string& bytes) {
  // The input's folder is made before the temporary folder is pointed
  // elsewhere, so that only what the filter leaves is counted.
  const TempFolder inputs;
  // Written once for all the requests, so the comparison at the end covers what any of them did to
  // the input.
  const TestFile file = inputs.Write("file.eps", bytes);
  const TempFolder folder(TempFolder::Use::AsTemporaryFolder);
  for (const Request& request : kRequests) {
    // A new record and collector for each request, so that nothing carries over from one to the
    // next.
    TestRecord record;
    record.UseName(file);
    record->flags = request.flags;
    record->cropRect = request.cropRect;
    RowCollector host;
    host.Attach(*record);
    // The import is sent even when the header read has answered 0, and the release comes last
    // whatever the others gave. The filter must therefore cope with an import on a record whose
    // header it refused.
    for (const uint32_t message : {MsgReadHeader, MsgImport, MsgRelease}) {
      const int32_t result = FilterEntry(message, record.get());
      if (result != 0 && result != 1) {
        return ::testing::AssertionFailure() << "message " << message << " gave " << result;
      }
    }
    // Checked while the record is still alive: its destructor also releases what is attached and
    // would hide a block that message 6 forgot.
    if (record->palette != nullptr || record->extras != nullptr) {
      return ::testing::AssertionFailure() << "message 6 left a block attached";
    }
    FMReleaseImportResult(record->importResult);  // a thumbnail's bitmap is the host's
  }
  if (folder.FileCount() != 0) return ::testing::AssertionFailure() << "a file was left";
  if (ReadBack(file.Path()) != bytes) return ::testing::AssertionFailure() << "the input changed";
  return ::testing::AssertionSuccess();
}

std::string SmallFile() {
  return BmpFile(4, 3, 8, 1, CountingRows(4, 3));
}

// Switches on a duotone, a clipping path with a line and a curve, and a TIFF preview, so that
// damage reaches these parts as well. Ten hex digits hold five bytes, which spreads the data over
// short lines.
std::string WrittenFile() {
  epswriter::Options options;
  options.duotone = std::vector<uint8_t>{9, 8, 7};
  options.clippingPath =
      epswriter::ClippingPath{{{'m', {1, 1}}, {'l', {4, 1}}, {'c', {4, 2, 3, 3, 1, 3}, true}}, {}};
  options.tiffPreview = true;
  options.hexDigitsPerLine = 10;
  return epswriter::WriteEps(epswriter::Gradient(4, 3, 8, 3), options);
}

// Where the structure lies: the DOS header, every keyword, every digit.
std::vector<std::size_t> StructuralOffsets(const std::string& text) {
  // Collects the first 30 bytes, the length of a DOS EPS header, and the first and last byte of
  // each occurrence of a keyword.
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < 30 && i < text.size(); ++i) offsets.push_back(i);
  for (const char* keyword :
       {"Tavro", "BoundingBox", "EndPageSetup", "@rax", "msimage", "@BMP", "@cc load", "ImageData",
        "BeginBinary", "MosaicWerkBegin", "SetClippingRegion", "@c\r"}) {
    // A hit for @rax at 100 adds 100 and 103, and the search resumes at 101. An offset may come up
    // twice, which only repeats a trial.
    for (std::size_t at = text.find(keyword); at != std::string::npos;
         at = text.find(keyword, at + 1)) {
      offsets.push_back(at);
      offsets.push_back(at + std::char_traits<char>::length(keyword) - 1);
    }
  }
  return offsets;
}

}  // namespace

TEST(Damage, EveryPrefix) {
  int tried = 0;
  const std::string small = SmallFile();
  // Runs from the empty file up to and including the whole one.
  for (std::size_t length = 0; length <= small.size(); ++length) {
    ASSERT_TRUE(SurvivesEveryMessage(small.substr(0, length))) << length;
    ++tried;
  }
  const std::string written = WrittenFile();
  // Cuts every 13 bytes at first and at every byte near the end. For 2000 bytes the wide steps end
  // with 1599 to 1612; from there each length up to 2000 is tried.
  for (std::size_t length = 0; length <= written.size();
       length += length + 400 < written.size() ? 13u : 1u) {
    ASSERT_TRUE(SurvivesEveryMessage(written.substr(0, length))) << length;
    ++tried;
  }
  RecordProperty("files", tried);
}

TEST(Damage, SingleBytesWhereTheStructureLies) {
  int tried = 0;
  for (const std::string& file : {SmallFile(), WrittenFile()}) {
    for (const std::size_t offset : StructuralOffsets(file)) {
      // Line ends, a space, a digit, a sign and the first byte of several keywords can each change
      // how the text is split; 0 and FF are the extremes of a byte.
      for (const char value : {'\0', '\r', '\n', ' ', '9', '-', '@', '\xFF'}) {
        std::string damaged = file;
        damaged[offset] = value;
        // Printed as a number, since several of the values are not visible as characters.
        ASSERT_TRUE(SurvivesEveryMessage(damaged)) << offset << " := " << int{value};
        ++tried;
      }
    }
  }
  RecordProperty("files", tried);
}

TEST(Damage, ExtremeNumbersInEveryField) {
  // Kept as text because 99999999999 does not fit in 32 bits. The two before it are the limits of
  // a signed 32-bit number, and 65536 is one more than 16 bits hold.
  const char* const extremes[] = {"0", "-1", "2147483647", "-2147483648", "99999999999", "65536"};
  const std::string head =
      "%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Tavro MOSAIC-WERK 7.0\r\n%%BoundingBox: ";
  // Fields: the four box edges, then the parameter line's eight numbers, the
  // duotone count and the path's count.
  const std::vector<std::string> defaults = {"0", "0", "74", "74",     "4",       "3", "8",
                                             "1", "0", "0",  "254000", "-254000", "2", "1"};
  int tried = 0;
  for (std::size_t field = 0; field < defaults.size(); ++field) {
    for (const char* extreme : extremes) {
      // The other fields keep their defaults, so a failure points to one field. 14 fields with 6
      // values each make 84 files.
      std::vector<std::string> v = defaults;
      v[field] = extreme;
      // The counts v[12] and v[13] come before the parameter line although they are last in the
      // list. The default duotone count of 2 agrees with the two hex bytes 0a and 0b.
      const std::string text =
          head + v[0] + " " + v[1] + " " + v[2] + " " + v[3] + "\r\n%MosaicWerkBegin " + v[12] +
          "\r\n%0a0b\r\n%SetClippingRegion " + v[13] +
          " x\r\na\r\nb\r\n1 2 m\r\n%%EndPageSetup\r\n@rax\r\n" + v[4] + " " + v[5] + " " + v[6] +
          " " + v[7] + " " + v[8] + " " + v[9] + " " + v[10] + " " + v[11] +
          " @BMP\r\n@cc load @BMP\r\n" + CountingRows(4, 3);
      ASSERT_TRUE(SurvivesEveryMessage(text)) << field << " := " << extreme;
      ++tried;
    }
  }
  RecordProperty("files", tried);
}
