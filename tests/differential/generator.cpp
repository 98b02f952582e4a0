#include "generator.hpp"

#include <functional>
#include <vector>

#include "data_processing.hpp"
#include "image/layout.hpp"
#include "random.hpp"

namespace differential {

namespace {

// Addresses the programs use (the runtime's own are in image/layout.hpp).
constexpr uint32_t NVIC_ISER0 = 0xE000E100;
constexpr uint32_t NVIC_ICER0 = 0xE000E180;
constexpr uint32_t NVIC_ISPR0 = 0xE000E200;
constexpr uint32_t NVIC_ICPR0 = 0xE000E280;
constexpr uint32_t NVIC_IABR0 = 0xE000E300;
constexpr uint32_t NVIC_IPR0 = 0xE000E400;
constexpr uint32_t ICSR = 0xE000ED04;
constexpr uint32_t AIRCR = 0xE000ED0C;
constexpr uint32_t CCR = 0xE000ED14;
constexpr uint32_t SHPR1 = 0xE000ED18;
constexpr uint32_t SHCSR = 0xE000ED24;
constexpr uint32_t CPACR = 0xE000ED88;
constexpr uint32_t STIR = 0xE000EF00;
constexpr uint32_t SYST_CSR = 0xE000E010;
constexpr uint32_t CCR_STKALIGN = 1u << 9;
constexpr uint32_t CCR_UNALIGN_TRP = 1u << 3;
constexpr uint32_t CCR_DIV_0_TRP = 1u << 4;
constexpr uint32_t CCR_USERSETMPEND = 1u << 1;
constexpr uint32_t CPUID = 0xE000ED00;
constexpr uint32_t kNowhere = 0x60000000;       // unmapped on both machines
constexpr uint32_t kExecuteNever = 0x50000000;  // the peripheral region
constexpr uint32_t kBitBandAlias = 0x22000000;  // of SRAM at 0x20000000

// External interrupts that exist on both machines and that no modelled device drives (the
// mps2-an386 NVIC has 32 lines, the EFR32MG12P 51; 12 and 13 are USART0's on the EFR32).
constexpr int kIrqs[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19};
constexpr int kIrqCount = sizeof(kIrqs) / sizeof(kIrqs[0]);

class Builder {
  public:
    Builder(uint64_t seed, const Features& features) : random_(seed), features_(features) {
        program_.seed = seed;
    }

    Program build() {
        init_registers();
        if (random_.chance(75)) {
            fp_enable();
        }
        if (random_.chance(60)) {
            fault_enables();
        }
        const int groups = random_.between(30, 50);
        for (int i = 0; i < groups; ++i) {
            any_group();
        }
        if (unprivileged_) {
            privilege_back();
        }
        return std::move(program_);
    }

  private:
    // --- emitting -------------------------------------------------------------------------------
    void begin(const char* name) { group_ = Group{name, {}}; }
    void end() { program_.groups.push_back(std::move(group_)); }
    void emit(Kind kind, std::string text, int instructions = 1, bool removable = true) {
        group_.lines.push_back(Line{kind, std::move(text), removable, instructions});
    }
    void label(const std::string& name) {
        group_.lines.push_back(Line{Kind::Setup, name + ":", false, 0});
    }
    // MOVW and MOVT as one line: the shrinker keeps or cuts a constant whole.
    static std::string constant_text(int reg, uint32_t value) {
        std::string text = "  movw " + r(reg) + ", #" + hex(value & 0xFFFF);
        if ((value >> 16) != 0) {
            text += "\n  movt " + r(reg) + ", #" + hex(value >> 16);
        }
        return text;
    }
    void constant(int reg, uint32_t value) {
        emit(Kind::Setup, constant_text(reg, value), (value >> 16) != 0 ? 2 : 1);
    }
    // An ISB after the last line, in that line: the shrinker cannot cut the two apart.
    void then_isb() {
        group_.lines.back().text += "\n  isb";
        group_.lines.back().instructions += 1;
    }
    // A word, halfword or byte store of `value` to `address`, through two scratch registers, as
    // one line.
    void store_to(uint32_t address, uint32_t value, const char* op = "str",
                  Kind kind = Kind::Setup) {
        const int a = reg();
        const int v = reg(1u << a);
        emit(Kind::Setup, constant_text(a, address), (address >> 16) != 0 ? 2 : 1);
        Line& line = group_.lines.back();
        line.text += "\n" + constant_text(v, value) + "\n  " + op + " " + r(v) + ", [" + r(a) + "]";
        line.instructions += ((value >> 16) != 0 ? 2 : 1) + 1;
        line.kind = kind;
    }
    // A write to the System Control Space and the barriers after it, after which whatever the
    // write made pending and able to preempt has been taken: one line.
    void scs_write(Kind kind, uint32_t address, uint32_t value, const char* op = "str") {
        store_to(address, value, op, kind);
        group_.lines.back().text += "\n  dsb\n  isb";
        group_.lines.back().instructions += 2;
    }
    int reg(uint32_t keep = 0) { return data_register(random_, keep); }
    bool privileged() const { return !unprivileged_; }

    // --- the prologue ---------------------------------------------------------------------------
    void init_registers() {
        begin("init");
        for (int i = 0; i < 13; ++i) {
            const uint32_t value = random_.chance(20) ? random_.below(16) : random_.word();
            constant(i, value);
        }
        const int flags = reg();
        constant(flags, random_.word() & 0xF80F0000);
        emit(Kind::Apsr, "  msr apsr_nzcvqg, " + r(flags));
        end();
    }

