// What libmeps-read tells of a file without decoding it, its extras in
// pixels, and the three ways to open one, against the reading code the
// meps tool uses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "read/eps_input.h"
#include "read/extras_block.h"
#include "read/filter_session.h"
#include "read/info_json.h"
#include "read/page_placement.h"
#include "read/tests/read_fixtures.h"
#include "testing/temp_folder.h"

namespace {

using readtest::FileCase;

// The library is loaded once, on the first call, and then shared by the sessions that these tests
// open for their expected values.
const meps::FilterLibrary& Filter() {
  static const meps::FilterLibrary filter(std::filesystem::path(MEPS_FILTER_FILE));
  return filter;
}

// Unlike a helper that opens the file itself, this one only owns the context, so a test can check
// the status of opening or expect it to fail. It must not be copied, as each copy would free the
// same context.
struct Opened {
  meps_read_ctx* ctx = meps_read_new();
  ~Opened() { meps_read_free(ctx); }
};

// Writes the file of one case and opens it through the C interface, leaving the tests to read the
// same path again through the internal classes.
class InfoTest : public testing::TestWithParam<FileCase> {
 protected:
  void SetUp() override {
    path = folder.Write("in.eps", epswriter::WriteEps(GetParam().image, GetParam().options)).path;
    // A fatal failure in SetUp keeps the test body from running on a context without a file.
    ASSERT_EQ(meps_read_open_path(opened.ctx, path.c_str()), MEPS_READ_OK);
  }
  // Members are destroyed in reverse order, so the context is freed before the folder that holds
  // its file goes away.
  TempFolder folder;
  std::filesystem::path path;
  Opened opened;
};

// Derives the kind from the image handed to the writer and not from the file. The channels decide
// first; the sample bits matter only for one channel, where 1, 2 and 4 have kinds of their own and
// other depths count as grey.
meps_read_kind KindWritten(const epswriter::Image& image) {
  if (image.channels == 3) return MEPS_READ_KIND_RGB;
  if (image.channels == 4) return MEPS_READ_KIND_CMYK;
  switch (image.sampleBits) {
    case 1:
      return MEPS_READ_KIND_BILEVEL;
    case 2:
      return MEPS_READ_KIND_GREY2;
    case 4:
      return MEPS_READ_KIND_GREY4;
    default:
      break;
  }
  return MEPS_READ_KIND_GREY;
}

// Compares one preview by kind and place in the file. An internal kind that is neither WMF nor
// TIFF has to appear as none.
void ExpectPreview(const meps_read_preview& preview, const meps::Preview& internal) {
  EXPECT_EQ(preview.kind, internal.kind == PreviewWmf    ? MEPS_READ_PREVIEW_WMF
                          : internal.kind == PreviewTiff ? MEPS_READ_PREVIEW_TIFF
                                                         : MEPS_READ_PREVIEW_NONE);
  EXPECT_EQ(preview.offset, internal.start);
  EXPECT_EQ(preview.length, internal.length);
}

TEST_P(InfoTest, TellsWhatTheToolsReadingFinds) {
  meps_read_info info{};
  ASSERT_EQ(meps_read_get_info(opened.ctx, &info), MEPS_READ_OK) << meps_read_message(opened.ctx);
  // A second reading of the same file, independent of the context under test.
  const meps::EpsInput input(path);
  meps::FilterSession session(Filter(), input);
  const meps::Header header = session.ReadHeader();
  EXPECT_EQ(info.width, header.width);
  EXPECT_EQ(info.height, header.height);
  EXPECT_EQ(info.bits_per_pixel, header.bitsPerPixel);
  EXPECT_EQ(info.x_resolution, header.xResolution);
  EXPECT_EQ(info.y_resolution, header.yResolution);
  EXPECT_DOUBLE_EQ(info.x_dpi, meps::Dpi(header.xResolution));
  // Checked against the resolution asked of the writer, which has been through the file's own
  // form, hence the wider tolerance than in the comparison with the header.
  EXPECT_NEAR(info.x_dpi, GetParam().options.dpi, 0.01);
  EXPECT_DOUBLE_EQ(info.y_dpi, meps::Dpi(header.yResolution));
  EXPECT_EQ(info.palette_size, header.paletteSize);
  // A file that names no creator version is reported as -1.
  EXPECT_EQ(info.creator_version, meps::CreatorVersion(input).value_or(-1));
  EXPECT_EQ(info.kind, KindWritten(GetParam().image));

  ExpectPreview(info.thumbnail_preview, input.GetPreview());
  // Must hold before the loop, which indexes both lists by this one count.
  ASSERT_EQ(info.preview_count, input.Previews().size());
  for (std::size_t i = 0; i < info.preview_count; ++i) {
    ExpectPreview(info.previews[i], input.Previews()[i]);
    // The writer puts its previews into the file whole, so none may be said to run past the end.
    EXPECT_EQ(info.previews[i].past_end, 0);
  }

  const meps::Extras extras = meps::ImportExtras(session, header);
  EXPECT_EQ(info.has_duotone, extras.duotone.has_value() ? 1 : 0);
  EXPECT_EQ(info.has_clipping_path, extras.path.has_value() ? 1 : 0);
  const meps::PagePlacement placement = meps::ReadPagePlacement(input);
  ASSERT_EQ(info.has_placement, 1);
  EXPECT_EQ(info.placement.llx, placement.box.llx);
  EXPECT_EQ(info.placement.ury, placement.box.ury);
  EXPECT_DOUBLE_EQ(info.placement.printed_width, placement.printed.inchesX);
  EXPECT_DOUBLE_EQ(info.placement.x, placement.bitmap.x);
  EXPECT_DOUBLE_EQ(info.placement.height, placement.bitmap.height);
}

// Indexed by the type number of a public path point, so the order must follow those numbers: 0 is
// a move and 3 a control point.
const char* const kTypeNames[] = {"move", "line", "curve", "control"};

TEST_P(InfoTest, GivesTheExtrasInPixels) {
  meps_read_extras extras{};
  ASSERT_EQ(meps_read_get_extras(opened.ctx, &extras), MEPS_READ_OK)
      << meps_read_message(opened.ctx);
  // What the first call handed out stays as it was.
  meps_read_extras again{};
  ASSERT_EQ(meps_read_get_extras(opened.ctx, &again), MEPS_READ_OK);
  // These compare addresses and not contents: the second call has to hand out the very same
  // storage, so pointers a caller kept from the first remain good.
  EXPECT_EQ(again.path_svg, extras.path_svg);
  EXPECT_EQ(again.path_points, extras.path_points);
  const meps::EpsInput input(path);
  meps::FilterSession session(Filter(), input);
  const meps::Header header = session.ReadHeader();
  const meps::Extras internal = meps::ImportExtras(session, header);
  ASSERT_EQ(extras.has_duotone, internal.duotone.has_value() ? 1 : 0);
  if (internal.duotone) {
    EXPECT_EQ(std::vector<uint8_t>(extras.duotone, extras.duotone + extras.duotone_size),
              *internal.duotone);
  }
  ASSERT_EQ(extras.has_clipping_path, internal.path.has_value() ? 1 : 0);
  // A file without a path gives a count of 0 and an empty string, not null. The checks below need
  // a path, so the test ends here.
  if (!internal.path) {
    EXPECT_EQ(extras.path_point_count, 0u);
    EXPECT_STREQ(extras.path_svg, "");
    return;
  }
  const meps::PixelMapping pixels(meps::ReadPagePlacement(input), header.width, header.height);
  // Built from the pointer and the size, so the size itself is checked. The zero that follows is
  // not counted in it, and the next line reads it at that index.
  EXPECT_EQ(std::string(extras.path_caption, extras.path_caption_size), internal.path->caption);
  EXPECT_EQ(extras.path_caption[extras.path_caption_size], '\0');
  EXPECT_EQ(extras.path_svg, meps::SvgPathData(*internal.path, pixels));
  ASSERT_EQ(extras.path_point_count, internal.path->points.size());
  for (std::size_t i = 0; i < extras.path_point_count; ++i) {
    const meps_read_path_point& point = extras.path_points[i];
    const meps::PathPoint& expected = internal.path->points[i];
    EXPECT_EQ(meps::TypeName(expected.type), kTypeNames[point.type]) << i;
    // The coordinates are handed on as stored, beside the pixel values, which are worked out from
    // them by the mapping.
    EXPECT_EQ(point.x, expected.x);
    EXPECT_EQ(point.y, expected.y);
    EXPECT_DOUBLE_EQ(point.x_pixels, meps::PixelX(expected, pixels));
    EXPECT_DOUBLE_EQ(point.y_pixels, meps::PixelY(expected, pixels));
    EXPECT_EQ(point.node_flag, expected.nodeFlag);
    EXPECT_EQ(point.close_flag, expected.closeFlag);
    EXPECT_EQ(point.case_flag, expected.caseFlag);
  }
}

// Both InfoTest tests run on each written file, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Layouts, InfoTest, testing::ValuesIn(readtest::FileCases()),
                         readtest::CaseName);

