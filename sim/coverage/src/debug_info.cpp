#include "efr32sim/coverage/debug_info.hpp"

#include <dwarf.h>
#include <elfutils/libdw.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace efr32sim::coverage {
namespace {

// The descriptor, the ELF and its DWARF, closed in the reverse order.
struct OpenFile {
    int fd = -1;
    Elf* elf = nullptr;
    Dwarf* dwarf = nullptr;
    ~OpenFile() {
        if (dwarf != nullptr) {
            dwarf_end(dwarf);
        }
        if (elf != nullptr) {
            elf_end(elf);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

// ARM mapping symbols: "$t" starts Thumb code, "$a" Arm code, "$d" data (each may have a suffix).
char mapping_kind(const char* name) {
    if (name == nullptr || name[0] != '$' || std::strchr("atd", name[1]) == nullptr ||
        name[1] == 0 || (name[2] != 0 && name[2] != '.')) {
        return 0;
    }
    return name[1];
}

std::vector<CodeRegion> code_regions(Elf* elf) {
    std::map<size_t, std::map<uint32_t, char>> marks;  // section index -> address -> kind
    bool any_marks = false;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr header;
        if (gelf_getshdr(scn, &header) == nullptr || header.sh_type != SHT_SYMTAB) {
            continue;
        }
        Elf_Data* data = elf_getdata(scn, nullptr);
        const size_t count = header.sh_entsize ? header.sh_size / header.sh_entsize : 0;
        for (size_t i = 0; data != nullptr && i < count; ++i) {
            GElf_Sym symbol;
            if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
                continue;
            }
            const char kind = mapping_kind(elf_strptr(elf, header.sh_link, symbol.st_name));
            if (kind != 0) {
                marks[symbol.st_shndx][static_cast<uint32_t>(symbol.st_value)] = kind;
                any_marks = true;
            }
        }
    }
    std::vector<CodeRegion> regions;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn != nullptr; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr header;
        if (gelf_getshdr(scn, &header) == nullptr || header.sh_type != SHT_PROGBITS ||
            (header.sh_flags & (SHF_ALLOC | SHF_EXECINSTR)) != (SHF_ALLOC | SHF_EXECINSTR)) {
            continue;
        }
        Elf_Data* data = elf_getdata(scn, nullptr);
        if (data == nullptr || data->d_buf == nullptr) {
            continue;
        }
        const auto* bytes = static_cast<const uint8_t*>(data->d_buf);
        const uint32_t base = static_cast<uint32_t>(header.sh_addr);
        const uint32_t end =
            base + static_cast<uint32_t>(std::min<size_t>(data->d_size, header.sh_size));
        std::map<uint32_t, char> kinds = marks[elf_ndxscn(scn)];
        if (!any_marks) {
            kinds[base] = 't';  // no mapping symbols at all: the whole section is Thumb code
        }
        for (auto it = kinds.begin(); it != kinds.end(); ++it) {
            const auto after = std::next(it);
            const uint32_t from = std::max(it->first, base);
            const uint32_t to = std::min(after == kinds.end() ? end : after->first, end);
            if (it->second == 't' && from < to) {
                regions.push_back(
                    {from, std::vector<uint8_t>(bytes + (from - base), bytes + (to - base))});
            }
        }
    }
    std::sort(regions.begin(), regions.end(),
              [](const CodeRegion& a, const CodeRegion& b) { return a.address < b.address; });
    return regions;
}

const CodeRegion* region_of(const std::vector<CodeRegion>& code, uint32_t address) {
    for (const CodeRegion& region : code) {
        if (address >= region.address && address < region.end()) {
            return &region;
        }
    }
    return nullptr;
}

bool in_code(const std::vector<CodeRegion>& code, uint32_t address) {
    return region_of(code, address) != nullptr;
}

struct Range {
    uint32_t low = 0;
    uint32_t high = 0;
    std::string file;  // where the function is declared, and on which line
    uint32_t line = 0;
};

// The functions of one compilation unit that have code of their own.
void read_functions(Dwarf_Die& parent, const std::vector<CodeRegion>& code,
                    std::vector<Function>& out, std::vector<Range>& ranges) {
    Dwarf_Die child;
    if (dwarf_child(&parent, &child) != 0) {
        return;
    }
    do {
        Dwarf_Addr low = 0;
        Dwarf_Addr high = 0;
        if (dwarf_tag(&child) == DW_TAG_subprogram && dwarf_lowpc(&child, &low) == 0 &&
            dwarf_highpc(&child, &high) == 0 && in_code(code, static_cast<uint32_t>(low))) {
            const char* name = dwarf_diename(&child);
            const char* file = dwarf_decl_file(&child);
            int line = 0;
            dwarf_decl_line(&child, &line);
            ranges.push_back({static_cast<uint32_t>(low), static_cast<uint32_t>(high),
                              file ? file : "", static_cast<uint32_t>(line)});
            if (name != nullptr && file != nullptr) {
                out.push_back(
                    {name, file, static_cast<uint32_t>(line), static_cast<uint32_t>(low)});
            }
        } else if (dwarf_tag(&child) == DW_TAG_namespace) {
            read_functions(child, code, out, ranges);
        }
    } while (dwarf_siblingof(&child, &child) == 0);
}

// A row of no length at the first instruction of `function` that names a line of the function
// just before it (below that one's first line, above this one's) is that function's closing brace.
bool closes_function_before(uint32_t address, const std::string& file, int line,
                            const Range& function, const std::vector<Range>& functions) {
    if (address != function.low || file != function.file ||
        static_cast<uint32_t>(line) >= function.line) {
        return false;
    }
    return std::any_of(functions.begin(), functions.end(), [&](const Range& before) {
        return before.high == address && before.file == file &&
               static_cast<uint32_t>(line) > before.line;
    });
}

// Each row of the unit's line table, up to the next address, inside the unit's functions and
// their code (a literal pool or the padding after a function is neither). Rows that share an
// address still name lines (a statement whose code was inlined from elsewhere, a function's
// first line): all but the last there become spans of no length, reached when that address is.
// Rows outside the functions include those the linker left at address 0 for functions it dropped.
void read_lines(Dwarf_Die& unit, const std::vector<CodeRegion>& code,
                const std::vector<Range>& functions, std::vector<LineSpan>& out) {
    Dwarf_Lines* lines = nullptr;
    size_t count = 0;
    if (dwarf_getsrclines(&unit, &lines, &count) != 0) {
        return;
    }
    struct Row {
        uint32_t address;
        bool end_sequence;
        int line;
        const char* file;
    };
    std::vector<Row> rows;
    for (size_t i = 0; i < count; ++i) {
        Dwarf_Line* line = dwarf_onesrcline(lines, i);
        Dwarf_Addr address = 0;
        Row row{};
        dwarf_lineaddr(line, &address);
        dwarf_lineendsequence(line, &row.end_sequence);
        dwarf_lineno(line, &row.line);
        row.address = static_cast<uint32_t>(address);
        row.file = dwarf_linesrc(line, nullptr, nullptr);
        rows.push_back(row);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const CodeRegion* region = region_of(code, row.address);
        const auto function = std::find_if(functions.begin(), functions.end(), [&](const Range& r) {
            return row.address >= r.low && row.address < r.high;
        });
        if (row.end_sequence || row.line <= 0 || row.file == nullptr || region == nullptr ||
            function == functions.end()) {
            continue;
        }
        size_t after = i + 1;
        bool last_here = true;
        while (after < rows.size() && rows[after].address == row.address) {
            last_here = last_here && rows[after].end_sequence;
            ++after;
        }
        if (!last_here &&
            closes_function_before(row.address, row.file, row.line, *function, functions)) {
            continue;
        }
        uint32_t end = row.address;
        if (last_here) {
            end = after < rows.size() ? rows[after].address : function->high;
            end = std::min({end, function->high, region->end()});
        }
        out.push_back({row.address, end, row.file, static_cast<uint32_t>(row.line)});
    }
}

}  // namespace

