// The two radix images the tests run: radix.elf as flashed, and radix-checked.elf, in which
// undefined behaviour traps.
#pragma once

#include <string>
#include <vector>

#include "efr32sim/image.hpp"
#include "test_cases.hpp"

namespace radix_test {

// Named "radix" or "radix_checked": printed and named in a test name by test_cases.
struct FirmwareImage : test_cases::Named {
    std::string path;
};

// Both images, for INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(firmware_images()),
// test_cases::ParamName()), alone or in a testing::Combine with rows or numbers.
const std::vector<FirmwareImage>& firmware_images();

// The parsed image, read once per test program. Fails the current test (and returns nullptr) if
// the file is missing or malformed.
const efr32sim::Image* load_image(const FirmwareImage& image);

}  // namespace radix_test
