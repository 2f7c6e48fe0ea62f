// Spreadsheets: the reader of the first worksheet (through the workbook, its relationships
// and the shared strings, with every inflated member bounded) and the writer.
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <pugixml.hpp>

#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_table.h"

namespace zarn::data_io {

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Opens path as a zip archive; nullptr with the libzip error code otherwise. The archive is
// read through a descriptor checked to be a regular file (FileError otherwise); size is its
// size, and zip_start tells whether it begins as an archive does, open or not.
ZipPtr open_zip(const std::string& path, int& error, std::uint64_t& size, bool& zip_start) {
    error = 0;
    UniqueFd fd = open_regular_file(path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = ZIP_ER_READ;
        return nullptr;
    }
    size = static_cast<std::uint64_t>(st.st_size);
    char head[4] = {};
    zip_start = ::pread(fd.get(), head, sizeof head, 0) == 4 && std::memcmp(head, "PK\3\4", 4) == 0;
    ZipPtr zip(zip_fdopen(fd.get(), 0, &error));
    // The archive owns the descriptor once it is open; on failure it stays ours.
    if (zip) (void)fd.release();
    return zip;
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

// The first worksheet's rows as dense cell vectors, with the texts the cells point into.
struct Sheet {
    std::shared_ptr<std::vector<std::vector<Cell>>> grid;
    std::shared_ptr<std::vector<std::string>> texts;
    std::size_t width = 0;
    std::size_t limit = 0;  // the bytes a member may inflate to
};

std::optional<Sheet> read_sheet(const std::string& path) {
    int error = 0;
    std::uint64_t file_size = 0;
    bool zip_start = false;
    const ZipPtr zip = open_zip(path, error, file_size, zip_start);
    if (!zip) return std::nullopt;
    if (file_size > XLSX_MAX_BYTES) throw FileError::too_large(path, file_size, XLSX_MAX_BYTES);
    // Inflated members may be a generous but bounded multiple of the archive.
    const std::size_t limit = std::min<std::size_t>(
        std::size_t{512} << 20, 64 * static_cast<std::size_t>(file_size) + (std::size_t{1} << 20));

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
    return Sheet{grid, texts, width, limit};
}

}  // namespace

std::optional<Table> read_xlsx(const std::string& path) {
    auto sheet = read_sheet(path);
    if (!sheet) return std::nullopt;
    const auto& grid = sheet->grid;
    const auto& texts = sheet->texts;
    const std::size_t width = sheet->width;
    const std::size_t limit = sheet->limit;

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

std::optional<CellTable> read_xlsx_cells(const std::string& path, std::size_t max_cells) {
    const auto sheet = read_sheet(path);
    if (!sheet) return std::nullopt;
    CellTable table(max_cells);
    for (const auto& cells : *sheet->grid) {
        for (const Cell& c : cells) {
            const bool ok = table.push(c.kind == Cell::Number ? format_number(c.number)
                                       : c.kind == Cell::Text ? (*sheet->texts)[c.text]
                                                              : std::string());
            if (!ok) return std::nullopt;
        }
        table.end_row();
    }
    if (!table.finish()) return std::nullopt;
    return table;
}

ArchiveKind probe_xlsx(const std::string& path) {
    int error = 0;
    std::uint64_t size = 0;
    bool zip_start = false;
    const ZipPtr zip = open_zip(path, error, size, zip_start);
    if (!zip) {
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_MEMORY)
            return ArchiveKind::Unreadable;
        // An archive cut short or damaged is no text to read as a table.
        return zip_start ? ArchiveKind::Damaged : ArchiveKind::Other;
    }
    return zip_name_locate(zip.get(), "xl/workbook.xml", 0) >= 0 ? ArchiveKind::Workbook
                                                                 : ArchiveKind::Other;
}

std::string write_xlsx(const std::string& path, const Eigen::MatrixXd& data,
                       const std::vector<Label>& label) {
    bool opened = false;
    lxw_error err = LXW_NO_ERROR;
    // The workbook writer wants a file name: it writes the temporary file by name.
    const bool written = write_file_atomic(path, [&](const std::string& temp_path) {
        opened = true;
        lxw_workbook* book = workbook_new(temp_path.c_str());
        if (!book) {
            err = LXW_ERROR_CREATING_XLSX_FILE;
            return false;
        }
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
        return err == LXW_NO_ERROR;
    });
    if (written) return {};
    if (!opened) return "error opening file";
    return err != LXW_NO_ERROR ? lxw_strerror(err) : "error writing file";
}

}  // namespace zarn::data_io
