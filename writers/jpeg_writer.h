// JPEG through libjpeg-turbo, baseline JFIF, coded in bands on threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "picture/picture.h"

namespace meps {

struct WriteOptions;

// The longest side libjpeg writes (JPEG_MAX_DIMENSION).
inline constexpr int32_t kJpegLargestSide = 65500;

// The MCU rows between restart markers in a picture of width x height and
// kind (grey or RGB) at quality, 0 for none: the bands of that many MCU
// rows are coded apart. Chosen by the picture alone, never by the threads,
// so that a file is the same on any number of them.
int32_t JpegRestartRows(int32_t width, int32_t height, PixelKind kind, int quality);

// Writes picture (8-bit grey or RGB) through a copy of descriptor at the
// options' quality, naming path in errors; its resolution in the JFIF
// header in dots per inch, an sRGB profile in APP2 markers when the options
// carry one. The bands of JpegRestartRows are coded on options.threads
// threads and joined at their restart markers, byte for byte the file
// libjpeg writes on one thread with that restart interval. Throws Failure.
void WriteJpeg(const Picture& picture, int descriptor, const std::filesystem::path& path,
               const WriteOptions& options);

// What a JPEG file says of its picture but the pixels: its size, kind (8-bit
// grey or RGB) and resolution in pixels per kilometre, 0 for none.
struct JpegFrame {
  int32_t width;
  int32_t height;
  PixelKind kind;
  int32_t xResolution = 0;
  int32_t yResolution = 0;
};

// The rows of a decode coded into a JPEG file as they come, with no picture
// held: each band of JpegRestartRows gathers its rows and is coded once the
// last of them is in, by options.threads threads, the decode's among them
// (by the decode's alone with one), so that the import and the coding
// overlap. The file is byte for byte what WriteJpeg writes of the same
// picture. Rows that come up or down the picture keep at most 2 x threads
// + 1 bands held; coded bands wait until they are written in order.
class JpegRowWriter {
 public:
  // Into descriptor, a file open for writing, whose name path is for
  // errors; options.progress is not used. Throws Failure.
  JpegRowWriter(const JpegFrame& frame, const WriteOptions& options, int descriptor,
                std::filesystem::path path);
  // Stops the coding threads; the file is then unfinished.
  ~JpegRowWriter();
  JpegRowWriter(const JpegRowWriter&) = delete;
  JpegRowWriter& operator=(const JpegRowWriter&) = delete;

  // Row y from the top, of RowBytes(kind, width) bytes, each row once, in
  // any order. Throws Failure when a band could not be coded.
  void Row(int32_t y, const uint8_t* row);
  // Codes what is left and ends the file. Throws Failure unless every row
  // came.
  void Finish();

 private:
  struct State;
  void MakeRoom();
  void Code(std::size_t band);
  void RunCoder();

  std::unique_ptr<State> m_state;
  std::vector<std::thread> m_coders;  // last, so that they stop before the state goes
};

}  // namespace meps
