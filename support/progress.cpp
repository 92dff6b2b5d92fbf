/*
 * Redraws a single bar line on stderr in place, skipping an update whose percentage is already
 * shown.
 */
#include "support/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "support/printable.h"

namespace meps {

namespace {

constexpr int kBarWidth = 30;

}  // namespace

Progress::Progress(std::string_view label, bool shown)
    : m_label(Printable(label)), m_shown(shown) {}

Progress::~Progress() {
  if (m_shown && m_drawn >= 0) std::fputs("\r\x1b[K", stderr);
}

void Progress::Phase(std::string_view name) {
  m_phase = name;
  // No clamped percentage equals -1, so the next Update draws even when the number has not
  // changed.
  m_drawn = -1;
}

void Progress::Update(int percent) {
  percent = std::clamp(percent, 0, 100);
  if (!m_shown || percent == m_drawn) return;
  m_drawn = percent;
  // Integer division rounds down: 50 % fills 15 cells, 99 % fills 29.
  const int filled = percent * kBarWidth / 100;
  // The precision cuts the row of marks to filled, so that literal needs at least kBarWidth of
  // them.
  std::fprintf(stderr, "\r\x1b[K%s %s [%.*s%*s] %3d%%", m_label.c_str(), m_phase.c_str(), filled,
               "##############################", kBarWidth - filled, "", percent);
  std::fflush(stderr);
}

bool Progress::Wanted(bool quiet) {
  return !quiet && isatty(STDERR_FILENO) == 1;
}

}  // namespace meps
