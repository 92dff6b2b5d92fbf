// Thumbnails through the entry point, against a host library that records
// every call and fails on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/records.h"
#include "testing/test_vmxflt.h"

namespace {

using Calls = std::vector<std::string>;

// The picture is 6 by 4 pixels and has no preview, so a record of width 6 shows that the EPS
// header was read; the test host's header says 64.
std::string PostScript(const std::string& version = "7.0") {
  epswriter::Options options;
  options.version = version;
  return epswriter::WriteEps(epswriter::Gradient(6, 4, 8, 1), options);
}

// A DOS EPS file: header, PostScript, then a WMF and a TIFF section of the
// given sizes (0 for none), each filled with a pattern of its own.
std::string DosEps(uint32_t wmfBytes, uint32_t tiffBytes,
                   const std::string& postScript = PostScript()) {
  const auto psLength = static_cast<uint32_t>(postScript.size());
  // The header takes 30 bytes and the sections follow without gaps: with 1000 bytes of PostScript,
  // 100 of WMF and 50 of TIFF, the WMF starts at 1030 and the TIFF at 1130. An absent section has
  // start and length 0.
  const uint32_t wmfStart = wmfBytes != 0 ? 30 + psLength : 0;
  const uint32_t tiffStart = tiffBytes != 0 ? 30 + psLength + wmfBytes : 0;
  std::string file = DosEpsHeader(30, psLength, wmfStart, wmfBytes, tiffStart, tiffBytes);
  file += postScript;
  // The patterns repeat after 7 and 251 bytes, and neither number divides the copy's piece of
  // 51200, so a second piece that repeated the first would show: byte 51200 of a WMF is 'W' + 2,
  // its byte 0 is 'W'.
  for (uint32_t i = 0; i < wmfBytes; ++i) file += static_cast<char>('W' + i % 7);
  for (uint32_t i = 0; i < tiffBytes; ++i) file += static_cast<char>(i * 31 % 251);
  return file;
}

// Cuts a section out by the header fields at the given offsets: 12 and 16 for the WMF, 20 and 24
// for the TIFF.
std::string Section(const std::string& file, int32_t startField, int32_t lengthField) {
  auto field = [&](int32_t at) {
    uint32_t value = 0;
    // The highest byte is taken first, so the bytes 1E 00 00 00 give 30.
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<uint8_t>(file[static_cast<std::size_t>(at + i)]);
    return value;
  };
  return file.substr(field(startField), field(lengthField));
}

// Each test gets a temporary folder of its own and must leave it empty.
class Thumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestVmx();
    FLTCLIPDATA& h = TestVmx().header;
    h.width = 64;
    h.height = 48;
    h.bitsPerPixel = 8;
    h.dataBitsPerPixel = 8;
    h.xResolution = 111;
    h.yResolution = 222;
    h.headerField10 = 10;
    h.headerField14 = 14;
    h.headerField38 = 38;
    h.headerField160 = 160;
  }

  // Runs after a failed assertion too, when the test's own records are already destroyed.
  void TearDown() override {
    EXPECT_EQ(m_folder.FileCount(), 0u) << "a file was left behind";
    EXPECT_EQ(TestVmx().liveRecords, 0) << "a sub-record was not deleted";
  }

  // Message 3 with the thumbnail flag.
  int32_t Run(const std::string& file, TestRecord& record, uint32_t flags = flagThumbnail) {
    m_file = m_inputs.Write("file.eps", file);
    record.UseName(m_file);
    record->flags = flags;
    return FilterEntry(MsgReadHeader, record.get());
  }

  // Needs a record that Run has filled; a test may set its crop rectangle in between.
  int32_t Import(TestRecord& record) { return FilterEntry(MsgImport, record.get()); }

 private:
  // Made before the temporary folder is pointed at m_folder, so that only
  // what the filter leaves there is counted.
  TempFolder m_inputs;
  TempFolder m_folder{TempFolder::Use::AsTemporaryFolder};
  TestFile m_file;
};

}  // namespace

