// QImageReader on any file held in a QBuffer, with the Qt 5 image plugin
// this build made as the only plugin: the probe, the size and the pixel
// format, then the picture whole, at a scaled size, clipped, or clipped
// then scaled, as the input's last byte chooses.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QRect>
#include <QSize>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Larger pictures are not read whole: their decode would take the
// fuzzer's memory and time, not reach other code.
constexpr qint64 kMaxDecodedPixels = qint64{1} << 20;

void Require(bool holds) {
  if (!holds) std::abort();
}

bool Fits(QSize size) {
  return qint64{size.width()} * size.height() <= kMaxDecodedPixels;
}

// The plugin logs every refusal; the fuzzer's output has no use for them.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Divided by 1 to 8 across and down, or doubled where both divisors are 1
// and the double fits.
QSize ScaledSize(QSize size, uint8_t choice) {
  const int across = 1 + (choice >> 2 & 7);
  const int down = 1 + (choice >> 5);
  if (across == 1 && down == 1)
    return Fits(size) ? QSize(size.width() * 2, size.height() * 2) : size;
  return {std::max(1, size.width() / across), std::max(1, size.height() / down)};
}

int Eighths(int length, int eighths) {
  return static_cast<int>(qint64{length} * eighths / 8);
}

// Eighths off each edge; the widest choice reaches one pixel past the
// picture's right edge.
QRect ClipRect(QSize size, uint8_t choice) {
  const int left = Eighths(size.width(), choice >> 2 & 3);
  const int top = Eighths(size.height(), choice >> 4 & 3);
  const int trim = choice >> 6;
  const int past = size.width() < std::numeric_limits<int>::max() ? 1 : 0;
  const int width =
      trim == 3 ? size.width() - left + past : size.width() - left - Eighths(size.width(), trim);
  return {left, top, std::max(1, width), std::max(1, size.height() - top)};
}

// What read() must give for the options set on a picture of this size: a
// clip rect is taken within the picture.
QSize ExpectedSize(QSize size, const QRect& clip, const QSize& scaled) {
  if (scaled.isValid()) return scaled;
  return clip.isValid() ? clip.intersected(QRect({0, 0}, size)).size() : size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_qt";
  static char* argv[] = {name, nullptr};
  qunsetenv("QT_PLUGIN_PATH");
  static QCoreApplication app(argc, argv);
  QCoreApplication::setLibraryPaths({QStringLiteral(MEPS_FUZZ_QT_PLUGINS)});
  qInstallMessageHandler(Quiet);
  // The plugin loads now, so that its coverage counts from the first input.
  Require(QImageReader::supportedImageFormats().contains("eps"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const uint8_t choice = size > 0 ? data[size - 1] : 0;
  QBuffer buffer;
  buffer.setData(reinterpret_cast<const char*>(data), static_cast<int>(size));
  Require(buffer.open(QIODevice::ReadOnly));
  QImageReader reader(&buffer, "eps");
  // Only the plugin is asked: the other formats' readers are Qt's.
  reader.setAutoDetectImageFormat(false);
  const bool claimed = reader.canRead();
  const QSize whole = reader.size();
  static_cast<void>(reader.imageFormat());
  Require(claimed || !whole.isValid());
  if (!whole.isValid()) return 0;

  QRect clip;
  QSize scaled;
  if ((choice & 1) != 0) clip = ClipRect(whole, choice);
  if ((choice & 2) != 0) scaled = ScaledSize(clip.isValid() ? clip.size() : whole, choice);
  const QSize expected = ExpectedSize(whole, clip, scaled);
  // A crop is decoded at its own size before Qt scales it; a scaled size
  // is the filter's resample.
  if (!Fits(expected) || (clip.isValid() && !Fits(clip.size()))) return 0;
  if (clip.isValid()) reader.setClipRect(clip);
  if (scaled.isValid()) reader.setScaledSize(scaled);
  QImage image;
  if (reader.read(&image)) Require(image.size() == expected);
  return 0;
}
