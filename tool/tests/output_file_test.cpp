// The output written under a temporary name and renamed once complete.
#include "tool/output_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "picture/picture.h"
#include "support/errors.h"
#include "support/printable.h"
#include "testing/temp_folder.h"
#include "writers/image_writers.h"

using meps::Format;
using meps::Picture;
using meps::PixelKind;

TEST(OutputFile, ReplacesTheTargetOnlyWhenCommitted) {
  const TempFolder dir;
  const std::filesystem::path target = dir / "out.bin";
  WriteFile(target, "old");
  {
    const meps::OutputFile abandoned(target);
    WriteFile(abandoned.TempPath(), "half");
    EXPECT_EQ(abandoned.TempPath().parent_path(), dir.Path());
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>({"out.bin"}));
  EXPECT_EQ(ReadFile(target), "old");
  {
    meps::OutputFile done(target);
    WriteFile(done.TempPath(), "new");
    done.Commit();
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>({"out.bin"}));
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_THROW(meps::OutputFile(dir / "missing" / "out.bin"), meps::Failure);
  EXPECT_THROW(meps::OutputFile(dir.Path()), meps::UsageError);
}

// Every name a folder takes has a temporary name there: a unique hidden one,
// cut short at the start of a character where the output's name is long.
TEST(OutputFile, EveryLegalNameHasATemporaryName) {
  const TempFolder dir;
  std::string euros;
  for (int i = 0; i < 83; ++i) euros += "\xE2\x82\xAC";
  for (const std::string& name :
       {std::string("a.png"), std::string(243, 'a') + ".png", std::string(244, 'a') + ".png",
        std::string(251, 'a') + ".png", "ab" + euros + ".png"}) {
    SCOPED_TRACE(name.size());
    const std::filesystem::path target = dir / name;
    meps::OutputFile first(target);
    const meps::OutputFile second(target);
    const std::string temp = first.TempPath().filename().string();
    EXPECT_EQ(first.TempPath().parent_path(), dir.Path());
    EXPECT_NE(first.TempPath(), second.TempPath());
    EXPECT_TRUE(temp.starts_with("." + name.substr(0, 2))) << temp;
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(meps::Printable(temp), temp);
    first.Commit();
    EXPECT_TRUE(std::filesystem::exists(target));
  }
  EXPECT_THROW(meps::OutputFile(dir / (std::string(252, 'a') + ".png")), meps::UsageError);
}

// Another process may replace the temporary name with a link to some other
// file; what is written still goes to the file the tool made.
TEST(OutputFile, WritesTheFileItMadeWhateverTheNameNowNames) {
  const TempFolder dir;
  const std::filesystem::path victim = dir / "victim";
  WriteFile(victim, "keep");
  const meps::OutputFile out(dir / "out.pgm");
  std::filesystem::remove(out.TempPath());
  std::filesystem::create_symlink(victim, out.TempPath());
  Picture picture(1, 1, PixelKind::Grey);
  picture.pixels = {7};
  meps::WritePicture(picture, Format::Pgm, out.Descriptor(), dir / "out.pgm");
  EXPECT_EQ(ReadFile(victim), "keep");
}