    void fp_enable() {
        begin("fp_enable");
        scs_write(Kind::Fp, CPACR, 0xFu << 20);
        fp_on_ = true;
        const int base = reg();
        constant(base, layout::kScratch + 0x800);
        emit(Kind::FpMemory, "  vldmia " + r(base) + ", {s0-s31}");
        const int fpscr = reg();
        constant(fpscr, random_.chance(50) ? 0 : (random_.word() & 0x07C00000));
        rounding_ = true;
        emit(Kind::FpMove, "  vmsr fpscr, " + r(fpscr));
        end();
    }

    void fault_enables() {
        begin("fault_enables");
        const uint32_t enables = (random_.below(8)) << 16;  // MEMFAULTENA, BUSFAULTENA, USGFAULTENA
        scs_write(Kind::Priority, SHCSR, enables);
        end();
    }

    // --- the body -------------------------------------------------------------------------------
    void any_group() {
        struct Rule {
            int weight;
            void (Builder::*rule)();
            bool allowed;
        };
        const std::vector<Rule> rules = {
            {20, &Builder::alu, true},
            {7, &Builder::it_block, true},
            {6, &Builder::branch, true},
            {10, &Builder::load_store, true},
            {4, &Builder::unaligned, true},
            {5, &Builder::multiple, true},
            {4, &Builder::dual, true},
            {3, &Builder::exclusive, true},
            {5, &Builder::svc, !faultmask_},
            {3, &Builder::pendsv, privileged()},
            {8, &Builder::nvic, privileged()},
            {4, &Builder::nested, privileged()},
            {4, &Builder::mask, privileged()},
            {2, &Builder::prigroup, privileged()},
            {3, &Builder::system_priority, privileged()},
            {3, &Builder::system_read, privileged()},
            {8, &Builder::fault, !faultmask_},
            {7, &Builder::fp, fp_on_},
            {2, &Builder::fp_enable, privileged() && !fp_on_},
            {3, &Builder::systick, privileged() && features_.has(Feature::SysTick)},
            {3, &Builder::stack, privileged() && features_.has(Feature::ProcessStack)},
            {2, &Builder::drop_privilege,
             privileged() && !faultmask_ && features_.has(Feature::Unprivileged)},
            {6, &Builder::unprivileged_attempt, !privileged()},
            {2, &Builder::privilege_back, !privileged()},
            {1, &Builder::unprivileged_access, features_.has(Feature::Unprivileged)},
            {2, &Builder::bit_band, features_.has(Feature::BitBand)},
        };
        int total = 0;
        for (const Rule& rule : rules) {
            total += rule.allowed ? rule.weight : 0;
        }
        int choice = static_cast<int>(random_.below(total));
        for (const Rule& rule : rules) {
            if (!rule.allowed) {
                continue;
            }
            if (choice < rule.weight) {
                (this->*rule.rule)();
                return;
            }
            choice -= rule.weight;
        }
    }

    void alu() {
        begin("alu");
        const int count = random_.between(2, 7);
        for (int i = 0; i < count; ++i) {
            const Instruction insn = data_processing(random_, false);
            emit(insn.kind, insn.text());
        }
        end();
    }

    static const char* inverse(const char* condition) {
        static constexpr const char* kPairs[][2] = {{"eq", "ne"}, {"cs", "cc"}, {"mi", "pl"},
                                                    {"vs", "vc"}, {"hi", "ls"}, {"ge", "lt"},
                                                    {"gt", "le"}};
        for (const auto& pair : kPairs) {
            if (std::string(pair[0]) == condition) {
                return pair[1];
            }
            if (std::string(pair[1]) == condition) {
                return pair[0];
            }
        }
        return condition;
    }

    const char* condition() {
        return random_.pick<const char*>(
            {"eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le"});
    }

    void it_block() {
        begin("it");
        if (random_.chance(50)) {
            const Instruction compare = data_processing(random_, false);
            emit(compare.kind, compare.text());
        }
        const char* first = condition();
        const int count = random_.between(1, 4);
        std::string pattern = "it";
        std::string body;
        for (int i = 0; i < count; ++i) {
            const bool then = i == 0 || random_.chance(50);
            if (i > 0) {
                pattern += then ? "t" : "e";
            }
            const Instruction insn = data_processing(random_, true);
            body += "\n" + insn.text(then ? first : inverse(first));
        }
        emit(Kind::ItBlock, "  " + pattern + " " + first + body, count + 1);
        end();
    }

