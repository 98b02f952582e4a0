#include "gtkwave_save.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace efr32sim::cli {
namespace {

constexpr uint64_t kHeadBytes = 1u << 20;
// The view: from two bit times at 115 200 baud before the first start bit, 1.5 ms wide (about
// seventeen frames back to back), over the wave pane of a 1400-pixel window (some 930 pixels).
constexpr uint64_t kLeadNs = 17'361;
constexpr double kSpanNs = 1.5e6;
constexpr int kWidth = 1400;
constexpr int kHeight = 480;
constexpr double kWavePixels = 930;
// GTKWave 3.3 shows 2^-zoom / 200 time units a pixel (measured: zoom -20 gives 5.2 us a pixel
// of a 1 ns VCD).
constexpr double kZoomUnitsPerPixel = 200;

// The VCD identifiers of PA0 and PA1, from their $var lines.
struct PinCodes {
    std::string pa0;
    std::string pa1;
};

}  // namespace

std::optional<uint64_t> first_frame_ns(const std::string& vcd_path) {
    std::ifstream vcd(vcd_path, std::ios::binary);
    PinCodes pins;
    uint64_t now = 0;
    uint64_t read = 0;
    for (std::string line; read < kHeadBytes && std::getline(vcd, line);) {
        read += line.size() + 1;
        if (line.starts_with("$var ")) {
            char code[16] = {};
            char name[32] = {};
            if (std::sscanf(line.c_str(), "$var wire 1 %15s %31s", code, name) == 2) {
                if (std::string_view(name) == "PA0") {
                    pins.pa0 = code;
                } else if (std::string_view(name) == "PA1") {
                    pins.pa1 = code;
                }
            }
        } else if (line.starts_with("#")) {
            now = std::strtoull(line.c_str() + 1, nullptr, 10);
        } else if (now > 0 && line.size() >= 2 && (line[0] == '0' || line[0] == '1')) {
            const std::string_view code = std::string_view(line).substr(1);
            if (code == pins.pa0 || code == pins.pa1) {
                return now;
            }
        }
    }
    return std::nullopt;
}

std::string gtkwave_save_text(const std::string& vcd_path, std::optional<uint64_t> first_frame) {
    std::error_code ignored;
    const std::string dump = std::filesystem::absolute(vcd_path, ignored).string();
    const uint64_t start = first_frame && *first_frame > kLeadNs ? *first_frame - kLeadNs : 0;
    const double zoom = -std::log2(kSpanNs / kWavePixels * kZoomUnitsPerPixel);
    char view[160];
    std::snprintf(view, sizeof view, "[timestart] %llu\n[size] %d %d\n*%.6f %lld",
                  static_cast<unsigned long long>(start), kWidth, kHeight, zoom,
                  first_frame ? static_cast<long long>(*first_frame) : -1LL);
    std::string text =
        "[*] GTKWave save file written by efr32sim beside its VCD: the serial line at its first "
        "frames\n"
        "[dumpfile] \"" +
        dump + "\"\n[savefile] \"" + dump + ".gtkw\"\n" + view;
    for (int marker = 0; marker < 26; ++marker) {
        text += " -1";
    }
    text +=
        "\n[treeopen] efr32mg12p.\n"
        "[signals_width] 170\n"
        "@28\n"
        "+{PA0 TX} efr32mg12p.PA0\n"
        "+{PA1 RX} efr32mg12p.PA1\n"
        "efr32mg12p.TXBL\n"
        "efr32mg12p.RXDATAV\n";
    return text;
}

bool write_gtkwave_save(const std::string& vcd_path, std::string& error) {
    const std::string path = vcd_path + ".gtkw";
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << gtkwave_save_text(vcd_path, first_frame_ns(vcd_path));
    out.close();
    if (!out) {
        error = path + ": cannot write the GTKWave save file" +
                (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    return true;
}

}  // namespace efr32sim::cli
