// Spreadsheets: the reader of the first worksheet (through the workbook, its relationships
// and the shared strings) and the writer. Every part is inflated a piece at a time into a
// streaming XML reader, so that its size, its cells and its texts are checked while it is
// read: a small archive that inflates to gigabytes is refused before it takes much memory.
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_table.h"
#include "toolkit/tolv_xml_stream.h"

namespace zarn::data_io {

namespace {

using xml::local_name;
using namespace std::string_view_literals;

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

[[noreturn]] void refuse(const std::string& why) {
    throw TableRefused(why);
}

std::string count(std::size_t n) {
    return std::to_string(n);
}

// Inflates the member `name` a piece at a time into handler, taking its bytes from budget.
// False when the archive has no such member. Throws TableRefused naming the part when it
// cannot be inflated (damaged), inflates beyond the budget or is no well-formed XML; a
// handler throws TableRefused for what it refuses itself.
bool stream_member(zip_t* z, const std::string& name, std::size_t& budget, xml::Handler& handler) {
    const zip_int64_t index = zip_name_locate(z, name.c_str(), 0);
    if (index < 0) return false;
    const auto part = [&name](const std::string& what) {
        return "is a spreadsheet whose part " + name + " " + what;
    };
    const auto too_large = [&](const std::string& detail) {
        refuse(part("inflates to more than an archive of this size may hold (" + detail + ")"));
    };
    // A part that says it is larger than the budget is refused before it is inflated (a
    // bomb of gigabytes otherwise costs seconds of inflating to the budget); one that lies
    // about its size is stopped by the budget as it inflates.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, static_cast<zip_uint64_t>(index), 0, &st) == 0 &&
        (st.valid & ZIP_STAT_SIZE) && st.size > budget)
        too_large("it says " + count(static_cast<std::size_t>(st.size)) + " bytes, " +
                  count(budget) + " were left");
    std::unique_ptr<zip_file_t, ZipFileCloser> f(
        zip_fopen_index(z, static_cast<zip_uint64_t>(index), 0));
    if (!f) refuse(part(std::string("cannot be opened (") + zip_strerror(z) + ")"));
    xml::StreamReader reader(handler);
    char buf[65536];
    for (;;) {
        const zip_int64_t got = zip_fread(f.get(), buf, sizeof buf);
        if (got < 0) refuse(part(std::string("is damaged (") + zip_file_strerror(f.get()) + ")"));
        if (got == 0) break;
        const auto n = static_cast<std::size_t>(got);
        if (n > budget) too_large(count(budget) + " bytes were left");
        budget -= n;
        if (!reader.feed(std::string_view(buf, n)))
            refuse(part("is no well-formed XML (" + reader.error() + ")"));
    }
    if (!reader.finish()) refuse(part("is no well-formed XML (" + reader.error() + ")"));
    return true;
}

// A handler that follows where it is by the local names of the open elements.
class PathHandler : public xml::Handler {
  public:
    bool start(std::string_view name, const xml::Attributes& attributes) override {
        path_.emplace_back(local_name(name));
        opened(attributes);
        return true;
    }
    bool end(std::string_view) override {
        closing();
        path_.pop_back();
        return true;
    }
    bool text(std::string_view piece) override {
        take(piece);
        return true;
    }

  protected:
    // The path of the open elements is exactly names.
    bool at(std::initializer_list<std::string_view> names) const {
        return std::equal(path_.begin(), path_.end(), names.begin(), names.end());
    }
    virtual void opened(const xml::Attributes&) {}
    virtual void closing() {}
    virtual void take(std::string_view) {}

  private:
    std::vector<std::string> path_;
};

// The relationship id of the workbook's first sheet.
class WorkbookHandler : public PathHandler {
  public:
    bool found = false;
    std::string rid;

  private:
    void opened(const xml::Attributes& attributes) override {
        if (found || !at({"workbook", "sheets", "sheet"})) return;
        found = true;
        for (const auto& [key, value] : attributes) {
            if (local_name(key) == "id") {
                rid = value;
                break;
            }
        }
    }
};

// Where the workbook's relationships put the first sheet and the shared strings.
class RelsHandler : public PathHandler {
  public:
    explicit RelsHandler(std::string rid) : rid_(std::move(rid)) {}
    std::string sheet_path = "xl/worksheets/sheet1.xml";
    std::string strings_path = "xl/sharedStrings.xml";

