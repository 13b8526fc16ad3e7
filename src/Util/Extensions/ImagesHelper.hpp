#pragma once

#include <unordered_set>

#include "filetypes/UTType.hpp"

namespace vx {

// The image types the application accepts.
struct ImagesHelper {
    ImagesHelper() = delete;

    // BMP, GIF, the general image type, JPEG, PNG and TIFF; a new set on each call.
    static std::unordered_set<UTType> supportedTypes() {
        return {UTType::bmp(), UTType::gif(), UTType::image(), UTType::jpeg(), UTType::png(), UTType::tiff()};
    }
};

}  // namespace vx
