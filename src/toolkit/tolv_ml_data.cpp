// Labelled data sets: label values, reading comma-separated text and spreadsheets, sorting,
// grouping and writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <numeric>
#include <pugixml.hpp>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

static const Dbgl dbgl;

// ---------------------------------------------------------------------------------------
// Labels

namespace {

int sign_of(double d) {
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// NaN sorts after every number and equals itself, so that sorting stays well defined.
int compare_reals(double a, double b) {
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    if (na || nb) return na == nb ? 0 : (na ? 1 : -1);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Exact, without rounding the integer to a double.
int compare_int_real(std::int64_t i, double d) {
    if (std::isnan(d)) return -1;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const auto t = static_cast<std::int64_t>(d);  // truncated toward zero
    if (i != t) return i < t ? -1 : 1;
    return -sign_of(d - static_cast<double>(t));
}

// A total order for grouping, where texts and numbers may meet: numbers first.
struct GroupLess {
    bool operator()(const Label& a, const Label& b) const {
        if (label_is_text(a) != label_is_text(b)) return !label_is_text(a);
        return compare_labels(a, b) < 0;
    }
};

// A number made a class value: its fraction dropped.
Label integral_label(const Label& label) {
    if (const auto* d = std::get_if<double>(&label)) {
        if (!std::isfinite(*d))
            throw std::invalid_argument(
                error_text("label cannot be made an integer", label_text(label)));
        if (*d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*d);
    }
    return label;
}

}  // namespace

bool label_is_text(const Label& label) {
    return std::holds_alternative<std::string>(label);
}

int compare_labels(const Label& a, const Label& b) {
    const bool ta = label_is_text(a);
    const bool tb = label_is_text(b);
    if (ta && tb) {
        const int c = std::get<std::string>(a).compare(std::get<std::string>(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ta || tb)
        throw std::invalid_argument(error_text("texts and numbers cannot be ordered together",
                                               label_text(a) + ", " + label_text(b)));
    const auto* ia = std::get_if<std::int64_t>(&a);
    const auto* ib = std::get_if<std::int64_t>(&b);
    if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    if (ia) return compare_int_real(*ia, std::get<double>(b));
    if (ib) return -compare_int_real(*ib, std::get<double>(a));
    return compare_reals(std::get<double>(a), std::get<double>(b));
}

bool labels_equal(const Label& a, const Label& b) {
    if (label_is_text(a) != label_is_text(b)) return false;
    return compare_labels(a, b) == 0;
}

std::string label_text(const Label& label) {
    if (const auto* i = std::get_if<std::int64_t>(&label)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&label)) return format_number(*d);
    return std::get<std::string>(label);
}

std::vector<Label> distinct_labels(const std::vector<Label>& labels) {
    const bool any_text = std::any_of(labels.begin(), labels.end(), label_is_text);
    const bool all_text = std::all_of(labels.begin(), labels.end(), label_is_text);
    if (any_text && !all_text)
        throw std::invalid_argument(
            error_text("a label column that mixes texts and numbers cannot be ordered"));
    // Sorting pointers keeps the extra memory at one word per label.
    std::vector<const Label*> order;
    order.reserve(labels.size());
    for (const auto& label : labels)
        order.push_back(&label);
    std::sort(order.begin(), order.end(),
              [](const Label* a, const Label* b) { return compare_labels(*a, *b) < 0; });
    std::vector<Label> out;
    for (const Label* label : order)
        if (out.empty() || !labels_equal(out.back(), *label)) out.push_back(*label);
    return out;
}

// ---------------------------------------------------------------------------------------
// Tables as read from a file

namespace {

enum class ColumnKind : unsigned char { Int, Real, Other };

// A table whose column kinds are known before its values are taken out, so that only
// the needed columns are ever converted.
struct Table {
    std::size_t rows = 0;
    std::vector<ColumnKind> kinds;
    // Fills labels from label_col and data (rows x kept) from the first kept columns
    // other than label_col.
    // False when the values cannot be taken out within the memory the file justifies.
    std::function<bool(std::size_t label_col, std::size_t kept, Eigen::MatrixXd& data,
                       std::vector<Label>& labels)>
        fill;
};

// The feature position of a column when the label column is taken out.
std::size_t feature_position(std::size_t col, std::size_t label_col) {
    return col < label_col ? col : col - 1;
}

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

// ---- comma-separated text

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

// ---- spreadsheets

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Opens path as a zip archive; nullptr with the libzip error code otherwise.
ZipPtr open_zip(const std::string& path, int& error) {
    error = 0;
    return ZipPtr(zip_open(path.c_str(), ZIP_RDONLY, &error));
}

// One member of the archive, or nullopt when it is missing, unreadable or would grow
// beyond limit bytes once inflated (a crafted archive must not fill the memory).
std::optional<std::string> read_member(zip_t* z, const std::string& name, std::size_t limit) {
    const zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    std::unique_ptr<zip_file_t, ZipFileCloser> f(
        zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!f) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f.get(), buf, sizeof buf);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (out.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;
        out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
}

std::string_view local_name(const char* name) {
    const std::string_view n(name);
    const auto colon = n.rfind(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& node, std::string_view name) {
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c.name()) == name) return c;
    return {};
}

pugi::xml_attribute attribute_named(const pugi::xml_node& node, std::string_view name) {
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        if (local_name(a.name()) == name) return a;
    return {};
}

std::optional<pugi::xml_document> parse_xml(const std::string& text) {
    pugi::xml_document doc;
    const auto result = doc.load_buffer(text.data(), text.size(),
                                        pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result) return std::nullopt;
    return doc;
}

// "_x000D_" and the like stand for characters that XML cannot carry.
std::string decode_xstring(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            unsigned code = 0;
            const auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16);
            if (ec == std::errc() && p == s.data() + i + 6) {
                if (code < 0x80) {
                    out += static_cast<char>(code);
                } else if (code < 0x800) {
                    out += static_cast<char>(0xC0 | (code >> 6));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (code >> 12));
                    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (code & 0x3F));
                }
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The text of a shared or inline string: one <t>, or the <t> of its runs.
std::string rich_text(const pugi::xml_node& node) {
    std::string out;
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const auto name = local_name(c.name());
        if (name == "t") out += c.child_value();
        if (name == "r") out += child_named(c, "t").child_value();
    }
    return decode_xstring(out);
}

// "xl/" + target, with "." and ".." resolved; an absolute target is taken from the root.
std::string resolve_target(std::string_view target) {
    std::vector<std::string> parts;
    std::string_view rest = target;
    if (!rest.empty() && rest.front() == '/') {
        rest.remove_prefix(1);
    } else {
        parts.emplace_back("xl");
    }
    for (const auto& part : split(rest, '/')) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// A cell; a text is an index into the sheet's texts, so that a shared string used by many
// cells is held once.
struct Cell {
    enum Kind : unsigned char { Empty, Number, Text } kind = Empty;
    double number = 0;
    std::size_t text = 0;
};

// Column of a reference such as "AB12", or -1.
long column_of(std::string_view ref) {
    long col = 0;
    std::size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i) {
        if (i >= 3) return -1;
        col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    }
    if (i == 0 || col > LXW_COL_MAX) return -1;
    return col - 1;
}

bool integral(double d) {
    return std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

std::optional<Table> read_xlsx(const std::string& path) {
    std::error_code ec;
    const auto file_size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    // Inflated members may be a generous but bounded multiple of the archive.
    const std::size_t limit =
        std::min<std::size_t>(std::size_t{512} << 20, 64 * file_size + (std::size_t{1} << 20));

    int error = 0;
    const ZipPtr zip = open_zip(path, error);
    if (!zip) return std::nullopt;

    // The first worksheet, through the workbook and its relationships.
    const auto workbook_xml = read_member(zip.get(), "xl/workbook.xml", limit);
    if (!workbook_xml) return std::nullopt;
    const auto workbook = parse_xml(*workbook_xml);
    if (!workbook) return std::nullopt;
    const auto sheet =
        child_named(child_named(child_named(*workbook, "workbook"), "sheets"), "sheet");
    if (!sheet) return std::nullopt;
    const std::string rid = attribute_named(sheet, "id").value();

    std::string sheet_path = "xl/worksheets/sheet1.xml";
    std::string strings_path = "xl/sharedStrings.xml";
    if (const auto rels_xml = read_member(zip.get(), "xl/_rels/workbook.xml.rels", limit)) {
        if (const auto rels = parse_xml(*rels_xml)) {
            const auto root = child_named(*rels, "Relationships");
            for (auto r = root.first_child(); r; r = r.next_sibling()) {
                if (local_name(r.name()) != "Relationship") continue;
                const std::string_view type = r.attribute("Type").value();
                const std::string target = resolve_target(r.attribute("Target").value());
                if (!rid.empty() && rid == r.attribute("Id").value()) sheet_path = target;
                if (type.ends_with("/sharedStrings")) strings_path = target;
            }
        }
    }

    // Shared strings first, then the texts of single cells.
    auto texts = std::make_shared<std::vector<std::string>>(1);  // 0: the empty text
    std::size_t used = 0;                                        // bytes inflated so far
    if (const auto sst_xml = read_member(zip.get(), strings_path, limit)) {
        used += sst_xml->size();
        const auto sst = parse_xml(*sst_xml);
        if (!sst) return std::nullopt;
        const auto root = child_named(*sst, "sst");
        for (auto si = root.first_child(); si; si = si.next_sibling())
            if (local_name(si.name()) == "si") texts->push_back(rich_text(si));
    }

    const std::size_t num_shared = texts->size() - 1;
    const auto own_text = [&](std::string t) {
        texts->push_back(std::move(t));
        return texts->size() - 1;
    };
    if (used >= limit) return std::nullopt;
    auto sheet_xml = read_member(zip.get(), sheet_path, limit - used);
    if (!sheet_xml) return std::nullopt;
    const auto doc = parse_xml(*sheet_xml);
    sheet_xml.reset();
    if (!doc) return std::nullopt;
    const auto sheet_data = child_named(child_named(*doc, "worksheet"), "sheetData");

    // Rows as dense cell vectors; empty rows are skipped like blank lines.
    auto grid = std::make_shared<std::vector<std::vector<Cell>>>();
    std::size_t present = 0;
    std::size_t dense = 0;
    std::size_t width = 0;
    for (auto row = sheet_data.first_child(); row; row = row.next_sibling()) {
        if (local_name(row.name()) != "row") continue;
        std::vector<Cell> cells;
        long next_col = 0;
        for (auto c = row.first_child(); c; c = c.next_sibling()) {
            if (local_name(c.name()) != "c") continue;
            long col = next_col;
            if (const auto ref = c.attribute("r")) {
                col = column_of(ref.value());
                if (col < 0) return std::nullopt;
            }
            if (col >= LXW_COL_MAX) return std::nullopt;
            next_col = col + 1;

            Cell cell;
            const std::string_view type = c.attribute("t").value();
            const auto v = child_named(c, "v");
            const std::string value = v.child_value();
            if (type == "s") {
                const auto index = parse_int(value);
                if (!index || *index < 0 || static_cast<std::size_t>(*index) >= num_shared)
                    return std::nullopt;
                cell = {Cell::Text, 0, static_cast<std::size_t>(*index) + 1};
            } else if (type == "inlineStr") {
                cell = {Cell::Text, 0, own_text(rich_text(child_named(c, "is")))};
            } else if (type == "b") {
                if (v) cell = {Cell::Number, value == "1" || value == "true" ? 1.0 : 0.0, 0};
            } else if (type == "str" || type == "e" || type == "d") {
                if (v) cell = {Cell::Text, 0, own_text(decode_xstring(value))};
            } else if (v) {
                const auto number = parse_double(value);
                if (number && std::isfinite(*number)) {
                    cell = {Cell::Number, *number, 0};
                } else {
                    cell = {Cell::Text, 0, own_text(value)};
                }
            }
            if (cell.kind == Cell::Empty) continue;

            const auto at = static_cast<std::size_t>(col);
            if (at >= cells.size()) {
                // Sparse references must not make the grid grow far beyond its content.
                dense += at + 1 - cells.size();
                if (dense > 16 * (present + 1) + 65536) return std::nullopt;
                cells.resize(at + 1);
            }
            if (cells[at].kind == Cell::Empty) ++present;
            cells[at] = cell;
        }
        if (cells.empty()) continue;
        width = std::max(width, cells.size());
        grid->push_back(std::move(cells));
    }
    if (grid->empty()) return std::nullopt;

    // Kinds from the present cells: a column is numeric when every row has a number in it.
    std::vector<std::size_t> numbers(width, 0);
    std::vector<char> all_integral(width, 1);
    for (const auto& cells : *grid) {
        for (std::size_t j = 0; j < cells.size(); ++j) {
            if (cells[j].kind != Cell::Number) continue;
            ++numbers[j];
            if (!integral(cells[j].number)) all_integral[j] = 0;
        }
    }
    Table table;
    table.rows = grid->size();
    for (std::size_t j = 0; j < width; ++j)
        table.kinds.push_back(numbers[j] != table.rows ? ColumnKind::Other
                              : all_integral[j]        ? ColumnKind::Int
                                                       : ColumnKind::Real);
    table.fill = [grid, texts, limit, real_label = table.kinds](
                     std::size_t label_col, std::size_t kept, Eigen::MatrixXd& data,
                     std::vector<Label>& labels) {
        static const Cell empty;
        // One shared string may stand in every row: its copies must stay within bounds.
        std::size_t label_bytes = 0;
        for (const auto& cells : *grid) {
            const Cell& lc = label_col < cells.size() ? cells[label_col] : empty;
            if (lc.kind == Cell::Text) label_bytes += (*texts)[lc.text].size();
            if (label_bytes > limit) return false;
        }
        data.resize(static_cast<Eigen::Index>(grid->size()), static_cast<Eigen::Index>(kept));
        labels.clear();
        labels.reserve(grid->size());
        Eigen::Index r = 0;
        for (const auto& cells : *grid) {
            const Cell& lc = label_col < cells.size() ? cells[label_col] : empty;
            if (lc.kind == Cell::Number) {
                if (real_label[label_col] == ColumnKind::Real || !integral(lc.number)) {
                    labels.emplace_back(lc.number);
                } else {
                    labels.emplace_back(static_cast<std::int64_t>(lc.number));
                }
            } else {
                // Texts stay texts and numbers stay numbers in a mixed column.
                labels.emplace_back((*texts)[lc.kind == Cell::Text ? lc.text : 0]);
            }
            for (std::size_t col = 0; col < cells.size(); ++col) {
                if (col == label_col) continue;
                const auto k = feature_position(col, label_col);
                if (k < kept) data(r, static_cast<Eigen::Index>(k)) = cells[col].number;
            }
            ++r;
        }
        return true;
    };
    return table;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// MLToolData

MLToolData::MLToolData(std::string dir_path_, int lndx_, int nfeats_)
    : dir_path(std::move(dir_path_)), lndx(lndx_), nfeats(nfeats_) {
    load();
}

std::string MLToolData::to_string() const {
    return "MLToolData(" + dir_path + ", label index = " + std::to_string(lndx) +
           ", # of features = " + (nfeats == -1 ? std::string("all") : std::to_string(nfeats)) +
           ")";
}

MLToolData MLToolData::from_zarn(const std::vector<Eigen::MatrixXd>& classes) {
    MLToolData out{NoLoad{}};
    Eigen::Index rows = 0;
    Eigen::Index cols = -1;
    for (const auto& m : classes) {
        if (m.rows() == 0) continue;
        if (cols >= 0 && m.cols() != cols)
            throw std::invalid_argument(
                error_text("classes differ in their number of features",
                           std::to_string(cols) + " and " + std::to_string(m.cols())));
        cols = m.cols();
        rows += m.rows();
    }
    out.data.resize(rows, std::max<Eigen::Index>(cols, 0));
    out.labels.reserve(static_cast<std::size_t>(rows));
    Eigen::Index at = 0;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const auto& m = classes[i];
        if (m.rows() > 0) {
            out.data.middleRows(at, m.rows()) = m;
            at += m.rows();
        }
        out.labels.insert(out.labels.end(), static_cast<std::size_t>(m.rows()),
                          Label{static_cast<std::int64_t>(i)});
        out.mapping_label[static_cast<int>(i)] = Label{static_cast<std::int64_t>(i)};
    }
    out.num_of_classes = static_cast<int>(classes.size());
    return out;
}

bool MLToolData::is_excel(const std::string& fname) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto status = fs::status(fname, ec);
    if (!fs::exists(status)) throw std::runtime_error(error_text("file not found", fname));
    if (!fs::is_regular_file(status))
        throw std::runtime_error(error_text("not a regular file", fname));
    int error = 0;
    const ZipPtr zip = open_zip(fname, error);
    if (!zip) {
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_MEMORY)
            throw std::runtime_error(error_text("unable to read file", fname));
        return false;
    }
    return zip_name_locate(zip.get(), "xl/workbook.xml", 0) >= 0;
}

