#include "options.hpp"

#include <string_view>

namespace bench {

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
    Options o;
    o.firmware_dir = RADIX_BENCH_FIRMWARE_DIR;
    o.compute_image = RADIX_BENCH_COMPUTE_IMAGE;
    o.sleep_tick_image = RADIX_BENCH_SLEEP_TICK_IMAGE;
    o.efr32sim = RADIX_BENCH_EFR32SIM;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--quick") {
            o.quick = true;
        } else if (arg == "--firmware-dir" || arg == "--compute-image" || arg == "--test-seconds" ||
                   arg == "--test-outcome") {
            const std::optional<std::string> v = value();
            if (!v) {
                return std::nullopt;
            }
            if (arg == "--firmware-dir") {
                o.firmware_dir = *v;
            } else if (arg == "--compute-image") {
                o.compute_image = *v;
            } else if (arg == "--test-outcome") {
                o.test_outcome = *v;
            } else {
                try {
                    o.test_seconds = std::stod(*v);
                } catch (const std::exception&) {
                    error = "--test-seconds takes a number of seconds";
                    return std::nullopt;
                }
            }
        } else {
            error = "unknown option " + std::string(arg) +
                    " (known: --firmware-dir DIR, --compute-image ELF, --quick, --test-seconds S, "
                    "--test-outcome TEXT)";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace bench
