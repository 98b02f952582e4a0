// Files for a test: a folder of its own that goes with its files at the end, and whole-file reads
// and writes.
#pragma once

#include <string>

namespace test_files {

// A fresh folder under /tmp, removed with everything in it when the test is done with it.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

// The file's bytes; empty if it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);

}  // namespace test_files
