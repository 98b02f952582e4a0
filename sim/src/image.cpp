// ELF32 little-endian ARM executable loader: segments by load address, the section headers, symbols
// from .symtab.
#include "efr32sim/image.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "efr32sim/chip.hpp"

namespace efr32sim {
namespace {

// Turns the bytes of an executable into an Image and answers name and address lookups on it. load
// reads the file and hands it to parse, which works through the header, the segments, the reset
// vector, the sections and then the symbols, and gives up at the first fatal problem with a reason
// in error and no partial Image. Each table is checked against the file size before its entries
// are read. address_of and describe then search the symbols that parse collected.
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kShtNull = 0;
constexpr uint32_t kShtSymtab = 2;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShfWrite = 1;
constexpr uint32_t kShfAlloc = 2;
constexpr uint32_t kShfExecinstr = 4;
constexpr uint8_t kSttFunc = 2;
constexpr uint16_t kEmArm = 40;

// Bounds-checked little-endian reads over the file bytes.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // Compares length with what remains after offset instead of adding the two, so huge values
    // cannot wrap past the check. In 52 bytes, offset 48 with length 8 fails because only 4
    // remain.
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    // The reads make no check themselves: a caller must first have had has() accept the range, or
    // a larger one around it.
    uint16_t u16(uint64_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] | (bytes_[offset + 1] << 8));
    }
    uint32_t u32(uint64_t offset) const {
        return static_cast<uint32_t>(bytes_[offset]) |
               (static_cast<uint32_t>(bytes_[offset + 1]) << 8) |
               (static_cast<uint32_t>(bytes_[offset + 2]) << 16) |
               (static_cast<uint32_t>(bytes_[offset + 3]) << 24);
    }
    std::span<const uint8_t> bytes(uint64_t offset, uint64_t length) const {
        return bytes_.subspan(offset, length);
    }

  private:
    std::span<const uint8_t> bytes_;
};

// The sum is taken in 64 bits, so a segment at 0xFFFFFFF0 of 0x20 bytes ends at 0x100000010 and is
// refused instead of wrapping to a low address. Ending exactly at the region's end is allowed.
bool inside(uint64_t address, uint64_t size, uint64_t base, uint64_t region_size) {
    return address >= base && address + size <= base + region_size;
}

// The NUL-terminated name at index in a string table, or why there is none.
const char* string_at(std::span<const uint8_t> strings, uint64_t index, std::string& text) {
    // An empty table refuses every index, which is how sections end up nameless when there is no
    // name table. On failure text is left untouched.
    if (index >= strings.size()) {
        return "lies outside the string table";
    }
    const auto begin = strings.begin() + static_cast<std::ptrdiff_t>(index);
    const auto end = std::find(begin, strings.end(), uint8_t{0});
    if (end == strings.end()) {
        return "is not terminated within the string table";
    }
    text.assign(begin, end);
    return nullptr;
}

std::string hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace

