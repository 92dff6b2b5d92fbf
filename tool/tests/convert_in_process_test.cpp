// meps convert's conversion of one file, run in the calling process.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"
#include "testing/temp_folder.h"
#include "tool/convert.h"

namespace {

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// The folder is declared first because the paths are initialised from it, in order of declaration.
// The constructor writes both inputs; output is only a path, so a file found there comes from the
// conversion.
struct Files {
  TempFolder dir;
  std::string input = (dir / "in.eps").string();
  std::string damaged = (dir / "damaged.eps").string();
  std::string output = (dir / "out.png").string();

  Files() {
    const std::string eps = epswriter::WriteEps(epswriter::Gradient(40, 30, 8, 3));
    WriteFile(input, eps);
    // Three quarters of the file keep its header and lose the end of the pixel data: 4000 bytes
    // would become 3000.
    WriteFile(damaged, eps.substr(0, eps.size() * 3 / 4));
  }
};

}  // namespace

TEST(ConvertInProcess, WritesTheOutputAndNothingElse) {
  const Files files;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The arguments are the command's own without the program's name; after "--" nothing is read as
  // an option.
  const meps::ConvertedFile converted =
      meps::ConvertInProcess({"convert", "--threads=1", "--", files.input, files.output});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(converted.format, "png");
  EXPECT_FALSE(converted.warning);
  EXPECT_EQ(ReadFile(files.output).substr(0, kPngSignature.size()), kPngSignature);
  // Comparing the whole folder also catches a temporary file left behind.
  EXPECT_EQ(files.dir.Names(), std::set<std::string>({"damaged.eps", "in.eps", "out.png"}));
}

TEST(ConvertInProcess, WarnsOfAPartialPictureAgainstTheFile) {
  const Files files;
  const meps::ConvertedFile converted =
      meps::ConvertInProcess({"convert", "--partial", files.damaged, files.output});
  // Must end the test when there is no warning, as the next lines dereference it.
  ASSERT_TRUE(converted.warning);
  EXPECT_TRUE(converted.warning->starts_with(files.damaged + ": the pixel data ends early"))
      << *converted.warning;
  EXPECT_EQ(ReadFile(files.output).substr(0, kPngSignature.size()), kPngSignature);
}

TEST(ConvertInProcess, RefusesInTheToolsWordsWithItsStatus) {
  const Files files;
  struct Case {
    std::vector<std::string> args;
    // A std::string, because several beginnings are built from the temporary folder's path.
    std::string wordsStart;  // the words begin so
    int status;
  };
  const std::string bogus = (files.dir / "out.bogus").string();
  const std::string missing = (files.dir / "missing.eps").string();
  // Status 2 marks arguments that are refused, status 1 a conversion that was tried and failed.
  const Case cases[] = {
      {{"convert", "--bogus", files.input, files.output},
       "The following argument was not expected: --bogus",
       2},
      {{"convert", "--help"}, "--help is the meps command's", 2},
      {{"convert", "--out-dir", files.dir.Path().string(), files.input}, "--out-dir converts", 2},
      {{"convert", "-", files.output}, "standard input and output (-) are the meps command's", 2},
      {{"convert", files.input, "-"}, "standard input and output (-) are the meps command's", 2},
      {{"convert", "--quality=50", files.input, files.output}, "--quality is for JPEG output", 2},
      {{"convert", files.input, bogus}, "cannot tell the format of " + bogus, 2},
      {{"convert", missing, files.output}, missing + ": ", 1},
      {{"convert", files.damaged, files.output}, files.damaged + ": ", 1},
      {{"--filter=/no/such/libmeps.so", "convert", files.input, files.output}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    try {
      meps::ConvertInProcess(c.args);
      // Reached only when nothing was thrown. The failure is not fatal, so the remaining cases
      // still run; an exception of another type is not caught here and fails the test.
      ADD_FAILURE() << "converted";
    } catch (const meps::ConversionFailed& failed) {
      EXPECT_TRUE(std::string(failed.what()).starts_with(c.wordsStart)) << failed.what();
      EXPECT_EQ(failed.status, c.status);
    }
  }
  // Checked once after all cases: neither out.png nor out.bogus may exist, not even from the
  // damaged input, whose conversion had begun.
  EXPECT_EQ(files.dir.Names(), std::set<std::string>({"damaged.eps", "in.eps"}));
}
