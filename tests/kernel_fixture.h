// Runs a test once with each kernel chosen, restoring the processor's
// choice after; kernels this processor cannot run are skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/kernels.h"

class EachKernel : public testing::TestWithParam<Kernel> {
 protected:
  void SetUp() override {
    if (!SelectKernel(GetParam())) GTEST_SKIP() << "this processor cannot run the kernel";
  }
  void TearDown() override { SelectKernel(m_chosen); }

 private:
  Kernel m_chosen = SelectedKernel();
};

inline std::string KernelName(const testing::TestParamInfo<Kernel>& param) {
  return param.param == Kernel::Avx2 ? "Avx2" : "Portable";
}

#define MEPS_FOR_EACH_KERNEL(suite)                                                         \
  INSTANTIATE_TEST_SUITE_P(Kernels, suite, testing::Values(Kernel::Portable, Kernel::Avx2), \
                           KernelName)