std::optional<Image> Image::parse(std::span<const uint8_t> file, std::string& error) {
    const Reader in(file);
    if (file.empty()) {
        error = "empty file";
        return std::nullopt;
    }
    // 52 bytes is the whole ELF32 header, so the fixed offsets read below, the last at 50, need no
    // further check.
    if (!in.has(0, 52) || file[0] != 0x7F || file[1] != 'E' || file[2] != 'L' || file[3] != 'F') {
        error =
            in.has(0, 4) && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F'
                ? "truncated ELF header"
                : "not an ELF file";
        return std::nullopt;
    }
    if (file[4] != 1) {
        error = "not a 32-bit ELF file";
        return std::nullopt;
    }
    if (file[5] != 1) {
        error = "not a little-endian ELF file";
        return std::nullopt;
    }
    if (in.u16(18) != kEmArm) {
        error = "not an ARM ELF file (e_machine " + std::to_string(in.u16(18)) + ")";
        return std::nullopt;
    }
    Image image;
    image.entry_ = in.u32(24);
    // Offsets and sizes are widened to 64 bits so that the sums and products made from them below
    // cannot wrap.
    const uint64_t phoff = in.u32(28);
    const uint64_t shoff = in.u32(32);
    const uint64_t phentsize = in.u16(42);
    const uint64_t phnum = in.u16(44);
    const uint64_t shentsize = in.u16(46);
    const uint64_t shnum = in.u16(48);
    const uint64_t shstrndx = in.u16(50);

    // Entries may be larger than the 32 bytes used here, so the loop steps by phentsize. Checking
    // the whole table once covers every header read in the loop.
    if (phnum != 0 && (phentsize < 32 || !in.has(phoff, phentsize * phnum))) {
        error = "program headers lie outside the file";
        return std::nullopt;
    }
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t at = phoff + i * phentsize;
        if (in.u32(at) != kPtLoad) {
            continue;
        }
        const uint64_t offset = in.u32(at + 4);
        // This is the physical address, not the virtual one at +8: initialised data that runs in
        // RAM is usually stored in flash, and the image must place it where it is stored.
        const uint32_t paddr = in.u32(at + 12);
        const uint64_t filesz = in.u32(at + 16);
        const uint64_t memsz = in.u32(at + 20);
        // Skipped before the checks, so an empty segment cannot make the image fail, whatever its
        // address.
        if (memsz == 0) {
            continue;
        }
        if (filesz > memsz) {
            error = "segment " + std::to_string(i) + " has p_filesz larger than p_memsz";
            return std::nullopt;
        }
        if (!in.has(offset, filesz)) {
            error = "segment " + std::to_string(i) + " lies outside the file";
            return std::nullopt;
        }
        // The segment must fit in one region by its memory size, which also counts the part that
        // has no bytes in the file.
        if (!inside(paddr, memsz, kFlashBase, kFlashSize) &&
            !inside(paddr, memsz, kRamBase, kRamSize)) {
            error = "segment " + std::to_string(i) + " at " + hex32(paddr) + " (" +
                    std::to_string(memsz) + " bytes) is outside flash and RAM";
            return std::nullopt;
        }
        const auto bytes = in.bytes(offset, filesz);
        // The memory size is kept beside the bytes because it may be larger: with p_filesz 0x10
        // and p_memsz 0x30, the last 0x20 bytes have no file content.
        image.segments_.push_back(
            Segment{paddr, static_cast<uint32_t>(memsz), {bytes.begin(), bytes.end()}});
    }
    if (image.segments_.empty()) {
        error = "no loadable segment";
        return std::nullopt;
    }

    // Word 1 of the vector table at 0: the reset vector.
    std::optional<uint32_t> reset_vector;
    for (const Segment& segment : image.segments_) {
        // All of bytes 4 to 7 must come from the file. A segment at 0 needs at least 8 bytes and
        // the word is at offset 4; one at 4 needs 4 bytes and it is at offset 0.
        if (segment.address <= 4 && segment.address + segment.file_bytes.size() >= 8) {
            const uint8_t* word = segment.file_bytes.data() + (4 - segment.address);
            reset_vector = static_cast<uint32_t>(word[0] | (word[1] << 8) | (word[2] << 16) |
                                                 (static_cast<uint32_t>(word[3]) << 24));
        }
    }
    if (!reset_vector || *reset_vector == 0) {
        error = "no reset vector";
        return std::nullopt;
    }

    // A file without section headers passes, and gives an Image with no sections or symbols.
    if (shnum != 0 && (shentsize < 40 || !in.has(shoff, shentsize * shnum))) {
        error = "section headers lie outside the file";
        return std::nullopt;
    }
    // Section names are for reading only: a missing or damaged name table leaves them empty.
    std::span<const uint8_t> section_names;
    if (shstrndx < shnum) {
        const uint64_t at = shoff + shstrndx * shentsize;
        if (in.has(in.u32(at + 16), in.u32(at + 20))) {
            section_names = in.bytes(in.u32(at + 16), in.u32(at + 20));
        }
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + i * shentsize;
        const uint32_t type = in.u32(at + 4);
        const uint32_t flags = in.u32(at + 8);
        Section section{.name = {},
                        .address = in.u32(at + 12),
                        .size = in.u32(at + 20),
                        .allocated = (flags & kShfAlloc) != 0,
                        .executable = (flags & kShfExecinstr) != 0,
                        .writable = (flags & kShfWrite) != 0,
                        .has_bytes = type != kShtNobits && type != kShtNull};
        string_at(section_names, in.u32(at), section.name);
        image.sections_.push_back(std::move(section));
        if (type != kShtSymtab) {
            continue;
        }
        const uint64_t offset = in.u32(at + 16);
        const uint64_t size = in.u32(at + 20);
        const uint64_t link = in.u32(at + 24);
        const uint64_t entsize = in.u32(at + 36);
        // The minimum entry size also keeps the loop below moving: an entsize of 0 would never
        // advance entry.
        if (entsize < 16 || !in.has(offset, size)) {
            error = "symbol table lies outside the file";
            return std::nullopt;
        }
        if (link >= shnum) {
            error = "symbol table names a missing string table";
            return std::nullopt;
        }
        const uint64_t strings_at = shoff + link * shentsize;
        const uint64_t strings_offset = in.u32(strings_at + 16);
        const uint64_t strings_size = in.u32(strings_at + 20);
        if (!in.has(strings_offset, strings_size)) {
            error = "string table lies outside the file";
            return std::nullopt;
        }
        const auto strings = in.bytes(strings_offset, strings_size);
        // Only whole entries are read: with a size of 40 and an entsize of 16, those at 0 and 16
        // are taken and the last 8 bytes ignored.
        for (uint64_t entry = 0; entry + entsize <= size; entry += entsize) {
            const uint64_t sym = offset + entry;
            const uint64_t name = in.u32(sym);
            const uint32_t value = in.u32(sym + 4);
            const uint32_t sym_size = in.u32(sym + 8);
            const uint8_t info = file[sym + 12];
            const uint16_t shndx = in.u16(sym + 14);
            // Index 0 means no name, and section 0 marks a symbol that is undefined here and so
            // has no address to offer.
            if (name == 0 || shndx == 0) {
                continue;
            }
            std::string text;
            // Unlike a section name, a bad symbol name refuses the image, since lookups depend on
            // it.
            if (const char* fault = string_at(strings, name, text)) {
                error = std::string("symbol name ") + fault;
                return std::nullopt;
            }
            if (text.starts_with("$")) {
                continue;  // mapping symbols ($t, $d)
            }
            // The low four bits of info hold the symbol type. A Thumb function's value has bit 0
            // set, so 0x101 becomes 0x100, the address its code really starts at; data keeps its
            // value, as an odd address can be genuine there.
            const bool function = (info & 0xF) == kSttFunc;
            image.symbols_.push_back(
                Symbol{std::move(text), function ? value & ~1u : value, sym_size, function});
        }
    }
    return image;
}

