#include "efr32sim/coverage/tracefile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <tuple>

#include "efr32sim/coverage/branch_points.hpp"

namespace efr32sim::coverage {
namespace {

// How many times each halfword of the code ran in one run: the sum of the counts of the runs of
// instructions that hold it (a block that starts inside another is one more way to it).
class RanCode {
  public:
    RanCode(const DebugInfo& info, const CoverageMarks& marks) {
        if (info.code.empty()) {
            return;
        }
        base_ = info.code.front().address;
        times_.resize((info.code.back().end() - base_ + 1) / 2);
        for (const auto& [range, times] : marks.ran) {
            const auto& [start, end] = range;
            for (uint64_t at = std::max(start, base_); at < end && index(at) < times_.size();
                 at += 2) {
                times_[index(at)] += times;
            }
        }
    }
    uint64_t times(uint32_t address) const {
        return address >= base_ && index(address) < times_.size() ? times_[index(address)] : 0;
    }
    // The most times any instruction in [start, end) ran (the one at start if end <= start).
    uint64_t most_times(uint32_t start, uint32_t end) const {
        uint64_t most = 0;
        for (uint32_t at = start; at < std::max(end, start + 1); at += 2) {
            most = std::max(most, times(at));
        }
        return most;
    }

  private:
    size_t index(uint64_t address) const { return (address - base_) / 2; }
    uint32_t base_ = 0;
    std::vector<uint64_t> times_;
};

uint64_t count_of(const std::map<std::pair<uint32_t, uint32_t>, uint64_t>& counts, uint32_t a,
                  uint32_t b) {
    const auto found = counts.find({a, b});
    return found == counts.end() ? 0 : found->second;
}

const LineSpan* span_at(const std::vector<LineSpan>& lines, uint32_t address) {
    auto it = std::upper_bound(lines.begin(), lines.end(), address,
                               [](uint32_t a, const LineSpan& span) { return a < span.address; });
    while (it != lines.begin()) {
        --it;
        if (address >= it->address && address < it->end) {
            return &*it;
        }
    }
    return nullptr;
}

struct Point {
    BranchPoint branch;
    std::string file;
    uint32_t line = 0;
    uint32_t block = 0;
    bool reached = false;
    uint64_t hits[2] = {0, 0};
};

std::string percent(uint64_t hit, uint64_t found) {
    char text[48];
    if (found == 0) {
        std::snprintf(text, sizeof text, "    - (0 of 0)");
    } else {
        std::snprintf(text, sizeof text, "%5.1f%% (%llu of %llu)", 100.0 * hit / found,
                      static_cast<unsigned long long>(hit), static_cast<unsigned long long>(found));
    }
    return text;
}

}  // namespace

std::vector<FileRecord> file_records(const DebugInfo& info, std::span<const CoverageMarks> runs) {
    // Every line with code, every branch point on a line, every function.
    std::map<std::pair<std::string, uint32_t>, uint64_t> line_hits;
    for (const LineSpan& span : info.lines) {
        line_hits.emplace(std::make_pair(span.file, span.line), 0);
    }
    std::vector<Point> points;
    for (const CodeRegion& region : info.code) {
        for (const BranchPoint& branch : branch_points(region)) {
            if (const LineSpan* span = span_at(info.lines, branch.address)) {
                points.push_back({branch, span->file, span->line});
            }
        }
    }
    std::map<std::pair<std::string, uint32_t>, uint32_t> blocks_on_line;
    for (Point& point : points) {
        point.block = blocks_on_line[{point.file, point.line}]++;
    }
    std::vector<uint64_t> function_hits(info.functions.size(), 0);

    // The places of each line: its spans with instructions, those that touch joined; a line with
    // none (only spans that are reached with the instruction at their address) has those.
    std::map<std::pair<std::string, uint32_t>, std::vector<std::pair<uint32_t, uint32_t>>> places;
    for (const bool with_code : {true, false}) {
        for (const LineSpan& span : info.lines) {
            if ((span.end > span.address) != with_code) {
                continue;
            }
            auto& line = places[{span.file, span.line}];
            if (!with_code && !line.empty() && line.back().second > line.back().first) {
                continue;
            }
            if (with_code && !line.empty() && line.back().second == span.address) {
                line.back().second = span.end;
            } else {
                line.emplace_back(span.address, span.end);
            }
        }
    }
    for (const CoverageMarks& marks : runs) {
        const RanCode code(info, marks);
        // A line ran as often as the instruction of it that ran most, in each of its places.
        for (const auto& [key, spans] : places) {
            for (const auto& [start, end] : spans) {
                line_hits[key] += code.most_times(start, end);
            }
        }
        for (Point& point : points) {
            const BranchPoint& b = point.branch;
            if (code.times(b.address) == 0) {
                continue;
            }
            point.reached = true;
            if (b.it) {
                const auto found = marks.it.find(b.address);
                const ItWays ways = found == marks.it.end() ? ItWays{} : found->second;
                point.hits[0] += ways.passed;
                point.hits[1] += ways.failed;
            } else {
                point.hits[0] += count_of(marks.next, b.end, b.target);
                point.hits[1] += count_of(marks.next, b.end, b.end);
            }
        }
        for (size_t i = 0; i < info.functions.size(); ++i) {
            function_hits[i] += code.times(info.functions[i].address);
        }
    }

    std::map<std::string, FileRecord> files;
    auto file = [&](const std::string& path) -> FileRecord& {
        FileRecord& record = files[path];
        record.path = path;
        return record;
    };
    for (const auto& [key, hits] : line_hits) {
        file(key.first).lines.push_back({key.second, hits});
    }
    for (const Point& point : points) {
        for (uint32_t way = 0; way < 2; ++way) {
            file(point.file)
                .branches.push_back(
                    {point.line, point.block, way,
                     point.reached ? std::optional<uint64_t>(point.hits[way]) : std::nullopt});
        }
    }
    for (size_t i = 0; i < info.functions.size(); ++i) {
        const Function& f = info.functions[i];
        file(f.file).functions.push_back({f.name, f.line, function_hits[i]});
    }
    std::vector<FileRecord> out;
    for (auto& [path, record] : files) {
        std::stable_sort(record.functions.begin(), record.functions.end(),
                         [](const auto& a, const auto& b) { return a.line < b.line; });
        std::stable_sort(
            record.branches.begin(), record.branches.end(), [](const auto& a, const auto& b) {
                return std::tie(a.line, a.block, a.way) < std::tie(b.line, b.block, b.way);
            });
        out.push_back(std::move(record));
    }
    return out;
}

std::string lcov_tracefile(const std::vector<FileRecord>& files, std::string_view test) {
    std::string text;
    auto add = [&text](const std::string& line) { text += line + "\n"; };
    for (const FileRecord& file : files) {
        add("TN:" + lcov_test_name(test));
        add("SF:" + file.path);
        uint64_t functions_hit = 0;
        for (const FunctionRecord& f : file.functions) {
            add("FN:" + std::to_string(f.line) + "," + f.name);
        }
        for (const FunctionRecord& f : file.functions) {
            add("FNDA:" + std::to_string(f.hits) + "," + f.name);
            functions_hit += f.hits > 0 ? 1 : 0;
        }
        add("FNF:" + std::to_string(file.functions.size()));
        add("FNH:" + std::to_string(functions_hit));
        uint64_t branches_hit = 0;
        for (const BranchRecord& b : file.branches) {
            add("BRDA:" + std::to_string(b.line) + "," + std::to_string(b.block) + "," +
                std::to_string(b.way) + "," + (b.hits ? std::to_string(*b.hits) : "-"));
            branches_hit += b.hits.value_or(0) > 0 ? 1 : 0;
        }
        add("BRF:" + std::to_string(file.branches.size()));
        add("BRH:" + std::to_string(branches_hit));
        uint64_t lines_hit = 0;
        for (const LineRecord& line : file.lines) {
            add("DA:" + std::to_string(line.line) + "," + std::to_string(line.hits));
            lines_hit += line.hits > 0 ? 1 : 0;
        }
        add("LF:" + std::to_string(file.lines.size()));
        add("LH:" + std::to_string(lines_hit));
        add("end_of_record");
    }
    return text;
}

std::string summary(const std::vector<FileRecord>& files, std::string_view root) {
    struct Counts {
        uint64_t lines = 0, lines_hit = 0, branches = 0, branches_hit = 0;
    };
    auto count = [](const FileRecord& file) {
        Counts c;
        c.lines = file.lines.size();
        c.branches = file.branches.size();
        for (const LineRecord& line : file.lines) {
            c.lines_hit += line.hits > 0 ? 1 : 0;
        }
        for (const BranchRecord& b : file.branches) {
            c.branches_hit += b.hits.value_or(0) > 0 ? 1 : 0;
        }
        return c;
    };
    std::string text;
    Counts total;
    size_t width = 5;
    auto shown = [root](const std::string& path) {
        return !root.empty() && path.starts_with(root) ? path.substr(root.size()) : path;
    };
    for (const FileRecord& file : files) {
        width = std::max(width, shown(file.path).size());
    }
    for (const FileRecord& file : files) {
        const Counts c = count(file);
        total.lines += c.lines;
        total.lines_hit += c.lines_hit;
        total.branches += c.branches;
        total.branches_hit += c.branches_hit;
        std::string name = shown(file.path);
        name.resize(width, ' ');
        text += "  " + name + "  lines " + percent(c.lines_hit, c.lines) + "  branches " +
                percent(c.branches_hit, c.branches) + "\n";
    }
    std::string name = "total";
    name.resize(width, ' ');
    return text + "  " + name + "  lines " + percent(total.lines_hit, total.lines) + "  branches " +
           percent(total.branches_hit, total.branches) + "\n";
}

bool write_tracefile(const std::string& image_path, std::span<const TestRuns> tests,
                     const std::string& out_path, std::string& error,
                     std::vector<FileRecord>* records) {
    const std::optional<DebugInfo> info = read_debug_info(image_path, error);
    if (!info) {
        return false;
    }
    std::string text;
    std::vector<CoverageMarks> all;
    for (const TestRuns& test : tests) {
        text += lcov_tracefile(file_records(*info, test.runs), test.test);
        all.insert(all.end(), test.runs.begin(), test.runs.end());
    }
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        error = out_path + ": " + std::strerror(errno);
        return false;
    }
    if (records != nullptr) {
        *records = file_records(*info, all);
    }
    return true;
}

}  // namespace efr32sim::coverage
