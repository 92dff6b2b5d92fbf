// The arguments that ask for a part or a size: --crop, --resample, --resize
// and --scale.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "picture/resize.h"
#include "support/errors.h"
#include "tool/arguments.h"

namespace {

struct ArgumentCase {
  const char* text;
  const char* message;  // part of the UsageError; null: accepted
};

// The parser comes in as a function pointer so that ParseResize and ParseScale share one check.
// The message is searched for inside the error text, so a case may hold the whole opening or just
// the telling words. An exception of another type is not caught here and fails the test by itself.
void ExpectUsage(meps::ResizeTarget (*parse)(std::string_view), const ArgumentCase& c) {
  SCOPED_TRACE(c.text);
  if (c.message == nullptr) {
    EXPECT_NO_THROW(parse(c.text));
    return;
  }
  try {
    parse(c.text);
    ADD_FAILURE() << "accepted";
  } catch (const meps::UsageError& error) {
    EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
  }
}

}  // namespace

TEST(ResizeArguments, SizesAndTheirErrors) {
  // Two cases sit around the pixel limit: 65535x4096 makes 268431360 pixels, just under 268435456,
  // while 20000x20000 passes the side limit and is refused for its 400000000 pixels alone.
  // 99999999999 does not fit 32 bits and counts as malformed, not as too large.
  const ArgumentCase cases[] = {
      {"640x480", nullptr},
      {"1X1", nullptr},
      {"65535x4096", nullptr},
      {"640", "--resize 640: expected WxH, such as 640x480"},
      {"640x", "expected WxH"},
      {"x480", "expected WxH"},
      {"6.5x4", "expected WxH"},
      {"640x480x2", "expected WxH"},
      {"99999999999x2", "expected WxH"},
      {"0x10", "--resize 0x10: the size must be at least 1 x 1 pixels"},
      {"-4x10", "at least 1 x 1"},
      {"65536x1", "--resize 65536x1: a side may have at most 65535 pixels"},
      {"20000x20000", "400000000 pixels, more than the 268435456 allowed"},
  };
  for (const ArgumentCase& c : cases) ExpectUsage(meps::ParseResize, c);
  // A fixed size ignores the picture it is applied to: 16 x 20 has another shape, yet the result
  // stays 640 x 480.
  const meps::Size size = meps::ParseResize("640x480").For(16, 20);
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 480);
}

TEST(ResizeArguments, FactorsAndTheirErrors) {
  // Only the factor's own range is tested here; whether the resulting size is allowed depends on
  // the picture and shows up in For.
  const ArgumentCase cases[] = {
      {"0.5", nullptr},
      {"2", nullptr},
      {"1e-3", nullptr},
      {"65535", nullptr},
      {"", "--scale : expected a factor"},
      {"half", "expected a factor, such as 0.5 or 2"},
      {"0.5x", "expected a factor"},
      {"nan", "expected a factor"},
      {"inf", "expected a factor"},
      {"0", "--scale 0: the factor must be above 0 and at most 65535"},
      {"-0.5", "must be above 0"},
      {"65536", "at most 65535"},
  };
  for (const ArgumentCase& c : cases) ExpectUsage(meps::ParseScale, c);
}

TEST(ResizeArguments, AFactorRoundsEachSideAndKeepsOnePixel) {
  const struct {
    const char* factor;
    int32_t width;
    int32_t height;
    // The expected size; a width over the limit marks a case that must throw instead. 0.001 of 16
    // is 0.016, which would round to 0 and is raised to 1, while 4096 times 16 is 65536, one above
    // the largest side.
    meps::Size size;
  } cases[] = {
      {"0.5", 5, 3, {3, 2}},  // 2.5 and 1.5 round away from zero
      {"0.5", 16, 20, {8, 10}},  {"1.5", 3, 2, {5, 3}},
      {"0.001", 16, 20, {1, 1}}, {"4096", 16, 4, {65536, 16384}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    const meps::ResizeTarget target = meps::ParseScale(c.factor);
    if (c.size.width > meps::kMaxResizedSide) {
      EXPECT_THROW(target.For(c.width, c.height), meps::UsageError);
      continue;
    }
    const meps::Size size = target.For(c.width, c.height);
    EXPECT_EQ(size.width, c.size.width);
    EXPECT_EQ(size.height, c.size.height);
  }
  try {
    // The factor 1000 is itself in range, so the error comes from For, which can name the picture
    // and the size it would become.
    meps::ParseScale("1000").For(1000, 300);
    ADD_FAILURE() << "accepted";
  } catch (const meps::UsageError& error) {
    EXPECT_STREQ(error.what(),
                 "--scale 1000 makes the 1000 x 300 picture 1000000 x 300000: a side may have at "
                 "most 65535 pixels");
  }
  try {
    // 20 times 1024 is 20480, a permitted side, so only the product of the two sides can refuse
    // this one.
    meps::ParseScale("1024").For(20, 20);
    ADD_FAILURE() << "accepted";
  } catch (const meps::UsageError& error) {
    EXPECT_NE(std::string(error.what()).find("20480 x 20480: 419430400 pixels, more than"),
              std::string::npos)
        << error.what();
  }
}

TEST(Arguments, CropAndSize) {
  // A negative edge gets through the parser unchanged; nothing is clipped at this stage.
  const RECT crop = meps::ParseCrop("-3,0,12,40");
  EXPECT_EQ(std::vector<int32_t>({crop.left, crop.top, crop.right, crop.bottom}),
            std::vector<int32_t>({-3, 0, 12, 40}));
  const meps::Size size = meps::ParseSize("640X2");
  EXPECT_EQ(size.width, 640);
  EXPECT_EQ(size.height, 2);
  for (const char* bad : {"", "1,2,3", "1,2,3,4,5", "1,2,x,4", "1,,3,4", "1,2,3,4,"}) {
    EXPECT_THROW(meps::ParseCrop(bad), meps::UsageError) << bad;
  }
  // Unlike ParseResize, which takes 1X1, this parser refuses a side of 1; the 2 accepted above is
  // the smallest side tried.
  for (const char* bad : {"0x0", "1x5", "5x1", "-4x4", "4x", "x4", "4*4", "4x4x4", ""}) {
    EXPECT_THROW(meps::ParseSize(bad), meps::UsageError) << bad;
  }
}
