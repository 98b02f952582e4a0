#include "firmware_images.hpp"

#include <gtest/gtest.h>

#include <map>

namespace radix_test {

const std::vector<FirmwareImage>& firmware_images() {
    static const std::vector<FirmwareImage> images = {
        {"radix", RADIX_ELF},
        {"radix_checked", RADIX_CHECKED_ELF},
    };
    return images;
}

const efr32sim::Image* load_image(const FirmwareImage& image) {
    static std::map<std::string, efr32sim::Image> loaded;
    if (auto found = loaded.find(image.path); found != loaded.end()) {
        return &found->second;
    }
    std::string error;
    std::optional<efr32sim::Image> parsed = efr32sim::Image::load(image.path, error);
    if (!parsed) {
        ADD_FAILURE() << "cannot load " << image.path << ": " << error
                      << " (build the firmware: cmake --preset firmware && cmake --build --preset "
                         "firmware)";
        return nullptr;
    }
    return &loaded.emplace(image.path, std::move(*parsed)).first->second;
}

}  // namespace radix_test
