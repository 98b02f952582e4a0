#include "test_match.hpp"

#include <regex>

namespace test_match {
namespace {

std::vector<std::string> parts(const std::smatch& match) {
    return {match.begin(), match.end()};
}

}  // namespace

std::vector<std::string> search(const std::string& text, const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) {
        return {};
    }
    return parts(match);
}

std::vector<std::vector<std::string>> search_all(const std::string& text,
                                                 const std::string& pattern) {
    const std::regex expression(pattern);
    std::vector<std::vector<std::string>> matches;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        matches.push_back(parts(*it));
    }
    return matches;
}

}  // namespace test_match
