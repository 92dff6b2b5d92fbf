/*
 * Finds temporary names and creates, writes and deletes files through the Win32 wide-character
 * calls, which take the UTF-16 paths without conversion. A caller asks for a free name, creates
 * the file under it, writes through the Stream and deletes by the same path. The lookup reserves
 * nothing, so another process may take the name first, and then the create fails.
 */
#include <windows.h>

#include <algorithm>
#include <random>
#include <string>

#include "platform/tvr_utils.h"

namespace {

// Names are random; this many taken in a row means the folder is unusable.
constexpr int kAttempts = 100;

const wchar_t* Wide(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

}  // namespace

namespace SystemIO {

TvrStringT<wchar_t> Path::GetTempFileNameW(const char16_t*, const char16_t*, const char16_t*) {
  // A device of its own per name: hosts make names on several threads at once.
  std::random_device random;
  wchar_t folder[MAX_PATH + 1] = {};
  if (GetTempPathW(MAX_PATH + 1, folder) == 0) return TvrStringT<wchar_t>();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    // The folder from GetTempPathW already ends in a backslash, so none is added.
    const std::wstring name =
        std::wstring(folder) + L"meps" + std::to_wstring(random() % 100000000) + L".tmp";
    // A lookup that fails for another reason, such as denied access, does not show that the name
    // is free, so another is tried.
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND) {
      return TvrStringT<wchar_t>(reinterpret_cast<const char16_t*>(name.c_str()));
    }
  }
  return TvrStringT<wchar_t>();
}

bool File::Delete(const char16_t* path) {
  return path != nullptr && DeleteFileW(Wide(path)) != 0;
}

}  // namespace SystemIO

Stream::Stream(Stream&& other) noexcept : m_handle(other.m_handle) {
  other.m_handle = kNoHandle;
}

Stream::~Stream() {
  if (m_handle != kNoHandle) CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool Stream::Write(const void* data, uint64_t size, uint64_t* written) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  uint64_t done = 0;
  while (done < size) {
    // WriteFile takes a 32-bit count, so a larger buffer goes in pieces of at most 1 GiB: 2.5 GiB
    // takes pieces of 1, 1 and 0.5.
    const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(size - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(m_handle), bytes + done, piece, &wrote, nullptr) ||
        wrote == 0) {
      break;
    }
    done += wrote;
  }
  if (written != nullptr) *written = done;
  return done == size;
}

Stream FileStream::Create(const char16_t* path) {
  if (path == nullptr) return Stream();
  // CREATE_NEW fails on any existing name, a link included.
  const HANDLE handle = CreateFileW(Wide(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY, nullptr);
  return handle != INVALID_HANDLE_VALUE ? Stream(reinterpret_cast<intptr_t>(handle)) : Stream();
}
