/*
 * Reads values out of text under a scanf-like format of blanks, literals and the conversions d, f,
 * s and c. ScanText walks the format while one Input cursor moves through the text; the number
 * scanners advance that cursor and give nothing when no number stands there. Assign then stores a
 * value only if the target has its type. The first mismatch ends the scan with the count stored so
 * far.
 */
#include "support/scan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A cursor over text it does not own. Peek gives a zero byte past the end, so digit and word tests
// fail there without a bounds check; AtEnd tells that from a real zero byte.
class Input {
 public:
  explicit Input(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos == m_text.size(); }
  char Peek(std::size_t ahead = 0) const {
    return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
  }
  // Does not check the end: callers skip only characters they have already seen.
  void Skip(std::size_t count = 1) { m_pos += count; }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(Peek())) Skip();
  }
  std::size_t SkipWhile(bool (*accept)(char)) {
    const std::size_t start = m_pos;
    while (!AtEnd() && accept(Peek())) Skip();
    return m_pos - start;
  }
  // Consumes word, compared without regard to case, when it comes next.
  bool SkipWord(std::string_view word) {
    // Only the text's side is lowered, so word must be in lower case. Nothing is consumed unless
    // all of it matches.
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (Lower(Peek(i)) != word[i]) return false;
    }
    Skip(word.size());
    return true;
  }
  std::size_t Position() const { return m_pos; }
  std::string_view Since(std::size_t start) const { return m_text.substr(start, m_pos - start); }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

std::optional<int32_t> ScanInteger(Input& in) {
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Skip();
  }
  // A sign is already consumed here; that does no harm, as ScanText stops at a failed conversion.
  if (!IsDigit(in.Peek())) return std::nullopt;
  // Accumulates toward the sign so that the most negative value fits.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  while (IsDigit(in.Peek())) {
    // Clamping at each digit keeps the next multiplication by ten within 64 bits, while the
    // remaining digits are still consumed.
    magnitude = std::min(magnitude * 10 + (in.Peek() - '0'), kLimit);
    in.Skip();
  }
  // Out-of-range input saturates: "-5000000000" gives -2147483648 and "5000000000" gives
  // 2147483647.
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(std::min(magnitude, kLimit - 1));
}

int64_t ExponentOf(std::string_view digits) {
  if (digits.empty()) return 0;
  const bool negative = digits[0] == '-';
  // from_chars takes no plus sign, so the sign is removed here and applied at the end. With no
  // digits after it, exponent stays 0.
  if (digits[0] == '+' || negative) digits.remove_prefix(1);
  int64_t exponent = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  // Any exponent this large already decides the question; bounded, the
  // sum with the digit position cannot overflow.
  constexpr int64_t kBound = int64_t{1} << 32;
  // from_chars leaves exponent untouched when it is out of range, so the bound has to be set
  // explicitly.
  if (error == std::errc::result_out_of_range || exponent > kBound) exponent = kBound;
  return negative ? -exponent : exponent;
}

// Whether a number that a float cannot hold is too large rather than too
// small: the position of its leading digit, in digits (hex digits count 4
// bits against a binary exponent), plus its exponent.
bool IsTooLarge(std::string_view number, bool hex) {
  const std::size_t mark = number.find_first_of(hex ? "pP" : "eE");
  const std::string_view mantissa = number.substr(0, mark);
  const int64_t exponent = mark == std::string_view::npos ? 0 : ExponentOf(number.substr(mark + 1));
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t lead = mantissa.find_first_not_of("0.");
  // A mantissa of zeros is zero whatever its exponent.
  if (lead == std::string_view::npos) return false;
  // In "0.001e50" the point is at 1 and the leading digit at 4, giving -3; adding 50 gives 47, so
  // it is too large. "1e-50" gives 1 - 50 = -49, too small.
  const int64_t position = static_cast<int64_t>(point) - static_cast<int64_t>(lead);
  return (hex ? 4 * position : position) + exponent > 0;
}

