// A program's two images, built with arm-none-eabi-gcc in a folder of the builder's own: the
// program assembled once, linked before the runtime (the same code at the same addresses on
// both) and then the report printer of the machine's console.
#pragma once

#include <optional>
#include <string>

#include "program.hpp"

namespace differential {

struct Images {
    std::string qemu;   // the report on the mps2-an386 board's CMSDK UART
    std::string efr32;  // on USART0
};

class ImageBuilder {
  public:
    explicit ImageBuilder(std::string folder);  // created if missing
    // nullopt with the assembler's messages in `error` if the program does not build.
    std::optional<Images> build(const Program& program, std::string& error) const;
    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
};

}  // namespace differential