  private:
    void opened(const xml::Attributes& attributes) override;
    std::string rid_;
};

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

void RelsHandler::opened(const xml::Attributes& attributes) {
    if (!at({"Relationships", "Relationship"})) return;
    const auto value = [&](std::string_view key) {
        const std::string* v = xml::attribute(attributes, key);
        return v ? *v : std::string();
    };
    const std::string type = value("Type");
    const std::string target = resolve_target(value("Target"));
    if (!rid_.empty() && rid_ == value("Id")) sheet_path = target;
    if (type.ends_with("/sharedStrings")) strings_path = target;
}

// Texts one after the other, so that many short ones take little more than their letters.
class TextStore {
  public:
    std::size_t size() const { return ends_.size(); }
    std::size_t bytes() const { return pool_.size(); }
    std::string_view at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(pool_).substr(begin, ends_[i] - begin);
    }
    void add(std::string_view text) {
        pool_.append(text);
        ends_.push_back(static_cast<std::uint32_t>(pool_.size()));
    }

  private:
    std::string pool_;
    std::vector<std::uint32_t> ends_;
};

// What a sheet may hold: cells (counted as the rows' grid, gaps included) and bytes of text.
struct SheetLimits {
    std::size_t cells = 0;
    std::size_t text = 0;
};

// The shared strings: the text of each <si>, its <t> or the <t> of its runs.
class SharedStringsHandler : public PathHandler {
  public:
    SharedStringsHandler(TextStore& store, const SheetLimits& limits)
        : store_(store), limits_(limits) {}

  private:
    void opened(const xml::Attributes&) override {
        if (at({"sst", "si"})) current_.clear();
        collecting_ = at({"sst", "si", "t"}) || at({"sst", "si", "r", "t"});
    }
    void closing() override {
        collecting_ = false;
        if (!at({"sst", "si"})) return;
        const std::string text = decode_xstring(current_);
        if (store_.size() >= limits_.cells)
            refuse("has more than " + count(limits_.cells) + " shared strings");
        if (store_.bytes() + text.size() > limits_.text)
            refuse("has more than " + count(limits_.text) + " bytes of shared strings");
        store_.add(text);
    }
    void take(std::string_view piece) override {
        if (!collecting_) return;
        if (current_.size() + piece.size() > limits_.text)
            refuse("has a shared string of more than " + count(limits_.text) + " bytes");
        current_.append(piece);
    }

    TextStore& store_;
    const SheetLimits& limits_;
    std::string current_;
    bool collecting_ = false;
};

// A cell of a row: a number, a shared string, a text of the row's own, or nothing.
struct Cell {
    enum Kind : unsigned char { Empty, Number, Shared, Own } kind = Empty;
    double number = 0;
    std::size_t text = 0;  // into the shared strings or the row's own texts
};

// One row of the sheet, its gaps filled with empty cells.
struct Row {
    std::vector<Cell> cells;
    std::vector<std::string> own;  // texts of its inline and formula cells
    const TextStore* shared = nullptr;

    std::string_view text(const Cell& c) const {
        if (c.kind == Cell::Shared) return shared->at(c.text);
        if (c.kind == Cell::Own) return own[c.text];
        return {};
    }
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

// A cell's number: its text read at once when it is plain (as a sheet writes it), else as
// parse_double reads a number; the same value either way.
std::optional<double> cell_number(std::string_view text) {
    double value = 0.0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty() &&
        text.front() != '+')
        return value;
    return parse_double(text);
}

bool integral(double d) {
    return std::trunc(d) == d && std::fabs(d) < 9.2e18;
}

// The rows of the first <sheetData>, handed on one at a time; rows without cells are skipped
// like blank lines. The handler follows its depth rather than a path of names: a sheet has
// millions of elements.
class SheetHandler : public xml::Handler {
  public:
    using RowSink = std::function<void(const Row&)>;
    SheetHandler(const TextStore& shared, const SheetLimits& limits, RowSink sink)
        : limits_(limits), sink_(std::move(sink)) {
        row_.shared = &shared;
    }

    bool start(std::string_view name, const xml::Attributes& attributes) override;
    bool end(std::string_view name) override;
    bool text(std::string_view piece) override;

  private:
    enum class In : unsigned char { Other, Value, InlineText };
    void end_cell();
    void end_row();

