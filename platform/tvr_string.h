// The maker's string class, as far as the clipping path reader uses it: a
// wide string (UTF-16 on every platform) and its narrow (UTF-8) copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

template <typename Char>
class TvrStringT;

template <>
class TvrStringT<wchar_t> {
 public:
  TvrStringT() = default;
  explicit TvrStringT(const char16_t* text) : m_text(text) {}

  std::u16string_view View() const { return m_text; }

 private:
  std::u16string m_text;
};

template <>
class TvrStringT<char> {
 public:
  explicit TvrStringT(const TvrStringT<wchar_t>& wide);

  // Bytes before the terminating zero.
  int32_t GetLength() const { return static_cast<int32_t>(m_text.size()); }
  operator const char*() const { return m_text.c_str(); }

 private:
  std::string m_text;
};
