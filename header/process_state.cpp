/*
 * Defines the process-wide header values, each starting at zero.
 */
#include "header/process_state.h"

uint32_t g_planar = 0;
int32_t g_originX = 0;
int32_t g_originY = 0;
int32_t g_scaleX = 0;
int32_t g_scaleY = 0;