std::vector<Label>& MLToolData::map_label() {
    const auto distinct = distinct_labels(labels);
    for (auto& label : labels) {
        const auto it = std::lower_bound(distinct.begin(), distinct.end(), label, LabelLess{});
        label = static_cast<std::int64_t>(it - distinct.begin());
    }
    return labels;
}

void MLToolData::load() {
    if (dbgl == FULL) print_trace("reading data");

    std::optional<Table> table;
    bool excel = false;
    try {
        excel = !dir_path.empty() && is_excel(dir_path);
        table = excel ? read_xlsx(dir_path) : read_csv(dir_path);
    } catch (const std::runtime_error&) {
        table.reset();
    }
    if (!table) throw std::runtime_error(error_text("unknown file or data format", dir_path));

    const std::size_t cols = table->kinds.size();
    if (lndx < 0)
        throw std::out_of_range(error_text("Label index out of range", std::to_string(lndx)));
    if (static_cast<std::size_t>(lndx) >= cols) {
        print_error("Label index out of range");
        data.resize(0, 0);
        labels.clear();
        num_of_classes = 0;
        mapping_label.clear();
        return;
    }

    const auto label_col = static_cast<std::size_t>(lndx);
    const auto num_features = static_cast<long>(cols) - 1;
    if (nfeats >= num_features || nfeats < -1) nfeats = -1;
    const auto kept = static_cast<std::size_t>(nfeats == -1 ? num_features : nfeats);
    for (std::size_t j = 0; j < cols; ++j) {
        if (j != label_col && feature_position(j, label_col) < kept &&
            table->kinds[j] == ColumnKind::Other)
            throw std::runtime_error(error_text("unknown file or data format", dir_path));
    }

    Eigen::MatrixXd new_data;
    std::vector<Label> new_labels;
    if (!table->fill(label_col, kept, new_data, new_labels))
        throw std::runtime_error(error_text("unknown file or data format", dir_path));
    table.reset();

    std::map<int, Label> new_mapping;
    const auto distinct = distinct_labels(new_labels);
    for (std::size_t i = 0; i < distinct.size(); ++i)
        new_mapping[static_cast<int>(i)] = integral_label(distinct[i]);

    data = std::move(new_data);
    labels = std::move(new_labels);
    mapping_label = std::move(new_mapping);
    num_of_classes = static_cast<int>(distinct.size());
}