    void branch() {
        begin("branch");
        switch (random_.below(4)) {
            case 0: {
                const Instruction compare = data_processing(random_, false);
                emit(compare.kind, compare.text());
                emit(Kind::Branch, std::string("  b") + condition() + " 1f");
                alu_lines(random_.between(1, 3));
                label("1");
                break;
            }
            case 1: {
                const int low = static_cast<int>(random_.below(8));
                emit(Kind::Branch,
                     std::string(random_.chance(50) ? "  cbz " : "  cbnz ") + r(low) + ", 1f");
                alu_lines(random_.between(1, 3));
                label("1");
                break;
            }
            case 2: {
                const int counter = reg();
                constant(counter, random_.between(1, 5));
                label("2");
                alu_lines(random_.between(1, 2), 1u << counter);
                emit(Kind::Alu, "  subs " + r(counter) + ", " + r(counter) + ", #1");
                emit(Kind::Branch, "  bne 2b");
                break;
            }
            default: {
                const int index = reg();
                constant(index, random_.below(3));
                emit(Kind::Branch, "  tbb [pc, " + r(index) + "]", 1, false);
                label("1");
                emit(Kind::Setup, "  .byte (2f-1b)/2, (3f-1b)/2, (4f-1b)/2, 0", 0, false);
                label("2");
                alu_lines(1);
                emit(Kind::Branch, "  b 5f");
                label("3");
                alu_lines(1);
                emit(Kind::Branch, "  b 5f");
                label("4");
                alu_lines(1);
                label("5");
                break;
            }
        }
        end();
    }

    void alu_lines(int count, uint32_t keep = 0) {
        for (int i = 0; i < count; ++i) {
            const Instruction insn = data_processing(random_, false, keep);
            emit(insn.kind, insn.text());
        }
    }

    // A base register pointing into the scratch RAM, `offset` bytes in.
    int scratch_base(uint32_t offset, uint32_t keep = 0) {
        const int base = reg(keep);
        constant(base, layout::kScratch + offset);
        return base;
    }

    void load_store() {
        begin("load_store");
        uint32_t offset = 512 + 4 * random_.below(640);
        const int base = scratch_base(offset);
        const int count = random_.between(1, 5);
        for (int i = 0; i < count; ++i) {
            const int size = random_.pick({1, 2, 4});
            const bool load = random_.chance(50);
            const char* op = load ? (size == 1   ? random_.pick<const char*>({"ldrb", "ldrsb"})
                                     : size == 2 ? random_.pick<const char*>({"ldrh", "ldrsh"})
                                                 : "ldr")
                                  : (size == 1   ? "strb"
                                     : size == 2 ? "strh"
                                                 : "str");
            const Kind kind = load ? Kind::Load : Kind::Store;
            const int t = reg(1u << base);
            // Every access, and the base after a writeback, stays inside the scratch RAM: the
            // RAM around it holds what reset left there, which the machines do not agree on.
            int displacement = size * random_.between(-60, 60);
            const int after = static_cast<int>(offset) + displacement;
            if (after < 256 || after > static_cast<int>(layout::kScratchSize) - 256) {
                displacement = -displacement;
            }
            switch (random_.below(4)) {
                case 0:
                    emit(kind, std::string("  ") + op + " " + r(t) + ", [" + r(base) + ", #" +
                                   std::to_string(displacement) + "]");
                    break;
                case 1: {
                    const int index = reg(1u << base | 1u << t);
                    const int scale = size == 4   ? random_.between(0, 2)
                                      : size == 2 ? random_.between(0, 1)
                                                  : 0;
                    constant(index,
                             static_cast<uint32_t>(random_.below(64)) * (size << 0) >> scale << 0);
                    emit(kind, std::string("  ") + op + " " + r(t) + ", [" + r(base) + ", " +
                                   r(index) + ", lsl #" + std::to_string(scale) + "]");
                    break;
                }
                case 2:
                    emit(kind, std::string("  ") + op + " " + r(t) + ", [" + r(base) + ", #" +
                                   std::to_string(displacement) + "]!");
                    offset += displacement;
                    break;
                default:
                    emit(kind, std::string("  ") + op + " " + r(t) + ", [" + r(base) + "], #" +
                                   std::to_string(displacement));
                    offset += displacement;
                    break;
            }
        }
        end();
    }

    // Word and halfword accesses at any address: allowed while CCR.UNALIGN_TRP is clear.
    void unaligned() {
        begin("unaligned");
        const int base = scratch_base(1024 + random_.below(2048));
        const int count = random_.between(1, 4);
        for (int i = 0; i < count; ++i) {
            const bool load = random_.chance(50);
            const char* op = load ? random_.pick<const char*>({"ldr", "ldrh", "ldrsh"})
                                  : random_.pick<const char*>({"str", "strh"});
            const int t = reg(1u << base);
            emit(load ? Kind::LoadUnaligned : Kind::StoreUnaligned,
                 std::string("  ") + op + " " + r(t) + ", [" + r(base) + ", #" +
                     std::to_string(random_.between(-200, 200)) + "]");
        }
        end();
    }

    // A list of 2-6 registers, none in `keep`.
    std::string register_list(uint32_t keep, int* count = nullptr) {
        uint32_t set = 0;
        const int wanted = random_.between(2, 6);
        while (__builtin_popcount(set) < wanted) {
            set |= 1u << reg(keep);
        }
        std::string out = "{";
        for (int i = 0; i < 13; ++i) {
            if ((set & (1u << i)) != 0) {
                out += (out.size() > 1 ? ", " : "") + r(i);
            }
        }
        if (count != nullptr) {
            *count = wanted;
        }
        return out + "}";
    }

