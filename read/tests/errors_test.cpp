// Each way a call of libmeps-read fails: its status, the tool's words and
// the filter's code; and damaged files kept with PARTIAL, progress and
// cancelling, the caller's buffer checked before it is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "read/tests/c_caller.h"
#include "read/tests/read_fixtures.h"
#include "testing/temp_folder.h"

namespace {

// The expected messages below spell out numbers that follow from this size, such as row 15 of 30,
// the 40 x 30 picture and the 3600 bytes of an RGB buffer, so they have to change with it.
constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;

// A file whose pixel data stops about half way.
std::string Truncated(const epswriter::Image& image) {
  // Cuts as many characters as the picture has bytes, counted back from the last grestore, which
  // follows the pixel data. For the 40 x 30 grey picture that is 1200 characters, and the reader
  // then reports 15 of 30 rows: the data is written with about two characters to a byte.
  const std::string whole = epswriter::WriteEps(image);
  return whole.substr(0, whole.rfind("grestore") - static_cast<std::size_t>(image.RowBytes()) *
                                                       static_cast<std::size_t>(image.height));
}

struct Failure {
  int status = MEPS_READ_OK;
  std::string message;
  uint32_t filterCode = 0;
};

// Opens path through filter (the default one when null), plans and
// decodes request; the first failure.
Failure Attempt(const std::filesystem::path& path, const meps_read_request& request,
                const char* filter = nullptr) {
  // Each step runs only while the status is still OK, so the context's message and filter code
  // belong to the first call that failed.
  meps_read_ctx* ctx = meps_read_new();
  // The filter has to be chosen before the file is opened; once one is open, meps_read_set_filter
  // is refused.
  int status = filter != nullptr ? meps_read_set_filter(ctx, filter) : MEPS_READ_OK;
  if (status == MEPS_READ_OK) status = meps_read_open_path(ctx, path.c_str());
  meps_read_image image{};
  if (status == MEPS_READ_OK) status = meps_read_plan(ctx, &request, &image);
  // Sized from the plan. After a failure it stays empty, and the decode that would use it is
  // skipped.
  std::vector<uint8_t> pixels(status == MEPS_READ_OK ? image.size : 0);
  if (status == MEPS_READ_OK) {
    status = meps_read_decode(ctx, &request, pixels.data(), image.row_bytes, pixels.size());
  }
  // The message is copied into a string here, before the context that it was asked from is freed.
  Failure failure{status, meps_read_message(ctx), meps_read_filter_code(ctx)};
  meps_read_free(ctx);
  return failure;
}

struct ErrorCase {
  const char* name;
  std::string file;  // no file at all when none
  // Changes a request that Whole() has already initialised, so a case states only what differs
  // from reading the whole picture.
  std::function<void(meps_read_request&)> ask;
  int status;
  std::string words;  // the whole message, or its start when it ends in "..."
  uint32_t filterCode = 0;
  // Null keeps the default filter; a path replaces it before the file is opened.
  const char* filter = nullptr;
};

// The defaults of meps_read_request_init mean the whole picture in its native kind: the Buffer
// test relies on this for its 3 bytes a pixel.
meps_read_request Whole() {
  meps_read_request request;
  meps_read_request_init(&request);
  return request;
}

void Nothing(meps_read_request&) {}

// A C caller may store any int in an enumeration's field.
template <typename Enum>
void SetFromC(Enum& field, int value) {
  static_assert(sizeof(Enum) == sizeof(int));
  // Copies the bytes because converting a number outside the range of an enumeration without a
  // fixed underlying type is undefined in C++. The assertion above makes sure that the copy fills
  // the field exactly.
  std::memcpy(&field, &value, sizeof value);
}

std::vector<ErrorCase> ErrorCases() {
  const std::string grey = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 1));
  const std::string cmyk = epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 4));
  // The cases run after this function has returned and their requests keep only the pointer, so
  // the handle is static; that also lets the lambdas use it without a capture. The missing file is
  // expected to show as a failure of Attempt, not of making the handle.
  static meps_read_cmyk* const missingProfile =
      meps_read_cmyk_new(MEPS_READ_CMYK_PROFILE_FILE, "/no/such.icc", MEPS_READ_INTENT_RELATIVE);
  // This profile has to be installed where the test runs, or the case would meet a missing file
  // and not a profile of the wrong kind.
  static meps_read_cmyk* const rgbProfile =
      meps_read_cmyk_new(MEPS_READ_CMYK_PROFILE_FILE, "/usr/share/color/icc/ghostscript/srgb.icc",
                         MEPS_READ_INTENT_RELATIVE);
  return {
      {"missing file", "", Nothing, MEPS_READ_ERR_FILE, "No such file or directory"},
      {"not EPS", "plain words\n", Nothing, MEPS_READ_ERR_FORMAT,
       "not an EPS file: it begins with neither \"%!\" nor a DOS EPS header (code 7)", 7},
      {"another programs EPS", "%!PS-Adobe-3.0 EPSF-3.0\n%%Creator: pen\n%%EndComments\n", Nothing,
       MEPS_READ_ERR_FORMAT,
       "not a MOSAIC-WERK EPS file: creator not found (its creator is \"pen\") (code 7)", 7},
      {"truncated", Truncated(epswriter::Gradient(kWidth, kHeight, 8, 1)), Nothing,
       MEPS_READ_ERR_DATA, "the pixel data ends early after row 15 of 30"},
      {"no preview", grey, [](meps_read_request& r) { r.region = MEPS_READ_THUMBNAIL; },
       MEPS_READ_ERR_NO_PREVIEW, "it has no preview to make a thumbnail from"},
      {"crop of one column", grey,
       [](meps_read_request& r) {
         // Left is 39 and the picture ends at 40, so of the 21 columns asked for only one is
         // inside, and two are the least. The top keeps its default, which the message shows as 0.
         r.region = MEPS_READ_CROP;
         r.left = 39;
         r.right = 60;
         r.bottom = 20;
       },
       MEPS_READ_ERR_REQUEST,
       "the crop 39,0,60,20 does not cover two columns and two rows of the 40 x 30 picture (the "
       "filter would deliver its top-left pixel instead)"},
      {"size of one pixel", grey,
       [](meps_read_request& r) {
         // The size name given here opens the message. The next case gives none, and its message
         // says "the size 80 x 10" instead.
         r.region = MEPS_READ_RESAMPLE;
         r.width = r.height = 1;
         r.size_name = "--resample 1x1";
       },
       MEPS_READ_ERR_REQUEST, "--resample 1x1: the size must be at least 2 x 2 pixels..."},
      {"size larger than the picture", grey,
       [](meps_read_request& r) {
         // One side too large is enough: 80 exceeds the width of 40, though 10 is well within the
         // height of 30.
         r.region = MEPS_READ_RESAMPLE;
         r.width = 80;
         r.height = 10;
       },
       MEPS_READ_ERR_REQUEST,
       "the size 80 x 10 is larger than the 40 x 30 picture: the filter only reduces"},
      {"missing profile", cmyk,
       [](meps_read_request& r) {
         // RGB output is what makes the CMYK picture need a conversion, and so the profile.
         r.format = MEPS_READ_RGB8;
         r.cmyk = missingProfile;
       },
       MEPS_READ_ERR_PROFILE, "--cmyk-profile /no/such.icc: no such file (or none for no profile)"},
      {"RGB profile for CMYK", cmyk,
       [](meps_read_request& r) {
         // The file exists and is a profile, but one for RGB, so it is refused for what it
         // describes and not for being missing.
         r.format = MEPS_READ_RGBA8;
         r.cmyk = rgbProfile;
       },
       MEPS_READ_ERR_PROFILE,
       "cannot use the CMYK profile /usr/share/color/icc/ghostscript/srgb.icc: it describes no "
       "CMYK colours"},
      {"grey of RGB", epswriter::WriteEps(epswriter::Gradient(4, 4, 8, 3)),
       [](meps_read_request& r) { r.format = MEPS_READ_GREY8; }, MEPS_READ_ERR_REQUEST,
       "8-bit grey cannot hold 24-bit RGB pictures; ask for RGB or the native kind"},
      {"no such format", grey, [](meps_read_request& r) { SetFromC(r.format, 9); },
       MEPS_READ_ERR_ARGUMENT, "no such output format: 9"},
      {"no such region", grey, [](meps_read_request& r) { SetFromC(r.region, -1); },
       MEPS_READ_ERR_ARGUMENT, "no such region: -1"},
      {"no such intent", cmyk,
       [](meps_read_request& r) {
         // Made when the case first runs and kept from then on. CmykOfRawValues takes the intent
         // as a plain number, so that a value outside the enumeration can reach the library as it
         // could from C.
         static meps_read_cmyk* const unknown =
             CmykOfRawValues(MEPS_READ_CMYK_DEFAULT_PROFILE, nullptr, 4);
         r.format = MEPS_READ_RGB8;
         r.cmyk = unknown;
       },
       MEPS_READ_ERR_ARGUMENT, "no such rendering intent: 4"},
      {"missing filter", grey, Nothing, MEPS_READ_ERR_FILTER, "cannot load the filter: ...", 0,
       "/no/such/libmeps.so.0"},
  };
}

