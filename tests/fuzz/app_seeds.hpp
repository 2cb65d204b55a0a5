// The seeds and dictionaries of the app's fuzz targets (see app_seeds.cpp).
#pragma once

#include <filesystem>

namespace vel::fuzz {

void app_seeds(const std::filesystem::path& root);

}  // namespace vel::fuzz
