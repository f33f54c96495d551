// Pictures stored inside the data files, shown in 320x200x256.
#pragma once

#include <cstdint>
#include <string>

namespace qb {

// The opening picture and the secret picture: where they lie.
constexpr const char* kOpeningPictureFile = "QB-04.003";
constexpr int32_t kOpeningPictureOffset = 266613;
constexpr const char* kSecretPictureFile = "qb-04.001";
constexpr int32_t kSecretPictureOffset = 133343;

void ShowDataFilePicture(const std::string& fileName, int32_t offset);

}  // namespace qb
