// A message's searches answered from what an earlier pass of the message
// saw, held against the plain rule that reads the file every time: the same
// result and the same cursor from every start, whatever stands where.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "extras/extras_block.h"
#include "header/read_eps_header.h"
#include "stream/eps_stream.h"
#include "stream/keyword_ledger.h"
#include "testing/records.h"
#include "tests/plain_stream.h"

namespace {

constexpr std::string_view kDuotone = kDuotoneKeyword;
constexpr std::string_view kPath = kPathKeyword;
constexpr std::string_view kPlanar = "msimage";
const std::string kSearched[] = {std::string(kDuotone), std::string(kPath), std::string(kPlanar)};

// The plain rule over one buffer, from matched bytes matched.
int32_t PlainMatch(const std::string& text, int32_t begin, const std::string& keyword,
                   int32_t& matched) {
  for (int32_t i = begin; i < static_cast<int32_t>(text.size()); ++i) {
    matched = text[static_cast<std::size_t>(i)] == keyword[static_cast<std::size_t>(matched)]
                  ? matched + 1
                  : 0;
    if (matched == static_cast<int32_t>(keyword.size())) return i;
  }
  return -1;
}

TEST(MatchKeyword, CarriesPartialMatchesAcrossEveryCut) {
  const struct {
    std::string text;
    std::string keyword;
  } kCases[] = {
      {"xxSetClippingRegionxx", "SetClippingRegion"},
      {"SSetClippingRegion", "SetClippingRegion"},   // the breaking byte is not retried
      {"SeSetClippingRegion", "SetClippingRegion"},  // nor a later start inside it
      {"SetClippingSetClippingRegion", "SetClippingRegion"},
      {"MosaicWerkMosaicWerkBegin", "MosaicWerkBegin"},
      {"@@rax@rax", "@rax"},
      {"EEndPageSetup EndPageSetup", "EndPageSetup"},
      {"SetClippingRegio", "SetClippingRegion"},  // cut off by the end
      {"aaa", "a"},
  };
  for (const auto& c : kCases) {
    int32_t plainState = 0;
    const int32_t want = PlainMatch(c.text, 0, c.keyword, plainState);
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
    const auto size = static_cast<int32_t>(c.text.size());
    for (int32_t cut = 0; cut <= size; ++cut) {
      int32_t matched = 0;
      int32_t got = MatchKeyword(bytes, 0, cut, c.keyword, matched);
      if (got < 0) got = MatchKeyword(bytes, cut, size, c.keyword, matched);
      EXPECT_EQ(got, want) << c.text << " cut at " << cut;
      if (want < 0) {
        EXPECT_EQ(matched, plainState) << c.text << " cut at " << cut;
      }
    }
  }
}

// One file and the two streams a message reads it through: the header
// read's and the filter object's, sharing the message's ledger.
class Message {
 public:
  Message(const std::string& text, uint32_t end)
      : m_file(m_folder.Write("file.eps", text)), m_plain(text, static_cast<int32_t>(end)) {
    m_record.UseName(m_file);
    m_record->fileSize = end;
    m_header.emplace(*m_record);
    m_filter.emplace(*m_record);
    m_header->UseLedger(&m_ledger);
    m_filter->UseLedger(&m_ledger);
  }

  // A search on stream from start, against the plain rule from there.
  void ExpectPlain(CMEPSStream& stream, const std::string& keyword, int32_t start) {
    stream.SetCursor(start);
    m_plain.cursor = start;
    const bool want = m_plain.FindKeyword(keyword);
    ASSERT_EQ(stream.FindKeyword(keyword), want) << keyword << " from " << start;
    ASSERT_EQ(stream.Cursor(), m_plain.cursor) << keyword << " from " << start;
  }

  CMEPSStream& Header() { return *m_header; }
  CMEPSStream& Filter() { return *m_filter; }

