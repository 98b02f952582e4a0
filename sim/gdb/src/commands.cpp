/*
 * Decodes one remote-protocol packet at a time, acts on the Target and builds the answer.
 * Commands::handle picks the case by the first letter: register, memory, point and query packets
 * are answered on the spot, while resume, kill and detach come back as an Outcome holding a
 * Request for the caller to carry out. Fields are parsed in full before the target is changed, so
 * malformed text gives an error reply and no half-done write. last_stop_ is what a ? packet
 * reports, and a monitor reset puts it back to a plain trap.
 */
#include "efr32sim/gdb/commands.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>
#include <vector>

#include "efr32sim/gdb/hex.hpp"
#include "efr32sim/gdb/packet_framer.hpp"
#include "efr32sim/gdb/system_registers.hpp"
#include "efr32sim/gdb/target_description.hpp"
#include "memory_map.hpp"
#include "monitor.hpp"

namespace efr32sim::gdb {
namespace {

// Error replies: the client only shows that a command failed; the number says why.
constexpr std::string_view kMalformed = "E01";     // missing fields, bad hex, absurd lengths
// Also the answer to p for a register the target does not have.
constexpr std::string_view kInaccessible = "E02";  // memory that is not mapped
constexpr std::string_view kNotWritable = "E03";   // registers shown as they were at a fault
constexpr std::string_view kNoComparator = "E04";  // every watchpoint comparator is in use

// The registers g and G carry, r0 to xpsr; the later ones travel only by p and P.
constexpr int kRegisterCount = efr32sim::kRegCount;
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

// Cuts at the first separator only, so binary data after the ':' of an X packet may hold more of
// them. Either half may be empty.
std::optional<std::pair<std::string_view, std::string_view>> split_at(std::string_view text,
                                                                      char separator) {
    size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, at), text.substr(at + 1)};
}

// As parse_range makes it, address + length never passes 2^32. A zero length is let through, and
// callers that cannot use one must test for it.
struct Range {
    uint32_t address = 0;
    uint32_t length = 0;
};

// "addr,length" with the whole range inside the 32-bit address space and length <= max_length.
std::optional<Range> parse_range(std::string_view text, uint32_t max_length) {
    auto fields = split_at(text, ',');
    if (!fields) {
        return std::nullopt;
    }
    auto address = parse_hex_u32(fields->first);
    auto length = parse_hex_u32(fields->second);
    // The sum is taken in 64 bits: FFFFFFFF,1 ends exactly at 2^32 and passes, FFFFFFFF,2 is
    // refused. In 32 bits the second would wrap to 1 and slip through.
    if (!address || !length || *length > max_length ||
        uint64_t{*address} + *length > kAddressSpace) {
        return std::nullopt;
    }
    return Range{*address, *length};
}

// The type digit of a Z or z packet. 0 and 1 are breakpoints, which debug_point sorts out itself,
// so they give nullopt here.
std::optional<Chip::Watch> watch_kind(char type) {
    switch (type) {
        case '2':
            return Chip::Watch::Write;
        case '3':
            return Chip::Watch::Read;
        case '4':
            return Chip::Watch::Access;
        default:
            return std::nullopt;
    }
}

std::string_view watch_label(Chip::Watch kind) {
    switch (kind) {
        case Chip::Watch::Read:
            return "rwatch";
        case Chip::Watch::Access:
            return "awatch";
        case Chip::Watch::Write:
            break;
    }
    return "watch";
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal and
    // does not throw.
    return text.substr(0, prefix.size()) == prefix;
}

Outcome reply(std::string_view text) {
    Outcome outcome;
    outcome.reply = std::string(text);
    return outcome;
}

// CPACR grants CP10 and CP11 (any access counts as on: privilege is not modelled).
bool fpu_enabled(const Target& target) {
    uint8_t cpacr[4];
    constexpr uint32_t kCpacr = kScsBase + 0xD88;
    // CP10 and CP11 are bits 20 to 23, the high half of byte 2 in little-endian order: 0x00F00000
    // puts 0xF0 there. A failed read counts as off.
    return target.read_memory(kCpacr, cpacr) && (cpacr[2] & 0xF0) != 0;
}

