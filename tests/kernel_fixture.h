// Runs a test once with each kernel table in use, restoring the
// processor's choice after; tables this processor cannot run are skipped.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernels/kernels.h"

class EachKernel : public testing::TestWithParam<Isa> {
 protected:
  void SetUp() override {
    const auto tables = SupportedKernelTables();
    const auto table = std::find_if(tables.begin(), tables.end(),
                                    [](const KernelTable* t) { return t->isa == GetParam(); });
    // Skipping also returns from SetUp, so the end iterator is never dereferenced below. TearDown
    // still runs after a skip and puts back the table that was already in use.
    if (table == tables.end()) GTEST_SKIP() << "this processor cannot run the kernels";
    UseKernels(**table);
  }
  void TearDown() override { UseKernels(m_chosen); }

 private:
  // Initialised when the fixture is constructed, before SetUp switches tables; read any later, it
  // would name the table under test.
  const KernelTable& m_chosen = Kernels();
};

// GoogleTest appends this to the test's name, so each value needs a distinct name of letters,
// digits or underscores.
inline std::string KernelName(const testing::TestParamInfo<Isa>& param) {
  switch (param.param) {
    case Isa::Ssse3:
      return "Ssse3";
    case Isa::Avx2:
      return "Avx2";
    case Isa::Avx512:
      return "Avx512";
    default:
      return "Portable";
  }
}

#define MEPS_FOR_EACH_KERNEL(suite)                                                            \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite,                                                     \
                           testing::Values(Isa::Portable, Isa::Ssse3, Isa::Avx2, Isa::Avx512), \
                           KernelName)