TEST(Extras, APathThatBeginsWithoutAMoveIsMalformed) {
  TempFolder folder;
  epswriter::Options options;
  options.clippingPath = epswriter::ClippingPath{{{'l', {20, 30}}, {'l', {60, 30}}}, {}};
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(8, 8, 8, 1), options)).path;
  Opened opened;
  ASSERT_EQ(meps_read_open_path(opened.ctx, path.c_str()), MEPS_READ_OK);
  meps_read_info info{};
  ASSERT_EQ(meps_read_get_info(opened.ctx, &info), MEPS_READ_OK);
  // The info tells only that a path is there and succeeds although its points are out of order.
  // The fault comes up when the extras are asked for and the path is turned into path data.
  EXPECT_EQ(info.has_clipping_path, 1);
  meps_read_extras extras{};
  EXPECT_EQ(meps_read_get_extras(opened.ctx, &extras), MEPS_READ_ERR_EXTRAS);
  EXPECT_STREQ(meps_read_message(opened.ctx), "the clipping path does not begin with a move");
}

// What each way of opening gives: the info's size and the RGB decode.
struct Read {
  int status = MEPS_READ_OK;
  std::string message;
  meps_read_info info{};
  std::vector<uint8_t> pixels;
};

// Takes the context over and frees it, so a caller must not use it afterwards. The second argument
// is the status of opening; each step runs only if those before it succeeded, so the first failure
// is what the result reports.
Read ReadOpened(meps_read_ctx* ctx, int opened) {
  Read read;
  read.status = opened;
  if (read.status == MEPS_READ_OK) read.status = meps_read_get_info(ctx, &read.info);
  meps_read_request request;
  meps_read_request_init(&request);
  request.format = MEPS_READ_RGB8;
  meps_read_image image{};
  if (read.status == MEPS_READ_OK) read.status = meps_read_plan(ctx, &request, &image);
  // The image starts zeroed, so when planning was not reached the buffer is simply empty.
  read.pixels.resize(image.size);
  if (read.status == MEPS_READ_OK) {
    read.status =
        meps_read_decode(ctx, &request, read.pixels.data(), image.row_bytes, read.pixels.size());
  }
  // Has to be copied before the context is freed on the next line.
  read.message = meps_read_message(ctx);
  meps_read_free(ctx);
  return read;
}

