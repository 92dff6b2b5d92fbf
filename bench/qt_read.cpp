// Reads a file RUNS times with QImageReader(path), as an application opens
// a file by name, through the image plugins of PLUGIN_ROOT/imageformats
// alone; prints each read's seconds and the image it gave, the CPU time of
// the processes the plugins started, and which plugin files were loaded.
// A read that fails ends the runs with 1. With --plugins-path it prints
// where this Qt looks for its own plugins. bench/loaders.py runs it.
//   meps_qtN_read PLUGIN_ROOT FILE RUNS | meps_qtN_read --plugins-path
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLibraryInfo>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdio>

#include <sys/resource.h>

namespace {

QString PluginsPath() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
  return QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
  return QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
}

const char* FormatName(QImage::Format format) {
  switch (format) {
    case QImage::Format_Mono:
      return "Mono";
    case QImage::Format_Grayscale8:
      return "Grayscale8";
    case QImage::Format_RGB32:
      return "RGB32";
    case QImage::Format_ARGB32:
      return "ARGB32";
    case QImage::Format_RGB888:
      return "RGB888";
    case QImage::Format_RGBA8888:
      return "RGBA8888";
    default:
      return "other";
  }
}

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Qt loads a plugin's library only when it asks the plugin; the mappings
// of this process tell which were asked.
QStringList LoadedPlugins(const QString& folder) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  QSet<QString> names;
  if (maps.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : maps.readAll().split('\n')) {
      const auto at = line.indexOf('/');
      if (at < 0) continue;
      const QString path = QString::fromLocal8Bit(line.mid(at));
      if (path.startsWith(folder)) names.insert(path.mid(folder.size()));
    }
  }
  QStringList sorted(names.begin(), names.end());
  sorted.sort();
  return sorted;
}

bool ReadOnce(const QString& path) {
  QElapsedTimer timer;
  timer.start();
  QImageReader reader(path);
  const QImage image = reader.read();
  const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
  if (image.isNull()) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(reader.errorString()));
    return false;
  }
  std::printf("read %.6f %dx%d %s\n", seconds, image.width(), image.height(),
              FormatName(image.format()));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() == 2 && args[1] == QLatin1String("--plugins-path")) {
    std::printf("%s\n", qPrintable(PluginsPath()));
    return 0;
  }
  bool counted = false;
  const int runs = args.size() == 4 ? args[3].toInt(&counted) : 0;
  if (!counted || runs < 1) {
    std::fprintf(stderr, "usage: %s PLUGIN_ROOT FILE RUNS | --plugins-path\n", argv[0]);
    return 2;
  }
  QCoreApplication::setLibraryPaths({args[1]});
  bool read = true;
  for (int run = 0; run < runs && read; ++run) read = ReadOnce(args[2]);
  // Also after a failure: which plugins were asked is the answer then.
  std::printf("children_cpu %.3f\n", ChildrenCpuSeconds());
  std::printf("loaded %s\n", qPrintable(LoadedPlugins(args[1] + "/imageformats/").join(' ')));
  return read ? 0 : 1;
}