MLToolData MLToolData::sort() const {
    MLToolData copy(*this);
    copy.sort_inplace();
    return copy;
}

void MLToolData::sort_inplace() {
    (void)distinct_labels(labels);  // a mix of texts and numbers cannot be ordered
    std::vector<std::size_t> order(labels.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return compare_labels(labels[a], labels[b]) < 0;
    });
    Eigen::MatrixXd sorted(data.rows(), data.cols());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (static_cast<Eigen::Index>(order[i]) < data.rows())
            sorted.row(static_cast<Eigen::Index>(i)) =
                data.row(static_cast<Eigen::Index>(order[i]));
    }
    data = std::move(sorted);
    // The labels follow the cycles of the permutation, without a second sequence.
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == i || order[i] == order.size()) continue;
        Label held = std::move(labels[i]);
        std::size_t at = i;
        while (order[at] != i) {
            const std::size_t from = order[at];
            labels[at] = std::move(labels[from]);
            order[at] = order.size();
            at = from;
        }
        labels[at] = std::move(held);
        order[at] = order.size();
    }
}

std::vector<std::pair<Label, Eigen::MatrixXd>> MLToolData::group_by_class() const {
    std::map<Label, std::size_t, GroupLess> index;
    std::vector<Label> keys;
    std::vector<std::vector<Eigen::Index>> rows;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const auto [it, fresh] = index.try_emplace(labels[i], keys.size());
        if (fresh) {
            keys.push_back(labels[i]);
            rows.emplace_back();
        }
        rows[it->second].push_back(static_cast<Eigen::Index>(i));
    }
    std::vector<std::pair<Label, Eigen::MatrixXd>> out;
    out.reserve(keys.size());
    for (std::size_t g = 0; g < keys.size(); ++g) {
        Eigen::MatrixXd m(static_cast<Eigen::Index>(rows[g].size()), data.cols());
        for (std::size_t k = 0; k < rows[g].size(); ++k)
            if (rows[g][k] < data.rows())
                m.row(static_cast<Eigen::Index>(k)) = data.row(rows[g][k]);
        out.emplace_back(keys[g], std::move(m));
    }
    return out;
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

