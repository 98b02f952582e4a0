#include "comparator.hpp"

namespace differential {

std::string Verdict::signature() const {
    if (!diverged()) {
        return "";
    }
    if (qemu.complete != efr32.complete) {
        return qemu.complete ? "incomplete on efr32sim" : "incomplete on qemu";
    }
    return kind_of(differences.front().name);
}

std::string Verdict::describe() const {
    constexpr size_t kShown = 12;
    std::string out;
    for (size_t i = 0; i < differences.size() && i < kShown; ++i) {
        const Difference& d = differences[i];
        out += d.name + ": qemu " + d.qemu + ", efr32sim " + d.efr32 + "\n";
    }
    if (differences.size() > kShown) {
        out += "... and " + std::to_string(differences.size() - kShown) + " more fields\n";
    }
    if (!qemu.note.empty()) {
        out += qemu.note + "\n";
    }
    if (!efr32.note.empty()) {
        out += efr32.note + "\n";
    }
    return out;
}

Verdict compare(const Program& program, const ImageBuilder& builder,
                std::chrono::milliseconds qemu_limit) {
    Verdict verdict;
    const auto images = builder.build(program, verdict.build_error);
    if (!images) {
        return verdict;
    }
    verdict.built = true;
    verdict.efr32 = run_on_efr32sim(images->efr32);
    verdict.qemu = run_on_qemu(images->qemu, qemu_limit);
    verdict.qemu_report = parse_report(verdict.qemu.console);
    verdict.efr32_report = parse_report(verdict.efr32.console);
    verdict.differences = compare_reports(verdict.qemu_report, verdict.efr32_report);
    return verdict;
}

}  // namespace differential
