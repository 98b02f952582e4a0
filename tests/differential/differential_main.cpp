// The differential check of efr32sim's core against QEMU's mps2-an386:
//   differential show SEED [--features=LIST]          the program a seed names, as assembly
//   differential run [--first=N] [--count=N] [--stride=N] [--seconds=S] [--features=LIST]
//                    [--out=DIR] [--work=DIR] [--no-shrink] [--tally] [--stop-at-divergence]
// `run` checks the seeds first, first+stride, ... (count of them, or until S seconds have
// passed), shrinks each diverging program and prints it (and writes it to DIR/seed-N.S), and
// ends with status 1 if any diverged. --tally prints what the programs covered.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "comparator.hpp"
#include "features.hpp"
#include "generator.hpp"
#include "shrinker.hpp"
#include "tally.hpp"

namespace {

using namespace differential;

struct Options {
    uint64_t first = 1;
    uint64_t count = UINT64_MAX;
    uint64_t stride = 1;
    double seconds = 0;  // 0: no limit
    Features features = Features::defaults();
    std::string out;
    std::string work;
    bool shrink = true;
    bool tally = false;
    bool stop_at_divergence = false;
};

bool option(const std::string& arg, const char* name, std::string& value) {
    const std::string prefix = std::string("--") + name + "=";
    if (arg.rfind(prefix, 0) != 0) {
        return false;
    }
    value = arg.substr(prefix.size());
    return true;
}

int usage() {
    std::cerr << "usage: differential show SEED [--features=LIST]\n"
                 "       differential run [--first=N] [--count=N] [--stride=N] [--seconds=S]\n"
                 "                        [--features=LIST] [--out=DIR] [--work=DIR] [--no-shrink]"
                 " [--tally] [--stop-at-divergence]\n"
                 "features: ";
    for (unsigned f = 0; f < kFeatures; ++f) {
        std::cerr << to_string(static_cast<Feature>(f)) << (f + 1 < kFeatures ? "," : "\n");
    }
    std::cerr << "default: " << Features::defaults().to_string() << "; also all, none\n";
    return 2;
}

bool parse(int argc, char** argv, int from, Options& options) {
    for (int i = from; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string value;
        if (option(arg, "first", value)) {
            options.first = std::stoull(value);
        } else if (option(arg, "count", value)) {
            options.count = std::stoull(value);
        } else if (option(arg, "stride", value)) {
            options.stride = std::stoull(value);
        } else if (option(arg, "seconds", value)) {
            options.seconds = std::stod(value);
        } else if (option(arg, "features", value)) {
            std::string unknown;
            const auto features = Features::parse(value, &unknown);
            if (!features) {
                std::cerr << "differential: no feature " << unknown << "\n";
                return false;
            }
            options.features = *features;
        } else if (option(arg, "out", value)) {
            options.out = value;
        } else if (option(arg, "work", value)) {
            options.work = value;
        } else if (arg == "--no-shrink") {
            options.shrink = false;
        } else if (arg == "--tally") {
            options.tally = true;
        } else if (arg == "--stop-at-divergence") {
            options.stop_at_divergence = true;
        } else {
            std::cerr << "differential: unknown argument " << arg << "\n";
            return false;
        }
    }
    return true;
}

std::string work_folder(const Options& options) {
    if (!options.work.empty()) {
        return options.work;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/differential-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return pattern;
}

void report_divergence(uint64_t seed, const Program& program, const Verdict& verdict,
                       const Options& options, const ImageBuilder& builder) {
    std::string listing;
    if (options.shrink) {
        const Shrunk shrunk = shrink(program, verdict.signature(), builder);
        listing = shrunk_listing(shrunk);
        std::cout << "seed " << seed << " diverges (" << verdict.signature() << "), shrunk from "
                  << program.instruction_count() << " to " << shrunk.program.instruction_count()
                  << " instructions in " << shrunk.checks << " runs:\n";
    } else {
        listing = "@ " + verdict.signature() + "\n" + verdict.describe() + program.assembly();
        std::cout << "seed " << seed << " diverges (" << verdict.signature() << "):\n";
    }
    std::cout << listing << std::flush;
    if (!options.out.empty()) {
        std::ofstream(options.out + "/seed-" + std::to_string(seed) + ".S") << listing;
    }
}

int run(const Options& options) {
    const ImageBuilder builder(work_folder(options));
    const auto start = std::chrono::steady_clock::now();
    Tally tally;
    bool failed = false;
    uint64_t seed = options.first;
    for (uint64_t n = 0; n < options.count; ++n, seed += options.stride) {
        if (options.seconds > 0 &&
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
                options.seconds) {
            break;
        }
        const Program program = generate(seed, options.features);
        const Verdict verdict = compare(program, builder);
        if (!verdict.built) {
            std::cout << "seed " << seed << " does not build:\n" << verdict.build_error << "\n";
            failed = true;
            continue;
        }
        tally.add(program, verdict);
        if (verdict.diverged()) {
            failed = true;
            std::cout
                << "after "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                << " s and " << tally.programs << " programs\n";
            report_divergence(seed, program, verdict, options, builder);
            if (options.stop_at_divergence) {
                break;
            }
        }
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (options.tally) {
        std::cout << tally.to_string() << "seconds " << elapsed << "\n";
    } else {
        std::cout << tally.programs << " programs, " << tally.instructions << " instructions, "
                  << tally.divergences << " diverged, in " << elapsed << " s\n";
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string command = argv[1];
    Options options;
    if (command == "show" && argc >= 3) {
        if (!parse(argc, argv, 3, options)) {
            return usage();
        }
        std::cout << generate(std::stoull(argv[2]), options.features).assembly();
        return 0;
    }
    if (command == "run") {
        if (!parse(argc, argv, 2, options)) {
            return usage();
        }
        return run(options);
    }
    return usage();
}
