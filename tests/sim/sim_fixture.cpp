/*
 * Gives the model tests helpers that load an image, store a word in a chip's memory and read a
 * whole file as bytes.
 */
#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

namespace efr32sim::test {

Image load_fixture(const char* path) {
    std::string error;
    auto image = Image::load(path, error);
    if (!image) {
        // ADD_FAILURE marks the test failed without ending it, so the caller carries on with a
        // default Image.
        ADD_FAILURE() << error;
        return {};
    }
    return *image;
}

bool write_word(Chip& chip, uint32_t address, uint32_t value) {
    const std::array<uint8_t, 4> bytes = {
        static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return chip.write_memory(address, bytes);
}

std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace efr32sim::test
