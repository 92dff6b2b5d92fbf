// The stream's rules written out plainly, one byte at a time, for tests to
// hold the stream's fast paths against.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>

#include "stream/eps_stream.h"

// The plain rules over the file's bytes; positions from the file's real end
// up to the end of data read as 0.
class PlainStream {
 public:
  PlainStream(std::string bytes, int32_t end) : m_bytes(std::move(bytes)), m_end(end) {}

  int32_t cursor = 0;

  uint8_t At(int32_t position) const {
    return static_cast<std::size_t>(position) < m_bytes.size()
               ? static_cast<uint8_t>(m_bytes[static_cast<std::size_t>(position)])
               : 0;
  }

  int32_t ReadHexByte(uint8_t& out) {
    const int32_t high = NextDigit();
    if (high < 0) return 0;
    out = static_cast<uint8_t>(high * 16);
    const int32_t low = NextDigit();
    if (low < 0) return 0;
    out = static_cast<uint8_t>(out + low);
    return 1;
  }

  int32_t ReadLine(LineBuffer& line) {
    if (cursor >= 0 && cursor > m_end) return 0;
    line.fill(0);
    if (cursor < 0 || cursor >= m_end) return 1;
    for (std::size_t i = 0; i < kLineMax; ++i) {
      line[i] = static_cast<char>(At(cursor));
      if (cursor + 1 < m_end && At(cursor + 1) == '\r') {
        cursor += 2;
        return 1;
      }
      ++cursor;
      if (cursor >= m_end) return 1;
    }
    return 1;
  }

  bool FindKeyword(const std::string& keyword) {
    if (cursor < 0 || cursor >= m_end) return false;
    std::size_t matched = 0;
    for (;;) {
      if (At(cursor) == static_cast<uint8_t>(keyword[matched])) {
        if (++matched == keyword.size()) {
          cursor -= static_cast<int32_t>(keyword.size()) - 1;
          return true;
        }
      } else {
        matched = 0;
      }
      if (++cursor >= m_end) return false;
    }
  }

 private:
  int32_t NextDigit() {
    for (;;) {
      if (cursor < 0 || cursor >= m_end) return -1;
      const uint8_t byte = At(cursor++);
      if (byte >= '0' && byte <= '9') return byte - '0';
      if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
      if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    }
  }

  std::string m_bytes;
  int32_t m_end;
};

// size bytes of pieces picked at random, so that the patterns a test is
// after (partial keywords, digit runs, line ends) occur often.
template <std::size_t N>
std::string TextOfPieces(std::mt19937& random, const std::string (&pieces)[N], std::size_t size) {
  std::uniform_int_distribution<std::size_t> pick(0, N - 1);
  std::string text;
  while (text.size() < size) text += pieces[pick(random)];
  text.resize(size);
  return text;
}