    void multiple() {
        begin("multiple");
        if (random_.chance(25)) {
            int pushed = 0;
            emit(Kind::Multiple, "  push " + register_list(0, &pushed));
            alu_lines(random_.between(0, 2));
            uint32_t set = 0;
            while (__builtin_popcount(set) < pushed) {
                set |= 1u << reg();
            }
            std::string list = "{";
            for (int i = 0; i < 13; ++i) {
                if ((set & (1u << i)) != 0) {
                    list += (list.size() > 1 ? ", " : "") + r(i);
                }
            }
            emit(Kind::Multiple, "  pop " + list + "}");
            end();
            return;
        }
        const int base = scratch_base(1024 + 4 * random_.below(512));
        const int count = random_.between(1, 3);
        for (int i = 0; i < count; ++i) {
            const char* op = random_.pick<const char*>({"ldmia", "stmia", "ldmdb", "stmdb"});
            const bool writeback = random_.chance(40);
            emit(Kind::Multiple, std::string("  ") + op + " " + r(base) + (writeback ? "!" : "") +
                                     ", " + register_list(1u << base));
        }
        end();
    }

    void dual() {
        begin("dual");
        const int base = scratch_base(1024 + 4 * random_.below(512));
        const int count = random_.between(1, 3);
        for (int i = 0; i < count; ++i) {
            const int t = reg(1u << base);
            const int t2 = reg(1u << base | 1u << t);
            const std::string displacement = std::to_string(4 * random_.between(-60, 60));
            const std::string address =
                random_.pick({0, 1, 2}) == 0 ? "[" + r(base) + ", #" + displacement + "]"
                : random_.chance(50)         ? "[" + r(base) + ", #" + displacement + "]!"
                                             : "[" + r(base) + "], #" + displacement;
            emit(Kind::Dual, std::string(random_.chance(50) ? "  ldrd " : "  strd ") + r(t) + ", " +
                                 r(t2) + ", " + address);
        }
        end();
    }

    void exclusive() {
        begin("exclusive");
        const int size = random_.pick({1, 2, 4});
        const uint32_t offset = 1024 + 4 * random_.below(512);
        const int base = scratch_base(offset);
        const int t = reg(1u << base);
        const int status = reg(1u << base | 1u << t);
        const int value = reg(1u << base | 1u << status);
        const char* suffix = size == 1 ? "b" : size == 2 ? "h" : "";
        const std::string address = "[" + r(base) + "]";
        if (random_.chance(20)) {
            emit(Kind::Exclusive, "  clrex");
        }
        const bool across =
            features_.has(Feature::ExclusiveAcrossException) && !faultmask_ && random_.chance(30);
        if (random_.chance(85)) {
            emit(Kind::Exclusive, std::string("  ldrex") + suffix + " " + r(t) + ", " + address);
            alu_lines(random_.between(0, 2), 1u << base);
            if (across) {
                emit(Kind::Svc, "  svc #" + std::to_string(random_.below(200)));
            } else if (random_.chance(15)) {
                emit(Kind::Exclusive, "  clrex");
            }
        } else {
            emit(Kind::Exclusive, "  clrex");
        }
        emit(Kind::Exclusive,
             std::string("  strex") + suffix + " " + r(status) + ", " + r(value) + ", " + address);
        end();
    }

    void svc() {
        begin("svc");
        for (int i = 0; i < 4; ++i) {
            if (random_.chance(60)) {
                constant(i, random_.word());
            }
        }
        emit(Kind::Svc, "  svc #" + std::to_string(random_.below(255)));
        end();
    }

    void action(int exception, uint32_t pend, uint32_t flags) {
        store_to(layout::kActions + 8 * exception, pend);
        store_to(layout::kActions + 8 * exception + 4, flags);
    }

    uint32_t action_flags() {
        uint32_t flags = 0;
        if (random_.chance(20)) {
            flags |= layout::kActionPendSv;
        }
        if (random_.chance(40)) {
            flags |= layout::kActionUseFp;
        }
        if (features_.has(Feature::BadExcReturn) && random_.chance(15)) {
            flags |= layout::kActionBadReturn;
        }
        return flags;
    }

    void pendsv() {
        begin("pendsv");
        if (random_.chance(40)) {
            action(14, random_.chance(50) ? 1u << irq() : 0,
                   action_flags() & ~layout::kActionPendSv);
        }
        scs_write(Kind::PendSv, ICSR, 1u << 28);
        end();
    }

    int irq() { return kIrqs[random_.below(kIrqCount)]; }
    uint32_t priority_value() { return 0x20 * random_.below(8); }

    void set_priority(int line, uint32_t value) {
        scs_write(Kind::Nvic, NVIC_IPR0 + line, value, "strb");
    }

    void nvic() {
        begin("nvic");
        const int line = irq();
        switch (random_.below(6)) {
            case 0:
                set_priority(line, priority_value());
                break;
            case 1:
                scs_write(Kind::Nvic, NVIC_ISER0, 1u << line);
                break;
            case 2:
                scs_write(Kind::Nvic, random_.chance(50) ? NVIC_ICER0 : NVIC_ICPR0, 1u << line);
                break;
            default:
                if (random_.chance(40)) {
                    action(16 + line, random_.chance(50) ? 1u << irq() : 0, action_flags());
                }
                if (random_.chance(70)) {
                    scs_write(Kind::Nvic, NVIC_ISER0, 1u << line);
                }
                if (random_.chance(50)) {
                    scs_write(Kind::Nvic, STIR, line);
                } else {
                    scs_write(Kind::Nvic, NVIC_ISPR0, 1u << line);
                }
                break;
        }
        end();
    }

