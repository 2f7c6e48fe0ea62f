// Labelled data sets: reading a file into a feature matrix and labels, building from class
// matrices, sorting, grouping and writing. The file formats live in tolv_ml_csv.cpp and
// tolv_ml_xlsx.cpp, the label values in tolv_ml_label.cpp.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <source_location>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_table.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

using data_io::ColumnKind;
using data_io::feature_position;
using data_io::Table;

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
    data_io::ArchiveKind kind = data_io::ArchiveKind::Unreadable;
    try {
        kind = data_io::probe_xlsx(fname);
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Missing)
            throw std::runtime_error(error_text("file not found", fname));
        if (e.kind() == FileError::Kind::NotRegular)
            throw std::runtime_error(error_text("not a regular file", e.what()));
        throw std::runtime_error(error_text("unable to read file", e.what()));
    }
    if (kind == data_io::ArchiveKind::Unreadable)
        throw std::runtime_error(error_text("unable to read file", fname));
    return kind == data_io::ArchiveKind::Workbook || kind == data_io::ArchiveKind::Damaged;
}

std::vector<Label>& MLToolData::map_label() {
    const auto distinct = distinct_labels(labels);
    for (auto& label : labels) {
        const auto it = std::lower_bound(distinct.begin(), distinct.end(), label, LabelLess{});
        label = static_cast<std::int64_t>(it - distinct.begin());
    }
    return labels;
}

namespace {

// The table of a data file; nullopt when it is of no format known here, with the reason in
// cause when a reader knows it ("is UTF-16 text; ...", following the file's name). Throws
// std::runtime_error for a file that is no readable regular file (a missing one is of no
// known format).
// Messages name the reader that asked (loc).
std::optional<Table> read_table(const std::string& path, const std::source_location& loc,
                                std::string* cause = nullptr) {
    try {
        const auto kind = path.empty() ? data_io::ArchiveKind::Other : data_io::probe_xlsx(path);
        if (kind == data_io::ArchiveKind::Workbook) return data_io::read_xlsx(path);
        if (kind != data_io::ArchiveKind::Damaged) return data_io::read_csv(path);
    } catch (const FileError& e) {
        // What is no readable regular file is named as such; a missing one stays a failure
        // to read a data file.
        if (e.kind() != FileError::Kind::Missing)
            throw std::runtime_error(error_text("unable to read file", e.what(), loc));
    } catch (const data_io::TableRefused& e) {
        if (cause) *cause = e.what();
    } catch (const std::runtime_error&) {
    }
    return std::nullopt;
}

// The first row names the columns when a cell of it that should be a number is not: a kept
// feature column holds something else there. (Its other rows must hold numbers anyway.)
bool first_row_is_header(const Table& table, std::size_t label_col, std::size_t kept) {
    for (std::size_t j = 0; j < table.first_kinds.size(); ++j)
        if (j != label_col && feature_position(j, label_col) < kept &&
            table.first_kinds[j] == ColumnKind::Other)
            return true;
    return false;
}

// Takes the data set out of the table into d (lndx and nfeats set); header: whether the first
// row names the columns, or nullopt to tell by first_row_is_header.
void take_data_set(MLToolData& d, Table& table, std::optional<bool> header,
                   const std::source_location& loc) {
    const std::size_t cols = table.first_kinds.size();
    if (d.lndx < 0)
        throw std::out_of_range(
            error_text("Label index out of range", std::to_string(d.lndx), loc));
    if (static_cast<std::size_t>(d.lndx) >= cols) {
        print_error("Label index out of range", loc);
        d.data.resize(0, 0);
        d.labels.clear();
        d.num_of_classes = 0;
        d.mapping_label.clear();
        return;
    }

    const auto label_col = static_cast<std::size_t>(d.lndx);
    const auto num_features = static_cast<long>(cols) - 1;
    if (d.nfeats >= num_features || d.nfeats < -1) d.nfeats = -1;
    const auto kept = static_cast<std::size_t>(d.nfeats == -1 ? num_features : d.nfeats);
    const bool skip_first = header ? *header : first_row_is_header(table, label_col, kept);
    const auto unknown = [&d, &loc] {
        return std::runtime_error(error_text("unknown file or data format", d.dir_path, loc));
    };
    if (skip_first && table.rows < 2) throw unknown();  // names and no data
    const std::vector<ColumnKind> kinds = table.kinds(skip_first);
    for (std::size_t j = 0; j < cols; ++j) {
        if (j != label_col && feature_position(j, label_col) < kept &&
            kinds[j] == ColumnKind::Other)
            throw unknown();
    }

    Eigen::MatrixXd new_data;
    std::vector<Label> new_labels;
    if (!table.fill(label_col, kept, skip_first, new_data, new_labels)) throw unknown();

    std::map<int, Label> new_mapping;
    const auto distinct = distinct_labels(new_labels);
    for (std::size_t i = 0; i < distinct.size(); ++i)
        new_mapping[static_cast<int>(i)] = integral_label(distinct[i]);

    d.data = std::move(new_data);
    d.labels = std::move(new_labels);
    d.mapping_label = std::move(new_mapping);
    d.num_of_classes = static_cast<int>(distinct.size());
}

}  // namespace

