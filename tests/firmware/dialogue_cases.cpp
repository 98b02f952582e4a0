/*
 * Reads a text table of test cases, one per line: a name, a pace, the typed bytes and the bytes
 * expected back. The small readers share one string_view of the line, and each removes what it has
 * consumed from the front, so the order of the calls is the grammar of a line. Errors travel up as
 * text, with an empty result for success, until the file reader adds path and line number and
 * throws. The table is read on first use and then kept.
 */
#include "dialogue_cases.hpp"

#include <cctype>
#include <deque>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "test_hex.hpp"

namespace radix_test {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t';
}

void skip_space(std::string_view& rest) {
    while (!rest.empty() && is_space(rest.front())) {
        rest.remove_prefix(1);
    }
}

// Letters, digits and '_' up to the next space or the end; empty if the line has none there.
std::string_view next_word(std::string_view& rest) {
    skip_space(rest);
    size_t length = 0;
    // isalnum is undefined for negative values, which a plain char above 0x7f can have, hence the
    // cast.
    while (length < rest.size() &&
           (std::isalnum(static_cast<unsigned char>(rest[length])) || rest[length] == '_')) {
        ++length;
    }
    std::string_view word = rest.substr(0, length);
    rest.remove_prefix(length);
    return word;
}

// One string in double quotes, its escapes resolved, appended to bytes; the reason if it is not
// one.
std::string quoted(std::string_view& rest, std::string& bytes) {
    skip_space(rest);
    if (rest.empty() || rest.front() != '"') {
        return "a string in double quotes expected";
    }
    rest.remove_prefix(1);
    // An escaped quote is consumed inside the loop together with its backslash, so only a bare one
    // ends the string.
    while (!rest.empty() && rest.front() != '"') {
        char c = rest.front();
        rest.remove_prefix(1);
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A backslash as the last character falls through to the missing quote error below.
        if (rest.empty()) {
            break;
        }
        char escape = rest.front();
        rest.remove_prefix(1);
        switch (escape) {
            case 'r':
                bytes += '\r';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'b':
                bytes += '\b';
                break;
            case '\\':
            case '"':
                bytes += escape;
                break;
            case 'x': {
                const auto high = rest.size() >= 2 ? test_hex::digit_value(rest[0]) : std::nullopt;
                const auto low = rest.size() >= 2 ? test_hex::digit_value(rest[1]) : std::nullopt;
                if (!high || !low) {
                    return "\\x takes two hex digits";
                }
                // Exactly two digits are taken, unlike in C++: \x41B is 4 * 16 + 1 = 65, an 'A',
                // followed by a plain 'B'.
                bytes += static_cast<char>(*high * 16 + *low);
                rest.remove_prefix(2);
                break;
            }
            default:
                return std::string("unknown escape \\") + escape;
        }
    }
    if (rest.empty()) {
        return "string without its closing quote";
    }
    rest.remove_prefix(1);
    return {};
}

// The case on one line, or the reason it is not one.
std::string parse_case(std::string_view line, DialogueCase& row, std::string& name) {
    name = next_word(line);
    if (name.empty()) {
        return "a case starts with its name (letters, digits, '_')";
    }
    // A name stops at the first character it cannot hold, so "a-b typed" fails here: the name is
    // "a" and no word starts at "-".
    std::string_view pace = next_word(line);
    if (pace == "typed") {
        row.pace = Pace::Typed;
    } else if (pace == "pasted") {
        row.pace = Pace::Pasted;
    } else {
        return "the name is followed by typed or pasted";
    }
    if (std::string why = quoted(line, row.typed); !why.empty()) {
        return "the typed bytes: " + why;
    }
    // At least one string is required, and further ones are appended, so a long answer can be
    // split: "ab" "cd" is the same as "abcd". Anything else after the strings, a # comment
    // included, is an error.
    do {
        if (std::string why = quoted(line, row.after_first_prompt); !why.empty()) {
            return "the bytes that come back: " + why;
        }
        skip_space(line);
    } while (!line.empty());
    return {};
}

// Rows name themselves by pointer, and gtest copies them: the names stay here.
std::vector<DialogueCase> read_dialogue_cases(const std::string& path,
                                              std::deque<std::string>& names) {
    std::ifstream file(path);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::vector<DialogueCase> cases;
    std::string line;
    // Skipped lines are counted as well, so the number in a message is the line's place in the
    // file.
    for (int number = 1; std::getline(file, line); ++number) {
        std::string_view rest = line;
        skip_space(rest);
        if (rest.empty() || rest.front() == '#') {
            continue;
        }
        // A fresh row for each line, since quoted() appends to what is already there.
        DialogueCase row{};
        std::string name;
        if (std::string why = parse_case(rest, row, name); !why.empty()) {
            throw std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
        }
        // A deque does not move its elements when it grows at the end, so the pointer stays valid.
        // In a vector, a short name stored inside the string object would move with it.
        row.name = names.emplace_back(std::move(name)).c_str();
        cases.push_back(std::move(row));
    }
    return cases;
}

}  // namespace

const std::vector<DialogueCase>& dialogue_cases() {
    // names is declared first so that it is destroyed last: the rows point into it. If reading
    // throws, cases stays uninitialised and the next call tries again.
    static std::deque<std::string> names;
    static const std::vector<DialogueCase> cases = read_dialogue_cases(DIALOGUE_CASES, names);
    return cases;
}

}  // namespace radix_test