    // Handlers that pend others: a chain of two or three lines, each pending the next from its
    // handler, taken nested or tail-chained as their priorities say.
    void nested() {
        begin("nested");
        const int length = random_.between(2, 3);
        int lines[3];
        for (int i = 0; i < length; ++i) {
            lines[i] = irq();
            set_priority(lines[i], priority_value());
        }
        uint32_t enabled = 0;
        for (int i = 0; i < length; ++i) {
            enabled |= 1u << lines[i];
        }
        scs_write(Kind::Nvic, NVIC_ISER0, enabled);
        for (int i = 0; i + 1 < length; ++i) {
            action(16 + lines[i], 1u << lines[i + 1], action_flags());
        }
        scs_write(Kind::Nvic, NVIC_ISPR0, 1u << lines[0]);
        end();
    }

    void mask() {
        begin("mask");
        switch (random_.below(6)) {
            case 0:
                emit(Kind::Mask, random_.chance(50) ? "  cpsid i" : "  cpsie i");
                break;
            case 1: {
                const int v = reg();
                constant(v, random_.below(2));
                emit(Kind::Mask, "  msr primask, " + r(v));
                break;
            }
            case 2:
            case 3: {
                const int v = reg();
                constant(v, priority_value());
                emit(Kind::Mask,
                     std::string(random_.chance(70) ? "  msr basepri, " : "  msr basepri_max, ") +
                         r(v));
                break;
            }
            default:
                faultmask_ = !faultmask_ && random_.chance(50);
                emit(Kind::Mask, faultmask_ ? "  cpsid f" : "  cpsie f");
                break;
        }
        then_isb();
        end();
    }

    void prigroup() {
        begin("prigroup");
        scs_write(Kind::Prigroup, AIRCR, 0x05FA0000u | random_.below(8) << 8);
        end();
    }

    void system_priority() {
        begin("priority");
        // MemManage, BusFault, UsageFault, SVCall, PendSV (SHPR1 bytes 0-2, SHPR2 byte 3,
        // SHPR3 byte 2).
        const uint32_t byte = random_.pick<uint32_t>({0, 1, 2, 7, 10});
        scs_write(Kind::Priority, SHPR1 + byte, priority_value(), "strb");
        end();
    }

    void system_read() {
        begin("system_read");
        const int base = reg();
        const int t = reg(1u << base);
        const uint32_t address = random_.pick<uint32_t>(
            {ICSR, ICSR, NVIC_ISPR0, NVIC_ISER0, NVIC_IABR0, SHCSR, AIRCR, CCR});
        constant(base, address);
        emit(Kind::SystemRead, "  ldr " + r(t) + ", [" + r(base) + "]");
        if (address == AIRCR) {
            emit(Kind::Alu, "  and " + r(t) + ", " + r(t) + ", #0x700");
        }
        if (random_.chance(50)) {
            emit(Kind::SystemRead, std::string("  mrs ") + r(reg()) + ", " +
                                       random_.pick<const char*>({"control", "primask", "basepri",
                                                                  "faultmask", "ipsr", "xpsr"}));
        }
        end();
    }

    void set_ccr(uint32_t bits) {
        scs_write(Kind::Fault, CCR, CCR_STKALIGN | bits | (usersetmpend_ ? CCR_USERSETMPEND : 0));
    }

