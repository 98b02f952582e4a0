// A raw binary, as objcopy -O binary writes it for a flashing tool: the bytes of flash from
// address 0, with no symbols or sections.
#include "efr32sim/chip.hpp"
#include "efr32sim/image.hpp"
#include "image/load_checks.hpp"

namespace efr32sim {

std::optional<Image> Image::parse_raw(std::span<const uint8_t> file, std::string& error) {
    if (file.empty()) {
        error = "empty file";
        return std::nullopt;
    }
    if (file.size() > kFlashSize) {
        error = "raw image of " + std::to_string(file.size()) + " bytes is larger than the " +
                std::to_string(kFlashSize >> 10) + " KiB of flash";
        return std::nullopt;
    }
    Image image;
    image.segments_.push_back(Segment{kFlashBase, static_cast<uint32_t>(file.size()),
                                      std::vector<uint8_t>(file.begin(), file.end())});
    if (!has_reset_vector(image.segments_)) {
        error = "no reset vector";
        return std::nullopt;
    }
    return image;
}

}  // namespace efr32sim
