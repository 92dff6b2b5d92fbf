// The built library, loaded as a host loads it, answers through FilterEntry.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/fltclipdata.h"
#include "testing/records.h"

namespace {

// Keeps the library loaded while the object lives, so a pointer from Entry is good only until the
// destructor runs. A failed load leaves m_module null, and Entry then returns null without a
// lookup.
class LoadedFilter {
 public:
#ifdef _WIN32
  LoadedFilter() : m_module(LoadLibraryA(MEPS_LIBRARY_FILE)) {}
  ~LoadedFilter() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  FLTFILTERENTRY Entry() const {
    return m_module != nullptr ? reinterpret_cast<FLTFILTERENTRY>(reinterpret_cast<void*>(
                                     GetProcAddress(m_module, "FilterEntry")))
                               : nullptr;
  }
  // MAKEINTRESOURCEA(1) passes the number 1 in place of a name, so the function is found by its
  // ordinal.
  FLTFILTERENTRY EntryByOrdinal() const {
    return reinterpret_cast<FLTFILTERENTRY>(
        reinterpret_cast<void*>(GetProcAddress(m_module, MAKEINTRESOURCEA(1))));
  }

 private:
  HMODULE m_module;
#else
  // RTLD_NOW resolves undefined symbols here, so one that is missing fails the load and not a
  // later call.
  LoadedFilter() : m_module(dlopen(MEPS_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedFilter() {
    if (m_module != nullptr) dlclose(m_module);
  }
  FLTFILTERENTRY Entry() const {
    return m_module != nullptr ? reinterpret_cast<FLTFILTERENTRY>(dlsym(m_module, "FilterEntry"))
                               : nullptr;
  }

 private:
  void* m_module;
#endif
};

}  // namespace

TEST(LoadedFilter, AnswersThroughItsExport) {
  const LoadedFilter filter;
  const FLTFILTERENTRY entry = filter.Entry();
  ASSERT_NE(entry, nullptr) << MEPS_LIBRARY_FILE;
#ifdef _WIN32
  EXPECT_EQ(filter.EntryByOrdinal(), entry);
#endif
  TestRecord record;
  // The palette must be set going in, or the null check after the release would prove nothing.
  record->palette = new uint8_t[6]{};
  EXPECT_EQ(entry(MsgRelease, record.get()), 1);
  EXPECT_EQ(record->palette, nullptr);
  EXPECT_EQ(entry(2, record.get()), 1);
  record.UseName(u"/no/such/dir/meps.eps", 10);
  EXPECT_EQ(entry(MsgImport, record.get()), 0);
  EXPECT_EQ(record->errorCode, static_cast<uint32_t>(errorUnreadable));
}
