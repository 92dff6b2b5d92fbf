/*
 * Implements the file over Win32 handles, kept as integers in m_handle and closed only when opened
 * here. Failed calls become exceptions carrying the GetLastError number.
 */
#include <windows.h>

#include <string>

#include "platform/file.h"

namespace {

[[noreturn]] void ThrowLastError(const char* what) {
  throw CFileException(std::string(what) + " (Windows error " + std::to_string(GetLastError()) +
                       ")");
}

HANDLE AsHandle(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

DWORD ShareModeOf(uint32_t openFlags) {
  // Windows refuses openers whose access is not in the share mode, so leaving out FILE_SHARE_WRITE
  // keeps writers out.
  return (openFlags & CFile::shareDenyWrite) != 0 ? FILE_SHARE_READ
                                                  : FILE_SHARE_READ | FILE_SHARE_WRITE;
}

}  // namespace

CFile::CFile(void* hostHandle) : m_handle(reinterpret_cast<intptr_t>(hostHandle)), m_owned(false) {}

CFile::CFile(const char16_t* path, uint32_t openFlags) : m_handle(0), m_owned(true) {
  const HANDLE handle =
      CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, ShareModeOf(openFlags),
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) ThrowLastError("cannot open file");
  m_handle = reinterpret_cast<intptr_t>(handle);
}

CFile::~CFile() {
  if (m_owned) CloseHandle(AsHandle(m_handle));
}

uint32_t CFile::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
  // The OVERLAPPED carries the read's offset in two halves: 0x100000002 gives Offset 2 and
  // OffsetHigh 1.
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (ReadFile(AsHandle(m_handle), buffer, count, &got, &at)) return got;
  // With an OVERLAPPED, a read starting at the end can fail with this error; returning 0 lets Read
  // stop normally.
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  ThrowLastError("cannot read file");
}