float ConvertFloat(std::string_view number, bool hex) {
  float value = 0.0f;
  const auto [end, error] =
      std::from_chars(number.data(), number.data() + number.size(), value,
                      hex ? std::chars_format::hex : std::chars_format::general);
  // from_chars reports overflow and underflow by the same error and leaves value unset, so the
  // text itself must decide between infinity and zero.
  if (error == std::errc::result_out_of_range) {
    return IsTooLarge(number, hex) ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return value;
}

// The longest prefix that strtof would read, as the C library's %f takes
// it: an exponent mark without digits is consumed and ignored, and "nan" is
// not followed by a parenthesised tag.
std::optional<float> ScanFloat(Input& in) {
  bool negative = false;
  if (in.Peek() == '+' || in.Peek() == '-') {
    negative = in.Peek() == '-';
    in.Skip();
  }
  float value = 0.0f;
  if (in.SkipWord("inf")) {
    in.SkipWord("inity");
    value = std::numeric_limits<float>::infinity();
  } else if (in.SkipWord("nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    const bool hex = in.Peek() == '0' && Lower(in.Peek(1)) == 'x';
    if (hex) in.Skip(2);
    // The number starts after the sign and the "0x", because from_chars accepts no hexadecimal
    // prefix.
    const std::size_t start = in.Position();
    auto digit = hex ? &IsHexDigit : &IsDigit;
    std::size_t count = in.SkipWhile(digit);
    if (in.Peek() == '.') {
      in.Skip();
      count += in.SkipWhile(digit);
    }
    // At least one digit is needed on either side of the point: "." or "0x" alone is a failure,
    // while ".5" and "5." are numbers.
    if (count == 0) return std::nullopt;
    if (Lower(in.Peek()) == (hex ? 'p' : 'e')) {
      in.Skip();
      if (in.Peek() == '+' || in.Peek() == '-') in.Skip();
      in.SkipWhile(&IsDigit);
    }
    value = ConvertFloat(in.Since(start), hex);
  }
  // Negating the converted value keeps the sign of "-0".
  return negative ? -value : value;
}

// Stores value through target when it points to a T; a null target stands
// for a suppressed conversion.
template <typename T>
bool Assign(const ScanTarget* target, T value) {
  if (target == nullptr) return false;
  // get_if gives null when the target holds a pointer to another type, so a mismatched conversion
  // is refused rather than converted.
  T* const* slot = std::get_if<T*>(target);
  if (slot == nullptr || *slot == nullptr) return false;
  **slot = value;
  return true;
}

}  // namespace

int32_t ScanText(std::string_view text, std::string_view format,
                 std::initializer_list<ScanTarget> targets) {
  Input in(text);
  const ScanTarget* target = targets.begin();
  int32_t assigned = 0;
  for (std::size_t f = 0; f < format.size(); ++f) {
    const char directive = format[f];
    if (IsSpace(directive)) {
      // A blank in the format matches any run of blanks in the text, even an empty one.
      in.SkipSpace();
      continue;
    }
    if (directive != '%') {
      // The AtEnd test matters for a zero byte in the format, which Peek would otherwise seem to
      // match at the end.
      if (in.Peek() != directive || in.AtEnd()) return assigned;
      in.Skip();
      continue;
    }
    const bool suppress = f + 1 < format.size() && format[f + 1] == '*';
    if (suppress) ++f;
    // f now stands on the conversion letter; a format that ends before one stops the scan.
    if (++f == format.size()) return assigned;
    const ScanTarget* slot = suppress ? nullptr : target;
    if (slot == targets.end()) return assigned;
    const char conversion = format[f];
    // Only %c reads a blank as data; the other conversions pass over leading ones.
    if (conversion != 'c') in.SkipSpace();
    if (in.AtEnd()) return assigned;
    bool stored = false;
    switch (conversion) {
      case 'd': {
        const std::optional<int32_t> value = ScanInteger(in);
        if (!value) return assigned;
        stored = Assign(slot, *value);
        break;
      }
      case 'f': {
        const std::optional<float> value = ScanFloat(in);
        if (!value) return assigned;
        stored = Assign(slot, *value);
        break;
      }
      case 's': {
        const std::size_t start = in.Position();
        in.SkipWhile([](char c) { return !IsSpace(c); });
        // The stored value is a view into text and lasts only as long as that buffer.
        stored = Assign(slot, in.Since(start));
        break;
      }
      case 'c':
        stored = Assign(slot, in.Peek());
        in.Skip();
        break;
      default:
        return assigned;
    }
    // A suppressed conversion consumes input but neither uses a target nor counts: "%d %*d %d" on
    // "1 2 3" stores 1 and 3 and returns 2.
    if (slot != nullptr) {
      if (!stored) return assigned;
      ++target;
      ++assigned;
    }
  }
  return assigned;
}