void write_xlsx(const std::string& oname, const Eigen::MatrixXd& data,
                const std::vector<Label>& label) {
    namespace fs = std::filesystem;
    // Written beside the target and renamed, so a failure leaves the old file alone.
    const fs::path target(oname);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string hidden(".");
    hidden.append(target.filename().string()).append(".XXXXXX");
    std::string tmp = (folder / hidden).string();
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw std::runtime_error(error_text("error opening file", oname));
    ::close(fd);

    lxw_workbook* book = workbook_new(tmp.c_str());
    lxw_error err = book ? LXW_NO_ERROR : LXW_ERROR_CREATING_XLSX_FILE;
    if (book) {
        lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
        const auto put_number = [&](lxw_row_t r, lxw_col_t c, double v) {
            // A spreadsheet has no cell for a number that is not finite.
            if (std::isfinite(v)) return worksheet_write_number(sheet, r, c, v, nullptr);
            return worksheet_write_string(sheet, r, c, format_number(v).c_str(), nullptr);
        };
        for (std::size_t r = 0; r < label.size() && err == LXW_NO_ERROR; ++r) {
            const auto row = static_cast<lxw_row_t>(r);
            if (r >= LXW_ROW_MAX || data.cols() + 1 > LXW_COL_MAX) {
                err = LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
                break;
            }
            const Label& l = label[r];
            if (const auto* text = std::get_if<std::string>(&l)) {
                err = worksheet_write_string(sheet, row, 0, text->c_str(), nullptr);
            } else if (const auto* i = std::get_if<std::int64_t>(&l)) {
                err = put_number(row, 0, static_cast<double>(*i));
            } else {
                err = put_number(row, 0, std::get<double>(l));
            }
            for (Eigen::Index c = 0; c < data.cols() && err == LXW_NO_ERROR; ++c)
                err = put_number(row, static_cast<lxw_col_t>(c + 1),
                                 data(static_cast<Eigen::Index>(r), c));
        }
        const lxw_error closed = workbook_close(book);
        if (err == LXW_NO_ERROR) err = closed;
    }
    if (err == LXW_NO_ERROR) {
        // The temporary file was made private; the result gets the usual permissions.
        struct stat st {};
        mode_t mode = 0;
        if (::stat(oname.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            const mode_t mask = ::umask(022);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::chmod(tmp.c_str(), mode);
    }
    if (err != LXW_NO_ERROR || std::rename(tmp.c_str(), oname.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error(
            error_text(err != LXW_NO_ERROR ? lxw_strerror(err) : "error writing file", oname));
    }
}

}  // namespace

bool MLToolData::write(const std::string& oname, const std::vector<Label>& label) const {
    if (label.size() != static_cast<std::size_t>(data.rows())) {
        print_error("Labels column already existed within the data");
        return false;
    }

    bool excel = false;
    if (!dir_path.empty()) {
        try {
            excel = is_excel(dir_path);
        } catch (const std::runtime_error&) {
            excel = false;  // the source is gone: write text
        }
    }
    if (excel) {
        write_xlsx(oname, data, label);
        return true;
    }

    std::string out;
    for (std::size_t r = 0; r < label.size(); ++r) {
        out += csv_field(label[r]);
        for (Eigen::Index c = 0; c < data.cols(); ++c) {
            out += ',';
            out += format_number(data(static_cast<Eigen::Index>(r), c));
        }
        out += '\n';
    }
    if (!write_file_atomic(oname, out))
        throw std::runtime_error(error_text("error writing file", oname));
    return true;
}

}  // namespace zarn
