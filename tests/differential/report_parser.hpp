// A program's report (image/report_printer.cpp's format) as named fields, and the fields in
// which two reports differ. A field is named by its line and its word: "rec 3 pc",
// "final r7", "fp fpscr", "ram", "records".
#pragma once

#include <string>
#include <vector>

namespace differential {

struct Field {
    std::string name;
    std::string value;
};

std::vector<Field> parse_report(const std::string& console);

struct Difference {
    std::string name;
    std::string qemu;  // "(none)" where that report has no such field
    std::string efr32;
};

std::vector<Difference> compare_reports(const std::vector<Field>& qemu,
                                        const std::vector<Field>& efr32);

// What a divergence is about, whatever record it is in: "rec * pc" for "rec 3 pc".
std::string kind_of(const std::string& field_name);

// The exception numbers the report logged, in order.
std::vector<int> exceptions_taken(const std::vector<Field>& report);

}  // namespace differential
