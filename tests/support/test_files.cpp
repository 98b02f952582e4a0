#include "test_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test_files {

ScratchDir::ScratchDir() {
    char name[] = "/tmp/efr32sim-test-XXXXXX";
    if (mkdtemp(name) != nullptr) {
        dir_ = name;
    }
}

ScratchDir::~ScratchDir() {
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace test_files
