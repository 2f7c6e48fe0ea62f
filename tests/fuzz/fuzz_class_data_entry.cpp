/*
 * Checks the class data reader by a round trip: the bytes are read from a file, the result is
 * tested for its invariants, written out as text, read again and compared. A broken rule ends in a
 * trap, which a fuzzer sees as a crash, while input the reader turns down simply returns.
 */
#include "fuzz_class_data_entry.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "demo/zarn_class_data.h"
#include "fuzz_support.h"

namespace zarn::fuzz {

namespace {

std::string number(double v) {
    char buf[64];
    // Without a format or precision, to_chars gives the shortest text that reads back to the same
    // double, so same can compare exactly.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string header(const char* name, const std::vector<std::string>& items) {
    std::string out = std::string("# ") + name + ": [";
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i ? "," : "";
        out += class_name_field(items[i]);
    }
    return out + "]\n";
}

// The file's own form: the three header lines, then one row per point, class by class, names
// written as the window writes them.
std::string file_text(const ClassDataFile& f) {
    std::string out = header(FILE_HEADER_INFO[0], f.classes) +
                      header(FILE_HEADER_INFO[1], f.colors) + header(FILE_HEADER_INFO[2], f.limits);
    for (const auto& [name, points] : f.points)
        for (std::size_t i = 0; i < points.x.size(); ++i)
            out += class_name_field(name) + "," + number(points.x[i]) + "," + number(points.y[i]) +
                   "\n";
    return out;
}

// Order counts: equal classes in another order are different. The sizes are compared first, so
// that c is a valid index in both.
bool same(const ClassDataFile& a, const ClassDataFile& b) {
    if (a.classes != b.classes || a.colors != b.colors || a.limits != b.limits ||
        a.points.size() != b.points.size())
        return false;
    for (std::size_t c = 0; c < a.points.size(); ++c)
        if (a.points[c].first != b.points[c].first ||
            a.points[c].second.x != b.points[c].second.x ||
            a.points[c].second.y != b.points[c].second.y)
            return false;
    return true;
}

}  // namespace

void fuzz_class_data(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string path =
        scratch().file("classes.csv", std::string_view(reinterpret_cast<const char*>(data), size));
    std::optional<ClassDataFile> got;
    try {
        got = read_class_data(path);
    } catch (const DataFileError&) {
        // Only this exception counts as a refusal; another type would escape and end the run.
        return;
    }
    if (!got) return;
    for (std::size_t c = 0; c < got->points.size(); ++c) {
        const auto& [name, points] = got->points[c];
        if (name.empty() || points.x.size() != points.y.size() || points.x.empty())
            __builtin_trap();
        for (std::size_t i = 0; i < points.x.size(); ++i)
            if (!std::isfinite(points.x[i]) || !std::isfinite(points.y[i])) __builtin_trap();
        // Rows of one name must be gathered in one entry even when other classes stand between
        // them: a, b, a gives two entries, not three.
        for (std::size_t d = 0; d < c; ++d)
            if (got->points[d].first == name) __builtin_trap();
    }
    const std::string again = scratch().file("again.csv", file_text(*got));
    // Outside the try on purpose: a refusal of text written from accepted data is a failure too.
    const auto back = read_class_data(again);
    if (!back || !same(*back, *got)) __builtin_trap();
}

}  // namespace zarn::fuzz
