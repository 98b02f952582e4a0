// efr32sim-coverage: merges the coverage marks that chips left for one image (files, or folders of
// them) into an lcov tracefile, and prints how much of the image's lines and branches ran.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "efr32sim/coverage/tracefile.hpp"
#include "efr32sim/coverage_marks.hpp"
#include "efr32sim/image.hpp"

namespace fs = std::filesystem;
using namespace efr32sim;

namespace {

constexpr int kExitUsage = 2;

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string root;
    if (args.size() >= 2 && args[0] == "--root") {
        root = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 3) {
        std::cerr << "usage: efr32sim-coverage [--root DIR] IMAGE.elf OUTPUT.info MARKS...\n"
                     "  MARKS: marks files, or folders of them (EFR32SIM_COVERAGE_DIR); only the\n"
                     "  runs of IMAGE.elf are merged; file paths under DIR are shown relative\n";
        return kExitUsage;
    }
    std::string error;
    const std::optional<Image> image = Image::load(args[0], error);
    if (!image) {
        std::cerr << "efr32sim-coverage: " << error << "\n";
        return 1;
    }
    const std::string identity = image_identity(*image);
    std::vector<fs::path> paths;
    for (size_t i = 2; i < args.size(); ++i) {
        std::error_code code;
        if (fs::is_directory(args[i], code)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(args[i], code)) {
                paths.push_back(entry.path());
            }
        } else {
            paths.push_back(args[i]);
        }
    }
    std::map<std::string, coverage::TestRuns> tests;  // by name, so the tracefile is in name order
    size_t runs = 0;
    size_t others = 0;
    for (const fs::path& path : paths) {
        const std::optional<MarksFile> file = parse_marks(file_text(path));
        if (!file) {
            std::cerr << "efr32sim-coverage: " << path.string() << ": not a marks file\n";
            return 1;
        }
        if (file->identity == identity) {
            coverage::TestRuns& test = tests[file->test];
            test.test = file->test;
            test.runs.push_back(file->marks);
            ++runs;
        } else {
            ++others;
        }
    }
    std::vector<coverage::TestRuns> by_test;
    for (auto& [name, test] : tests) {
        by_test.push_back(std::move(test));
    }
    std::vector<coverage::FileRecord> records;
    if (!coverage::write_tracefile(args[0], by_test, args[1], error, &records)) {
        std::cerr << "efr32sim-coverage: " << error << "\n";
        return 1;
    }
    std::cout << fs::path(args[0]).filename().string() << ": " << runs << " runs of "
              << tests.size() << " tests merged (" << others << " of other images left out)\n"
              << coverage::summary(records, root);
    return 0;
}
