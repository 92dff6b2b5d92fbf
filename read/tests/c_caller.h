/* Calls of libmeps-read made from C. */
#ifndef MEPS_READ_TESTS_C_CALLER_H
#define MEPS_READ_TESTS_C_CALLER_H

#include "meps/read.h"

#ifdef __cplusplus
extern "C" {
#endif

meps_read_cmyk* CmykOfRawValues(int source, const char* path, int intent);

#ifdef __cplusplus
}
#endif

#endif
