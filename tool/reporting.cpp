#include "tool/reporting.h"

#include <exception>
#include <new>

#include "support/printable.h"

namespace meps {

int ReportCurrentException(const std::string& subject) {
  const std::string prefix = subject.empty() ? "meps: " : "meps: " + Printable(subject) + ": ";
  try {
    throw;
  } catch (const UsageError& error) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), Printable(error.what()).c_str());
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%sout of memory\n", prefix.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), Printable(error.what()).c_str());
  } catch (...) {
    std::fprintf(stderr, "%sfailed for a reason it cannot name\n", prefix.c_str());
  }
  return kExitFailure;
}

}  // namespace meps