// One piece of an object read with qXfer ("offset,length"), 'm' before the last, 'l' for it.
std::string xfer_piece(std::string_view object, std::string_view range_text) {
    auto range = parse_range(range_text, UINT32_MAX);
    // An offset equal to the size is allowed and gives a bare "l", the end of the object.
    if (!range || range->address > object.size()) {
        return std::string(kMalformed);
    }
    // Escaping at most doubles the bytes: half a packet of source always fits.
    size_t length = std::min<size_t>(range->length, kMaxPacketPayload / 2 - 1);
    std::string_view chunk = object.substr(range->address, length);
    // Where the packet limit allows, a 150-byte object read with 0,40 gives "m" and 64 bytes;
    // 80,40 gives "l" and the last 22.
    bool last = range->address + chunk.size() >= object.size();
    return (last ? "l" : "m") + escape_binary(chunk);
}

// An Outcome the caller must act on. Resumes pass send_reply as false because their answer is the
// stop reply sent once the core stops; a plain k gets no answer at all.
Outcome ask(Request request, std::string_view text = "", bool send_reply = true) {
    Outcome outcome;
    outcome.reply = std::string(text);
    outcome.send_reply = send_reply;
    outcome.request = request;
    return outcome;
}

}  // namespace

// A write watchpoint hit at 0x20000010 gives "T05watch:20000010;thread:1;", a plain trap
// "T05thread:1;".
std::string stop_reply(const StopEvent& stop) {
    char head[8];
    // The mask keeps the number to two hex digits, which the small buffer relies on.
    std::snprintf(head, sizeof head, "T%02x", stop.signal & 0xFF);
    std::string text = head;
    if (stop.watch) {
        char address[12];
        std::snprintf(address, sizeof address, "%x", stop.watch->address);
        text.append(watch_label(stop.watch->kind)).append(":").append(address).append(";");
    }
    text.append("thread:1;");
    return text;
}

Outcome Commands::handle(std::string_view packet) {
    // This test must come first: substr(1) throws on an empty packet, and packet[0] would have
    // nothing to read.
    if (packet.empty()) {
        return reply("");
    }
    std::string_view args = packet.substr(1);
    switch (packet[0]) {
        case '?':
            return reply(stop_reply(last_stop_));
        case 'g':
            return reply(args.empty() ? read_registers() : std::string(kMalformed));
        case 'G':
            return reply(write_registers(args));
        case 'p':
            return reply(read_register(args));
        case 'P':
            return reply(write_register(args));
        case 'm':
            return reply(read_memory(args));
        case 'M':
            return reply(write_memory_hex(args));
        case 'X':
            return reply(write_memory_binary(args));
        case 'c':
            return resume(Request::Continue, args);
        case 's':
            return resume(Request::Step, args);
        case 'C':
            return resume_with_signal(Request::Continue, args);
        case 'S':
            return resume_with_signal(Request::Step, args);
        case 'Z':
            return reply(debug_point(true, args));
        case 'z':
            return reply(debug_point(false, args));
        case 'H':
        case 'T':
            return reply("OK");  // one thread: every thread id names it
        case 'k':
            return ask(Request{Request::Kill, {}}, "", false);
        case 'D':
            return ask(Request{Request::Detach, {}}, "OK");
        case 'q':
            return reply(query(packet));
        case 'Q':
            if (packet == "QStartNoAckMode") {
                Outcome outcome = reply("OK");
                // Only raised here; whoever receives the Outcome has to change the acknowledgement
                // mode.
                outcome.start_no_ack = true;
                return outcome;
            }
            return reply("");
        case 'v':
            if (packet == "vCont?") {
                // Names exactly the actions resume_vcont accepts.
                return reply("vCont;c;C;s;S");
            }
            if (starts_with(packet, "vCont;")) {
                return resume_vcont(packet.substr(6));
            }
            if (packet == "vKill" || starts_with(packet, "vKill;")) {
                return ask(Request{Request::Kill, {}}, "OK");
            }
            if (starts_with(packet, "vFlash")) {
                // Dropping the six letters of "vFlash" leaves "Erase:...", "Write:..." or "Done".
                return reply(flash(packet.substr(6)));
            }
            return reply("");
        default:
            // An empty reply tells the client that the packet is not supported, so it can try
            // another way; an error code would mean the command failed.
            return reply("");
    }
}

