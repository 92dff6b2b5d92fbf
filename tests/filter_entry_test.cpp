/*
 * Sends messages with a record to FilterEntry and checks the answer, 1 for success and 0 for
 * failure, together with what becomes of the record's pointers, its errorCode and the host's file
 * handle. The last test sends no message: it asks MakeFilter directly which class a record's flags
 * and crop rectangle select.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "filter/filter_objects.h"
#include "host/fltclipdata.h"
#include "testing/records.h"

namespace {

// Copies the raw bytes so that two snapshots compare all fields at once; pointers count by
// address, not by what they point to.
std::vector<uint8_t> BytesOf(const FLTCLIPDATA& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return {bytes, bytes + sizeof record};
}

}  // namespace

TEST(FilterEntry, OtherMessagesSucceedAndChangeNothing) {
  TestRecord record;
  record->flags = 0x8C1;
  record->palette = new uint8_t[6]{};
  const std::vector<uint8_t> before = BytesOf(*record);
  for (const uint32_t message : {0u, 2u, 4u, 5u, 7u, 100u, 0xFFFFFFFFu}) {
    EXPECT_EQ(FilterEntry(message, record.get()), 1) << message;
    EXPECT_EQ(BytesOf(*record), before) << message;
  }
}

TEST(FilterEntry, ReleaseFreesBothBlocksOnce) {
  TestRecord record;
  record->extras = new uint8_t[16]{};
  record->palette = new uint8_t[768]{};
  record->paletteSize = 256;
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
  EXPECT_EQ(record->extras, nullptr);
  EXPECT_EQ(record->palette, nullptr);
  EXPECT_EQ(record->paletteSize, 256u);  // kept
  // Both pointers are null by now, so a second release has nothing to free and still succeeds.
  EXPECT_EQ(FilterEntry(MsgRelease, record.get()), 1);
}

TEST(FilterEntry, NullRecordFailsTheMessagesThatNeedOne) {
  EXPECT_EQ(FilterEntry(MsgImport, nullptr), 0);
  EXPECT_EQ(FilterEntry(MsgReadHeader, nullptr), 0);
  EXPECT_EQ(FilterEntry(MsgRelease, nullptr), 0);
  // Message 2 needs no record, so it succeeds even with null.
  EXPECT_EQ(FilterEntry(2, nullptr), 1);
}

TEST(FilterEntry, FileThatCannotBeOpenedFailsWithoutThrowing) {
  TestRecord record;
  record.UseName(u"/no/such/dir/meps.eps", 100);
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 0);
  EXPECT_EQ(record->errorCode, static_cast<uint32_t>(errorUnreadable));
}

TEST(FilterEntry, FailedImportLeavesTheHostHandleOpen) {
  const TempFolder folder;
  // A lone header line with no image after it, which makes the import fail while it works on the
  // host's handle.
  const TestFile file = folder.Write("file.eps", "%!PS-Adobe-3.0 EPSF-3.0\r\n");
  const HostHandle handle(file);
  TestRecord record;
  record->fileHandle = handle.get();
  record->fileSize = file.Size();
  EXPECT_EQ(FilterEntry(MsgImport, record.get()), 0);
  EXPECT_TRUE(handle.IsOpen());
}

TEST(FilterObjects, ClassChosenByFlagsAndCropRect) {
  struct Case {
    const char* name;
    uint32_t flags;
    RECT cropRect;
    const char* expected;
  };
  // Rectangles are given as left, top, right, bottom. Resampling needs a positive width and
  // height: {10, 0, 10, 50} is 10 - 10 = 0 wide and {0, 50, 50, 10} is 10 - 50 = -40 high, so both
  // fall back to plain. The thumbnail flag is enough by itself, even with an empty rectangle.
  const Case cases[] = {
      {"no flags", 0, {0, 0, 50, 50}, "plain"},
      {"resample", flagResample, {0, 0, 50, 50}, "resample"},
      {"resample, right equals left", flagResample, {10, 0, 10, 50}, "plain"},
      {"resample, bottom above top", flagResample, {0, 50, 50, 10}, "plain"},
      {"thumbnail", flagThumbnail, {0, 0, 0, 0}, "thumbnail"},
      {"thumbnail wins over resample", flagThumbnail | flagResample, {0, 0, 50, 50}, "thumbnail"},
  };
  for (const Case& c : cases) {
    TestRecord record;
    record->flags = c.flags;
    record->cropRect = c.cropRect;
    const std::unique_ptr<CMEPSFilter> filter = MakeFilter(*record);
    const char* kind = dynamic_cast<CMEPSThumbnail*>(filter.get())  ? "thumbnail"
                       : dynamic_cast<CMEPSResample*>(filter.get()) ? "resample"
                                                                    : "plain";
    EXPECT_STREQ(kind, c.expected) << c.name;
  }
}
