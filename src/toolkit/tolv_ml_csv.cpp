// Comma-separated text: the reader (two passes over the text, so that only the needed
// columns are ever converted) and the writer.
#include <memory>

#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_table.h"

namespace zarn::data_io {

namespace {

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

// "UTF-16" for text in two-byte units (a byte-order mark, or ASCII with every other byte
// zero and none between), else nullptr: read as UTF-8, it would be letters and zeros, no
// table. A run of zeros alone is no text in any encoding, and is read as it is.
const char* wide_encoding(std::string_view s) {
    if (starts_with(s, "\xFF\xFE") || starts_with(s, "\xFE\xFF")) return "UTF-16";
    const std::size_t n = std::min<std::size_t>(s.size(), 64) & ~std::size_t{1};
    std::size_t zero_even = 0, zero_odd = 0;
    for (std::size_t i = 0; i < n; ++i)
        (i % 2 ? zero_odd : zero_even) += s[i] == '\0';
    const std::size_t half = n / 2;
    if (n >= 2 && ((zero_even == half && zero_odd == 0) || (zero_odd == half && zero_even == 0)))
        return "UTF-16";
    return nullptr;
}

[[noreturn]] void throw_wide(const char* encoding) {
    throw TableRefused(std::string("is ") + encoding +
                       " text; comma-separated text is read as UTF-8: save it so");
}

}  // namespace

std::optional<Table> read_csv(const std::string& path) {
    auto text = std::make_shared<const std::string>(read_regular_file(path, CSV_MAX_BYTES));
    std::string_view body(*text);
    // Spreadsheet programs often start their text exports with a byte-order mark.
    if (starts_with(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
    if (const char* encoding = wide_encoding(body)) throw_wide(encoding);

    // First pass: shape and column kinds, without keeping any value. A column starts as whole
    // numbers and is demoted by the first field that is none. The first row is kept apart: it
    // may name the columns.
    std::size_t cols = 0;
    std::size_t rows = 0;
    std::vector<ColumnKind> first;
    std::vector<ColumnKind> rest;
    const bool ok = scan_csv(
        body,
        [&](std::size_t col, const CsvField& f) {
            if (rows == 0) {
                first.push_back(ColumnKind::Int);
                rest.push_back(ColumnKind::Int);
            } else if (col >= cols) {
                return false;  // a longer row
            }
            ColumnKind& kind = (rows == 0 ? first : rest)[col];
            if (f.quoted) {
                kind = ColumnKind::Other;
                return true;
            }
            if (kind == ColumnKind::Int && !parse_int(f.text)) kind = ColumnKind::Real;
            if (kind == ColumnKind::Real && !parse_double(f.text)) kind = ColumnKind::Other;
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
    table->first_kinds = first;
    table->rest_kinds = rest;
    table->first_row = [text, body] {
        std::vector<std::string> names;
        scan_csv(
            body,
            [&](std::size_t, const CsvField& f) {
                names.push_back(csv_unquote(f));
                return true;
            },
            [](std::size_t) { return false; });
        return names;
    };
    table->fill = [text, body, first, rest, rows](std::size_t label_col, std::size_t kept,
                                                  bool header, Eigen::MatrixXd& data,
                                                  std::vector<Label>& labels) {
        const std::vector<ColumnKind> kinds = column_kinds(first, rest, header);
        const std::size_t used = rows - (header ? 1 : 0);
        // Every value took at least one byte and its separator: a shape the text cannot hold
        // is refused before anything is allocated for it.
        if (label_col >= kinds.size() || kept >= kinds.size() ||
            used > body.size() / (kept + 1) + 1)
            return false;
        data.resize(static_cast<Eigen::Index>(used), static_cast<Eigen::Index>(kept));
        labels.clear();
        labels.reserve(used);
        const ColumnKind label_kind = kinds[label_col];
        // The header row, when there is one, is row -1.
        Eigen::Index r = header ? -1 : 0;
        scan_csv(
            body,
            [&](std::size_t col, const CsvField& f) {
                if (r < 0) return true;
                if (col == label_col) {
                    switch (label_kind) {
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

std::optional<CellTable> read_csv_cells(const std::string& path, std::size_t max_bytes,
                                        std::size_t max_cells) {
    const std::string text = read_regular_file(path, max_bytes);
    std::string_view body(text);
    if (starts_with(body, "\xEF\xBB\xBF")) body.remove_prefix(3);
    if (const char* encoding = wide_encoding(body)) throw_wide(encoding);
    CellTable table(max_cells);
    bool full = false;
    const bool ok = scan_csv(
        body,
        [&](std::size_t, const CsvField& f) {
            full = !table.push(csv_unquote(f));
            return !full;
        },
        [&](std::size_t) {
            full = !table.end_row();
            return !full;
        });
    if (full) throw TableRefused(table.refusal());
    if (!ok || !table.finish()) return std::nullopt;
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
