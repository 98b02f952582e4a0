#include "features.hpp"

namespace differential {

const char* to_string(Feature feature) {
    static constexpr const char* kNames[kFeatures] = {
        "systick",        "process_stack",  "unprivileged",
        "bad_exc_return", "stack_overflow", "exclusive_across_exception",
        "bit_band",       "invalid_state",  "fixed_point_rounding"};
    return kNames[static_cast<unsigned>(feature)];
}

Features Features::defaults() {
    Features features;
    for (const Feature f :
         {Feature::SysTick, Feature::ProcessStack, Feature::Unprivileged,
          Feature::ExclusiveAcrossException, Feature::BitBand, Feature::StackOverflow,
          Feature::BadExcReturn, Feature::InvalidState, Feature::FixedPointRounding}) {
        features.on.set(static_cast<unsigned>(f));
    }
    return features;
}

std::optional<Features> Features::parse(std::string_view list, std::string* unknown) {
    Features features;
    while (!list.empty()) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (name.empty()) {
            continue;
        }
        if (name == "all") {
            features.on.set();
            continue;
        }
        if (name == "default") {
            features.on |= defaults().on;
            continue;
        }
        if (name == "none") {
            continue;
        }
        bool found = false;
        for (unsigned f = 0; f < kFeatures; ++f) {
            if (name == differential::to_string(static_cast<Feature>(f))) {
                features.on.set(f);
                found = true;
            }
        }
        if (!found) {
            if (unknown != nullptr) {
                *unknown = std::string(name);
            }
            return std::nullopt;
        }
    }
    return features;
}

std::string Features::to_string() const {
    std::string out;
    for (unsigned f = 0; f < kFeatures; ++f) {
        if (on.test(f)) {
            out += (out.empty() ? "" : ",") +
                   std::string(differential::to_string(static_cast<Feature>(f)));
        }
    }
    return out.empty() ? "none" : out;
}

}  // namespace differential