 private:
  TempFolder m_folder;
  TestFile m_file;
  TestRecord m_record;
  PlainStream m_plain;
  KeywordLedger m_ledger{kExtrasKeywords};
  std::optional<CMEPSStream> m_header;
  std::optional<CMEPSStream> m_filter;
};

// Filler that looks like pixel data: hex digits in lines of 64.
std::string HexFiller(std::size_t size) {
  std::string text;
  while (text.size() < size)
    text += "0123456789ABCDEFfedcba98765432100123456789ABCDEFfedcba9876543210\r\n";
  text.resize(size);
  return text;
}

struct Piece {
  std::size_t at;
  std::string text;
};

std::string Layout(std::size_t size, const std::vector<Piece>& pieces) {
  std::string text = HexFiller(size);
  for (const Piece& piece : pieces) text.replace(piece.at, piece.text.size(), piece.text);
  return text;
}

// Starts worth trying: every position near the pieces, the window edges and
// the end, and a spread of others.
std::vector<int32_t> StartsFor(const std::vector<Piece>& pieces, int32_t end) {
  std::vector<int32_t> starts;
  const auto around = [&](int64_t centre, int64_t reach) {
    for (int64_t p = centre - reach; p <= centre + reach; ++p) {
      if (p >= 0 && p <= end + 1) starts.push_back(static_cast<int32_t>(p));
    }
  };
  for (const Piece& piece : pieces) around(static_cast<int64_t>(piece.at), 24);
  for (int64_t edge = kWindowSize; edge < end; edge += kWindowSize) around(edge, 24);
  around(end, 20);
  for (int32_t p = 0; p < end; p += std::max(1, end / 97)) starts.push_back(p);
  return starts;
}

constexpr std::size_t kW = kWindowSize;

struct LedgerCase {
  const char* name;
  std::size_t size;
  std::vector<Piece> pieces;
  int32_t endShift = 0;  // the host's file size against the file's length
};

const LedgerCase kLedgerCases[] = {
    {"neither keyword", 3000, {}},
    {"both in the header", 3000, {{10, "%MosaicWerkBegin 3\r\n"}, {60, "%SetClippingRegion 1 p"}}},
    {"both after the data", 3000, {{2800, "%MosaicWerkBegin 3\r\n"}, {2900, "SetClippingRegion"}}},
    {"one in the header, one after the data",
     3000,
     {{20, "SetClippingRegion 4"}, {2950, "MosaicWerkBegin"}}},
    {"partial matches beside real ones",
     3000,
     {{100, "SSetClippingRegion"},
      {300, "SeSetClippingRegion"},
      {500, "MosaicWerkMosaicWerkBegin"},
      {700, "SetClippingSetClippingRegion"},
      {900, "MMosaicWerkBegin"},
      {1100, "mmsimage msimage"}}},
    {"across the first window boundary",
     kW + 2000,
     {{kW - 8, "SetClippingRegion"}, {kW - 1, "MosaicWerkBegin"}, {kW - 3, "msimage"}}},
    {"a partial match pending at the window boundary",
     kW + 2000,
     {{kW - 2, "SeSetClippingRegion"}, {2 * 1024, "Se"}, {kW + 500, "MosaicWerMosaicWerkBegin"}}},
    {"more matches than a run keeps",
     6000,
     {{1000, "SetClippingRegion SetClippingRegion SetClippingRegion SetClippingRegion "},
      {1200, "SetClippingRegion SetClippingRegion SetClippingRegion SetClippingRegion "},
      {1400, "SetClippingRegion SetClippingRegion SetClippingRegion SetClippingRegion "},
      {5000, "SetClippingRegion"}}},
    {"ending on the last byte and cut off by the end",
     2000,
     {{2000 - 15, "MosaicWerkBegin"}, {1000, "SetClippingRegio"}}},
    {"beyond the host's end of data", 3000, {{2990, "MosaicWerkBegin"}}, -5},
    {"the host's end of data past the file", kW - 10, {{kW - 20, "SetClippingRegion"}}, 600},
};

// The header read's marker search runs first, from its place after the page
// setup; the ledger it fills must give every later search of the message,
// from anywhere, the plain result.
TEST(KeywordLedger, LaterSearchesGetThePlainResultFromEveryStart) {
  for (const LedgerCase& c : kLedgerCases) {
    SCOPED_TRACE(c.name);
    const std::string text = Layout(c.size, c.pieces);
    const auto end = static_cast<int32_t>(static_cast<int64_t>(c.size) + c.endShift);
    for (const int32_t markerFrom : {0, 40, 1500}) {
      Message message(text, static_cast<uint32_t>(end));
      message.ExpectPlain(message.Header(), std::string(kPlanar), markerFrom);
      for (const int32_t start : StartsFor(c.pieces, end)) {
        for (const std::string& keyword : kSearched) {
          message.ExpectPlain(message.Filter(), keyword, start);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// An import's order: the duotone search from the PostScript start, then the
// path search from where the duotone block's data ended.
TEST(KeywordLedger, PathSearchAfterTheDuotoneData) {
  const std::string text = Layout(kW + 3000, {{kW - 100, "%MosaicWerkBegin 40\r\n"},
                                              {kW - 20, "SetClippingRegion"},
                                              {kW + 2000, "SetClippingRegion"}});
  Message message(text, static_cast<uint32_t>(text.size()));
  message.ExpectPlain(message.Header(), std::string(kPlanar), 30);
  message.ExpectPlain(message.Filter(), std::string(kDuotone), 0);
  // Inside the first path keyword, on it, and after it.
  for (const int32_t start : {int32_t{kW} - 60, int32_t{kW} - 20, int32_t{kW} - 19, int32_t{kW}}) {
    message.ExpectPlain(message.Filter(), std::string(kPath), start);
  }
}

// Text of keyword pieces, digits and line ends, so that partial matches of
// every length stand next to real ones.
std::string GenerateText(std::mt19937& random, std::size_t size) {
  static const std::string kPieces[] = {"M",
                                        "Mosaic",
                                        "MosaicWerk",
                                        "MosaicWerkBegin",
                                        "S",
                                        "Se",
                                        "SetClipping",
                                        "SetClippingRegion",
                                        "m",
                                        "ms",
                                        "msimage",
                                        "\r\n",
                                        "\r",
                                        " ",
                                        "0F",
                                        "a9",
                                        "EndPageSetup",
                                        std::string(200, '7'),
                                        std::string(1, '\0')};
  return TextOfPieces(random, kPieces, size);
}

TEST(KeywordLedger, RandomFilesAndStarts) {
  std::mt19937 random(20261224);
  const std::size_t kSizes[] = {400, 5000, kW + 300, 2 * kW + 77};
  for (int file = 0; file < 24; ++file) {
    const std::size_t size = kSizes[static_cast<std::size_t>(file) % std::size(kSizes)];
    const std::string text = GenerateText(random, size);
    const auto end = static_cast<int32_t>(size) - (file % 3 == 0 ? 30 : 0);
    Message message(text, static_cast<uint32_t>(end));
    std::uniform_int_distribution<int32_t> start(0, end + 1);
    std::uniform_int_distribution<std::size_t> keyword(0, std::size(kSearched) - 1);
    // The first search of the message, any of them, from anywhere.
    message.ExpectPlain(message.Header(), kSearched[keyword(random)], start(random));
    for (int search = 0; search < 150; ++search) {
      message.ExpectPlain(search % 2 == 0 ? message.Filter() : message.Header(),
                          kSearched[keyword(random)], start(random));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

// A run says nothing of data that ends elsewhere: a stream whose host gave
// another file size reads the file.
TEST(KeywordLedger, RunsServeOnlyStreamsWithTheirEndOfData) {
  const std::string text = Layout(3000, {{2990, "msimage"}});
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", text);
  KeywordLedger ledger(kExtrasKeywords);
  TestRecord shorter;
  shorter.UseName(file);
  shorter->fileSize = 2995;  // cuts the keyword off
  CMEPSStream first(*shorter);
  first.UseLedger(&ledger);
  EXPECT_FALSE(first.FindKeyword(kPlanar));
  TestRecord whole;
  whole.UseName(file);
  CMEPSStream second(*whole);
  second.UseLedger(&ledger);
  ASSERT_TRUE(second.FindKeyword(kPlanar));
  EXPECT_EQ(second.Cursor(), 2990);
}

// Through the entry point: the extras block an import attaches, its
// searches settled by the header read's pass, against the extras read from
// a stream that reads the file for every search.
TEST(KeywordLedger, ImportsAttachThePlainExtras) {
  using epswriter::ExtrasPlace;
  using epswriter::Route;
  const epswriter::ClippingPath path{{{'m', {10, 10}}, {'l', {40, 10}}, {'L', {40, 30}, true}}, {}};
  const std::vector<uint8_t> duotone = {1, 2, 3, 250};
  const struct {
    Route route;
    bool fourPlane;
  } kKinds[] = {{Route::Bmp, false}, {Route::Bmp, true}, {Route::ImageData, false}};
  for (const auto& kind : kKinds) {
    for (const ExtrasPlace place : {ExtrasPlace::BeforeImage, ExtrasPlace::AfterImage}) {
      for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(kind.route) << kind.fourPlane
                                        << static_cast<int>(place) << which);
        epswriter::Options options;
        options.route = kind.route;
        options.extrasPlace = place;
        if (which & 1) options.duotone = duotone;
        if (which & 2) options.clippingPath = path;
        const epswriter::Image image =
            epswriter::Gradient(300, 200, 8, kind.fourPlane ? 4 : 1, kind.fourPlane);
        const TempFolder folder;
        const TestFile file = folder.Write("file.eps", epswriter::WriteEps(image, options));
        TestRecord record;
        record.UseName(file);
        ASSERT_EQ(FilterEntry(MsgReadHeader, record.get()), 1);
        RowCollector host;
        host.Attach(*record);
        ASSERT_EQ(FilterEntry(MsgImport, record.get()), 1);
        TestRecord header;
        header.UseName(file);
        HeaderState state;
        ASSERT_EQ(ReadEpsHeader(*header, state), 1);
        CMEPSStream plain(*record);
        const Extras want =
            ReadExtras(plain, {state.originX, state.originY, state.scaleX, state.scaleY});
        ASSERT_EQ(record->extras != nullptr, want.block != nullptr);
        if (want.block != nullptr) {
          const uint32_t size = uint32_t{want.block[0]} | uint32_t{want.block[1]} << 8 |
                                uint32_t{want.block[2]} << 16 | uint32_t{want.block[3]} << 24;
          EXPECT_TRUE(std::equal(want.block.get(), want.block.get() + size, record->extras));
        }
        ASSERT_FALSE(host.rows.empty());
        EXPECT_EQ(host.rows.front().index, want.hasDuotone ? 199 : 0);
        EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
      }
    }
  }
}
