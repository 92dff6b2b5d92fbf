// The line scanner against the C library's sscanf in the "C" locale, for
// every format the file format uses, and its independence of the locale.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#include "support/scan.h"

namespace {

// Each line runs through each format, not just the one it suits, so most pairs also test where a
// scan stops and what it has stored by then.
const char* const kInputs[] = {
    "Tavro MOSAIC-WERK 7.0",
    "Tavro MOSAIC-WERK 9.5 build 3",
    "Tavro MOSAIC-WERK",
    "Tavro MOSAIC-WERK version 8",
    "BoundingBox: 0 0 612 792",
    "BoundingBox: -10 +20 30.5 40",
    "BoundingBox: (atend)",
    "300 300 8 1 0 0 254000 -254000 @BMP",
    "  16\t8\n1 1 0 0 56444 -28222 @BMP",
    "ImageData: 600 400 1 1 11811024 11811024",
    "@rax %Note: text",
    "@rax",
    "@rax   ",
    "MosaicWerkBegin 3",
    "MosaicWerkBegin -5 bytes",
    "MosaicWerkBegin- 5",
    "SetClippingRegion 12 points",
    "100 200 m",
    "-1.5 +2.25 l",
    "150 250 200 300 250 250 C",
    "1e3 1E-2 c",
    "1e m 2",
    "1.5e+ 3 L",
    ".5 5. m",
    ". 5 m",
    "0x1p4 -0x.8 l",
    "0x 1 l",
    "inf -INFINITY m",
    "nan 1 l",
    "infx 2 m",
    "1,5 2,5 l",
    "3.4e38 1e39 l",
    "1e-50 -1e-50 m",
    "- 5 6",
    "+-3 4",
    "12abc 7",
    "9.0 8.0 7.0 6.0 5.0 4.0 3.0 2.0",
    "",
    "   ",
    "x",
};

// sscanf returns EOF, a negative number, when the input ends before a first conversion, as with ""
// and "%d". The scanner is expected to report 0 there.
int Normalised(int count) {
  return count < 0 ? 0 : count;
}

std::string Show(const char* input, const char* format) {
  return std::string("input \"") + input + "\" format \"" + format + "\"";
}

bool Same(int32_t a, int32_t b) {
  return a == b;
}
// Bit for bit, so that -0 and 0 differ; any NaN is the same as any other.
bool Same(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Every input through format, with N targets of type T, by both.
template <typename T, std::size_t N>
void CompareWithSscanf(const char* format) {
  using Library = std::conditional_t<std::is_same_v<T, float>, float, int>;
  for (const char* input : kInputs) {
    std::array<Library, N> expected;
    std::array<T, N> got;
    // Both sides start at -77, so a target that the scan never reached must still hold it. This
    // catches a scanner that writes a value it doesn't count.
    expected.fill(static_cast<Library>(-77));
    got.fill(static_cast<T>(-77));
    // sscanf takes its targets as separate pointers, so std::apply spreads the array into N of
    // them. N must equal the format's conversions without a "*"; with fewer, sscanf would write
    // through arguments that aren't there.
    const int count = std::apply(
        [&](auto&... values) { return std::sscanf(input, format, &values...); }, expected);
    const int32_t ours =
        std::apply([&](auto&... values) { return ScanText(input, format, {&values...}); }, got);
    EXPECT_EQ(ours, Normalised(count)) << Show(input, format);
    for (std::size_t i = 0; i < N; ++i) {
      // Compares all N targets, not just the counted ones, so the untouched rest is checked too.
      EXPECT_TRUE(Same(got[i], static_cast<T>(expected[i])))
          << Show(input, format) << ": " << got[i] << " vs " << expected[i];
    }
  }
}

class CLocale : public ::testing::Test {
 protected:
  // sscanf takes its decimal point from the process's locale, so the expected values hold only
  // once "C" is set.
  void SetUp() override { std::setlocale(LC_ALL, "C"); }
};

}  // namespace

TEST_F(CLocale, IntegerFormatsMatchSscanf) {
  // Fields with "*" are read but neither stored nor counted: the third format below has eight
  // fields yet six targets.
  CompareWithSscanf<int32_t, 1>("%*s %*s %d");
  CompareWithSscanf<int32_t, 4>("%*s %d %d %d %d");
  CompareWithSscanf<int32_t, 6>("%d %d %d %d %*d %*d %d %d");
  CompareWithSscanf<int32_t, 6>("%*s %d %d %d %d %d %d");
  CompareWithSscanf<int32_t, 1>("%*s %d");
  CompareWithSscanf<int32_t, 1>("%*s %d %*s");
}

TEST_F(CLocale, FloatFormatsMatchSscanf) {
  // The count can't show whether "%*c" matched: "100 200 m" gives 2 with or without the letter.
  CompareWithSscanf<float, 2>("%f %f %*c");
  CompareWithSscanf<float, 6>("%f %f %f %f %f %f %*c");
}

TEST_F(CLocale, SecondWordMatchesSscanf) {
  for (const char* input : kInputs) {
    // The width 255 leaves room for the terminating zero in 256 bytes. For "@rax", which has no
    // second word, both sides must stay "unset".
    char expected[256] = "unset";
    const int count = std::sscanf(input, "%*s %255s", expected);
    std::string_view got = "unset";
    EXPECT_EQ(ScanText(input, "%*s %s", {&got}), Normalised(count)) << input;
    EXPECT_EQ(got, std::string_view(expected)) << input;
  }
}

// The expected values are written out, since the C standard leaves "%d" undefined for a number
// that doesn't fit. A saturated number still counts as converted.
TEST(Scan, NumbersBeyond32BitsSaturate) {
  struct Case {
    const char* input;
    int32_t expected;
  };
  const Case cases[] = {{"2147483647", 2147483647},           {"2147483648", 2147483647},
                        {"99999999999999999999", 2147483647}, {"-2147483648", INT32_MIN},
                        {"-2147483649", INT32_MIN},           {"-99999999999999999999", INT32_MIN}};
  for (const Case& c : cases) {
    int32_t value = 0;
    EXPECT_EQ(ScanText(c.input, "%d", {&value}), 1) << c.input;
    EXPECT_EQ(value, c.expected) << c.input;
  }
}

TEST(Scan, ExponentsOfAnySize) {
  struct Case {
    const char* input;
    float expected;
  };
  // The first two exponents are the limits of a signed 64-bit integer, and others lie beyond them,
  // so plain 64-bit arithmetic on the exponent could overflow. The digits of "0.001" shift the
  // exponent as well.
  const Case cases[] = {{"1e9223372036854775807", INFINITY},
                        {"1e-9223372036854775808", 0.0f},
                        {"0.001e99999999999999999999", INFINITY},
                        {"1e-99999999999999999999", 0.0f},
                        {"0x1p9223372036854775807", INFINITY}};
  for (const Case& c : cases) {
    float value = -1.0f;
    EXPECT_EQ(ScanText(c.input, "%f", {&value}), 1) << c.input;
    EXPECT_EQ(value, c.expected) << c.input;
  }
}

TEST(Scan, WordIsAViewIntoTheLine) {
  const std::string line = "@rax " + std::string(235, 'w');
  std::string_view word;
  ASSERT_EQ(ScanText(line, "%*s %s", {&word}), 1);
  EXPECT_EQ(word.size(), 235u);
  // The same address, 5 characters in after "@rax ", shows that nothing was copied: the word is
  // valid only as long as the line's buffer.
  EXPECT_EQ(word.data(), line.data() + 5);
}

TEST(Scan, WrongOrMissingTargetsStopTheScan) {
  int32_t number = 5;
  float real = 0.0f;
  // The second "%d" has no target, so the scan ends with the one number stored. Below, a float
  // offered to "%d" ends it at 0.
  EXPECT_EQ(ScanText("1 2", "%d %d", {&number}), 1);
  EXPECT_EQ(ScanText("1", "%d", {&real}), 0);
  EXPECT_EQ(number, 1);
}

// A filter runs inside the host's process, whose locale may use a decimal
// comma: the C library then reads "1.5" as 1, the scanner still as 1.5.
TEST(Scan, DecimalCommaLocaleChangesNothing) {
  const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252"};
  const char* chosen = nullptr;
  for (const char* name : names) {
    // A null return means that the locale isn't installed. A successful call leaves it in force,
    // which the sscanf call below relies on.
    if (std::setlocale(LC_NUMERIC, name) != nullptr &&
        std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) {
    // A locale tried above may have been set and then passed over for lacking the comma.
    std::setlocale(LC_NUMERIC, "C");
    GTEST_SKIP() << "no locale with a decimal comma here";
  }
  float libraryX = 0.0f;
  float libraryY = 0.0f;
  // Proves that the locale is in effect: sscanf takes "1", then fails at ".5", as the point is no
  // decimal sign there.
  EXPECT_LT(std::sscanf("1.5 2.25 l", "%f %f %*c", &libraryX, &libraryY), 2) << chosen;
  EXPECT_EQ(libraryX, 1.0f) << chosen;  // the C library stops at the point
  float x = 0.0f;
  float y = 0.0f;
  EXPECT_EQ(ScanText("1.5 2.25 l", "%f %f %*c", {&x, &y}), 2);
  EXPECT_EQ(x, 1.5f);
  EXPECT_EQ(y, 2.25f);
  // The locale belongs to the whole process, so later tests would otherwise inherit the comma.
  std::setlocale(LC_NUMERIC, "C");
}
