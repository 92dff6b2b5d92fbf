#include "meps_image_handler.h"

#include <QFile>
#include <QLoggingCategory>
#include <QVariant>
#include <algorithm>
#include <array>

namespace {

Q_LOGGING_CATEGORY(mepsLog, "meps.imageformats")

// The creator line lies within the first 4 KiB of the PostScript, which
// follows the 30-byte DOS EPS header where there is one.
constexpr qint64 kSniffBytes = 4096 + 30;

meps_read_format ReadFormatOf(meps_read_kind kind) {
  switch (kind) {
    case MEPS_READ_KIND_GREY2:
    case MEPS_READ_KIND_GREY4:
    case MEPS_READ_KIND_GREY:
      return MEPS_READ_GREY8;
    case MEPS_READ_KIND_RGB:
    case MEPS_READ_KIND_CMYK:
      return MEPS_READ_RGB8;
    case MEPS_READ_KIND_RGBA:
      return MEPS_READ_RGBA8;
    default:
      return MEPS_READ_NATIVE;
  }
}

QImage::Format ImageFormatOf(meps_read_kind kind) {
  switch (kind) {
    case MEPS_READ_KIND_BILEVEL:
      return QImage::Format_Mono;
    case MEPS_READ_KIND_GREY2:
    case MEPS_READ_KIND_GREY4:
    case MEPS_READ_KIND_GREY:
      return QImage::Format_Grayscale8;
    case MEPS_READ_KIND_RGB:
    case MEPS_READ_KIND_CMYK:
      return QImage::Format_RGB888;
    case MEPS_READ_KIND_RGBA:
      return QImage::Format_RGBA8888;
    default:
      return QImage::Format_Invalid;
  }
}

// Qt 6 holds a picture to the application's allocation limit, which
// QImageReader checks only through this call.
bool AllocateImage(QSize size, QImage::Format format, QImage* image) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return QImageIOHandler::allocateImage(size, format, image);
#else
  *image = QImage(size, format);
  return !image->isNull();
#endif
}

int PerMetre(int32_t perKilometre) {
  return qRound(perKilometre / 1000.0);
}

}  // namespace

bool MepsImageHandler::CanRead(QIODevice* device) {
  if (device == nullptr) return false;
  const QByteArray head = device->peek(kSniffBytes);
  return meps_read_sniff(head.constData(), static_cast<size_t>(head.size()), nullptr) ==
         MEPS_READ_SNIFF_YES;
}

bool MepsImageHandler::canRead() const {
  if (!CanRead(device())) return false;
  setFormat("eps");
  return true;
}

bool MepsImageHandler::Fail(int status) const {
  const char* words = ctx_ ? meps_read_message(ctx_.get()) : "";
  return Fail(QString::fromUtf8(words[0] != '\0' ? words : meps_read_strerror(status)));
}

bool MepsImageHandler::Fail(const QString& words) const {
  error_ = words;
  qCWarning(mepsLog).noquote() << error_;
  return false;
}