std::string Commands::query(std::string_view packet) {
    if (packet == "qSupported" || starts_with(packet, "qSupported:")) {
        char features[80];
        // The fixed text takes 72 of the 79 usable characters, leaving seven for the hex packet
        // size. Another feature needs a larger buffer, or snprintf cuts the list short.
        std::snprintf(features, sizeof features,
                      "PacketSize=%zx;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+",
                      kMaxPacketPayload);
        return features;
    }
    if (packet == "qAttached" || starts_with(packet, "qAttached:")) {
        return "1";  // quitting gdb detaches and leaves the core running
    }
    // Compared whole, since other queries such as qCRC begin with the same letters.
    if (packet == "qC") {
        return "QC1";
    }
    // The thread list: "m1" names the single thread, and the "l" that answers the follow-up query
    // ends the list.
    if (packet == "qfThreadInfo") {
        return "m1";
    }
    if (packet == "qsThreadInfo") {
        return "l";
    }
    if (starts_with(packet, "qSymbol:")) {
        // Tells the client that no symbol values are wanted.
        return "OK";
    }
    if (starts_with(packet, "qRcmd,")) {
        return monitor(packet.substr(6));
    }
    constexpr std::string_view kMemoryMap = "qXfer:memory-map:read::";
    if (starts_with(packet, kMemoryMap)) {
        return xfer_piece(memory_map_xml(), packet.substr(kMemoryMap.size()));
    }
    constexpr std::string_view kFeatures = "qXfer:features:read:";
    if (!starts_with(packet, kFeatures)) {
        return "";
    }
    auto annex = split_at(packet.substr(kFeatures.size()), ':');
    if (!annex || annex->first != "target.xml") {
        return std::string(kMalformed);
    }
    // Built anew for each read, so D0-D15 and FPSCR are listed only if the firmware has the FPU on
    // at that moment. read_register asks the target for them without this test.
    return xfer_piece(target_description_xml(fpu_enabled(target_)), annex->second);
}

// Command and answer both travel as hex text.
std::string Commands::monitor(std::string_view hex_command) {
    std::optional<std::vector<uint8_t>> command = decode_hex_bytes(hex_command);
    if (!command) {
        return std::string(kMalformed);
    }
    MonitorReply answer = monitor_command(
        target_, std::string_view(reinterpret_cast<const char*>(command->data()), command->size()));
    if (answer.reset) {
        // The stop before the reset no longer describes the core, so a later ? must not report its
        // fault or watch hit.
        last_stop_ = StopEvent{};
    }
    return encode_hex_bytes(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(answer.text.data()), answer.text.size()));
}

std::string Commands::read_registers() {
    std::string text;
    for (int index = 0; index < kRegisterCount; ++index) {
        text += encode_le32(target_.reg(index));
    }
    return text;
}

std::string Commands::write_registers(std::string_view hex) {
    if (hex.size() != size_t{kRegisterCount} * 8) {
        return std::string(kMalformed);
    }
    // Every value is decoded before the first is written: a bad digit in the last register leaves
    // all of them unchanged.
    std::array<uint32_t, kRegisterCount> values{};
    for (int index = 0; index < kRegisterCount; ++index) {
        auto value = decode_le32(hex.substr(size_t(index) * 8, 8));
        if (!value) {
            return std::string(kMalformed);
        }
        values[size_t(index)] = *value;
    }
    for (int index = 0; index < kRegisterCount; ++index) {
        if (!target_.set_reg(index, values[size_t(index)])) {
            return std::string(kNotWritable);
        }
    }
    return "OK";
}

std::string Commands::read_register(std::string_view args) {
    // The number is hex: p11 asks for 17, msp, and p17 for 23, d0, which is answered with 16
    // digits.
    auto index = parse_hex_u32(args);
    if (!index || *index > uint32_t{kLastRegnum}) {
        return std::string(kMalformed);
    }
    if (*index < uint32_t{kRegisterCount}) {
        return encode_le32(target_.reg(int(*index)));
    }
    const std::optional<uint64_t> value = target_.extra_reg(int(*index));
    if (!value) {
        return std::string(kInaccessible);
    }
    const size_t bytes = extra_reg_bytes(int(*index));
    std::array<uint8_t, 8> wire{};
    for (size_t i = 0; i < bytes; ++i) {
        // Lowest byte first, as the target holds it; extra_reg_bytes decides whether 4 or 8 bytes
        // go out.
        wire[i] = static_cast<uint8_t>(*value >> (8 * i));
    }
    return encode_hex_bytes(std::span<const uint8_t>(wire.data(), bytes));
}

