// Reads one picture from a QIODevice through libmeps-read.
#pragma once

#include <meps/read.h>

#include <QImage>
#include <QImageIOHandler>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>

class MepsImageHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  QVariant option(ImageOption option) const override;
  void setOption(ImageOption option, const QVariant& value) override;
  bool supportsOption(ImageOption option) const override;

  // Whether the device's first bytes, peeked, begin the program's file.
  static bool CanRead(QIODevice* device);

 private:
  struct ContextFree {
    void operator()(meps_read_ctx* ctx) const { meps_read_free(ctx); }
  };

  bool Open() const;
  bool Fail(int status) const;
  bool Fail(const QString& words) const;
  QRect Picture() const;
  QRect CropFor(const QRect& clip) const;
  meps_read_request Request(bool resampled) const;
  bool Decode(QImage* image);
  QString ClipPath() const;

  mutable std::unique_ptr<meps_read_ctx, ContextFree> ctx_;
  mutable std::optional<meps_read_image> whole_;
  // The library's words for the last failure. Qt's handler interface has
  // no way to pass them to QImageReader::errorString, so they are logged
  // and answered as the "Error" text of the Description option.
  mutable QString error_;
  QRect clipRect_;
  QSize scaledSize_;
};