// A file on disk is read by position through its descriptor; anything
// else is read whole into memory.
bool MepsImageHandler::Open() const {
  if (whole_) return true;
  if (ctx_) return false;
  ctx_.reset(meps_read_new());
  if (!ctx_) return Fail(MEPS_READ_ERR_MEMORY);
  QIODevice* in = device();
  if (in == nullptr) return Fail(MEPS_READ_ERR_ARGUMENT);
  auto* file = qobject_cast<QFile*>(in);
  int status = MEPS_READ_OK;
  if (file != nullptr && file->handle() >= 0 && !file->isSequential() && file->pos() == 0) {
    status = meps_read_open_fd(ctx_.get(), file->handle());
  } else {
    const QByteArray bytes = in->readAll();
    status =
        meps_read_open_memory(ctx_.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
  }
  // The whole picture's plan rather than meps_read_get_info, which also
  // looks for the page placement and the extras, each a pass over the
  // file. What the data claims is checked when it is decoded.
  meps_read_request request;
  meps_read_request_init(&request);
  request.flags = MEPS_READ_UNCHECKED_CLAIM;
  meps_read_image whole{};
  if (status == MEPS_READ_OK) status = meps_read_plan(ctx_.get(), &request, &whole);
  if (status != MEPS_READ_OK) return Fail(status);
  whole_ = whole;
  return true;
}

QRect MepsImageHandler::Picture() const {
  return {0, 0, whole_->width, whole_->height};
}

// The filter crops to two columns and two rows or more, and takes a
// narrower crop for the whole picture or a single pixel: such a clip rect
// is cut from the crop widened to two, or from the whole picture where it
// is itself narrower. A clip rect outside the picture is left for the
// filter to refuse.
QRect MepsImageHandler::CropFor(const QRect& clip) const {
  const QRect picture = Picture();
  if (!clip.intersects(picture)) return clip;
  if (picture.width() < 2 || picture.height() < 2) return picture;
  QRect crop = clip & picture;
  if (crop.width() < 2)
    crop.setRect(std::min(crop.left(), picture.right() - 1), crop.top(), 2, crop.height());
  if (crop.height() < 2)
    crop.setRect(crop.left(), std::min(crop.top(), picture.bottom() - 1), crop.width(), 2);
  return crop;
}

meps_read_request MepsImageHandler::Request(bool resampled) const {
  meps_read_request request;
  meps_read_request_init(&request);
  request.format = ReadFormatOf(whole_->kind);
  if (clipRect_.isValid()) {
    const QRect crop = CropFor(clipRect_);
    if (crop != Picture()) {
      request.region = MEPS_READ_CROP;
      request.left = crop.left();
      request.top = crop.top();
      request.right = crop.right();
      request.bottom = crop.bottom();
    }
  } else if (resampled) {
    request.region = MEPS_READ_RESAMPLE;
    request.width = scaledSize_.width();
    request.height = scaledSize_.height();
  }
  return request;
}

// The path is in the whole picture's pixels, so only the whole picture
// carries it. Unreadable extras cost the path, not the picture.
QString MepsImageHandler::ClipPath() const {
  meps_read_extras extras{};
  if (meps_read_get_extras(ctx_.get(), &extras) != MEPS_READ_OK) {
    qCWarning(mepsLog).noquote() << QString::fromUtf8(meps_read_message(ctx_.get()));
    return {};
  }
  return extras.has_clipping_path ? QString::fromUtf8(extras.path_svg) : QString();
}

// A size the filter cannot resample to, or a crop then scaled, is decoded
// at the filter's size and scaled by Qt.
bool MepsImageHandler::Decode(QImage* image) {
  meps_read_request request = Request(scaledSize_.isValid());
  meps_read_image planned{};
  int status = meps_read_plan(ctx_.get(), &request, &planned);
  if (status == MEPS_READ_ERR_REQUEST && request.region == MEPS_READ_RESAMPLE) {
    request = Request(false);
    status = meps_read_plan(ctx_.get(), &request, &planned);
  }
  if (status != MEPS_READ_OK) return Fail(status);
  QImage out;
  if (!AllocateImage(QSize(planned.width, planned.height), ImageFormatOf(planned.kind), &out)) {
    return Fail(
        QStringLiteral("no memory for a %1 x %2 picture, or more than the application allows")
            .arg(planned.width)
            .arg(planned.height));
  }
  // The filter's bilevel 1 is white.
  if (out.format() == QImage::Format_Mono) out.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  status =
      meps_read_decode(ctx_.get(), &request, out.bits(), static_cast<size_t>(out.bytesPerLine()),
                       static_cast<size_t>(out.sizeInBytes()));
  if (status != MEPS_READ_OK) return Fail(status);
  if (planned.x_resolution > 0) out.setDotsPerMeterX(PerMetre(planned.x_resolution));
  if (planned.y_resolution > 0) out.setDotsPerMeterY(PerMetre(planned.y_resolution));
  if (clipRect_.isValid()) {
    const QRect crop = CropFor(clipRect_);
    const QRect clip = clipRect_ & Picture();
    if (clip != crop) out = out.copy(clip.translated(-crop.topLeft()));
  }
  if (scaledSize_.isValid() && out.size() != scaledSize_) {
    out = out.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (request.region == MEPS_READ_WHOLE && out.size() == QSize(whole_->width, whole_->height)) {
    const QString clipPath = ClipPath();
    if (!clipPath.isEmpty()) out.setText(QStringLiteral("ClipPath"), clipPath);
  }
  *image = out;
  return true;
}

bool MepsImageHandler::read(QImage* image) {
  error_.clear();
  if (!Open()) return false;
  return Decode(image);
}

QVariant MepsImageHandler::option(ImageOption option) const {
  switch (option) {
    case Size:
      if (!Open()) return {};
      return QSize(whole_->width, whole_->height);
    case ImageFormat:
      if (!Open()) return {};
      return ImageFormatOf(whole_->kind);
    case ClipRect:
      return clipRect_;
    case ScaledSize:
      return scaledSize_;
    case Description:
      if (error_.isEmpty()) return {};
      return QStringLiteral("Error: ") + error_;
    default:
      return {};
  }
}

void MepsImageHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == ClipRect) clipRect_ = value.toRect();
  if (option == ScaledSize) scaledSize_ = value.toSize();
}

bool MepsImageHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat || option == ClipRect || option == ScaledSize ||
         option == Description;
}
