#include "file_sink.hpp"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace efr32sim::cli {

std::streamsize FileSink::xsputn(const char* bytes, std::streamsize count) {
    std::streamsize done = 0;
    while (error_ == 0 && done < count) {
        const ssize_t taken = write(fd_, bytes + done, static_cast<size_t>(count - done));
        if (taken < 0) {
            if (errno != EINTR) {
                error_ = errno;
            }
            continue;
        }
        const std::string_view part(bytes + done, static_cast<size_t>(taken));
        if (const size_t last_end = part.rfind('\n'); last_end != std::string_view::npos) {
            whole_lines_ = written_ + static_cast<off_t>(last_end + 1);
        }
        written_ += taken;
        done += taken;
    }
    return done;
}

FileSink::int_type FileSink::overflow(int_type byte) {
    if (traits_type::eq_int_type(byte, traits_type::eof())) {
        return traits_type::not_eof(byte);
    }
    const char one = traits_type::to_char_type(byte);
    return xsputn(&one, 1) == 1 ? byte : traits_type::eof();
}

bool FileSink::cut_to_whole_lines() {
    return ftruncate(fd_, whole_lines_) == 0;
}

}  // namespace efr32sim::cli
