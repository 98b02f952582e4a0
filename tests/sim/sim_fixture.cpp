#include "sim_fixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace efr32sim::test {

Image load_fixture(const char* path) {
    std::string error;
    auto image = Image::load(path, error);
    if (!image) {
        ADD_FAILURE() << error;
        return {};
    }
    return *image;
}

std::vector<uint8_t> file_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace efr32sim::test
