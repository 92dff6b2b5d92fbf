/*
 * Checks how CFile reads small temporary files: short reads at the end, exceptions from the
 * constructor when a name cannot be opened, and readers that either open a name themselves or
 * borrow the host's handle. Tests that need a file write it through a TempFolder, which is
 * declared first and so is destroyed after the file and its readers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/file.h"
#include "testing/records.h"

namespace {

const uint32_t kReadShared = CFile::modeRead | CFile::shareDenyWrite;

}  // namespace

TEST(File, ReadsWhatWasAskedAndLessOnlyAtTheEnd) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", "0123456789");
  CFile reader(file.Path16().c_str(), kReadShared);
  char buffer[8] = {};
  EXPECT_EQ(reader.Read(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Bytes 7, 8 and 9 are left of the ten, so a request for 8 returns 3 instead of failing.
  reader.Seek(7);
  EXPECT_EQ(reader.Read(buffer, 8), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  EXPECT_EQ(reader.Read(buffer, 8), 0u);
  reader.Seek(100);  // beyond the end is no error; nothing is read there
  EXPECT_EQ(reader.Read(buffer, 8), 0u);
}

TEST(File, MissingFileThrows) {
  const std::u16string missing = u"/no/such/dir/meps-missing.eps";
  EXPECT_THROW(CFile(missing.c_str(), kReadShared), CFileException);
}

#ifndef _WIN32
TEST(File, NameThatIsNotUtf16Throws) {
  // 0xD800 opens a surrogate pair that 'b' cannot complete; the final 0 ends the string.
  const char16_t loneSurrogate[] = {u'a', 0xD800, u'b', 0};
  EXPECT_THROW(CFile(loneSurrogate, kReadShared), CFileException);
}
#endif

TEST(File, TwoReadersOfOneNameMayOpenIt) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", "shared");
  CFile first(file.Path16().c_str(), kReadShared);
  CFile second(file.Path16().c_str(), kReadShared);
  char byte = 0;
  EXPECT_EQ(second.Read(&byte, 1), 1u);
}

// The host may go on using its handle: the filter's reads leave it open and,
// on POSIX systems, where it was.
TEST(File, BorrowedHandleStaysOpenAndWhereItWas) {
  const TempFolder folder;
  const TestFile file = folder.Write("file.eps", "abc");
  const HostHandle handle(file);
  {
    // The inner scope destroys the reader before the handle is tested.
    auto reader = std::make_unique<CFile>(handle.get());
    reader->Seek(1);
    char byte = 0;
    EXPECT_EQ(reader->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 'b');
  }
  EXPECT_TRUE(handle.IsOpen());
#ifndef _WIN32
  EXPECT_EQ(handle.Position(), 0);
#endif
}
