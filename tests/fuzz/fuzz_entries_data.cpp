#include <cmath>

#include <stdexcept>
#include <string>
#include <string_view>

#include "../toolkit/xlsx_test_support.h"
#include "fuzz_entries.h"
#include "fuzz_support.h"
#include "support/tolv_param_file.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_cells.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn::fuzz {

namespace {

std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Reads path with the given columns; when that works, writes the set and reads it back.
void read_and_round_trip(const std::string& path, int lndx, int nfeats) {
    std::optional<MLToolData> d;
    try {
        d.emplace(path, lndx, nfeats);
    } catch (const std::runtime_error&) {  // unknown file or data format
        return;
    } catch (const std::invalid_argument&) {  // labels that cannot be ordered or made classes
        return;
    }
    if (d->labels.size() != static_cast<std::size_t>(d->data.rows())) __builtin_trap();
    if (d->labels.empty()) return;  // label index out of range

    // One copy at a time: the copies are what is tested, not the memory they add up to.
    {
        const MLToolData sorted = d->sort();
        (void)sorted.group_by_class();
    }
    {
        MLToolData mapped = *d;
        (void)mapped.map_label();
    }

    // Spreadsheets keep 16 digits and no NaN: only text is expected to come back exactly.
    if (MLToolData::is_excel(path)) return;
    const std::string out = scratch().path("out.csv");
    if (!d->write(out, d->labels)) __builtin_trap();
    const MLToolData back(out);
    if (back.labels.size() != d->labels.size() || back.data.rows() != d->data.rows() ||
        back.data.cols() != d->data.cols())
        __builtin_trap();
    for (std::size_t i = 0; i < d->labels.size(); ++i)
        if (!labels_equal(back.labels[i], d->labels[i])) __builtin_trap();
    for (Eigen::Index r = 0; r < d->data.rows(); ++r)
        for (Eigen::Index c = 0; c < d->data.cols(); ++c)
            if (!same_number(back.data(r, c), d->data(r, c))) __builtin_trap();
}

// Reads path as Import Data Set does; a table read must hold what it says.
void read_cells(const std::string& path) {
    try {
        const CellTable table = read_cell_table(path);
        if (table.header().size() != table.cols()) __builtin_trap();
        for (std::size_t r = 0; r < table.rows(); ++r)
            for (std::size_t c = 0; c < table.cols(); ++c)
                (void)table.cell(r, c);
    } catch (const std::runtime_error&) {
    }
}

}  // namespace

void fuzz_param_file(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string path = scratch().file("params.txt", as_text(data, size));
    (void)get_version(path);
    for (const char* keyword : {"ALGS", "LDA", "KNN", ""})
        (void)load_parameters(path, keyword);
    const std::string_view text = as_text(data, size);
    (void)get_kv_pair(text.substr(0, text.find('\n')));
}

void fuzz_csv(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string path = scratch().file("data.csv", as_text(data, size));
    read_cells(path);
    read_and_round_trip(path, 0, -1);
    read_and_round_trip(path, 1, 1);
}

void fuzz_xlsx_members(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string_view whole = as_text(data, size);
    if (whole.starts_with("PK\x03\x04")) {
        // An archive of its own (compressed parts that inflate far beyond it, say).
        const std::string path = scratch().file("whole.xlsx", whole);
        read_cells(path);
        read_and_round_trip(path, 0, -1);
        return;
    }
    std::vector<std::string> parts{test::WORKBOOK, test::RELS, "<sst></sst>",
                                   test::sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>")};
    const std::string_view text = as_text(data, size);
    std::size_t start = 0;
    for (std::size_t i = 0; start <= text.size() && i < parts.size(); ++i) {
        const std::size_t end = std::min(text.find('\x01', start), text.size());
        if (end > start) parts[i] = std::string(text.substr(start, end - start));
        start = end + 1;
    }
    const std::string zip = test::make_zip({{"xl/workbook.xml", parts[0]},
                                            {"xl/_rels/workbook.xml.rels", parts[1]},
                                            {"xl/sharedStrings.xml", parts[2]},
                                            {"xl/worksheets/sheet1.xml", parts[3]}});
    const std::string path = scratch().file("data.xlsx", zip);
    read_cells(path);
    read_and_round_trip(path, 0, -1);
    read_and_round_trip(path, 1, 1);
}

void fuzz_catalogue(const std::uint8_t* data, std::size_t size) {
    const QuietCout quiet;
    const std::string path = scratch().file("catalogue.txt", as_text(data, size));
    (void)is_catalogue(path);
    const auto algs = load_parameters(path, ALGS_KEY);
    const ParamValue* keys = algs ? algs->find(ALGS_KEY) : nullptr;
    if (!keys) return;
    std::size_t seen = 0;
    for (const std::string& key : param_items(*keys)) {
        if (key.empty() || ++seen > 16) continue;  // a few keys show every path
        const auto block = load_parameters(path, key);
        if (!block) continue;
        for (const auto& [name, value] : *block) {
            for (const int classes : {0, 3, CATALOGUE_INT_MAX}) {
                const CatalogueField field = catalogue_field(value, classes);
                if (field.lo > field.hi) __builtin_trap();
                if (field.kind != CatalogueField::Kind::Choice &&
                    !(field.value >= field.lo && field.value <= field.hi))
                    __builtin_trap();
                // The dialog makes one box per class for weights: few classes here.
                (void)catalogue_default(field, classes == CATALOGUE_INT_MAX ? 5 : classes);
            }
        }
        // Its own values held to its own ranges: either answer is fine, a crash is not.
        (void)limits::outside_catalogue(path, key, *block);
    }
}

}  // namespace zarn::fuzz
