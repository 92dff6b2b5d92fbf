// A progress bar on stderr, drawn from the percentages of the row calls.
#pragma once

#include <string>

namespace meps {

class Progress {
 public:
  // Draws only when shown; Shown() decides for a terminal.
  Progress(std::string label, bool shown);
  // Clears the bar's line.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(int percent);

  // stderr is a terminal and --quiet was not given.
  static bool Wanted(bool quiet);

 private:
  std::string m_label;
  bool m_shown;
  int m_drawn = -1;
};

}  // namespace meps