TEST(Open, ADescriptorAndMemoryGiveWhatThePathGives) {
  TempFolder folder;
  epswriter::Options options;
  options.wmfPreview = true;
  const std::string text = epswriter::WriteEps(epswriter::Gradient(30, 20, 8, 4), options);
  const auto path = folder.Write("in.eps", text).path;

  meps_read_ctx* ctx = meps_read_new();
  // The file is opened while the arguments are worked out, so ReadOpened begins with a context
  // that already has it, or with the error.
  const Read byPath = ReadOpened(ctx, meps_read_open_path(ctx, path.c_str()));
  ASSERT_EQ(byPath.status, MEPS_READ_OK) << byPath.message;

  const int fd = open(path.c_str(), O_RDONLY);
  // An offset other than 0 shows two things: that the file is read from its start all the same,
  // and that the caller's offset is left alone. A failed open is caught here too, as lseek on -1
  // fails.
  ASSERT_GE(lseek(fd, 7, SEEK_SET), 0);
  ctx = meps_read_new();
  const int opened = meps_read_open_fd(ctx, fd);
  const Read byDescriptor = ReadOpened(ctx, opened);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7) << "the caller's offset moved";
  close(fd);

  ctx = meps_read_new();
  // The text outlives this call, which reads everything it needs and frees the context before it
  // returns.
  const Read byMemory = ReadOpened(ctx, meps_read_open_memory(ctx, text.data(), text.size()));

  for (const Read* read : {&byDescriptor, &byMemory}) {
    ASSERT_EQ(read->status, MEPS_READ_OK) << read->message;
    EXPECT_EQ(read->info.width, 30);
    EXPECT_EQ(read->info.preview_count, 1u);
    EXPECT_EQ(read->info.previews[0].kind, MEPS_READ_PREVIEW_WMF);
    // Equal pixels tie both to the reading by path, whose own success was asserted above.
    EXPECT_EQ(read->pixels, byPath.pixels);
  }
}

