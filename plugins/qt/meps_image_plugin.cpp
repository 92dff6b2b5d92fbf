#include "meps_image_plugin.h"

#include "meps_image_handler.h"

namespace {

bool IsOurKey(const QByteArray& format) {
  const QByteArray key = format.toLower();
  return key == "eps" || key == "epsf" || key == "epsi";
}

}  // namespace

// Other programs' EPS files share the suffixes, so an open device is
// judged by its content alone.
QImageIOPlugin::Capabilities MepsImagePlugin::capabilities(QIODevice* device,
                                                           const QByteArray& format) const {
  if (device != nullptr && device->isOpen()) {
    if (device->isReadable() && MepsImageHandler::CanRead(device)) return CanRead;
    return {};
  }
  return IsOurKey(format) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler* MepsImagePlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new MepsImageHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("eps") : format);
  return handler;
}