std::string Commands::write_register(std::string_view args) {
    auto fields = split_at(args, '=');
    if (!fields) {
        return std::string(kMalformed);
    }
    auto index = parse_hex_u32(fields->first);
    // These are taken first because their width varies, while decode_le32 below accepts exactly 8
    // digits. An index past kLastRegnum falls through to the error there.
    if (index && *index >= uint32_t{kRegisterCount} && *index <= uint32_t{kLastRegnum}) {
        auto bytes = decode_hex_bytes(fields->second);
        if (!bytes || bytes->size() != extra_reg_bytes(int(*index))) {
            return std::string(kMalformed);
        }
        uint64_t value = 0;
        // Runs from the last byte to the first, since the first is the lowest: 78 56 34 12 becomes
        // 0x12345678. Testing i before the decrement ends the loop at zero although size_t cannot
        // go negative.
        for (size_t i = bytes->size(); i-- > 0;) {
            value = value << 8 | (*bytes)[i];
        }
        return target_.set_extra_reg(int(*index), value) ? "OK" : std::string(kNotWritable);
    }
    auto value = decode_le32(fields->second);
    if (!index || *index >= uint32_t{kRegisterCount} || !value) {
        return std::string(kMalformed);
    }
    return target_.set_reg(int(*index), *value) ? "OK" : std::string(kNotWritable);
}

std::string Commands::read_memory(std::string_view args) {
    auto range = parse_range(args, kMaxMemoryBytes);
    if (!range) {
        return std::string(kMalformed);
    }
    std::vector<uint8_t> bytes(range->length);
    // One call serves the usual case; the slow byte-by-byte walk is only for a range that fails as
    // a whole.
    if (target_.read_memory(range->address, bytes)) {
        return encode_hex_bytes(bytes);
    }
    // Part of the range may be mapped: answer with the bytes up to the first hole.
    size_t readable = 0;
    // If 16 bytes are asked for and the fifth is unmapped, this stops at 4 and the reply is 8 hex
    // digits. The shorter reply is how the client learns where the readable part ends.
    while (readable < bytes.size() &&
           target_.read_memory(range->address + uint32_t(readable),
                               std::span<uint8_t>(&bytes[readable], 1))) {
        ++readable;
    }
    if (readable == 0) {
        return std::string(kInaccessible);
    }
    return encode_hex_bytes(std::span<const uint8_t>(bytes.data(), readable));
}

std::string Commands::write_memory_hex(std::string_view args) {
    auto fields = split_at(args, ':');
    if (!fields) {
        return std::string(kMalformed);
    }
    auto range = parse_range(fields->first, kMaxMemoryBytes);
    auto bytes = decode_hex_bytes(fields->second);
    // The data must fill the stated length exactly, so a cut-off packet writes nothing.
    if (!range || !bytes || bytes->size() != range->length) {
        return std::string(kMalformed);
    }
    return target_.write_memory(range->address, *bytes) ? "OK" : std::string(kInaccessible);
}

std::string Commands::write_memory_binary(std::string_view args) {
    auto fields = split_at(args, ':');
    std::string data;
    // The split comes before the unescaping, as only the raw text has its first ':' surely at the
    // end of the length field.
    if (!fields || !unescape_binary(fields->second, data)) {
        return std::string(kMalformed);
    }
    auto range = parse_range(fields->first, kMaxMemoryBytes);
    if (!range || data.size() != range->length) {
        return std::string(kMalformed);
    }
    // Tested after the size check, so the data must be empty too, and the target is not called.
    if (range->length == 0) {
        return "OK";  // the client's probe for X support
    }
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    return target_.write_memory(range->address, bytes) ? "OK" : std::string(kInaccessible);
}