// The caller keeps its descriptor: the context reads through its own.
TEST(Open, ADescriptorMayBeClosedOnceOpened) {
  TempFolder folder;
  const auto path =
      folder.Write("in.eps", epswriter::WriteEps(epswriter::Gradient(5, 4, 8, 1))).path;
  const int fd = open(path.c_str(), O_RDONLY);
  meps_read_ctx* ctx = meps_read_new();
  ASSERT_EQ(meps_read_open_fd(ctx, fd), MEPS_READ_OK);
  // Closed before anything is asked of the file, so the info below cannot depend on the caller's
  // descriptor.
  close(fd);
  meps_read_info info{};
  EXPECT_EQ(meps_read_get_info(ctx, &info), MEPS_READ_OK) << meps_read_message(ctx);
  EXPECT_EQ(info.height, 4);
  meps_read_free(ctx);
}

TEST(Open, RefusesWhatIsNoRegularFile) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  meps_read_ctx* ctx = meps_read_new();
  // A pipe is a valid descriptor of the wrong sort and gives a file error, while -1 is no
  // descriptor at all and gives an argument error.
  EXPECT_EQ(meps_read_open_fd(ctx, pipeEnds[0]), MEPS_READ_ERR_FILE);
  EXPECT_STREQ(meps_read_message(ctx), "not a regular file: it is a FIFO (named pipe)");
  EXPECT_EQ(meps_read_open_fd(ctx, -1), MEPS_READ_ERR_ARGUMENT);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  // No bytes at a null pointer are accepted on opening, and the context is usable again after the
  // two refusals. That the input is empty is told only when it is read.
  EXPECT_EQ(meps_read_open_memory(ctx, nullptr, 0), MEPS_READ_OK);
  meps_read_info info{};
  EXPECT_EQ(meps_read_get_info(ctx, &info), MEPS_READ_ERR_FORMAT);
  EXPECT_TRUE(std::string(meps_read_message(ctx)).starts_with("empty file"))
      << meps_read_message(ctx);
  meps_read_free(ctx);
}

// A library's path "-" names a file, never standard input.
TEST(Open, ADashIsAFileName) {
  TempFolder folder;
  folder.Write("-", epswriter::WriteEps(epswriter::Gradient(6, 3, 8, 3)));
  // The name must be a bare "-", so the test has to work from inside the folder. The working
  // directory belongs to the whole process and is put back below.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  meps_read_ctx* ctx = meps_read_new();
  // The results are only stored for now. An assertion that failed here would return at once and
  // leave the process in the temporary folder.
  const int opened = meps_read_open_path(ctx, "-");
  meps_read_info info{};
  const int told = meps_read_get_info(ctx, &info);
  meps_read_free(ctx);
  std::filesystem::current_path(before);
  ASSERT_EQ(opened, MEPS_READ_OK);
  ASSERT_EQ(told, MEPS_READ_OK);
  // The width of the picture written under that name, so the file itself was read.
  EXPECT_EQ(info.width, 6);
}

}  // namespace