void MLToolData::load() {
    if (dbgl == FULL) print_trace("reading data");
    const auto here = std::source_location::current();
    std::optional<Table> table = read_table(dir_path, here);
    if (!table) throw std::runtime_error(error_text("unknown file or data format", dir_path));
    take_data_set(*this, *table, std::nullopt, here);
}

MLToolData MLToolData::read(const std::string& path, const std::string& label_column, int nfeats) {
    MLToolData out{NoLoad{}};
    out.dir_path = path;
    out.nfeats = nfeats;
    const auto here = std::source_location::current();
    std::string cause;
    std::optional<Table> table = read_table(path, here, &cause);
    if (!table)
        throw std::runtime_error(
            error_text("unknown file or data format", cause.empty() ? path : path + " " + cause));
    const auto position = parse_int(label_column);
    if (position && *position >= 0 && *position <= std::numeric_limits<int>::max()) {
        out.lndx = static_cast<int>(*position);
        take_data_set(out, *table, std::nullopt, here);
        return out;
    }
    const std::vector<std::string> names = table->first_row();
    const auto it = std::find(names.begin(), names.end(), label_column);
    if (it == names.end()) {
        std::string listed;
        for (const auto& name : names)
            listed += (listed.empty() ? "" : ", ") + name;
        throw std::invalid_argument(
            error_text("no column of that name",
                       "\"" + label_column + "\" in " + path + ", whose first row is: " + listed));
    }
    out.lndx = static_cast<int>(it - names.begin());
    take_data_set(out, *table, true, here);
    return out;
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
        // Rows of no columns have no storage (Eigen would offset a null pointer).
        if (data.cols() > 0 && static_cast<Eigen::Index>(order[i]) < data.rows())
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
            if (data.cols() > 0 && rows[g][k] < data.rows())  // as in sort_inplace
                m.row(static_cast<Eigen::Index>(k)) = data.row(rows[g][k]);
        out.emplace_back(keys[g], std::move(m));
    }
    return out;
}

bool MLToolData::write(const std::string& oname, const std::vector<Label>& label) const {
    if (label.size() != static_cast<std::size_t>(data.rows())) {
        // Users and tests rely on this text word for word, odd as it reads: do not "fix".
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
        const std::string failure = data_io::write_xlsx(oname, data, label);
        if (!failure.empty()) throw std::runtime_error(error_text(failure, oname));
        return true;
    }
    if (!data_io::write_csv(oname, data, label))
        throw std::runtime_error(error_text("error writing file", oname));
    return true;
}

// ---------------------------------------------------------------------------------------
// CellTable

