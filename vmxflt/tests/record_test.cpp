// Records of the host library: what a sub-record inherits, the name copy,
// and that the library leaves records it did not make alone.
#include <gtest/gtest.h>

#include <string>

#include "testing/records.h"
#include "vmxflt/tests/test_support.h"

namespace {

TEST(Records, SubRecordCopiesTheRequestAndNothingOwned) {
  EXPECT_EQ(FMCreateNewFltClipData(nullptr), nullptr);

  const RecordPtr parent(FMCreateFltClipData());
  parent->flags = 0x40;
  parent->cropRect = RECT{1, 2, 30, 40};
  parent->width = 7;
  parent->headerField10 = 5;
  FLTCLIPDATA_SetFileName(parent.get(), u"parent.eps");
  // Not a bitmap: deleting either record must leave importResult alone.
  parent->importResult = 0xDEAD;

  const RecordPtr sub(FMCreateNewFltClipData(parent.get()));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->vtable, parent->vtable);
  EXPECT_EQ(sub->flags, 0x40u);
  EXPECT_EQ(sub->cropRect.left, 1);
  EXPECT_EQ(sub->cropRect.top, 2);
  EXPECT_EQ(sub->cropRect.right, 30);
  EXPECT_EQ(sub->cropRect.bottom, 40);
  EXPECT_EQ(sub->width, 0);
  EXPECT_EQ(sub->headerField10, 0u);
  EXPECT_EQ(sub->fileName, nullptr);
  EXPECT_EQ(sub->palette, nullptr);
  EXPECT_EQ(sub->importResult, 0u);
}

TEST(Records, KeepTheirOwnCopyOfTheName) {
  const RecordPtr record(FMCreateFltClipData());
  std::u16string name = u"C:\\temp\\preview.tif";
  FLTCLIPDATA_SetFileName(record.get(), name.c_str());
  name[0] = u'D';
  EXPECT_EQ(std::u16string(record->fileName), u"C:\\temp\\preview.tif");

  FLTCLIPDATA_SetFileName(record.get(), u"second.wmf");
  EXPECT_EQ(std::u16string(record->fileName), u"second.wmf");

  // Flags 0 releases what the record holds and keeps the record.
  EXPECT_EQ(record->vtable->deletingDestructor(record.get(), 0), record.get());
  EXPECT_EQ(record->fileName, nullptr);

  FLTCLIPDATA_SetFileName(record.get(), u"third.tif");
  FLTCLIPDATA_SetFileName(record.get(), nullptr);
  EXPECT_EQ(record->fileName, nullptr);
}

TEST(Records, OnesTheLibraryDidNotMakeAreLeftAlone) {
  const std::u16string name = u"foreign.tif";
  uint8_t palette[3] = {1, 2, 3};
  FLTCLIPDATA foreign = MakeHostRecord();
  foreign.fileName = name.c_str();
  foreign.filterId = vmxFilterTiff;
  foreign.palette = palette;

  FLTCLIPDATA_SetFileName(&foreign, u"other.tif");
  EXPECT_EQ(FMReadHeaderCB(&foreign), 0);
  EXPECT_EQ(FMImportClipCB(&foreign), 0);
  EXPECT_EQ(FMEndImportCB(&foreign), 0);
  EXPECT_EQ(foreign.fileName, name.c_str());
  EXPECT_EQ(foreign.palette, palette);
}

}  // namespace