    void fault() {
        begin("fault");
        // An unprivileged thread cannot set the traps or CPACR: only the faults that need neither.
        static constexpr uint32_t kWithoutScs[] = {0, 5, 6, 7, 8, 9};
        switch (privileged() ? random_.below(10) : kWithoutScs[random_.below(6)]) {
            case 0:
                group_.name = "fault_udf";
                emit(Kind::Fault, random_.chance(50)
                                      ? "  udf #" + std::to_string(random_.below(256))
                                      : "  udf.w #" + std::to_string(random_.below(65536)));
                break;
            case 1:
                if (!fp_on_) {
                    emit(Kind::Fault, "  udf #1");
                    break;
                }
                group_.name = "fault_nocp";
                scs_write(Kind::Fault, CPACR, 0);
                emit(Kind::Fault, random_.pick<const char*>({"  vadd.f32 s1, s2, s3",
                                                             "  vmov s4, r5", "  vmrs r6, fpscr"}));
                scs_write(Kind::Fault, CPACR, 0xFu << 20);
                break;
            case 2: {
                group_.name = "fault_unaligned_trap";
                set_ccr(CCR_UNALIGN_TRP);
                const int base =
                    scratch_base(1024 + 4 * random_.below(256) + random_.between(1, 3));
                const bool halfword = random_.chance(50);
                const char* op = halfword ? random_.pick<const char*>({"ldrh", "ldrsh", "strh"})
                                          : random_.pick<const char*>({"ldr", "str"});
                const int t = reg(1u << base);
                if (random_.chance(40)) {
                    const int index = reg(1u << base | 1u << t);
                    constant(index, 2 * random_.below(4));
                    emit(Kind::Fault, std::string("  ") + op + " " + r(t) + ", [" + r(base) + ", " +
                                          r(index) + "]");
                } else {
                    emit(Kind::Fault, std::string("  ") + op + " " + r(t) + ", [" + r(base) + "]");
                }
                set_ccr(0);
                break;
            }
            case 3: {
                group_.name = "fault_unaligned";
                const bool decrement = random_.chance(50);
                const bool exclusive = random_.chance(50);
                const int base =
                    scratch_base(1024 + 4 * random_.below(256) + random_.between(1, 3));
                const int t = reg(1u << base);
                const int t2 = reg(1u << base | 1u << t);
                switch (random_.below(6)) {
                    case 0:
                        emit(Kind::Fault, "  ldrd " + r(t) + ", " + r(t2) + ", [" + r(base) + "]");
                        break;
                    case 1:
                        emit(Kind::Fault,
                             "  strd " + r(t) + ", " + r(t2) + ", [" + r(base) + ", #8]");
                        break;
                    case 2:
                        emit(Kind::Fault, "  ldmia " + r(base) + ", " + register_list(1u << base));
                        break;
                    case 3:
                        emit(Kind::Fault, std::string(decrement ? "  stmdb " : "  stmia ") +
                                              r(base) + ", " + register_list(1u << base));
                        break;
                    case 4:
                        emit(Kind::Fault, std::string(decrement ? "  ldmdb " : "  ldmia ") +
                                              r(base) + ", " + register_list(1u << base));
                        break;
                    default:
                        if (exclusive) {
                            emit(Kind::Fault, "  ldrex " + r(t) + ", [" + r(base) + "]");
                        } else {
                            emit(Kind::Fault,
                                 "  ldrd " + r(t) + ", " + r(t2) + ", [" + r(base) + ", #-8]");
                        }
                        break;
                }
                break;
            }
            case 4: {
                group_.name = "fault_divide_by_zero";
                // The divisor is set before the barrier: QEMU loses the register writes made
                // before a trapping divide in the same translation block.
                const int zero = reg();
                constant(zero, 0);
                set_ccr(CCR_DIV_0_TRP);
                emit(Kind::Fault, std::string(random_.chance(50) ? "  udiv " : "  sdiv ") +
                                      r(reg()) + ", " + r(reg()) + ", " + r(zero));
                set_ccr(0);
                break;
            }
            case 5: {
                group_.name = "fault_unmapped_load";
                const int base = reg();
                constant(base, kNowhere + 4 * random_.below(1024));
                emit(Kind::Fault, std::string("  ") +
                                      random_.pick<const char*>({"ldr", "ldrb", "ldrh", "ldrsh"}) +
                                      " " + r(reg(1u << base)) + ", [" + r(base) + ", #" +
                                      std::to_string(4 * random_.below(4)) + "]");
                break;
            }
            case 6: {
                group_.name = "fault_fetch";
                const int target = reg();
                constant(target, (random_.chance(50) ? kExecuteNever : kNowhere) +
                                     0x100 * random_.below(16) + 1);
                emit(Kind::Fault, "  blx " + r(target));
                break;
            }
            case 7: {
                if (!features_.has(Feature::InvalidState)) {
                    emit(Kind::Fault, "  udf #7");
                    break;
                }
                group_.name = "fault_invstate";
                const int target = reg();
                emit(Kind::Setup, "  adr " + r(target) + ", 1f", 1, false);
                emit(Kind::Setup, "  bic " + r(target) + ", " + r(target) + ", #1", 1, false);
                emit(Kind::Fault, "  blx " + r(target));
                emit(Kind::Setup, "  .align 2", 0, false);
                label("1");
                emit(Kind::Setup, "  nop");
                break;
            }
            case 8:
                group_.name = "fault_divide_untrapped";
                constant(8, 0);
                emit(Kind::Divide, std::string(random_.chance(50) ? "  udiv " : "  sdiv ") +
                                       r(reg()) + ", " + r(reg()) + ", r8");
                break;
            default:
                group_.name = "fault_svc_masked";
                // An SVC whose priority the masks do not let in escalates to HardFault.
                emit(Kind::Mask, "  cpsid i");
                emit(Kind::Svc, "  svc #" + std::to_string(random_.below(256)));
                emit(Kind::Mask, "  cpsie i");
                then_isb();
                break;
        }
        end();
    }