// GoogleTest finds this by the argument's namespace, so it must stay beside ErrorCase; a failing
// case is then printed by its name and not as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.name;
}

class ErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, GivesItsStatusAndTheToolsWords) {
  const ErrorCase& c = GetParam();
  TempFolder folder;
  const std::filesystem::path path =
      c.file.empty() ? folder / "missing.eps" : folder.Write("in.eps", c.file).path;
  meps_read_request request = Whole();
  // Runs after the defaults are set, as it overrides single fields and would otherwise be
  // overwritten.
  c.ask(request);
  const Failure failure = Attempt(path, request, c.filter);
  EXPECT_EQ(failure.status, c.status) << failure.message;
  // Drops the three dots and compares what is left with the start of the message: "cannot load the
  // filter: ..." accepts any reason after the blank.
  if (c.words.ends_with("...")) {
    EXPECT_TRUE(failure.message.starts_with(c.words.substr(0, c.words.size() - 3)))
        << failure.message;
  } else {
    EXPECT_EQ(failure.message, c.words);
  }
  // Checked in every case, so a failure for which no code is listed must report 0 and not a
  // leftover number.
  EXPECT_EQ(failure.filterCode, c.filterCode);
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorTest, testing::ValuesIn(ErrorCases()),
                         [](const testing::TestParamInfo<ErrorCase>& param) {
                           std::string name = param.param.name;
                           // GoogleTest allows only letters, digits and underscores in a test's
                           // name, so blanks are replaced: "not EPS" becomes not_EPS. A case name
                           // may hold no other punctuation, and no two may be alike.
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name;
                         });

