// One program on both machines, and whether their reports agree field by field.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "image_builder.hpp"
#include "machines.hpp"
#include "program.hpp"
#include "report_parser.hpp"

namespace differential {

struct Verdict {
    bool built = false;
    std::string build_error;
    Run qemu;
    Run efr32;
    std::vector<Field> qemu_report;
    std::vector<Field> efr32_report;
    std::vector<Difference> differences;

    bool diverged() const {
        return built && (qemu.complete != efr32.complete || !differences.empty());
    }
    // What the divergence is about: the kind of its first differing field, or which side did
    // not finish its report. Empty when the reports agree.
    std::string signature() const;
    // The differing fields, one a line, and each machine's note.
    std::string describe() const;
};

// The time limit is generous by default, so that a loaded host never makes a program that ends
// look stuck; the shrinker gives its candidates less.
Verdict compare(const Program& program, const ImageBuilder& builder,
                std::chrono::milliseconds qemu_limit = std::chrono::seconds(20));

}  // namespace differential
