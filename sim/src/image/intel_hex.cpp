// Intel HEX, as objcopy -O ihex writes it for a flashing tool: data records under extended linear
// (or segment) addresses, checked record by record, with no symbols or sections.
#include <algorithm>
#include <cstdio>
#include <map>

#include "efr32sim/image.hpp"
#include "image/load_checks.hpp"

namespace efr32sim {
namespace {

enum RecordType : uint8_t {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegmentAddress = 0x02,
    kStartSegmentAddress = 0x03,
    kExtendedLinearAddress = 0x04,
    kStartLinearAddress = 0x05,
};

std::optional<uint8_t> hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

// One record's bytes (count, address, type, data, checksum) from the text after its ':'.
bool record_bytes(std::string_view text, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (text.size() % 2 != 0 || text.size() < 10) {
        error = "a record of the wrong length";
        return false;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto high = hex_digit(static_cast<uint8_t>(text[i]));
        const auto low = hex_digit(static_cast<uint8_t>(text[i + 1]));
        if (!high || !low) {
            error = "a character that is not a hex digit";
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(*high << 4 | *low));
        sum = static_cast<uint8_t>(sum + bytes.back());
    }
    if (bytes[0] + 5u != bytes.size()) {
        error = "a byte count that does not match the record";
        return false;
    }
    if (sum != 0) {
        error = "a wrong checksum";
        return false;
    }
    return true;
}

// The data bytes by address, runs of adjacent records joined into one segment each.
bool segments_of(const std::map<uint32_t, std::vector<uint8_t>>& records,
                 std::vector<Segment>& segments, std::string& error) {
    for (const auto& [address, data] : records) {
        if (!segments.empty()) {
            Segment& last = segments.back();
            const uint64_t end = uint64_t{last.address} + last.file_bytes.size();
            if (address < end) {
                error = "data at " + hex32(address) + " given twice";
                return false;
            }
            if (address == end) {
                last.file_bytes.insert(last.file_bytes.end(), data.begin(), data.end());
                last.mem_size = static_cast<uint32_t>(last.file_bytes.size());
                continue;
            }
        }
        segments.push_back(Segment{address, static_cast<uint32_t>(data.size()), data});
    }
    for (const Segment& segment : segments) {
        if (!in_flash_or_ram(segment.address, segment.mem_size)) {
            error = "data at " + hex32(segment.address) + " (" + std::to_string(segment.mem_size) +
                    " bytes) is outside flash and RAM";
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Image> Image::parse_intel_hex(std::span<const uint8_t> file, std::string& error) {
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    std::map<uint32_t, std::vector<uint8_t>> records;
    uint32_t base = 0;
    bool ended = false;
    std::vector<uint8_t> bytes;
    size_t line_number = 0;
    for (size_t at = 0; at < text.size() && !ended;) {
        size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        const std::string where = "line " + std::to_string(line_number) + ": ";
        if (line[0] != ':') {
            error = where + "not an Intel HEX record";
            return std::nullopt;
        }
        if (!record_bytes(line.substr(1), bytes, error)) {
            error = where + error;
            return std::nullopt;
        }
        const uint32_t offset = uint32_t{bytes[1]} << 8 | bytes[2];
        const std::span<const uint8_t> data(bytes.data() + 4, bytes[0]);
        switch (bytes[3]) {
            case kData:
                if (!data.empty()) {
                    auto [slot, fresh] = records.try_emplace(base + offset);
                    if (!fresh) {
                        error = where + "data at " + hex32(base + offset) + " given twice";
                        return std::nullopt;
                    }
                    slot->second.assign(data.begin(), data.end());
                }
                break;
            case kEndOfFile:
                ended = true;
                break;
            case kExtendedSegmentAddress:
            case kExtendedLinearAddress:
                if (data.size() != 2) {
                    error = where + "an address record without two bytes";
                    return std::nullopt;
                }
                base = (uint32_t{data[0]} << 8 | data[1])
                       << (bytes[3] == kExtendedLinearAddress ? 16 : 4);
                break;
            case kStartSegmentAddress:
            case kStartLinearAddress:
                break;  // the core starts from the vector table, as on the chip
            default:
                error = where + "unknown record type " + std::to_string(bytes[3]);
                return std::nullopt;
        }
    }
    if (!ended) {
        error = "no end-of-file record";
        return std::nullopt;
    }
    Image image;
    if (!segments_of(records, image.segments_, error)) {
        return std::nullopt;
    }
    if (image.segments_.empty()) {
        error = "no data records";
        return std::nullopt;
    }
    if (!has_reset_vector(image.segments_)) {
        error = "no reset vector";
        return std::nullopt;
    }
    return image;
}

}  // namespace efr32sim