    void fp() {
        begin("fp");
        const int count = random_.between(2, 6);
        auto s = [&] { return "s" + std::to_string(random_.below(32)); };
        for (int i = 0; i < count; ++i) {
            switch (random_.below(9)) {
                case 0:
                case 1:
                    emit(Kind::Fp, std::string("  ") +
                                       random_.pick<const char*>(
                                           {"vadd.f32", "vsub.f32", "vmul.f32", "vdiv.f32",
                                            "vnmul.f32", "vmla.f32", "vmls.f32", "vfma.f32",
                                            "vfms.f32", "vfnma.f32", "vnmls.f32"}) +
                                       " " + s() + ", " + s() + ", " + s());
                    break;
                case 2:
                    emit(Kind::Fp,
                         std::string("  ") +
                             random_.pick<const char*>(
                                 {"vabs.f32", "vneg.f32", "vsqrt.f32", "vmov.f32", "vcvt.s32.f32",
                                  "vcvt.u32.f32", "vcvtr.s32.f32", "vcvt.f32.s32", "vcvt.f32.u32",
                                  "vcvtb.f32.f16", "vcvtt.f16.f32"}) +
                             " " + s() + ", " + s());
                    break;
                case 3: {
                    if (rounding_ && !features_.has(Feature::FixedPointRounding)) {
                        emit(Kind::Fp, "  vsqrt.f32 " + s() + ", " + s());
                        break;
                    }
                    const std::string d = s();
                    emit(Kind::Fp, std::string("  ") +
                                       random_.pick<const char*>({"vcvt.s32.f32", "vcvt.f32.u32"}) +
                                       " " + d + ", " + d + ", #" +
                                       std::to_string(random_.between(1, 32)));
                    break;
                }
                case 4:
                    emit(Kind::Fp,
                         std::string("  ") + random_.pick<const char*>({"vcmp.f32", "vcmpe.f32"}) +
                             " " + s() + (random_.chance(30) ? std::string(", #0") : ", " + s()));
                    emit(Kind::FpMove, "  vmrs APSR_nzcv, fpscr");
                    break;
                case 5:
                    emit(Kind::Fp, "  vmov.f32 " + s() + ", #" +
                                       random_.pick<const char*>({"1.0", "0.5", "-2.0", "1.5",
                                                                  "31.0", "0.125", "-0.1875"}));
                    break;
                case 6:
                    if (random_.chance(50)) {
                        emit(Kind::FpMove, "  vmov " + s() + ", " + r(reg()));
                    } else {
                        emit(Kind::FpMove, "  vmov " + r(reg()) + ", " + s());
                    }
                    break;
                case 7:
                    if (random_.chance(50)) {
                        emit(Kind::FpMove, "  vmrs " + r(reg()) + ", fpscr");
                    } else {
                        const int v = reg();
                        emit(Kind::Alu, "  and " + r(v) + ", " + r(v) + ", #0xf0000000");
                        emit(Kind::FpMove, "  vmsr fpscr, " + r(v));
                        rounding_ = false;
                    }
                    break;
                default: {
                    const int base = scratch_base(1024 + 4 * random_.below(512));
                    const int first = static_cast<int>(random_.below(28));
                    const int last = first + static_cast<int>(random_.between(1, 3));
                    auto list = [](int low, int high) {
                        return "{s" + std::to_string(low) + "-s" + std::to_string(high) + "}";
                    };
                    switch (random_.below(3)) {
                        case 0:
                            emit(Kind::FpMemory,
                                 std::string(random_.chance(50) ? "  vldr " : "  vstr ") + s() +
                                     ", [" + r(base) + ", #" +
                                     std::to_string(4 * random_.between(-50, 50)) + "]");
                            break;
                        case 1:
                            emit(Kind::FpMemory,
                                 std::string(random_.chance(50) ? "  vldmia " : "  vstmia ") +
                                     r(base) + ", " + list(first, last));
                            break;
                        default:
                            // Popped into the next registers up: a move of the block by one.
                            emit(Kind::FpMemory, "  vpush " + list(first, last));
                            emit(Kind::FpMemory, "  vpop " + list(first + 1, last + 1));
                            break;
                    }
                    break;
                }
            }
        }
        end();
    }

    // SysTick with a short period, and a handler that stops it: the thread waits (a bounded
    // number of polls) until the tick was taken, and leaves no trace of how long it waited.
    void systick() {
        begin("systick");
        action(15, 0, layout::kActionStopTick);
        store_to(SYST_CSR + 4, random_.between(50, 400));
        store_to(SYST_CSR + 8, 0);
        scs_write(Kind::SysTick, SYST_CSR, 7);
        const int count = reg();
        const int seen = reg(1u << count);
        const int polls = reg(1u << count | 1u << seen);
        const int address = reg(1u << count | 1u << seen | 1u << polls);
        constant(address, layout::kRecordCount);
        emit(Kind::Load, "  ldr " + r(count) + ", [" + r(address) + "]");
        constant(polls, 20000);
        label("1");
        emit(Kind::Load, "  ldr " + r(seen) + ", [" + r(address) + "]");
        emit(Kind::Compare, "  cmp " + r(seen) + ", " + r(count));
        emit(Kind::Branch, "  bne 2f");
        emit(Kind::Alu, "  subs " + r(polls) + ", " + r(polls) + ", #1");
        emit(Kind::Branch, "  bne 1b");
        label("2");
        constant(seen, 0);
        constant(polls, 0);
        emit(Kind::Compare, "  cmp " + r(seen) + ", " + r(polls));
        end();
    }

    void stack() {
        begin("stack");
        const int v = reg();
        if (!on_psp_ || random_.chance(30)) {
            constant(v, layout::kProcessStackTop - 8 * random_.below(32));
            emit(Kind::Stack, "  msr psp, " + r(v));
        }
        if (features_.has(Feature::StackOverflow) && random_.chance(30) && !on_psp_) {
            // PSP pointing at unmapped memory: the next exception fails to stack (STKERR).
            group_.name = "stack_overflow";
            constant(v, kNowhere + 0x100);
            emit(Kind::Stack, "  msr psp, " + r(v));
            on_psp_ = true;
            emit(Kind::Stack, "  mrs " + r(v) + ", control");
            emit(Kind::Alu, "  orr " + r(v) + ", " + r(v) + ", #2");
            emit(Kind::Stack, "  msr control, " + r(v));
            then_isb();
            const int resume = reg(1u << v);
            emit(Kind::Setup, "  adr " + r(resume) + ", 1f", 1, false);
            constant(v, layout::kResumeAt);
            emit(Kind::Store, "  str " + r(resume) + ", [" + r(v) + "]");
            emit(Kind::Svc, "  svc #1", 1, false);
            label("1");
            emit(Kind::Stack, "  mrs " + r(v) + ", control");
            emit(Kind::Alu, "  bic " + r(v) + ", " + r(v) + ", #2");
            emit(Kind::Stack, "  msr control, " + r(v));
            then_isb();
            on_psp_ = false;
            end();
            return;
        }
        on_psp_ = !on_psp_;
        emit(Kind::Stack, "  mrs " + r(v) + ", control");
        emit(Kind::Alu, std::string(on_psp_ ? "  orr " : "  bic ") + r(v) + ", " + r(v) + ", #2");
        emit(Kind::Stack, "  msr control, " + r(v));
        then_isb();
        end();
    }

