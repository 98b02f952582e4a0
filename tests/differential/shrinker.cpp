/*
 * Makes a diverging program smaller by trial: each cut is made on a copy, the copy is run on both
 * machines, and it replaces the best program only if the signature of its verdict is unchanged.
 * Groups go first because one run can then remove many lines. The passes repeat while they still
 * remove instructions, and the listing puts the final verdict above the assembly that produced it.
 */
#include "shrinker.hpp"

#include <sstream>

namespace differential {

namespace {

class Cutter {
  public:
    Cutter(const std::string& signature, const ImageBuilder& builder)
        : signature_(signature), builder_(builder) {}

    // Whether the candidate still diverges as the original did; if so it becomes the best.
    bool keeps(const Program& candidate, Shrunk& best) {
        // Failed attempts count too, as each costs a build and a run.
        ++best.checks;
        // A cut can leave a program that locks up: QEMU runs on until the limit.
        Verdict verdict = compare(candidate, builder_, std::chrono::seconds(3));
        if (verdict.signature() != signature_) {
            return false;
        }
        // Program and verdict are replaced together, so the verdict in best belongs to the program
        // beside it.
        best.program = candidate;
        best.verdict = std::move(verdict);
        return true;
    }

    void cut_groups(Shrunk& best) {
        // Five groups are tried in chunks of 2, then 1. A single group gives a chunk of 0 and is
        // left to cut_lines().
        for (size_t chunk = best.program.groups.size() / 2; chunk >= 1; chunk /= 2) {
            for (size_t start = 0; start < best.program.groups.size();) {
                Program candidate = best.program;
                const size_t end = std::min(start + chunk, candidate.groups.size());
                candidate.groups.erase(candidate.groups.begin() + static_cast<long>(start),
                                       candidate.groups.begin() + static_cast<long>(end));
                // After a successful cut the next groups have moved up to start, so it advances
                // only when the cut was refused.
                if (!keeps(candidate, best)) {
                    start += chunk;
                }
            }
        }
    }

    void cut_lines(Shrunk& best) {
        // The sizes are read from best on each round because keeps() replaces its program. A group
        // emptied here stays, with its checkpoint, until a later pass can cut it.
        for (size_t g = 0; g < best.program.groups.size(); ++g) {
            for (size_t l = 0; l < best.program.groups[g].lines.size();) {
                if (!best.program.groups[g].lines[l].removable) {
                    ++l;
                    continue;
                }
                Program candidate = best.program;
                auto& lines = candidate.groups[g].lines;
                lines.erase(lines.begin() + static_cast<long>(l));
                if (!keeps(candidate, best)) {
                    ++l;
                }
            }
        }
    }

  private:
    std::string signature_;
    // Held by reference: the builder must outlive the cutter.
    const ImageBuilder& builder_;
};

}  // namespace

Shrunk shrink(const Program& program, const std::string& signature, const ImageBuilder& builder) {
    Shrunk best{program, {}, 0};
    Cutter cutter(signature, builder);
    // Removing lines can make a group dispensable that was needed before, so the groups are tried
    // again, in three passes at most.
    for (int pass = 0; pass < 3; ++pass) {
        const int before = best.program.instruction_count();
        cutter.cut_groups(best);
        cutter.cut_lines(best);
        if (best.program.instruction_count() == before) {
            break;
        }
    }
    // If no cut was kept, best still has the verdict it was initialised with; the program is run
    // once more so that the listing has differences to show.
    if (best.verdict.signature().empty()) {
        best.verdict = compare(best.program, builder);
    }
    return best;
}

std::string shrunk_listing(const Shrunk& shrunk) {
    std::string out = "@ A program on which efr32sim and QEMU's mps2-an386 disagree (" +
                      shrunk.verdict.signature() + "), cut to " +
                      std::to_string(shrunk.program.instruction_count()) + " instructions:\n";
    // Each line of the description needs its own @, or the assembler would read it as code.
    std::istringstream lines(shrunk.verdict.describe());
    for (std::string line; std::getline(lines, line);) {
        out += "@   " + line + "\n";
    }
    return out + shrunk.program.assembly();
}

}  // namespace differential
