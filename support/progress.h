// A progress bar on stderr: for the import, drawn from the percentages of
// the row calls, then for writing the picture, from its rows.
#pragma once

#include <string>
#include <string_view>

namespace meps {

class Progress {
 public:
  // Draws only when shown; Wanted() decides for a terminal. The label is
  // shown Printable.
  Progress(std::string_view label, bool shown);
  // Clears the bar's line.
  virtual ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // What the bar stands for from now on ("reading", "writing PNG"), from 0 %.
  void Phase(std::string_view name);
  // A library's caller may watch the percentages instead of a bar.
  virtual void Update(int percent);

  // stderr is a terminal and --quiet was not given.
  static bool Wanted(bool quiet);

 private:
  std::string m_label;
  std::string m_phase = "reading";
  bool m_shown;
  int m_drawn = -1;
};

}  // namespace meps
