// What the plugin's tests compare its pictures with: meps convert's.
#pragma once

#include <QImage>
#include <filesystem>
#include <string>

#include "testing/netpbm.h"

// What meps convert writes of in, with its extra options: a PGM or PPM.
Netpbm Converted(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& options = "");

// Fails the test unless image holds expected's pixels.
void ExpectSamePixels(const QImage& image, const Netpbm& expected);
