// A file written straight through to its descriptor, for a writer that gathers its own records:
// it knows how far the file holds whole lines, so a write that fails part way (the disk full, the
// file size limit) can leave the file ending on a whole line.
#pragma once

#include <sys/types.h>

#include <streambuf>

namespace efr32sim::cli {

class FileSink final : public std::streambuf {
  public:
    explicit FileSink(int fd) : fd_(fd) {}

    // The errno of the write that failed (nothing is written after it), or 0.
    int error() const { return error_; }
    // Cuts the file after its last whole line; false (with errno) if it cannot.
    bool cut_to_whole_lines();

  protected:
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int_type overflow(int_type byte) override;

  private:
    int fd_;
    int error_ = 0;
    off_t written_ = 0;
    off_t whole_lines_ = 0;  // bytes up to the end of the last whole line written
};

}  // namespace efr32sim::cli
