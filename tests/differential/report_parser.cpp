/*
 * Splits a report into named values and sets two such lists against each other. Parsing puts the
 * line's own label into each name, so that the same word in two records stays two fields, and the
 * comparison can then match by name alone, whatever the order. The other two functions take those
 * names apart again and depend on the "rec " prefix made here.
 */
#include "report_parser.hpp"

#include <map>
#include <sstream>

namespace differential {

std::vector<Field> parse_report(const std::string& console) {
    std::vector<Field> fields;
    std::istringstream lines(console);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;) {
            tokens.push_back(word);
        }
        if (tokens.empty()) {
            continue;
        }
        std::string prefix;
        size_t first = 0;
        // "rec 3 pc 0x10" has the prefix "rec 3 " and its pairs start at the third word, which
        // gives the field "rec 3 pc" with the value "0x10".
        if (tokens[0] == "rec" && tokens.size() > 1) {
            prefix = "rec " + tokens[1] + " ";
            first = 2;
        } else if (tokens[0] == "final" || tokens[0] == "fp") {
            prefix = tokens[0] + " ";
            first = 1;
        } else if (tokens.size() == 1) {
            fields.push_back({tokens[0], ""});
            continue;
        }
        for (size_t i = first; i + 1 < tokens.size(); i += 2) {
            fields.push_back({prefix + tokens[i], tokens[i + 1]});
        }
        // An odd number of words leaves a name without its value. It is kept as a field, so a line
        // cut short shows up as a difference.
        if ((tokens.size() - first) % 2 != 0) {
            fields.push_back({prefix + tokens.back(), "(no value)"});
        }
    }
    return fields;
}

// Differences come in the order of QEMU's report, followed by the fields that only efr32sim has.
std::vector<Difference> compare_reports(const std::vector<Field>& qemu,
                                        const std::vector<Field>& efr32) {
    std::map<std::string, std::string> theirs;
    for (const Field& field : efr32) {
        // emplace keeps the first value if a name occurs twice.
        theirs.emplace(field.name, field.value);
    }
    std::map<std::string, bool> ours;
    std::vector<Difference> differences;
    for (const Field& field : qemu) {
        ours.emplace(field.name, true);
        const auto other = theirs.find(field.name);
        if (other == theirs.end()) {
            differences.push_back({field.name, field.value, "(none)"});
        } else if (other->second != field.value) {
            differences.push_back({field.name, field.value, other->second});
        }
    }
    for (const Field& field : efr32) {
        if (ours.count(field.name) == 0) {
            differences.push_back({field.name, "(none)", field.value});
        }
    }
    return differences;
}

std::string kind_of(const std::string& field_name) {
    if (field_name.rfind("rec ", 0) == 0) {
        // The search starts behind "rec ", so it finds the space after the record number: "rec 3
        // pc" keeps " pc" and becomes "rec * pc".
        const size_t space = field_name.find(' ', 4);
        return "rec *" + (space == std::string::npos ? std::string() : field_name.substr(space));
    }
    return field_name;
}

std::vector<int> exceptions_taken(const std::vector<Field>& report) {
    std::vector<int> numbers;
    for (const Field& field : report) {
        if (field.name.rfind("rec ", 0) == 0 && field.name.size() > 4 &&
            field.name.compare(field.name.size() - 4, 4, " exc") == 0) {
            // stoi reads decimal and throws if the value does not start with a number.
            numbers.push_back(std::stoi(field.value));
        }
    }
    return numbers;
}

}  // namespace differential