std::size_t CellTable::rows() const {
    if (cols_ == 0) return 0;
    const std::size_t all = ends_.size() / cols_;
    return all > first_ ? all - first_ : 0;
}

std::string_view CellTable::cell(std::size_t row, std::size_t col) const {
    const std::size_t at = (row + first_) * cols_ + col;
    if (col >= cols_ || at >= ends_.size()) return {};
    const std::size_t begin = at == 0 ? 0 : ends_[at - 1];
    return std::string_view(text_).substr(begin, ends_[at] - begin);
}

bool CellTable::push(std::string_view text) {
    // The header row sets the width; cells beyond it are dropped.
    if (cols_ != 0 && in_row_ >= cols_) return true;
    if (ends_.size() >= max_cells_) {
        too_many_cells_ = true;
        return false;
    }
    if (text.size() > max_bytes_ - text_.size()) return false;
    // A large table takes a moment to read: the window follows it and may cancel it.
    constexpr std::size_t CELLS_PER_CHECK = std::size_t{1} << 16;
    if (ends_.size() % CELLS_PER_CHECK == 0 && !ends_.empty()) {
        cancellation_point();
        report_progress(Progress::known(ends_.size(), 0, "cell"));
    }
    text_.append(text);
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    ++in_row_;
    return true;
}

std::string CellTable::refusal() const {
    if (too_many_cells_) return "has more than " + std::to_string(max_cells_) + " cells";
    return "has more than " + std::to_string(max_bytes_) + " bytes of text in its cells";
}

bool CellTable::end_row() {
    if (cols_ == 0) {
        cols_ = in_row_;
    } else {
        // A short row is filled with empty cells, within the same bound.
        if (cols_ - in_row_ > max_cells_ - ends_.size()) {
            too_many_cells_ = true;
            return false;
        }
        ends_.resize(ends_.size() + (cols_ - in_row_), static_cast<std::uint32_t>(text_.size()));
    }
    in_row_ = 0;
    return true;
}

bool CellTable::finish() {
    if (cols_ == 0 || ends_.empty()) return false;
    first_ = 0;  // the first row, read as data
    bool numbers = true;
    for (std::size_t c = 0; c < cols_; ++c) {
        const auto v = parse_double(cell(0, c));
        numbers = numbers && v && std::isfinite(*v);
    }
    header_.clear();
    header_.reserve(cols_);  // a row may be long: no room to spare
    for (std::size_t c = 0; c < cols_; ++c) {
        const std::string_view name = numbers ? std::string_view() : cell(0, c);
        header_.push_back(name.empty() ? "Column " + std::to_string(c + 1) : std::string(name));
    }
    first_ = numbers ? 0 : 1;
    return true;
}

CellTable read_cell_table(const std::string& path) {
    // Plain sentences: they are shown to the user as they are.
    std::optional<CellTable> table;
    try {
        const auto kind = data_io::probe_xlsx(path);
        if (kind == data_io::ArchiveKind::Workbook) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(path, ec);
            if (!ec && size > CELL_TABLE_MAX_BYTES)
                throw FileError::too_large(path, size, CELL_TABLE_MAX_BYTES);
            table = data_io::read_xlsx_cells(path, CELL_TABLE_MAX_CELLS);
        } else if (kind == data_io::ArchiveKind::Damaged) {
            throw std::runtime_error(path +
                                     " is no comma-separated or .xlsx table: it begins as a zip "
                                     "archive (as a .xlsx does) but is damaged");
        } else {
            table = data_io::read_csv_cells(path, CELL_TABLE_MAX_BYTES, CELL_TABLE_MAX_CELLS);
        }
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Missing)
            throw std::runtime_error(path + " does not exist");
        throw std::runtime_error(e.what());
    } catch (const data_io::TableRefused& e) {
        throw std::runtime_error(path + " " + e.what());
    }
    if (!table) throw std::runtime_error(path + " is no comma-separated or .xlsx table");
    return std::move(*table);
}

}  // namespace zarn
