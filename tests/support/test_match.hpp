// Regular expressions (ECMAScript, as std::regex reads them) matched in one file of their own:
// std::regex costs every file that instantiates it seconds of compile time.
#pragma once

#include <string>
#include <vector>

namespace test_match {

// The first match of pattern in text: the whole match, then each group. Empty if there is none.
std::vector<std::string> search(const std::string& text, const std::string& pattern);

// Every match of pattern in text, in order, each as search gives it.
std::vector<std::vector<std::string>> search_all(const std::string& text,
                                                 const std::string& pattern);

}  // namespace test_match