// The words of the tool's own reading, for each kind of damage.
TEST(Partial, KeepsTheRowsThatArrivedAsTheToolDoes) {
  TempFolder folder;
  // The wide CMYK picture's rows make several bands of its conversion,
  // the top one without a row that arrived.
  const epswriter::Image images[] = {
      epswriter::Gradient(kWidth, kHeight, 8, 1),
      epswriter::Gradient(kWidth, kHeight, 1, 1),
      epswriter::Gradient(kWidth, kHeight, 8, 4),
      epswriter::Gradient(1000, 150, 8, 4),
  };
  for (const epswriter::Image& image : images) {
    const auto path = folder.Write("cut.eps", Truncated(image)).path;
    const readtest::Internal internal = readtest::ReadInternally(path, {}, true);
    // Both must be set: a picture to compare with, and the damage beside it. Without damage the
    // cut would have missed the pixel data and the comparison would say nothing about partial
    // files.
    ASSERT_TRUE(internal.imported && internal.imported->damage) << internal.failure;
    for (const meps_read_format format : {MEPS_READ_NATIVE, MEPS_READ_RGB8}) {
      meps_read_request request = Whole();
      request.flags = MEPS_READ_PARTIAL;
      request.format = format;
      const readtest::Decoded decoded = readtest::DecodeFile(path, request);
      // The flag keeps the pixels but does not turn the failure into a success: the status and
      // message still tell of the damage, so a caller who wants the rows must accept this status.
      EXPECT_EQ(decoded.status, MEPS_READ_ERR_DATA);
      EXPECT_EQ(decoded.message, *internal.imported->damage);
      // Compares the whole picture, so the rows that never arrived must also hold what the
      // internal read leaves in them.
      readtest::ExpectPixels(decoded, readtest::InFormat(internal.imported->picture, format,
                                                         &readtest::DefaultTransform()));
    }
  }
}

