// ELF32 little-endian ARM executable loader: segments by load address, the section headers, symbols
// from .symtab. Names stay in the file's bytes, which the Image keeps.
#include "efr32sim/image.hpp"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "efr32sim/chip.hpp"
#include "image/image_file.hpp"
#include "image/load_checks.hpp"
#include "image/string_table.hpp"

namespace efr32sim {
namespace {

// The ELF structures are copied out of the file as they lie, so the host must share the
// little-endian order of the only files parse() accepts.
static_assert(std::endian::native == std::endian::little);

// Bounds-checked reads over the file bytes: read<T>(offset) only where has(offset, sizeof(T)).
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(uint64_t offset, uint64_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    template <typename T>
    T read(uint64_t offset) const {
        T value;
        std::memcpy(&value, bytes_.data() + offset, sizeof value);
        return value;
    }
    std::span<const uint8_t> bytes(uint64_t offset, uint64_t length) const {
        return bytes_.subspan(offset, length);
    }

  private:
    std::span<const uint8_t> bytes_;
};

// A PT_LOAD header that passed its checks, before its bytes are copied.
struct Load {
    uint64_t index = 0;  // among the program headers
    uint32_t address = 0;
    uint32_t mem_size = 0;
    std::span<const uint8_t> bytes;
};

// Two segments that share an address, by their program header indices, or nullopt.
std::optional<std::pair<Load, Load>> overlap(std::vector<Load> loads) {
    std::sort(loads.begin(), loads.end(),
              [](const Load& a, const Load& b) { return a.address < b.address; });
    // The segment reaching highest so far: any later one that starts below its end overlaps it.
    const Load* reach = nullptr;
    for (const Load& load : loads) {
        if (reach != nullptr && load.address < uint64_t{reach->address} + reach->mem_size) {
            return reach->index < load.index ? std::pair(*reach, load) : std::pair(load, *reach);
        }
        if (reach == nullptr ||
            uint64_t{load.address} + load.mem_size > uint64_t{reach->address} + reach->mem_size) {
            reach = &load;
        }
    }
    return std::nullopt;
}

// The ELF header, checked to be that of a 32-bit little-endian ARM file.
std::optional<Elf32_Ehdr> read_header(const Reader& in, std::string& error) {
    if (!in.has(0, 1)) {
        error = "empty file";
        return std::nullopt;
    }
    const bool magic =
        in.has(0, SELFMAG) && std::memcmp(in.bytes(0, SELFMAG).data(), ELFMAG, SELFMAG) == 0;
    if (!in.has(0, sizeof(Elf32_Ehdr)) || !magic) {
        error = magic ? "truncated ELF header" : "not an ELF file";
        return std::nullopt;
    }
    const auto header = in.read<Elf32_Ehdr>(0);
    if (header.e_ident[EI_CLASS] != ELFCLASS32) {
        error = "not a 32-bit ELF file";
        return std::nullopt;
    }
    if (header.e_ident[EI_DATA] != ELFDATA2LSB) {
        error = "not a little-endian ELF file";
        return std::nullopt;
    }
    if (header.e_machine != EM_ARM) {
        error = "not an ARM ELF file (e_machine " + std::to_string(header.e_machine) + ")";
        return std::nullopt;
    }
    return header;
}

// The PT_LOAD segments, each inside the file and inside flash or RAM, no two overlapping.
bool read_segments(const Reader& in, const Elf32_Ehdr& header, std::vector<Segment>& segments,
                   std::string& error) {
    const uint64_t phoff = header.e_phoff;
    const uint64_t phentsize = header.e_phentsize;
    const uint64_t phnum = header.e_phnum;
    if (phnum != 0 && (phentsize < sizeof(Elf32_Phdr) || !in.has(phoff, phentsize * phnum))) {
        error = "program headers lie outside the file";
        return false;
    }
    std::vector<Load> loads;
    for (uint64_t i = 0; i < phnum; ++i) {
        const auto program = in.read<Elf32_Phdr>(phoff + i * phentsize);
        if (program.p_type != PT_LOAD) {
            continue;
        }
        const uint64_t offset = program.p_offset;
        const uint32_t paddr = program.p_paddr;
        const uint64_t filesz = program.p_filesz;
        const uint64_t memsz = program.p_memsz;
        if (memsz == 0) {
            continue;
        }
        if (filesz > memsz) {
            error = "segment " + std::to_string(i) + " has p_filesz larger than p_memsz";
            return false;
        }
        if (!in.has(offset, filesz)) {
            error = "segment " + std::to_string(i) + " lies outside the file";
            return false;
        }
        if (!in_flash_or_ram(paddr, memsz)) {
            error = "segment " + std::to_string(i) + " at " + hex32(paddr) + " (" +
                    std::to_string(memsz) + " bytes) is outside flash and RAM";
            return false;
        }
        loads.push_back(Load{i, paddr, static_cast<uint32_t>(memsz), in.bytes(offset, filesz)});
    }
    if (loads.empty()) {
        error = "no loadable segment";
        return false;
    }
    // The chip loads segments in order, so where two overlap the later one's bytes would win; a
    // flashing tool could as well take the first. Such an image has no one meaning.
    if (const auto both = overlap(loads)) {
        const auto& [first, second] = *both;
        const uint32_t from = std::max(first.address, second.address);
        error = "segments " + std::to_string(first.index) + " and " + std::to_string(second.index) +
                " overlap at " + hex32(from);
        return false;
    }
    // Apart from each other and inside flash and RAM, the copies add up to 1.25 MiB at most.
    for (const Load& load : loads) {
        segments.push_back(
            Segment{load.address, load.mem_size, {load.bytes.begin(), load.bytes.end()}});
    }
    return true;
}

// The section header table, read entry by entry.
struct SectionHeaders {
    const Reader& in;
    uint64_t offset;
    uint64_t entry_size;
    uint64_t count;
    Elf32_Shdr at(uint64_t index) const { return in.read<Elf32_Shdr>(offset + index * entry_size); }
};

// Every section with its name (empty where the name table is missing or damaged: names are for
// reading only), and the index of the one symbol table, if any.
bool read_sections(const SectionHeaders& headers, uint64_t names_index,
                   std::vector<Section>& sections, std::optional<uint64_t>& symbol_table,
                   std::string& error) {
    const Reader& in = headers.in;
    std::span<const uint8_t> section_names;
    if (names_index < headers.count) {
        const Elf32_Shdr names = headers.at(names_index);
        if (in.has(names.sh_offset, names.sh_size)) {
            section_names = in.bytes(names.sh_offset, names.sh_size);
        }
    }
    std::vector<uint32_t> name_indices;
    name_indices.reserve(headers.count);
    sections.reserve(headers.count);
    for (uint64_t i = 0; i < headers.count; ++i) {
        const Elf32_Shdr header = headers.at(i);
        name_indices.push_back(header.sh_name);
        sections.push_back(
            Section{.name = {},
                    .address = header.sh_addr,
                    .size = header.sh_size,
                    .allocated = (header.sh_flags & SHF_ALLOC) != 0,
                    .executable = (header.sh_flags & SHF_EXECINSTR) != 0,
                    .writable = (header.sh_flags & SHF_WRITE) != 0,
                    .has_bytes = header.sh_type != SHT_NOBITS && header.sh_type != SHT_NULL});
        if (header.sh_type != SHT_SYMTAB) {
            continue;
        }
        // An executable has one symbol table; more, all over the same entries, would multiply
        // the symbols beyond anything the file's size holds.
        if (symbol_table) {
            error = "sections " + std::to_string(*symbol_table) + " and " + std::to_string(i) +
                    " are both symbol tables";
            return false;
        }
        symbol_table = i;
    }
    const std::vector<TableName> section_texts = names_at(section_names, name_indices);
    for (size_t i = 0; i < sections.size(); ++i) {
        sections[i].name = section_texts[i].text;
    }
    return true;
}

// The defined symbols of the symbol table, named from its string table; mapping symbols ($t, $d)
// and the names of files and sections are left out, and functions lose the Thumb bit.
bool read_symbols(const SectionHeaders& headers, uint64_t symbol_table,
                  std::vector<Symbol>& symbols, std::string& error) {
    const Reader& in = headers.in;
    const Elf32_Shdr table = headers.at(symbol_table);
    const uint64_t offset = table.sh_offset;
    const uint64_t size = table.sh_size;
    const uint64_t link = table.sh_link;
    const uint64_t entsize = table.sh_entsize;
    if (entsize < sizeof(Elf32_Sym) || !in.has(offset, size)) {
        error = "symbol table lies outside the file";
        return false;
    }
    if (size % entsize != 0) {
        error = "symbol table size is not a multiple of its entry size";
        return false;
    }
    if (link >= headers.count) {
        error = "symbol table names a missing string table";
        return false;
    }
    const Elf32_Shdr string_table = headers.at(link);
    const uint64_t strings_offset = string_table.sh_offset;
    const uint64_t strings_size = string_table.sh_size;
    if (!in.has(strings_offset, strings_size)) {
        error = "string table lies outside the file";
        return false;
    }
    std::vector<Elf32_Sym> defined;
    for (uint64_t entry = 0; entry + entsize <= size; entry += entsize) {
        const auto symbol = in.read<Elf32_Sym>(offset + entry);
        if (symbol.st_name != 0 && symbol.st_shndx != SHN_UNDEF) {
            defined.push_back(symbol);
        }
    }
    std::vector<uint32_t> name_indices;
    name_indices.reserve(defined.size());
    for (const Elf32_Sym& symbol : defined) {
        name_indices.push_back(symbol.st_name);
    }
    const std::vector<TableName> symbol_texts =
        names_at(in.bytes(strings_offset, strings_size), name_indices);
    symbols.reserve(defined.size());
    for (size_t i = 0; i < defined.size(); ++i) {
        const Elf32_Sym& symbol = defined[i];
        const TableName& name = symbol_texts[i];
        if (name.fault != nullptr) {
            error = std::string("symbol name ") + name.fault;
            return false;
        }
        const int type = ELF32_ST_TYPE(symbol.st_info);
        if (name.text.starts_with("$") || type == STT_FILE || type == STT_SECTION) {
            continue;  // mapping symbols ($t, $d), and names of files and sections, not addresses
        }
        const bool function = type == STT_FUNC;
        symbols.push_back(Symbol{name.text, function ? symbol.st_value & ~1u : symbol.st_value,
                                 symbol.st_size, function});
    }
    return true;
}

}  // namespace

std::optional<Image> Image::parse(std::span<const uint8_t> file, std::string& error) {
    if (!file.empty() && file[0] == ':') {
        return parse_intel_hex(file, error);
    }
    return parse_owned(std::make_shared<const std::vector<uint8_t>>(file.begin(), file.end()),
                       error);
}

// The file in the order it is read: header, program headers (segments, the reset vector),
// section headers, symbols.
std::optional<Image> Image::parse_owned(std::shared_ptr<const std::vector<uint8_t>> owned,
                                        std::string& error) {
    const Reader in{std::span<const uint8_t>(*owned)};
    const std::optional<Elf32_Ehdr> header = read_header(in, error);
    if (!header) {
        return std::nullopt;
    }
    Image image;
    image.file_ = owned;
    image.entry_ = header->e_entry;
    if (!read_segments(in, *header, image.segments_, error)) {
        return std::nullopt;
    }
    if (!has_reset_vector(image.segments_)) {
        error = "no reset vector";
        return std::nullopt;
    }
    const SectionHeaders headers{in, header->e_shoff, header->e_shentsize, header->e_shnum};
    if (headers.count != 0 && (headers.entry_size < sizeof(Elf32_Shdr) ||
                               !in.has(headers.offset, headers.entry_size * headers.count))) {
        error = "section headers lie outside the file";
        return std::nullopt;
    }
    std::optional<uint64_t> symbol_table;
    if (!read_sections(headers, header->e_shstrndx, image.sections_, symbol_table, error)) {
        return std::nullopt;
    }
    if (symbol_table && !read_symbols(headers, *symbol_table, image.symbols_, error)) {
        return std::nullopt;
    }
    return image;
}

// The format by the file's first bytes, and a raw binary by its name: any bytes can be one.
std::optional<Image> Image::parse_by_format(const std::string& path, std::vector<uint8_t> bytes,
                                            std::string& error) {
    const bool elf = bytes.size() >= SELFMAG && std::memcmp(bytes.data(), ELFMAG, SELFMAG) == 0;
    if (!elf && !bytes.empty() && bytes[0] == ':') {
        return parse_intel_hex(bytes, error);
    }
    if (!elf && path.ends_with(".bin")) {
        return parse_raw(bytes, error);
    }
    return parse_owned(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), error);
}

std::optional<Image> Image::load(const std::string& path, std::string& error) {
    std::string reason;
    std::optional<std::vector<uint8_t>> bytes = read_image_file(path, kLargestFile, reason);
    std::optional<Image> image;
    if (bytes) {
        image = parse_by_format(path, std::move(*bytes), reason);
    }
    if (!image) {
        error = path + ": " + reason;
    }
    return image;
}

std::optional<uint32_t> Image::address_of(std::string_view name) const {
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
        const bool covers =
            address >= symbol.address && (address - symbol.address < symbol.size ||
                                          (symbol.size == 0 && address == symbol.address));
        if (covers && (best == nullptr || (best->size == 0 && symbol.size != 0) ||
                       (best->is_function < symbol.is_function))) {
            best = &symbol;
        }
    }
    if (best == nullptr) {
        return hex32(address);
    }
    if (address == best->address) {
        return std::string(best->name);
    }
    char offset[16];
    std::snprintf(offset, sizeof offset, "+0x%x", address - best->address);
    return std::string(best->name) + offset;
}

}  // namespace efr32sim
