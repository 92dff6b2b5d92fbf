// The Qt image plugin for the paint program's bitmap EPS files, read
// through libmeps-read.
#pragma once

#include <QImageIOPlugin>

class MepsImagePlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "meps.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};
