// Comma-separated text: the reader (two passes over the text, so that only the needed
// columns are ever converted) and the writer.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/tolv_file_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_table.h"

namespace zarn::data_io {

namespace {

bool is_regular(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::optional<std::string> read_file(const std::string& path) {
    if (!is_regular(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return content;
}

struct CsvField {
    std::string_view text;  // between the quotes for a quoted field, "" still doubled
    bool quoted = false;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}
bool ends_field(char c) {
    return c == ',' || c == '\n' || c == '\r' || c == '#';
}

std::string csv_unquote(const CsvField& f) {
    if (!f.quoted) return std::string(f.text);
    std::string out;
    out.reserve(f.text.size());
    for (std::size_t i = 0; i < f.text.size(); ++i) {
        out += f.text[i];
        if (f.text[i] == '"') ++i;  // the second of a doubled quote
    }
    return out;
}

// Calls on_field(column, field) for every field and on_end(count) after every record that
// is not blank or a comment; either may stop the scan by returning false. "#" outside quotes
// starts a comment that runs to the end of the line; quoted fields may hold commas, "#",
// line ends and doubled quotes. False on malformed text or when a callback says so. Fields
// are handed on one at a time, so a record of any length needs no memory of its own.
template <class FieldFn, class EndFn>
bool scan_csv(std::string_view s, FieldFn&& on_field, EndFn&& on_end) {
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // The first field waits until it is known whether the record is blank.
        CsvField first;
        std::size_t count = 0;
        for (;;) {
            while (i < n && is_blank(s[i]))
                ++i;
            CsvField f;
            if (i < n && s[i] == '"') {
                const std::size_t start = ++i;
                for (;;) {
                    if (i >= n) return false;  // the quote is never closed
                    if (s[i] == '"') {
                        if (i + 1 < n && s[i + 1] == '"') {
                            i += 2;
                            continue;
                        }
                        break;
                    }
                    ++i;
                }
                f = {s.substr(start, i - start), true};
                ++i;
                while (i < n && is_blank(s[i]))
                    ++i;
                if (i < n && !ends_field(s[i])) return false;  // text after the quote
            } else {
                const std::size_t start = i;
                while (i < n && !ends_field(s[i]))
                    ++i;
                std::size_t end = i;
                while (end > start && is_blank(s[end - 1]))
                    --end;
                f = {s.substr(start, end - start), false};
            }
            if (count == 0) {
                first = f;
            } else {
                if (count == 1 && !on_field(0, first)) return false;
                if (!on_field(count, f)) return false;
            }
            ++count;
            if (i < n && s[i] == ',') {
                ++i;
                continue;
            }
            if (i < n && s[i] == '#') {
                while (i < n && s[i] != '\n' && s[i] != '\r')
                    ++i;
            }
            if (i < n) {
                if (s[i] == '\r' && i + 1 < n && s[i + 1] == '\n') ++i;
                ++i;
            }
            break;
        }
        if (count == 1) {
            if (!first.quoted && first.text.empty()) continue;  // blank or comment line
            if (!on_field(0, first)) return false;
        }
        if (!on_end(count)) return false;
    }
    return true;
}

}  // namespace

std::optional<Table> read_csv(const std::string& path) {
    auto content = read_file(path);
    if (!content) return std::nullopt;
    // Spreadsheet programs often start their text exports with a byte-order mark.
    if (starts_with(*content, "\xEF\xBB\xBF")) content->erase(0, 3);
    auto text = std::make_shared<const std::string>(std::move(*content));

    // First pass: shape and column kinds, without keeping any value.
    std::size_t cols = 0;
    std::size_t rows = 0;
    std::vector<char> all_int;
    std::vector<char> all_num;
    const bool ok = scan_csv(
        *text,
        [&](std::size_t col, const CsvField& f) {
            if (rows == 0) {
                all_int.push_back(1);
                all_num.push_back(1);
            } else if (col >= cols) {
                return false;  // a longer row
            }
            if (f.quoted) {
                all_int[col] = all_num[col] = 0;
                return true;
            }
            if (all_int[col] && !parse_int(f.text)) all_int[col] = 0;
            if (all_num[col] && !all_int[col] && !parse_double(f.text)) all_num[col] = 0;
            return true;
        },
        [&](std::size_t count) {
            if (rows == 0) cols = count;
            if (count != cols) return false;  // rows of unequal length
            ++rows;
            return true;
        });
    if (!ok || rows == 0) return std::nullopt;

    auto table = std::make_optional<Table>();
    table->rows = rows;
    table->kinds.reserve(cols);
    for (std::size_t j = 0; j < cols; ++j)
        table->kinds.push_back(all_int[j]   ? ColumnKind::Int
                               : all_num[j] ? ColumnKind::Real
                                            : ColumnKind::Other);
    table->fill = [text, kinds = table->kinds, rows](std::size_t label_col, std::size_t kept,
                                                     Eigen::MatrixXd& data,
                                                     std::vector<Label>& labels) {
        data.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(kept));
        labels.clear();
        labels.reserve(rows);
        Eigen::Index r = 0;
        scan_csv(
            *text,
            [&](std::size_t col, const CsvField& f) {
                if (col == label_col) {
                    switch (kinds[label_col]) {
                        case ColumnKind::Int:
                            labels.emplace_back(*parse_int(f.text));
                            break;
                        case ColumnKind::Real:
                            labels.emplace_back(*parse_double(f.text));
                            break;
                        case ColumnKind::Other:
                            labels.emplace_back(csv_unquote(f));
                            break;
                    }
                } else if (const auto k = feature_position(col, label_col); k < kept) {
                    data(r, static_cast<Eigen::Index>(k)) = *parse_double(f.text);
                }
                return true;
            },
            [&](std::size_t) {
                ++r;
                return true;
            });
        return true;
    };
    return table;
}

namespace {

// A text is always quoted, so that it reads back as a text even when it looks like a number.
std::string csv_field(const Label& label) {
    if (!label_is_text(label)) return label_text(label);
    std::string out = "\"";
    for (const char c : std::get<std::string>(label)) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + '"';
}

}  // namespace

bool write_csv(const std::string& path, const Eigen::MatrixXd& data,
               const std::vector<Label>& label) {
    std::string out;
    for (std::size_t r = 0; r < label.size(); ++r) {
        out += csv_field(label[r]);
        for (Eigen::Index c = 0; c < data.cols(); ++c) {
            out += ',';
            out += format_number(data(static_cast<Eigen::Index>(r), c));
        }
        out += '\n';
    }
    return write_file_atomic(path, out);
}

}  // namespace zarn::data_io
