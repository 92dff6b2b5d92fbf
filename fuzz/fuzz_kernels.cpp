// Every kernel table this processor runs against the plain rules, on any
// text: the hexadecimal decoder with any count, alignment and carried digit,
// and the pixel orders and row placement on the same bytes.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "kernels/kernels.h"
#include "testing/plain_hex.h"

namespace {

// Bytes in front of the text: the count (16 bits), the alignment, the digit
// carried in and the channel.
constexpr std::size_t kRequestSize = 4;

[[noreturn]] void Differs(const KernelTable& table, const char* what) {
  std::fprintf(stderr, "the %s table's %s differs from the plain rule\n", table.name, what);
  std::abort();
}

void CompareHex(const KernelTable& table, std::string_view text, const uint8_t* request) {
  // Counts past what the text holds matter only as "more than it holds".
  const int32_t count = (request[0] | request[1] << 8) % 2048;
  const int32_t offset = request[2] % 64;
  static const char kDigits[] = "0123456789abcdefABCDEF";
  const auto pending = static_cast<uint8_t>(request[3] < 128 ? 0 : kDigits[request[3] % 22]);
  bool writtenPastCount = false;
  const DecodedHex got = DecodeHexWith(table, text, offset, count, pending, writtenPastCount);
  if (writtenPastCount || !(got == DecodeHexPlainly(text, count, pending))) {
    Differs(table, "hexadecimal decoder");
  }
}

void ComparePixelOrders(const KernelTable& table, const KernelTable& plain, std::string_view text,
                        int32_t channel) {
  const auto size = static_cast<int32_t>(text.size());
  std::vector<uint8_t> want(text.begin(), text.end());
  std::vector<uint8_t> got = want;
  plain.swapRedAndBlue(want.data(), size);
  table.swapRedAndBlue(got.data(), size);
  if (got != want) Differs(table, "red and blue swap");

  const auto* values = reinterpret_cast<const uint8_t*>(text.data());
  want.assign(text.size() * 4, 0x5A);
  got = want;
  plain.spreadChannel(values, size, channel, want.data());
  table.spreadChannel(values, size, channel, got.data());
  if (got != want) Differs(table, "channel spread");
}

// Rows exactly as long as the pixels need, so that the sanitizer sees a
// write past them.
void CompareRowPlacement(const KernelTable& table, const KernelTable& plain,
                         std::string_view text) {
  static const WidePalette kPalette = [] {
    std::array<uint8_t, 3 * 256> palette{};
    for (std::size_t i = 0; i < palette.size(); ++i) {
      palette[i] = static_cast<uint8_t>(i * 101 + 13);
    }
    return Widened(palette);
  }();
  const auto* from = reinterpret_cast<const uint8_t*>(text.data());
  std::vector<uint8_t> want(3 * text.size());
  std::vector<uint8_t> got(want.size());
  plain.lookUpTriples(from, text.size(), kPalette, want.data());
  table.lookUpTriples(from, text.size(), kPalette, got.data());
  if (got != want) Differs(table, "palette look-up");

  want.assign(text.size(), 0);
  got = want;
  plain.invertBytes(from, text.size(), want.data());
  table.invertBytes(from, text.size(), got.data());
  if (got != want) Differs(table, "byte inversion");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kRequestSize) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + kRequestSize),
                              size - kRequestSize);
  const auto tables = SupportedKernelTables();
  for (const KernelTable* table : tables) {
    CompareHex(*table, text, data);
    ComparePixelOrders(*table, *tables.front(), text, data[3] % 4);
    CompareRowPlacement(*table, *tables.front(), text);
  }
  return 0;
}
