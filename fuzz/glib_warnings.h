// The toolkits' targets take GLib's warnings and criticals, which a
// loader's contract faults (an error not set, the toolkit's calls misused)
// become, as crashes. GLib's own abort on a fatal message is a breakpoint
// trap, which the fuzzer would not catch as one.
#pragma once

#include <glib.h>

#include <cstdlib>

inline void AbortOnGlibWarnings() {
  g_log_set_writer_func(
      [](GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
        const GLogWriterOutput written = g_log_writer_default(level, fields, count, nullptr);
        if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
          std::abort();
        }
        return written;
      },
      nullptr, nullptr);
}
