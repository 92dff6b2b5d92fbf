// Reads one picture through the meps image plugin where Qt keeps its
// installed plugins, loaded by Qt's own plugin loader as a Qt program
// loads it; prints the picture's size. Exits 3 when no plugin is there,
// since other plugins (KDE's Ghostscript one) may also claim .eps files.
// Built by scripts/package-deb.sh against Qt 5 and against Qt 6.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <cstdio>
#include <memory>

namespace {

QString InstalledPluginPath() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
  const QString plugins = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
  return plugins + "/imageformats/eps_meps.so";
}

int Fail(const QString& words) {
  std::fprintf(stderr, "%s\n", qPrintable(words));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  const QString path = InstalledPluginPath();
  if (!QFileInfo::exists(path)) {
    std::fprintf(stderr, "no plugin at %s\n", qPrintable(path));
    return 3;
  }
  QPluginLoader loader(path);
  auto* plugin = qobject_cast<QImageIOPlugin*>(loader.instance());
  if (plugin == nullptr) return Fail(path + ": " + loader.errorString());
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) return Fail(file.fileName() + ": " + file.errorString());
  if (!(plugin->capabilities(&file, QByteArray()) & QImageIOPlugin::CanRead)) {
    return Fail(path + " does not claim " + file.fileName());
  }
  const std::unique_ptr<QImageIOHandler> handler(plugin->create(&file, QByteArray()));
  QImage image;
  if (!handler->read(&image)) return Fail(path + " could not read " + file.fileName());
  std::printf("%dx%d through %s\n", image.width(), image.height(), qPrintable(path));
  return 0;
}
