// The Windows rectangle rules and MulDiv. On Windows these run against the
// system's own functions, so the table is checked on both sides.
#include <gtest/gtest.h>

#include "platform/rect.h"

namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct IntersectCase {
  RECT a;
  RECT b;
  RECT expected;
  bool nonEmpty;
};

// Right and bottom edges are exclusive: {0, 0, 99, 99} and {99, 0, 150, 50} give left = max(0, 99)
// = 99 and right = min(99, 150) = 99, a width of 0, hence empty. An empty result is expected as
// all zeros, not as that degenerate rectangle.
const IntersectCase kIntersectCases[] = {
    {{0, 0, 99, 99}, {10, 20, 29, 59}, {10, 20, 29, 59}, true},
    {{0, 0, 99, 99}, {90, 90, 200, 200}, {90, 90, 99, 99}, true},
    {{0, 0, 99, 99}, {99, 0, 150, 50}, {0, 0, 0, 0}, false},   // touches at one edge only
    {{0, 0, 99, 99}, {150, 0, 200, 50}, {0, 0, 0, 0}, false},  // apart
    {{0, 0, 0, 99}, {0, 0, 50, 50}, {0, 0, 0, 0}, false},      // first one empty
    {{0, 0, 99, 99}, {50, 10, 20, 60}, {0, 0, 0, 0}, false},   // left above right: empty
    {{-50, -50, 10, 10}, {-20, -30, 40, 5}, {-20, -30, 10, 5}, true},
};

}  // namespace

TEST(Rect, IsRectEmptyByTheWindowsRule) {
  // Empty means right <= left or bottom <= top, so zero width, zero height and edges in reverse
  // order all count.
  const RECT empty[] = {{0, 0, 0, 0}, {5, 0, 5, 10}, {0, 5, 10, 5}, {10, 0, 5, 10}, {0, 10, 10, 5}};
  for (const RECT& rect : empty) EXPECT_TRUE(IsRectEmpty(&rect));
  const RECT full{0, 0, 1, 1};
  EXPECT_FALSE(IsRectEmpty(&full));
}

TEST(Rect, SetAndCopy) {
  RECT a;
  SetRect(&a, 1, -2, 3, 4);
  RECT b{};
  CopyRect(&b, &a);
  EXPECT_TRUE(Same(b, RECT{1, -2, 3, 4}));
}

TEST(Rect, IntersectRect) {
  for (const IntersectCase& c : kIntersectCases) {
    // Starts at 7s, so that a call leaving the target alone on an empty result can't pass for one
    // that zeroes it.
    RECT out{7, 7, 7, 7};
    const bool nonEmpty = IntersectRect(&out, &c.a, &c.b) != 0;
    EXPECT_EQ(nonEmpty, c.nonEmpty) << c.b.left << "," << c.b.top;
    EXPECT_TRUE(Same(out, c.expected))
        << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
}

TEST(Rect, MulDivRoundsHalfAwayFromZero) {
  struct Case {
    int32_t number, numerator, denominator, expected;
  };
  // 2 * 100 / 3 = 66.7 gives 67, and -5 / 2 = -2.5 gives -3. A zero denominator or a quotient
  // beyond 32 bits gives -1, the same value as a true -1. 100000 * 100000 passes 32 bits, so the
  // product must be held wider.
  const Case cases[] = {
      {0, 100, 4, 0},
      {1, 100, 4, 25},
      {1, 100, 3, 33},
      {2, 100, 3, 67},
      {1, 100, 200, 1},
      {199, 100, 200, 100},
      {1, 100, 201, 0},
      {5, 1, 2, 3},
      {-5, 1, 2, -3},
      {5, -1, 2, -3},
      {5, 1, -2, -3},
      {-5, -1, -2, -3},
      {7, 3, 0, -1},
      {0x7FFFFFFF, 2, 2, 0x7FFFFFFF},
      {0x7FFFFFFF, 2, 1, -1},  // leaves 32 bits
      {100000, 100000, 100000, 100000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}
