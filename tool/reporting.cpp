/*
 * Turns the exception being handled into one line on stderr and an exit status. The helpers
 * rethrow it with a bare throw to sort it by type, so one must be current: outside a catch block
 * that throw ends in std::terminate.
 */
#include "tool/reporting.h"

#include <exception>
#include <new>

#include "support/printable.h"

namespace meps {

namespace {

std::string CurrentExceptionWords() {
  // bad_alloc derives from std::exception, so its handler comes first.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return Printable(error.what());
  } catch (...) {
    return "failed for a reason it cannot name";
  }
}

bool CurrentExceptionIsUsageError() {
  try {
    throw;
  } catch (const UsageError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

ExceptionReport DescribeCurrentException(const std::string& subject) {
  const std::string prefix = subject.empty() ? "" : Printable(subject) + ": ";
  return {prefix + CurrentExceptionWords(),
          CurrentExceptionIsUsageError() ? kExitUsage : kExitFailure};
}

int ReportCurrentException(const std::string& subject) {
  const ExceptionReport report = DescribeCurrentException(subject);
  std::fprintf(stderr, "meps: %s\n", report.words.c_str());
  return report.status;
}

}  // namespace meps
