#include <gtest/gtest.h>

#include "host/fltclipdata.h"

extern "C" {
size_t RecordSizeInC(void);
size_t RowCallbackOffsetInC(void);
size_t CropRectOffsetInC(void);
}

// Every offset is checked at compile time in the header itself; here the C
// and C++ views of the record must agree.
TEST(RecordLayout, CAndCppAgree) {
  EXPECT_EQ(RecordSizeInC(), sizeof(FLTCLIPDATA));
  EXPECT_EQ(RowCallbackOffsetInC(), offsetof(FLTCLIPDATA, rowCallback));
  EXPECT_EQ(CropRectOffsetInC(), offsetof(FLTCLIPDATA, cropRect));
}