    const SheetLimits& limits_;
    RowSink sink_;
    Row row_;
    int depth_ = 0;
    bool in_sheet_ = false;  // inside the worksheet element
    bool in_data_ = false;   // inside the first sheetData
    bool data_seen_ = false;
    bool in_row_ = false;
    bool in_cell_ = false;
    bool in_inline_ = false;  // inside the cell's <is>
    bool in_run_ = false;     // inside a run of the <is>
    In collecting_ = In::Other;
    // The cell being read.
    long col_ = 0;
    long next_col_ = 0;
    std::string type_;
    bool has_value_ = false;
    bool value_done_ = false;  // its first <v> has ended: later ones count for nothing
    std::string value_;
    std::string inline_;
    std::size_t row_bytes_ = 0;  // of the row's own texts
    // Counts over the sheet.
    std::size_t present_ = 0;
    std::size_t dense_ = 0;
};

bool SheetHandler::start(std::string_view name, const xml::Attributes& attributes) {
    ++depth_;
    // Most names come without a prefix.
    const std::string_view n = name.size() <= 2 ? name : local_name(name);
    if (depth_ == 1) {
        in_sheet_ = n == "worksheet";
    } else if (depth_ == 2) {
        in_data_ = in_sheet_ && !data_seen_ && n == "sheetData";
        data_seen_ = data_seen_ || in_data_;
    } else if (depth_ == 3) {
        in_row_ = in_data_ && n == "row";
        if (in_row_) {
            row_.cells.clear();
            row_.own.clear();
            row_bytes_ = 0;
            next_col_ = 0;
        }
    } else if (depth_ == 4) {
        in_cell_ = in_row_ && n == "c";
        if (in_cell_) {
            col_ = next_col_;
            if (const std::string* ref = xml::attribute(attributes, "r")) {
                col_ = column_of(*ref);
                if (col_ < 0) refuse("names a cell that is in no column (\"" + *ref + "\")");
            }
            if (col_ >= LXW_COL_MAX) refuse("has a row of more than 16384 cells");
            next_col_ = col_ + 1;
            const std::string* type = xml::attribute(attributes, "t");
            if (type)
                type_.assign(*type);
            else
                type_.clear();
            has_value_ = value_done_ = false;
            value_.clear();
            inline_.clear();
        }
    } else if (depth_ == 5 && in_cell_) {
        if (n == "v" && !value_done_) {
            has_value_ = true;
            collecting_ = In::Value;
        }
        in_inline_ = n == "is";
    } else if (depth_ == 6 && in_inline_) {
        if (n == "t") collecting_ = In::InlineText;
        in_run_ = n == "r";
    } else if (depth_ == 7 && in_run_ && n == "t") {
        collecting_ = In::InlineText;
    }
    return true;
}

bool SheetHandler::text(std::string_view piece) {
    if (collecting_ == In::Other) return true;
    std::string& to = collecting_ == In::Value ? value_ : inline_;
    if (to.size() + piece.size() > limits_.text)
        refuse("has a cell of more than " + count(limits_.text) + " bytes");
    to.append(piece);
    return true;
}

bool SheetHandler::end(std::string_view) {
    if (collecting_ == In::Value) value_done_ = true;
    collecting_ = In::Other;
    if (depth_ == 4 && in_cell_) {
        end_cell();
        in_cell_ = false;
    } else if (depth_ == 3 && in_row_) {
        end_row();
        in_row_ = false;
    } else if (depth_ == 5) {
        in_inline_ = false;
    } else if (depth_ == 6) {
        in_run_ = false;
    } else if (depth_ == 2) {
        in_data_ = false;
    }
    --depth_;
    return true;
}

void SheetHandler::end_cell() {
    Cell cell;
    const auto own = [this](std::string text) {
        row_bytes_ += text.size();
        if (row_bytes_ > limits_.text)
            refuse("has a row of more than " + count(limits_.text) + " bytes of text");
        row_.own.push_back(std::move(text));
        return row_.own.size() - 1;
    };
    if (type_ == "s"sv) {
        const auto index = parse_int(value_);
        if (!index || *index < 0 || static_cast<std::size_t>(*index) >= row_.shared->size())
            refuse("has a cell that names shared string \"" + value_ + "\" of " +
                   count(row_.shared->size()));
        cell = {Cell::Shared, 0, static_cast<std::size_t>(*index)};
    } else if (type_ == "inlineStr"sv) {
        cell = {Cell::Own, 0, own(decode_xstring(inline_))};
    } else if (type_ == "b"sv) {
        if (has_value_) cell = {Cell::Number, value_ == "1"sv || value_ == "true"sv ? 1.0 : 0.0, 0};
    } else if (type_ == "str"sv || type_ == "e"sv || type_ == "d"sv) {
        if (has_value_) cell = {Cell::Own, 0, own(decode_xstring(value_))};
    } else if (has_value_) {
        const auto number = cell_number(value_);
        if (number && std::isfinite(*number)) {
            cell = {Cell::Number, *number, 0};
        } else {
            cell = {Cell::Own, 0, own(value_)};
        }
    }
    if (cell.kind == Cell::Empty) return;

    const auto at = static_cast<std::size_t>(col_);
    auto& cells = row_.cells;
    if (at >= cells.size()) {
        // Sparse references must not make the grid grow far beyond its content.
        dense_ += at + 1 - cells.size();
        if (dense_ > 16 * (present_ + 1) + 65536)
            refuse("names cells so far apart that " + count(dense_) + " cells would stand for " +
                   count(present_ + 1) + " values");
        if (dense_ > limits_.cells) refuse("has more than " + count(limits_.cells) + " cells");
        cells.resize(at + 1);
    }
    if (cells[at].kind == Cell::Empty) ++present_;
    cells[at] = cell;
}