std::optional<Image> Image::load(const std::string& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return std::nullopt;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::string reason;
    // parse knows nothing of the path, so its reason is collected apart and prefixed here. On
    // success error is not touched.
    auto image = parse(bytes, reason);
    if (!image) {
        error = path + ": " + reason;
    }
    return image;
}

std::optional<uint32_t> Image::address_of(std::string_view name) const {
    // Where several symbols share a name, the first in table order wins.
    for (const Symbol& symbol : symbols_) {
        if (symbol.name == name) {
            return symbol.address;
        }
    }
    return std::nullopt;
}

std::string Image::describe(uint32_t address) const {
    const Symbol* best = nullptr;
    for (const Symbol& symbol : symbols_) {
        // Testing address >= symbol.address first keeps the unsigned subtraction from wrapping. A
        // symbol at 0x100 of size 0x20 covers up to 0x11F, while one of size 0 covers only its own
        // address.
        const bool covers =
            address >= symbol.address && (address - symbol.address < symbol.size ||
                                          (symbol.size == 0 && address == symbol.address));
        // A later match replaces the best so far only if it has a size where the best has none, or
        // is a function where the best is not. Otherwise the earlier one stays.
        if (covers && (best == nullptr || (best->size == 0 && symbol.size != 0) ||
                       (best->is_function < symbol.is_function))) {
            best = &symbol;
        }
    }
    if (best == nullptr) {
        return hex32(address);
    }
    if (address == best->address) {
        return best->name;
    }
    char offset[16];
    // For a symbol at 0x100, address 0x106 gives the name followed by +0x6. The longest suffix,
    // with eight digits, takes 12 of the 16 bytes including the NUL.
    std::snprintf(offset, sizeof offset, "+0x%x", address - best->address);
    return best->name + offset;
}

}  // namespace efr32sim
