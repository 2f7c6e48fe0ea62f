// Labelled data sets: reading a file into a feature matrix and labels, building from class
// matrices, sorting, grouping and writing. The file formats live in tolv_ml_csv.cpp and
// tolv_ml_xlsx.cpp, the label values in tolv_ml_label.cpp.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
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

void MLToolData::load() {
    if (dbgl == FULL) print_trace("reading data");

    std::optional<Table> table;
    try {
        const auto kind =
            dir_path.empty() ? data_io::ArchiveKind::Other : data_io::probe_xlsx(dir_path);
        if (kind == data_io::ArchiveKind::Workbook) {
            table = data_io::read_xlsx(dir_path);
        } else if (kind != data_io::ArchiveKind::Damaged) {
            table = data_io::read_csv(dir_path);
        }
    } catch (const FileError& e) {
        // What is no readable regular file is named as such; a missing one stays a failure
        // to read a data file.
        if (e.kind() != FileError::Kind::Missing)
            throw std::runtime_error(error_text("unable to read file", e.what()));
        table.reset();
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
    if (ends_.size() >= max_cells_) return false;
    text_.append(text);
    ends_.push_back(text_.size());
    ++in_row_;
    return true;
}

void CellTable::end_row() {
    if (cols_ == 0) {
        cols_ = in_row_;
    } else {
        for (; in_row_ < cols_; ++in_row_)
            ends_.push_back(text_.size());
    }
    in_row_ = 0;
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
        } else if (kind != data_io::ArchiveKind::Damaged) {
            table = data_io::read_csv_cells(path, CELL_TABLE_MAX_BYTES, CELL_TABLE_MAX_CELLS);
        }
    } catch (const FileError& e) {
        if (e.kind() == FileError::Kind::Missing)
            throw std::runtime_error(path + " does not exist");
        throw std::runtime_error(e.what());
    }
    if (!table)
        throw std::runtime_error(path + " is no comma-separated or .xlsx table (or has more than " +
                                 std::to_string(CELL_TABLE_MAX_CELLS) + " cells)");
    return std::move(*table);
}

}  // namespace zarn
