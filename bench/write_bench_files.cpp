// Writes the end-to-end benchmark's inputs from a real painting (a JPEG
// file; by default a desktop wallpaper Debian ships, 5120 x 2880): 8-bit
// grey, 24-bit RGB, four-plane CMYK, and grey with a duotone block and a
// clipping path after the image data, which makes the filter scan to the
// end of the file.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "eps_writer/eps_writer.h"

namespace {

constexpr const char* kPainting = "/usr/share/wallpapers/SafeLanding/contents/images/5120x2880.jpg";

struct Rgb {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> samples;  // rows top first, red, green, blue
};

struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  (*info->err->output_message)(info);
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Nothing in this frame needs destroying when libjpeg jumps out of it.
bool DecodeJpeg(std::FILE* file, jpeg_decompress_struct& info, Rgb& picture) {
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = &OnJpegError;
  if (setjmp(error.jump) != 0) return false;
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  picture.width = static_cast<int32_t>(info.output_width);
  picture.height = static_cast<int32_t>(info.output_height);
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
  picture.samples.resize(rowBytes * static_cast<std::size_t>(picture.height));
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = picture.samples.data() + info.output_scanline * rowBytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  return true;
}

Rgb ReadJpeg(const std::filesystem::path& path) {
  const std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
  if (!file) throw std::runtime_error("cannot open " + path.string());
  jpeg_decompress_struct info{};
  Rgb picture;
  const bool decoded = DecodeJpeg(file.get(), info, picture);
  jpeg_destroy_decompress(&info);
  if (!decoded) throw std::runtime_error("cannot decode " + path.string());
  return picture;
}

// The writer's rows run bottom first, but for a file with a duotone block.
int32_t SourceRow(const Rgb& picture, int32_t fileRow, bool topFirst) {
  return topFirst ? fileRow : picture.height - 1 - fileRow;
}

// Channels of every pixel, from its red, green and blue; a four-plane image
// keeps each channel's row apart.
template <class Pixel>
epswriter::Image Image(const Rgb& picture, int32_t channels, bool fourPlane, bool topFirst,
                       Pixel pixel) {
  epswriter::Image image{picture.width, picture.height, 8, channels, fourPlane, {}};
  const auto width = static_cast<std::size_t>(picture.width);
  image.data.resize(width * static_cast<std::size_t>(channels * picture.height));
  uint8_t out[4];
  for (int32_t row = 0; row < picture.height; ++row) {
    const uint8_t* in = picture.samples.data() +
                        3 * width * static_cast<std::size_t>(SourceRow(picture, row, topFirst));
    uint8_t* to = image.data.data() +
                  static_cast<std::size_t>(channels) * width * static_cast<std::size_t>(row);
    for (std::size_t x = 0; x < width; ++x) {
      pixel(in + 3 * x, out);
      for (int32_t c = 0; c < channels; ++c) {
        const std::size_t at =
            fourPlane ? static_cast<std::size_t>(c) * width + x
                      : x * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
        to[at] = out[c];
      }
    }
  }
  return image;
}

// Rec. 601 luma, as a JPEG decoder gives it for grey output.
void Luma(const uint8_t* rgb, uint8_t* grey) {
  grey[0] = static_cast<uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

void Same(const uint8_t* rgb, uint8_t* out) {
  std::copy_n(rgb, 3, out);
}

// The least ink: black takes what the three inks share. Its exact inverse
// is the tool's CMYK to RGB (each component 255 less its ink and black).
void LeastInk(const uint8_t* rgb, uint8_t* cmyk) {
  const uint8_t top = std::max({rgb[0], rgb[1], rgb[2]});
  for (int c = 0; c < 3; ++c) cmyk[c] = static_cast<uint8_t>(top - rgb[c]);
  cmyk[3] = static_cast<uint8_t>(255 - top);
}

void Write(const std::filesystem::path& path, const epswriter::Image& image,
           const epswriter::Options& options) {
  const std::string text = epswriter::WriteEps(image, options);
  std::ofstream(path, std::ios::binary)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  std::printf("%s %zu\n", path.c_str(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DIR [PAINTING.jpg]\n  default painting: %s\n", argv[0],
                 kPainting);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  Rgb painting;
  try {
    painting = ReadJpeg(argc == 3 ? argv[2] : kPainting);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s (scripts/install-deps.sh bench installs the painting)\n",
                 error.what());
    return 1;
  }
  epswriter::Options options;  // 64 digits a line, CR LF
  Write(folder / "grey.eps", Image(painting, 1, false, false, Luma), options);
  Write(folder / "rgb.eps", Image(painting, 3, false, false, Same), options);
  Write(folder / "cmyk-planes.eps", Image(painting, 4, true, false, LeastInk), options);
  options.duotone = std::vector<uint8_t>(1024, 0x5A);
  const auto right = static_cast<double>(painting.width - 10);
  const auto top = static_cast<double>(painting.height - 10);
  options.clippingPath = epswriter::ClippingPath{
      {{'m', {10, 10}}, {'l', {right, 10}}, {'C', {right, top / 2, right / 2, top, 10, top}, true}},
      {}};
  options.extrasPlace = epswriter::ExtrasPlace::AfterImage;
  Write(folder / "grey-extras.eps", Image(painting, 1, false, true, Luma), options);
  return 0;
}
