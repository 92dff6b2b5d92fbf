/*
 * Rectangle helpers and a rounding multiply-divide, compiled only where Windows does not supply
 * them. IntersectRect relies on IsRectEmpty to judge both its inputs and its result.
 */
#include "platform/rect.h"

#ifndef _WIN32
#include <algorithm>
#include <limits>

BOOL CopyRect(RECT* dst, const RECT* src) {
  if (dst == nullptr || src == nullptr) return 0;
  *dst = *src;
  return 1;
}

BOOL IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top;
}

BOOL SetRect(RECT* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (rect == nullptr) return 0;
  *rect = RECT{left, top, right, bottom};
  return 1;
}

BOOL IntersectRect(RECT* dst, const RECT* a, const RECT* b) {
  if (dst == nullptr) return 0;
  const RECT none{0, 0, 0, 0};
  if (a == nullptr || b == nullptr || IsRectEmpty(a) || IsRectEmpty(b)) {
    *dst = none;
    return 0;
  }
  // Built apart from dst, so dst may be a or b. (0, 0, 10, 10) and (5, 5, 20, 20) give (5, 5, 10,
  // 10); rectangles that merely touch come out empty.
  const RECT overlap{std::max(a->left, b->left), std::max(a->top, b->top),
                     std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&overlap)) {
    *dst = none;
    return 0;
  }
  *dst = overlap;
  return 1;
}

int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  int64_t product = int64_t{number} * numerator;
  int64_t divisor = denominator;
  // With the sign moved to the product, half needs only the product's sign: 7 * 1 / -2 becomes (-7
  // - 1) / 2 = -4.
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  const int64_t half = divisor / 2;
  const int64_t quotient = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (quotient > std::numeric_limits<int32_t>::max() ||
      quotient < std::numeric_limits<int32_t>::min()) {
    // A true quotient of -1 looks the same to the caller.
    return -1;
  }
  return static_cast<int32_t>(quotient);
}
#endif