struct Percentages {
  std::vector<int> told;
  std::size_t stopAt = 0;  // the answer that stops the decode; 0: never
};

// A nonzero answer stops the decode. The percentage is stored before the count is compared, so a
// stopAt of 3 stops at the third call, and 0 never matches because the count is then at least 1.
int Record(void* data, int percent) {
  auto& percentages = *static_cast<Percentages*>(data);
  percentages.told.push_back(percent);
  return percentages.told.size() == percentages.stopAt ? 1 : 0;
}

TEST(Progress, TellsTheFiltersPercentagesAndCancels) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 4))).path;
  meps_read_ctx* ctx = meps_read_new();
  ASSERT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK);
  meps_read_request request = Whole();
  request.format = MEPS_READ_RGB8;
  // Room for tight RGB rows: 3 x 40 bytes for each of 30 rows, matching the stride passed below.
  std::vector<uint8_t> pixels(3 * kWidth * kHeight);
  Percentages all;
  request.progress = &Record;
  request.progress_data = &all;
  ASSERT_EQ(meps_read_decode(ctx, &request, pixels.data(), 3 * kWidth, pixels.size()),
            MEPS_READ_OK);
  ASSERT_FALSE(all.told.empty());
  // Equal neighbours pass: a percentage may be told twice, but never a smaller one after a larger.
  EXPECT_TRUE(std::is_sorted(all.told.begin(), all.told.end()));
  EXPECT_EQ(all.told.back(), 100);

  // A fresh list, since Record counts the entries in it to find the call at which to stop.
  Percentages stopped{{}, 3};
  request.progress_data = &stopped;
  EXPECT_EQ(meps_read_decode(ctx, &request, pixels.data(), 3 * kWidth, pixels.size()),
            MEPS_READ_ERR_CANCELLED);
  EXPECT_STREQ(meps_read_message(ctx), "cancelled");
  // Exactly three, so the callback is not called again after it has asked to stop.
  EXPECT_EQ(stopped.told.size(), 3u);

  // The context reads on after a cancel.
  request.progress = nullptr;
  EXPECT_EQ(meps_read_decode(ctx, &request, pixels.data(), 3 * kWidth, pixels.size()),
            MEPS_READ_OK);
  // A call that succeeds also clears the message which the cancelled one left.
  EXPECT_STREQ(meps_read_message(ctx), "");
  meps_read_free(ctx);
}