std::optional<DebugInfo> read_debug_info(const std::string& path, std::string& error) {
    elf_version(EV_CURRENT);
    OpenFile file;
    file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    file.elf = elf_begin(file.fd, ELF_C_READ, nullptr);
    if (file.elf == nullptr || elf_kind(file.elf) != ELF_K_ELF) {
        error = path + ": not an ELF file";
        return std::nullopt;
    }
    file.dwarf = dwarf_begin_elf(file.elf, DWARF_C_READ, nullptr);
    if (file.dwarf == nullptr) {
        error = path + ": no debug information (" + dwarf_errmsg(-1) + ")";
        return std::nullopt;
    }
    DebugInfo info;
    info.code = code_regions(file.elf);
    Dwarf_Off offset = 0;
    Dwarf_Off next = 0;
    size_t header_size = 0;
    while (dwarf_nextcu(file.dwarf, offset, &next, &header_size, nullptr, nullptr, nullptr) == 0) {
        Dwarf_Die unit;
        if (dwarf_offdie(file.dwarf, offset + header_size, &unit) != nullptr) {
            std::vector<Range> ranges;
            read_functions(unit, info.code, info.functions, ranges);
            read_lines(unit, info.code, ranges, info.lines);
        }
        offset = next;
    }
    if (info.lines.empty()) {
        error = path + ": no line table for its code";
        return std::nullopt;
    }
    std::stable_sort(info.lines.begin(), info.lines.end(),
                     [](const LineSpan& a, const LineSpan& b) { return a.address < b.address; });
    return info;
}

}  // namespace efr32sim::coverage
