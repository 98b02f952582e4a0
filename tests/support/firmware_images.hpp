// The two radix images the tests run: radix.elf as flashed, and radix-checked.elf, in which
// undefined behaviour traps.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "efr32sim/image.hpp"

namespace radix_test {

struct FirmwareImage {
    std::string name;  // usable in a test name: "radix", "radix_checked"
    std::string path;
};

// Both images, for INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(FirmwareImages())).
const std::vector<FirmwareImage>& FirmwareImages();

// The parsed image, read once per test program. Fails the current test (and returns nullptr) if
// the file is missing or malformed.
const efr32sim::Image* LoadImage(const FirmwareImage& image);

// For gtest's parameter names: "radix" or "radix_checked".
std::string ImageName(const FirmwareImage& image);
void PrintTo(const FirmwareImage& image, std::ostream* out);

// Names a case of testing::Combine(testing::ValuesIn(FirmwareImages()), testing::ValuesIn(rows))
// after the image and the row's own name, e.g. "radix_checked_empty_entry".
struct ImageAndRowName {
    template <typename Row>
    std::string operator()(
        const testing::TestParamInfo<std::tuple<FirmwareImage, Row>>& info) const {
        return std::get<0>(info.param).name + "_" + std::string(std::get<1>(info.param).name);
    }
};

}  // namespace radix_test