// gdb's load into the flash region of the memory map: erase (to 0xFF, as the chip's page erase
// leaves it), write, done.
std::string Commands::flash(std::string_view args) {
    if (args == "Done") {
        // Nothing is left to do, because each erase and write took effect when its packet came.
        return "OK";
    }
    if (starts_with(args, "Erase:")) {
        auto range = parse_range(args.substr(6), UINT32_MAX);
        if (!range) {
            return std::string(kMalformed);
        }
        const std::vector<uint8_t> erased(kFlashPageBytes, 0xFF);
        // Goes a page at a time with a shorter last piece: one and a half pages take two writes.
        // The 64-bit counter cannot wrap below a length near 4 GiB. A failing page ends the erase,
        // with the earlier pages already set to 0xFF.
        for (uint64_t done = 0; done < range->length; done += erased.size()) {
            const size_t length = std::min<uint64_t>(erased.size(), range->length - done);
            if (!target_.write_memory(range->address + uint32_t(done),
                                      std::span<const uint8_t>(erased.data(), length))) {
                return std::string(kInaccessible);
            }
        }
        return "OK";
    }
    if (starts_with(args, "Write:")) {
        auto fields = split_at(args.substr(6), ':');
        std::string data;
        // This packet has no length field: the size of the unescaped data is the length, so the
        // address space check is made here and not by parse_range.
        auto address = fields ? parse_hex_u32(fields->first) : std::nullopt;
        if (!address || !unescape_binary(fields->second, data) ||
            uint64_t{*address} + data.size() > kAddressSpace) {
            return std::string(kMalformed);
        }
        std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        return target_.write_memory(*address, bytes) ? "OK" : std::string(kInaccessible);
    }
    return "";
}

std::string Commands::debug_point(bool insert, std::string_view args) {
    auto type = split_at(args, ',');
    if (!type || type->first.size() != 1) {
        return std::string(kMalformed);
    }
    char kind_digit = type->first[0];
    // Software (0) and hardware (1) breakpoints are treated alike, and no instruction in memory is
    // replaced.
    bool breakpoint = kind_digit == '0' || kind_digit == '1';
    auto watch = watch_kind(kind_digit);
    if (!breakpoint && !watch) {
        return "";  // a kind of point this stub does not offer
    }
    // For a breakpoint the second number is an instruction kind, not a size: it must not be zero
    // and is otherwise unused. For a watchpoint it is the number of bytes watched.
    auto range = parse_range(type->second, breakpoint ? UINT32_MAX : kMaxWatchLength);
    if (!range || range->length == 0) {
        return std::string(kMalformed);
    }
    if (breakpoint) {
        if (insert) {
            target_.add_breakpoint(range->address);
        } else {
            target_.remove_breakpoint(range->address);
        }
    } else if (insert) {
        if (!target_.add_watchpoint(range->address, range->length, *watch)) {
            return std::string(kNoComparator);
        }
    } else {
        // Removing a point that is not set also answers OK, so the client may repeat a remove.
        target_.remove_watchpoint(range->address, range->length, *watch);
    }
    return "OK";
}

// An empty address_text leaves request.address unset, which means going on from the present pc.
// Text that is not hex is refused and nothing resumes.
Outcome Commands::resume(Request::Kind kind, std::string_view address_text) {
    Request request{kind, {}};
    if (!address_text.empty()) {
        request.address = parse_hex_u32(address_text);
        if (!request.address) {
            return reply(kMalformed);
        }
    }
    return ask(request, "", false);
}

Outcome Commands::resume_with_signal(Request::Kind kind, std::string_view args) {
    // "sig[;addr]": the signal means nothing to a bare core and is dropped.
    std::string_view signal = args;
    std::string_view address;
    if (auto fields = split_at(args, ';')) {
        signal = fields->first;
        address = fields->second;
        // "C05;" is refused here, since resume would take the empty address for one that was not
        // given. "C05;8000" resumes at 0x8000.
        if (address.empty()) {
            return reply(kMalformed);
        }
    }
    // The signal is dropped but must still be two hex digits, so a garbled packet does not start
    // the core.
    if (signal.size() != 2 || !parse_hex_u32(signal)) {
        return reply(kMalformed);
    }
    return resume(kind, address);
}

Outcome Commands::resume_vcont(std::string_view actions) {
    // One thread: the first action is the one that applies to it.
    std::string_view action = actions.substr(0, actions.find(';'));
    action = action.substr(0, action.find(':'));
    if (action == "c") {
        return resume(Request::Continue, "");
    }
    if (action == "s") {
        return resume(Request::Step, "");
    }
    // "C05" or "S05": the letter picks the request and the checked signal goes no further.
    if (action.size() == 3 && (action[0] == 'C' || action[0] == 'S') &&
        parse_hex_u32(action.substr(1))) {
        return resume(action[0] == 'C' ? Request::Continue : Request::Step, "");
    }
    return reply(kMalformed);
}

}  // namespace efr32sim::gdb
