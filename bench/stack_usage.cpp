#include "stack_usage.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "call_graph.hpp"

namespace bench {

std::string routine_name(const std::string& signature) {
    std::string name = signature.substr(0, signature.find('('));
    const size_t space = name.find_last_of(' ');
    if (space != std::string::npos) {
        name = name.substr(space + 1);
    }
    const size_t scope = name.rfind("::");
    if (scope != std::string::npos) {
        name = name.substr(scope + 2);
    }
    return name;
}

std::map<std::string, FrameSize> read_stack_usage(const std::string& folder,
                                                  const std::string& skip) {
    std::map<std::string, FrameSize> frames;
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return frames;
    }
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() != ".su" ||
            (!skip.empty() && it->path().string().find(skip) != std::string::npos)) {
            continue;
        }
        std::ifstream in(it->path());
        std::string line;
        while (std::getline(in, line)) {
            // file:line:column:signature <TAB> bytes <TAB> qualifier
            std::istringstream fields(line);
            std::string where, bytes, qualifier;
            if (!std::getline(fields, where, '\t') || !std::getline(fields, bytes, '\t')) {
                continue;
            }
            std::getline(fields, qualifier);
            size_t colon = 0;
            for (int i = 0; i < 3 && colon != std::string::npos; ++i) {
                colon = where.find(':', colon == 0 ? 0 : colon + 1);
            }
            if (colon == std::string::npos) {
                continue;
            }
            FrameSize frame{static_cast<uint32_t>(std::stoul(bytes)), qualifier};
            frames[routine_name(where.substr(colon + 1))] = frame;
        }
    }
    return frames;
}

StackBound deepest_chain(const efr32sim::Image& image, const std::string& root,
                         const std::map<std::string, FrameSize>& frames) {
    const std::map<std::string, std::vector<Call>> calls = find_calls(image);
    std::map<std::string, StackBound> done;
    std::set<std::string> active;

    std::function<StackBound(const std::string&)> visit = [&](const std::string& name) {
        if (auto it = done.find(name); it != done.end()) {
            return it->second;
        }
        StackBound bound;
        if (active.count(name) != 0) {
            bound.complete = false;
            bound.gap = "recursion through " + name;
            return bound;
        }
        active.insert(name);
        uint32_t own = 0;
        if (auto f = frames.find(name); f == frames.end()) {
            bound.complete = false;
            bound.gap = "no -fstack-usage figure for " + name;
        } else {
            own = f->second.bytes;
            if (f->second.qualifier.find("dynamic") != std::string::npos &&
                f->second.qualifier.find("bounded") == std::string::npos) {
                bound.complete = false;
                bound.gap = name + " has a dynamic frame";
            }
        }
        bound.bytes = own;
        bound.chain = {name};
        if (auto c = calls.find(name); c != calls.end()) {
            for (const Call& call : c->second) {
                StackBound inner = visit(call.callee);
                const uint32_t total = call.tail ? inner.bytes : own + inner.bytes;
                if (!inner.complete && bound.complete) {
                    bound.complete = false;
                    bound.gap = inner.gap;
                }
                if (total > bound.bytes) {
                    bound.bytes = total;
                    bound.chain = {name};
                    bound.chain.insert(bound.chain.end(), inner.chain.begin(), inner.chain.end());
                }
            }
        }
        active.erase(name);
        done[name] = bound;
        return bound;
    };
    return visit(root);
}

}  // namespace bench