    void privilege_back() {
        begin("privilege_back");
        emit(Kind::Svc, "  svc #255");
        unprivileged_ = false;
        end();
    }

    void drop_privilege() {
        begin("drop_privilege");
        if (random_.chance(40)) {
            // STIR open to the unprivileged thread, or closed again.
            usersetmpend_ = !usersetmpend_;
            set_ccr(0);
        }
        const int v = reg();
        emit(Kind::Stack, "  mrs " + r(v) + ", control");
        emit(Kind::Alu, "  orr " + r(v) + ", " + r(v) + ", #1");
        emit(Kind::Stack, "  msr control, " + r(v));
        then_isb();
        unprivileged_ = true;
        end();
    }

    // What an unprivileged thread may try: masks it cannot change (MSR and CPS are ignored),
    // special registers it reads as zero (MRS), and the System Control Space, where every access
    // is a precise BusFault but a write of STIR while CCR.USERSETMPEND is set.
    void unprivileged_attempt() {
        begin("unprivileged");
        const int v = reg();
        switch (random_.below(may_fault_unprivileged() ? 5 : 3)) {
            case 0:
                emit(Kind::Mask, random_.pick<const char*>(
                                     {"  cpsid i", "  cpsie i", "  cpsid f", "  cpsie f"}));
                then_isb();
                break;
            case 1:
                constant(v, random_.chance(50) ? 1 : priority_value());
                emit(Kind::Mask, std::string("  msr ") +
                                     random_.pick<const char*>(
                                         {"primask", "basepri", "basepri_max", "faultmask"}) +
                                     ", " + r(v));
                then_isb();
                break;
            case 2:
                emit(Kind::SystemRead,
                     std::string("  mrs ") + r(v) + ", " +
                         random_.pick<const char*>(
                             {"primask", "basepri", "faultmask", "control", "msp", "psp"}));
                break;
            case 3: {
                constant(v, random_.pick<uint32_t>(
                                {ICSR, CPUID, NVIC_ISER0, NVIC_ISPR0, SHCSR, CCR, SYST_CSR}));
                emit(Kind::Fault, "  ldr " + r(reg(1u << v)) + ", [" + r(v) + "]");
                break;
            }
            default:
                if (usersetmpend_ && random_.chance(70)) {
                    scs_write(Kind::Nvic, STIR, irq());
                } else if (random_.chance(50)) {
                    scs_write(Kind::Fault, STIR, irq());
                } else {
                    scs_write(Kind::Fault, NVIC_ISER0, 1u << irq());
                }
                break;
        }
        end();
    }

    // LDRT and STRT: unprivileged accesses in any mode; to the System Control Space a precise
    // BusFault, also from privileged code.
    void unprivileged_access() {
        begin("unprivileged_access");
        if (may_fault_unprivileged() && random_.chance(30)) {
            const int base = reg();
            constant(base, random_.pick<uint32_t>({ICSR, CPUID, SHCSR, NVIC_ISER0}));
            const int t = reg(1u << base);
            emit(Kind::Fault, std::string(random_.chance(70) ? "  ldrt " : "  strt ") + r(t) +
                                  ", [" + r(base) + "]");
            end();
            return;
        }
        const int base = scratch_base(1024 + 4 * random_.below(512));
        const int count = random_.between(1, 3);
        for (int i = 0; i < count; ++i) {
            const char* op = random_.pick<const char*>(
                {"ldrt", "ldrbt", "ldrht", "ldrsbt", "ldrsht", "strt", "strbt", "strht"});
            const bool load = op[0] == 'l';
            emit(load ? Kind::Load : Kind::Store, std::string("  ") + op + " " +
                                                      r(reg(1u << base)) + ", [" + r(base) + ", #" +
                                                      std::to_string(random_.below(128)) + "]");
        }
        end();
    }

    // A fault the thread may take in any mode: none while FAULTMASK is set.
    bool may_fault_unprivileged() const { return !faultmask_; }

    void bit_band() {
        begin("bit_band");
        const uint32_t byte = 1024 + random_.below(2048);
        const int base = reg();
        constant(base, kBitBandAlias + ((layout::kScratch - 0x20000000 + byte) * 32) +
                           4 * random_.below(8));
        const int t = reg(1u << base);
        emit(random_.chance(50) ? Kind::Load : Kind::Store,
             std::string(random_.chance(50) ? "  ldr " : "  str ") + r(t) + ", [" + r(base) + "]");
        end();
    }

    Random random_;
    Features features_;
    Program program_;
    Group group_;
    bool fp_on_ = false;
    bool rounding_ = false;  // FPSCR may hold a rounding mode other than to nearest
    bool faultmask_ = false;
    bool on_psp_ = false;
    bool unprivileged_ = false;
    bool usersetmpend_ = false;  // CCR.USERSETMPEND: STIR open to an unprivileged thread
};

}  // namespace

Program generate(uint64_t seed, const Features& features) {
    return Builder(seed, features).build();
}

}  // namespace differential
