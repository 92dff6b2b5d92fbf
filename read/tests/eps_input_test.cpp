// What the tool takes from an input file through the filter's own readers:
// the DOS EPS header and the creator's version.
#include "read/eps_input.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/records.h"
#include "testing/temp_folder.h"

namespace {

// Members are destroyed in reverse order, so input goes before the folder that holds its file;
// keep dir declared first. The optional lets the constructor write the file before the reader
// opens it.
struct Opened {
  TempFolder dir;
  std::optional<meps::EpsInput> input;

  explicit Opened(const std::string& bytes) {
    WriteFile(dir / "in.eps", bytes);
    input.emplace(dir / "in.eps");
  }
};

}  // namespace

TEST(EpsInput, DosHeaderAsTheFilterReadsIt) {
  const std::string plain = "%!PS-Adobe-3.0 EPSF-3.0\r\n";
  // The first 20 bytes of a header: the TIFF fields lie past the file's end.
  const std::string cutShort = DosEpsHeader(40, 10, 30, 10, 0, 0).substr(0, 20);
  const struct {
    const char* name;
    std::string bytes;
    // In the order Previews() gives them; the first is also the one GetPreview() must choose. A
    // preview counts by its length: a TIFF length of 5 with a start of 0 is one.
    std::vector<PreviewKind> previews;
    // The header's start holds only beside a preview. A header that says 30 but has no preview
    // length is expected to give 0, while 0x80000000 must come through without turning negative.
    uint32_t postScriptStart;
    bool eps;
  } cases[] = {
      {"plain PostScript", plain, {}, 0, true},
      {"both previews",
       DosEpsHeader(200, 10, 100, 5, 150, 5) + plain,
       {PreviewWmf, PreviewTiff},
       200,
       true},
      {"TIFF length only", DosEpsHeader(300, 10, 0, 0, 0, 5) + plain, {PreviewTiff}, 300, true},
      {"no preview: read over the header", DosEpsHeader(30, 10, 0, 0, 0, 0) + plain, {}, 0, true},
      {"a header cut short reads as zero where it ends", cutShort, {PreviewWmf}, 40, true},
      {"the magic alone", cutShort.substr(0, 4), {}, 0, true},
      {"start of 2^31",
       DosEpsHeader(0x80000000u, 1, 0, 0, 40, 1),
       {PreviewTiff},
       0x80000000u,
       true},
      {"neither", "GIF89a and more than thirty bytes of it...", {}, 0, false},
  };
  for (const auto& c : cases) {
    const Opened file(c.bytes);
    std::vector<PreviewKind> kinds;
    for (const meps::Preview& preview : file.input->Previews()) kinds.push_back(preview.kind);
    EXPECT_EQ(kinds, c.previews) << c.name;
    EXPECT_EQ(file.input->GetPreview().kind, c.previews.empty() ? PreviewNone : c.previews[0])
        << c.name;
    EXPECT_EQ(file.input->PostScriptStart(), c.postScriptStart) << c.name;
    EXPECT_EQ(file.input->LooksLikeEps(), c.eps) << c.name;
  }
  // The 20 bytes kept end with the WMF length, so the start of 30 and the length of 10 must
  // survive the cut.
  const Opened cut(cutShort);
  EXPECT_EQ(cut.input->GetPreview().start, 30u);
  EXPECT_EQ(cut.input->GetPreview().length, 10u);
}

TEST(EpsInput, CreatorVersionAsTheFilterReadsIt) {
  // The PostScript section starts at 60 and the header takes 30 bytes, so the text added in the
  // cases below starts at offset 30. There the 19 characters of the creator and 11 blanks fill the
  // preview exactly and put %!PS at 60.
  const std::string withPreview = DosEpsHeader(60, 40, 0, 0, 30, 30);
  const struct {
    const char* name;
    std::string bytes;
    // Empty when no creator with a number is found, which differs from a version of 0. A number
    // too large for the type gives INT32_MAX and not a wrapped value.
    std::optional<int32_t> version;
  } cases[] = {
      {"in the creator comment", "%%Creator: Tavro MOSAIC-WERK 7.5\r\n", 7},
      {"anywhere", "x Tavro MOSAIC-WERK 9 y", 9},
      {"without a number", "%%Creator: Tavro MOSAIC-WERK\r\n%%Title: 8\r\n", std::nullopt},
      // The line runs to a carriage return: a line feed is a blank.
      {"the number after a line feed", "%%Creator: Tavro MOSAIC-WERK\n6 x\n", 6},
      {"other letter case", "%%Creator: tavro mosaic-werk 7\r\n", std::nullopt},
      {"a broken match starts none", "Tavro Tavro MOSAIC-WERK 8", std::nullopt},
      {"searched from the PostScript section",
       withPreview + "Tavro MOSAIC-WERK 8" + std::string(11, ' ') + "%!PS\r\n", std::nullopt},
      {"in the PostScript section",
       withPreview + std::string(30, ' ') + "%!PS Tavro MOSAIC-WERK 8\r\n", 8},
      {"beyond 32 bits it saturates", "Tavro MOSAIC-WERK 99999999999", INT32_MAX},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const Opened file(c.bytes);
    EXPECT_EQ(meps::CreatorVersion(*file.input), c.version) << c.name;
  }
}