TEST_F(Thumbnail, TiffPreviewHeader) {
  TestVmx().header.paletteSize = 2;
  TestVmx().palette = {1, 2, 3, 4, 5, 6};
  const std::string file = DosEps(0, 300);
  TestRecord record;
  ASSERT_EQ(Run(file, record), 1);
  EXPECT_EQ(TestVmx().calls, (Calls{"create", "name", "header", "end"}));
  EXPECT_EQ(TestVmx().filterId, 772u);
  EXPECT_EQ(TestVmx().fileName.substr(TestVmx().fileName.size() - 4), u".TIF");
  EXPECT_EQ(TestVmx().previewBytes, Section(file, 20, 24));
  EXPECT_EQ(record->width, 64);
  EXPECT_EQ(record->height, 48);
  EXPECT_EQ(record->bitsPerPixel, 8);
  EXPECT_EQ(record->dataBitsPerPixel, 8);
  EXPECT_EQ(record->xResolution, 111);
  EXPECT_EQ(record->yResolution, 222);
  EXPECT_EQ(record->headerField10, 10u);
  EXPECT_EQ(record->headerField14, 14u);
  EXPECT_EQ(record->headerField38, 38u);
  EXPECT_EQ(record->headerField160, 160u);
  ASSERT_EQ(record->paletteSize, 2u);
  EXPECT_EQ(std::vector<uint8_t>(record->palette, record->palette + 6),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // 256 entries of 3 bytes make 768, so 767 is the last byte, well beyond the 6 that were copied.
  EXPECT_EQ(record->palette[767], 0);  // a buffer of 256 entries
}

TEST_F(Thumbnail, WmfWinsAndPiecesOfTheCopy) {
  // The first pair has both previews, and the WMF must be taken. The others sit at the edges of
  // the copy loop: 51200 bytes fill one piece, 51201 need a second read of a single byte, and 1 is
  // the least that counts as a preview.
  for (const auto& [wmf, tiff] :
       {std::pair{100u, 50u}, std::pair{51200u, 0u}, std::pair{51201u, 0u}, std::pair{0u, 51200u},
        std::pair{0u, 51201u}, std::pair{1u, 0u}}) {
    ResetTestVmx();
    const std::string file = DosEps(wmf, tiff);
    TestRecord record;
    ASSERT_EQ(Run(file, record), 1) << wmf << " " << tiff;
    const bool isWmf = wmf != 0;
    EXPECT_EQ(TestVmx().filterId, isWmf ? 1294u : 772u);
    EXPECT_EQ(TestVmx().fileName.substr(TestVmx().fileName.size() - 4), isWmf ? u".WMF" : u".TIF");
    EXPECT_EQ(TestVmx().previewBytes, isWmf ? Section(file, 12, 16) : Section(file, 20, 24))
        << wmf << " " << tiff;
  }
}

TEST_F(Thumbnail, HeaderFailuresFallBackToTheEpsHeader) {
  struct Case {
    const char* name;
    std::string file;
    bool noSubRecord, headerFails;
    uint32_t errorCode;
    Calls calls;
  };
  // Code 2 stands for a sub-record the host refused, 6 for a preview that is absent or unreadable.
  // "name" appears even without a preview, because Make names the sub-record before it reports the
  // failed extraction. No case reaches "end": the header read returns early on failure.
  const Case cases[] = {
      {"no preview", PostScript(), false, false, 6, {"create", "name"}},
      {"DOS header without a preview", DosEps(0, 0), false, false, 6, {"create", "name"}},
      {"no sub-record", DosEps(0, 40), true, false, 2, {"create"}},
      {"the host cannot read the header",
       DosEps(0, 40),
       false,
       true,
       6,
       {"create", "name", "header"}},
  };
  for (const Case& c : cases) {
    ResetTestVmx();
    TestVmx().noSubRecord = c.noSubRecord;
    TestVmx().headerFails = c.headerFails;
    TestRecord record;
    EXPECT_EQ(Run(c.file, record), 1) << c.name;  // through the EPS header
    EXPECT_EQ(record->width, 6) << c.name;
    EXPECT_EQ(record->errorCode, c.errorCode) << c.name;
    EXPECT_EQ(TestVmx().calls, c.calls) << c.name;
  }
}

TEST_F(Thumbnail, VersionSixIsRefusedBeforeAnySubRecord) {
  TestRecord record;
  // The creator check comes before the sub-record is made, so the host sees no call at all, and
  // here the EPS header is no way out either: the result is 0.
  EXPECT_EQ(Run(DosEps(0, 40, PostScript("6.0")), record), 0);
  EXPECT_EQ(record->errorCode, 6u);
  EXPECT_TRUE(TestVmx().calls.empty());
}

TEST_F(Thumbnail, TiffImportMovesTheResult) {
  TestRecord record;
  ASSERT_EQ(Run(DosEps(0, 70), record), 1);
  record->cropRect = {1, 2, 3, 4};
  ASSERT_EQ(Import(record), 1);
  EXPECT_EQ(TestVmx().calls, (Calls{"create", "name", "header", "end",  // message 3
                                    "create", "name", "header", "end",  // Prepare
                                    "create", "name", "import", "end"}));
  // The result changes owner: ImportThumbnail copies it to the record and zeroes the sub-record's
  // field before it ends the import, so the host finds 0 there.
  EXPECT_EQ(record->importResult, 0x5EEDu);
  EXPECT_EQ(TestVmx().importResultAtEnd, 0u);
  const FLTCLIPDATA& sub = TestVmx().subAtImport;
  EXPECT_EQ(sub.filterId, 772u);
  // 2084 is 0x824, the resample flag with 0x20 and 0x04; the record's own flags are not passed on.
  EXPECT_EQ(sub.flags, 2084u);
  EXPECT_EQ(sub.width, 64);
  EXPECT_EQ(sub.height, 48);
  EXPECT_EQ(sub.cropRect.left, 1);
  EXPECT_EQ(sub.cropRect.bottom, 4);
}

TEST_F(Thumbnail, WmfImportForcesItsValues) {
  // For a metafile the right and bottom of this rectangle become width and height, so 320 by 200
  // must replace the 64 by 48 of the host's header.
  TestVmx().wmfSize = {0, 0, 320, 200};
  TestRecord record;
  ASSERT_EQ(Run(DosEps(90, 0), record), 1);
  ASSERT_EQ(Import(record), 1);
  // ImportThumbnail writes the same values to both records, to the sub-record before the host
  // imports it.
  for (const FLTCLIPDATA* target : {&TestVmx().subAtImport, record.get()}) {
    EXPECT_EQ(target->width, 320);
    EXPECT_EQ(target->height, 200);
    EXPECT_EQ(target->bitsPerPixel, 8);
    EXPECT_EQ(target->xResolution, 254000);
    EXPECT_EQ(target->yResolution, 254000);
    EXPECT_EQ(target->paletteSize, 256u);
  }
  EXPECT_EQ(TestVmx().subAtImport.filterId, 1294u);
}

TEST_F(Thumbnail, ImportFailures) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool importFails;
    int32_t result;
    uint32_t errorCode;
  };
  // The second case is refused before a sub-record is made, with a failure that carries no code,
  // hence result 0 with error code 0.
  const Case cases[] = {
      {"the host cannot import", flagThumbnail, true, 0, 6},
      {"no thumbnail import wanted", flagThumbnail | flagNoThumbnailImport, false, 0, 0},
  };
  for (const Case& c : cases) {
    ResetTestVmx();
    TestRecord record;
    ASSERT_EQ(Run(DosEps(0, 30), record, c.flags), 1) << c.name;
    TestVmx().importFails = c.importFails;
    EXPECT_EQ(Import(record), c.result) << c.name;
    EXPECT_EQ(record->errorCode, c.errorCode) << c.name;
    EXPECT_EQ(record->importResult, 0u) << c.name;
  }
}
