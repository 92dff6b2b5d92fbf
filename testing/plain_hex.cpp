/*
 * Provides a simple hexadecimal decoder as a reference and a harness that runs a kernel table's
 * decoder on the same text. Both return a DecodedHex, so results can be compared directly and
 * printed when they differ.
 */
#include "testing/plain_hex.h"

#include <algorithm>

namespace {

// Takes hex digits only. Setting bit 0x20 folds capitals to lower case: 'B' becomes 'b', which
// gives 11.
int DigitValue(uint8_t byte) {
  return byte <= '9' ? byte - '0' : (byte | 0x20) - 'a' + 10;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const DecodedHex& decoded) {
  return out << "read " << decoded.run.read << ", written " << decoded.run.written << ", pending "
             << int{decoded.pendingDigit};
}

bool IsHexDigit(int byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f') ||
         (byte >= 'A' && byte <= 'F');
}

DecodedHex DecodeHexPlainly(std::string_view text, int32_t count, uint8_t pendingDigit) {
  DecodedHex decoded;
  decoded.pendingDigit = pendingDigit;
  if (count <= 0) return decoded;
  for (const char c : text) {
    ++decoded.run.read;
    const auto byte = static_cast<uint8_t>(c);
    // Other characters count as read but neither make a byte nor drop a pending digit, so "4 1"
    // still gives 0x41.
    if (!IsHexDigit(byte)) continue;
    // The pending digit is kept as its character, so 0 can mean none: the digit '0' is stored as
    // 0x30.
    if (decoded.pendingDigit == 0) {
      decoded.pendingDigit = byte;
      continue;
    }
    decoded.bytes.push_back(
        static_cast<uint8_t>(DigitValue(decoded.pendingDigit) * 16 + DigitValue(byte)));
    decoded.pendingDigit = 0;
    // Stops right after the last pair's second digit, leaving whatever follows it unread.
    if (static_cast<int32_t>(decoded.bytes.size()) == count) break;
  }
  decoded.run.written = static_cast<int32_t>(decoded.bytes.size());
  return decoded;
}

DecodedHex DecodeHexWith(const KernelTable& table, std::string_view text, int32_t offset,
                         int32_t count, uint8_t pendingDigit, bool& writtenPastCount) {
  // The filler is itself a valid digit, so a decoder that runs past the text produces a visibly
  // different result.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(offset) + text.size() + 64, '7');
  std::copy(text.begin(), text.end(), buffer.begin() + offset);
  // A guard byte after the bytes the decoder may write.
  std::vector<uint8_t> out(static_cast<std::size_t>(std::max(count, 0)) + 1, 0xEE);
  DecodedHex decoded;
  decoded.pendingDigit = pendingDigit;
  decoded.run = table.decodeHex(buffer.data() + offset, static_cast<int32_t>(text.size()),
                                out.data(), count, decoded.pendingDigit);
  writtenPastCount = out.back() != 0xEE;
  decoded.bytes.assign(out.begin(), out.begin() + std::clamp(decoded.run.written, 0, count));
  return decoded;
}
