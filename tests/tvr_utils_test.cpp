/*
 * Checks the file primitives that preview extraction builds on: a proposed temporary name,
 * creation under that name, and deletion. A name is only a proposal until creation claims it, so
 * creation has to fail on a name already taken, and deletion has to tell whether a file went.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/tvr_utils.h"
#include "testing/records.h"

namespace {

// Reads up to the first zero byte, which is enough for the short texts used here.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

}  // namespace

TEST(TvrUtils, TemporaryNameIsFreeAndCreateWritesANewFile) {
  const TvrStringT<wchar_t> name = SystemIO::Path::GetTempFileNameW(nullptr, nullptr, nullptr);
  const std::filesystem::path path(std::u16string(name.View()));
  ASSERT_FALSE(name.View().empty());
  EXPECT_FALSE(std::filesystem::exists(path));
  // Appending an empty component gives both paths a trailing separator, so "/tmp" and "/tmp/"
  // compare equal.
  EXPECT_EQ((path.parent_path() / "").lexically_normal(),
            (std::filesystem::temp_directory_path() / "").lexically_normal());
  {
    // The stream ends with this block, so the file is closed before it is read back and deleted.
    Stream out = FileStream::Create(std::u16string(name.View()).c_str());
    ASSERT_TRUE(out);
    uint64_t written = 0;
    EXPECT_TRUE(out.Write("preview", 7, &written));
    EXPECT_EQ(written, 7u);
  }
  EXPECT_EQ(Contents(path), "preview");
  EXPECT_TRUE(SystemIO::File::Delete(std::u16string(name.View()).c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(SystemIO::File::Delete(std::u16string(name.View()).c_str()));
}

TEST(TvrUtils, CreateNeverReusesAnExistingName) {
  const TempFolder existingFolder;
  const TestFile existing = existingFolder.Write("existing.eps", "keep me");
  EXPECT_FALSE(FileStream::Create(existing.Path16().c_str()));
  EXPECT_EQ(Contents(existing.Path()), "keep me");
#ifndef _WIN32
  // The link points at a file that does not exist. Creation that followed it would make the
  // target, so the link itself must count as a taken name.
  const std::filesystem::path link = existing.Path().string() + ".link";
  const std::filesystem::path target = existing.Path().string() + ".target";
  std::filesystem::create_symlink(target, link);
  EXPECT_FALSE(FileStream::Create(link.u16string().c_str()));
  EXPECT_FALSE(std::filesystem::exists(target));
  std::filesystem::remove(link);
#endif
}