void SheetHandler::end_row() {
    if (!row_.cells.empty()) sink_(row_);
}

// The parts of a workbook that its sheet is read through.
struct Workbook {
    ZipPtr zip;
    std::string sheet_path;
    std::size_t budget = 0;  // the bytes its parts may still inflate to
    std::shared_ptr<TextStore> shared = std::make_shared<TextStore>();
};

// Opens the workbook and reads its first sheet's place and its shared strings. Throws
// TableRefused (or FileError) saying why it cannot.
Workbook open_workbook(const std::string& path, const SheetLimits& limits) {
    int error = 0;
    std::uint64_t file_size = 0;
    bool zip_start = false;
    Workbook book;
    book.zip = open_zip(path, error, file_size, zip_start);
    if (!book.zip) refuse("is a damaged zip archive, no readable .xlsx");
    if (file_size > XLSX_MAX_BYTES) throw FileError::too_large(path, file_size, XLSX_MAX_BYTES);
    // Inflated parts may be a generous but bounded multiple of the archive.
    book.budget = std::min<std::size_t>(
        std::size_t{512} << 20, 64 * static_cast<std::size_t>(file_size) + (std::size_t{1} << 20));

    WorkbookHandler workbook;
    if (!stream_member(book.zip.get(), "xl/workbook.xml", book.budget, workbook))
        refuse("is a spreadsheet without its part xl/workbook.xml");
    if (!workbook.found) refuse("is a spreadsheet whose workbook names no sheet");

    // A relationship part that cannot be read leaves the usual places.
    RelsHandler rels(workbook.rid);
    std::size_t rels_budget = book.budget;
    try {
        (void)stream_member(book.zip.get(), "xl/_rels/workbook.xml.rels", rels_budget, rels);
    } catch (const TableRefused&) {
        rels = RelsHandler(workbook.rid);
    }
    book.sheet_path = rels.sheet_path;

    SharedStringsHandler strings(*book.shared, limits);
    try {
        (void)stream_member(book.zip.get(), rels.strings_path, book.budget, strings);
    } catch (const TableRefused& e) {
        const std::string why = e.what();
        // The part's own words, or what the handler refused in it.
        if (why.starts_with("is a spreadsheet")) throw;
        refuse("is a spreadsheet whose part " + rels.strings_path + " " + why);
    }
    return book;
}

// Streams the sheet's rows into sink; throws TableRefused as open_workbook.
void read_rows(Workbook& book, std::size_t& budget, const SheetLimits& limits,
               const SheetHandler::RowSink& sink) {
    SheetHandler sheet(*book.shared, limits, sink);
    try {
        if (!stream_member(book.zip.get(), book.sheet_path, budget, sheet))
            refuse("is a spreadsheet without its sheet " + book.sheet_path);
    } catch (const TableRefused& e) {
        const std::string why = e.what();
        if (why.starts_with("is a spreadsheet")) throw;
        refuse("is a spreadsheet whose sheet " + why);
    }
}

ColumnKind kind_of(const Cell& c) {
    if (c.kind != Cell::Number) return ColumnKind::Other;
    return integral(c.number) ? ColumnKind::Int : ColumnKind::Real;
}

ColumnKind wider(ColumnKind a, ColumnKind b) {
    return std::max(a, b);
}

}  // namespace