// The buffer is checked before a byte is written, in 64 bits.
TEST(Buffer, TooSmallOrMissingIsRefusedUntouched) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(kWidth, kHeight, 8, 3))).path;
  meps_read_ctx* ctx = meps_read_new();
  ASSERT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK);
  const meps_read_request request = Whole();
  const std::size_t row = 3 * kWidth;
  // 120 bytes a row and 3600 for the picture, the numbers that the messages below repeat.
  const std::size_t tight = row * kHeight;
  // Really holds the 2 * tight bytes that some cases claim, and is filled with a known byte so
  // that any write shows.
  std::vector<uint8_t> pixels(2 * tight, readtest::kPadding);
  struct Room {
    std::size_t stride, size;
    const char* words;
  };
  // The last row needs no padding after it: a stride of 121 takes 29 x 121 + 120 = 3629 bytes, not
  // 3630. The largest stride would overflow 64 bits when multiplied by the rows and must be
  // refused, not wrapped to a small number that fits.
  const Room kRooms[] = {
      {row - 1, 2 * tight, "a stride of 119 bytes is less than a row's 120"},
      {row, tight - 1, "a buffer of 3599 bytes is less than the 3600 the picture takes"},
      {row + 1, tight, "a buffer of 3600 bytes is less than the 3629 the picture takes"},
      {SIZE_MAX / 2, 2 * tight, "a stride of 9223372036854775807 bytes reaches past..."},
  };
  for (const Room& room : kRooms) {
    EXPECT_EQ(meps_read_decode(ctx, &request, pixels.data(), room.stride, room.size),
              MEPS_READ_ERR_ARGUMENT);
    const std::string words = room.words;
    // Without dots find gives npos and substr keeps all the words, so one comparison serves both
    // kinds; either way only the start of the message is compared.
    EXPECT_TRUE(std::string(meps_read_message(ctx)).starts_with(words.substr(0, words.find("..."))))
        << meps_read_message(ctx);
  }
  // Has to come before the last decode of this test, which succeeds and overwrites the padding.
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(),
                          [](uint8_t byte) { return byte == readtest::kPadding; }));
  EXPECT_EQ(meps_read_decode(ctx, &request, nullptr, row, tight), MEPS_READ_ERR_ARGUMENT);
  EXPECT_EQ(meps_read_decode(ctx, nullptr, pixels.data(), row, tight), MEPS_READ_ERR_ARGUMENT);
  // The refusals leave the context usable, and a buffer of exactly the needed size is enough.
  EXPECT_EQ(meps_read_decode(ctx, &request, pixels.data(), row, tight), MEPS_READ_OK);
  meps_read_free(ctx);
}

TEST(Calls, OutOfOrderOrWithoutAContextAreRefused) {
  const meps_read_request request = Whole();
  meps_read_info info{};
  EXPECT_EQ(meps_read_get_info(nullptr, &info), MEPS_READ_ERR_ARGUMENT);
  EXPECT_EQ(meps_read_open_path(nullptr, "x"), MEPS_READ_ERR_ARGUMENT);
  // With no context to ask, the message is an empty string and not null, so a caller can print it
  // unchecked.
  EXPECT_STREQ(meps_read_message(nullptr), "");
  meps_read_ctx* ctx = meps_read_new();
  EXPECT_EQ(meps_read_get_info(ctx, &info), MEPS_READ_ERR_ARGUMENT);
  EXPECT_STREQ(meps_read_message(ctx), "no file is open");
  meps_read_image image{};
  // This request is valid, so the missing file is what refuses it. The next one fails with a
  // different status, which shows that its size of 1 was looked at first.
  EXPECT_EQ(meps_read_plan(ctx, &request, &image), MEPS_READ_ERR_ARGUMENT);
  // The request's own numbers are checked before the file is needed.
  meps_read_request tooSmall = Whole();
  tooSmall.region = MEPS_READ_RESAMPLE;
  tooSmall.width = 1;
  tooSmall.height = 5;
  tooSmall.size_name = "size=(1, 5)";
  EXPECT_EQ(meps_read_plan(ctx, &tooSmall, &image), MEPS_READ_ERR_REQUEST);
  EXPECT_TRUE(std::string(meps_read_message(ctx)).starts_with("size=(1, 5): the size must be"));
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(4, 4, 8, 1))).path;
  ASSERT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_OK);
  // A context takes one file: a second open is refused even for the same path, and so is a change
  // of filter from then on.
  EXPECT_EQ(meps_read_open_path(ctx, path.c_str()), MEPS_READ_ERR_ARGUMENT);
  EXPECT_EQ(meps_read_set_filter(ctx, "/x"), MEPS_READ_ERR_ARGUMENT);
  meps_read_free(ctx);
  // Freeing null is allowed, so a caller can clean up without a test.
  meps_read_free(nullptr);
  EXPECT_STREQ(meps_read_strerror(MEPS_READ_ERR_CANCELLED), "cancelled");
  // A number outside the known statuses still gives a text to print.
  EXPECT_STREQ(meps_read_strerror(99), "unknown status");
  EXPECT_STREQ(meps_read_version(), "0.1");
}

}  // namespace
