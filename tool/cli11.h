// CLI11, with which every command defines its options.
#pragma once

// GCC 12 sees a null string in CLI11's split (vector<string>::emplace_back
// inlined), which cannot be null: the files that define options with CLI11
// go without that warning.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <CLI/CLI.hpp>