std::optional<Table> read_xlsx(const std::string& path) {
    const SheetLimits limits{XLSX_MAX_CELLS, CELL_TABLE_MAX_BYTES};
    auto book = std::make_shared<Workbook>(open_workbook(path, limits));

    // First pass: the shape and the kinds of the columns, without keeping any cell.
    auto table = std::make_optional<Table>();
    std::size_t rows = 0;
    std::vector<ColumnKind> first, rest;
    std::vector<std::string> names;
    std::size_t budget = book->budget;
    read_rows(*book, budget, limits, [&](const Row& row) {
        std::vector<ColumnKind>& kinds = rows == 0 ? first : rest;
        // A column that a row does not reach holds no number there.
        if (row.cells.size() > kinds.size()) {
            kinds.resize(row.cells.size(), rows > 1 ? ColumnKind::Other : ColumnKind::Int);
        }
        for (std::size_t j = 0; j < kinds.size(); ++j)
            kinds[j] =
                wider(kinds[j], j < row.cells.size() ? kind_of(row.cells[j]) : ColumnKind::Other);
        if (rows == 0)
            for (const Cell& c : row.cells)
                names.emplace_back(c.kind == Cell::Number ? format_number(c.number)
                                                          : std::string(row.text(c)));
        ++rows;
    });
    if (rows == 0) refuse("is a spreadsheet whose first sheet has no rows");
    const std::size_t width = std::max(first.size(), rest.size());
    first.resize(width, ColumnKind::Other);
    rest.resize(width, rows > 1 ? ColumnKind::Other : ColumnKind::Int);
    table->rows = rows;
    table->first_kinds = first;
    table->rest_kinds = rest;
    names.resize(width);
    table->first_row = [names] { return names; };

    // Second pass, once the columns are chosen: the sheet is read again into the values.
    table->fill = [book, rows, limits, first, rest](std::size_t label_col, std::size_t kept,
                                                    bool header, Eigen::MatrixXd& data,
                                                    std::vector<Label>& labels) {
        const std::vector<ColumnKind> kinds = column_kinds(first, rest, header);
        if (label_col >= kinds.size() || kept >= kinds.size()) return false;
        const std::size_t used = rows - (header ? 1 : 0);
        data.resize(static_cast<Eigen::Index>(used), static_cast<Eigen::Index>(kept));
        labels.clear();
        labels.reserve(used);
        // One shared string may stand in every row: its copies must stay within bounds.
        std::size_t label_bytes = 0;
        std::size_t row_index = 0;
        std::size_t again = book->budget;
        try {
            read_rows(*book, again, limits, [&](const Row& row) {
                const std::size_t r = row_index++;
                if (header && r == 0) return;
                const std::size_t at = r - (header ? 1 : 0);
                if (at >= used) refuse("changed while it was read");
                static const Cell empty;
                const Cell& lc = label_col < row.cells.size() ? row.cells[label_col] : empty;
                if (lc.kind == Cell::Number) {
                    if (kinds[label_col] == ColumnKind::Real || !integral(lc.number)) {
                        labels.emplace_back(lc.number);
                    } else {
                        labels.emplace_back(static_cast<std::int64_t>(lc.number));
                    }
                } else {
                    // Texts stay texts and numbers stay numbers in a mixed column.
                    label_bytes += row.text(lc).size();
                    if (label_bytes > limits.text) refuse("has labels of too many bytes");
                    labels.emplace_back(std::string(row.text(lc)));
                }
                for (std::size_t col = 0; col < row.cells.size(); ++col) {
                    if (col == label_col) continue;
                    const auto k = feature_position(col, label_col);
                    if (k < kept)
                        data(static_cast<Eigen::Index>(at), static_cast<Eigen::Index>(k)) =
                            row.cells[col].number;
                }
            });
        } catch (const TableRefused&) {
            return false;
        }
        return row_index == rows;
    };
    return table;
}

std::optional<CellTable> read_xlsx_cells(const std::string& path, std::size_t max_cells) {
    const SheetLimits limits{max_cells, CELL_TABLE_MAX_BYTES};
    Workbook book = open_workbook(path, limits);
    CellTable table(max_cells, CELL_TABLE_MAX_BYTES);
    std::size_t budget = book.budget;
    read_rows(book, budget, limits, [&](const Row& row) {
        for (const Cell& c : row.cells) {
            const bool ok = c.kind == Cell::Number ? table.push(format_number(c.number))
                                                   : table.push(row.text(c));
            if (!ok) refuse(table.refusal());
        }
        if (!table.end_row()) refuse(table.refusal());
    });
    if (!table.finish()) refuse("is a spreadsheet whose first sheet has no rows");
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
