// A firmware image as read from an ELF file, a raw binary or Intel HEX: what to place in memory,
// and for an ELF file its sections and the names of its symbols.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace efr32sim {

// One PT_LOAD segment: file_bytes go at address; the rest up to mem_size is zeros in flash and
// is left unwritten in RAM (the chip paints RAM at reset).
struct Segment {
    uint32_t address = 0;
    uint32_t mem_size = 0;
    std::vector<uint8_t> file_bytes;
};

// Names are views into the file bytes the Image holds (shared by its copies): however many symbols
// and sections share one long name, the Image holds it once.
struct Symbol {
    std::string_view name;
    uint32_t address = 0;  // functions without the Thumb bit
    uint32_t size = 0;
    bool is_function = false;
};

// One section header: where the linker put it and what it is for.
struct Section {
    std::string_view name;  // empty if the section name table is missing or does not hold it
    uint32_t address = 0;
    uint32_t size = 0;
    bool allocated = false;   // SHF_ALLOC: occupies memory on the target
    bool executable = false;  // SHF_EXECINSTR
    bool writable = false;    // SHF_WRITE
    bool has_bytes = false;   // not SHT_NOBITS: its bytes are in the file (and the flash image)
};

class Image {
  public:
    // No image file is larger: flash and RAM are 1.25 MiB, and debug sections do not come near it.
    static constexpr uint64_t kLargestFile = uint64_t{64} << 20;

    // Parses a 32-bit little-endian ARM ELF executable, or Intel HEX text if the first byte is
    // ':' (no ELF file starts so). On any fault of the file, returns nullopt
    // and leaves a one-line reason in error (never reads outside the given bytes). Time and memory
    // grow with the file's size only; PT_LOAD segments that overlap are refused, so that no byte of
    // memory has two values.
    static std::optional<Image> parse(std::span<const uint8_t> file, std::string& error);
    // A raw binary (objcopy -O binary): the file is flash from address 0.
    static std::optional<Image> parse_raw(std::span<const uint8_t> file, std::string& error);
    // Intel HEX (objcopy -O ihex): data records in flash and RAM, no address given twice, every
    // checksum right, an end-of-file record.
    static std::optional<Image> parse_intel_hex(std::span<const uint8_t> file, std::string& error);
    // Reads a regular file of at most kLargestFile bytes and parses it; anything else (a directory,
    // a FIFO, a device, a larger file) is refused at once, without blocking. error begins with the
    // path. An ELF file is known by its magic, Intel HEX by its leading ':'; a file named *.bin
    // is a raw binary. Raw and Intel HEX images have no symbols: reports give addresses.
    static std::optional<Image> load(const std::string& path, std::string& error);

    const std::vector<Segment>& segments() const { return segments_; }
    const std::vector<Section>& sections() const { return sections_; }
    const std::vector<Symbol>& symbols() const { return symbols_; }
    uint32_t entry() const { return entry_; }

    // Address of a symbol by name (functions without the Thumb bit).
    std::optional<uint32_t> address_of(std::string_view name) const;
    // "WriteHex+0x6" for an address inside a sized symbol, the bare name at its start, else
    // "0x0000abcd".
    std::string describe(uint32_t address) const;

  private:
    static std::optional<Image> parse_by_format(const std::string& path, std::vector<uint8_t> bytes,
                                                std::string& error);
    static std::optional<Image> parse_owned(std::shared_ptr<const std::vector<uint8_t>> file,
                                            std::string& error);

    std::shared_ptr<const std::vector<uint8_t>> file_;  // what the names view
    std::vector<Segment> segments_;
    std::vector<Section> sections_;
    std::vector<Symbol> symbols_;
    uint32_t entry_ = 0;
};

}  // namespace efr32sim
