// Tables as the data-set readers take them from a file: shared by the comma-separated
// text reader, the spreadsheet reader and writer, and MLToolData. Internal to the
// toolkit: not part of its interface.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_cells.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn::data_io {

// Ordered from the narrowest: a column is of the widest kind of its cells.
enum class ColumnKind : unsigned char { Int, Real, Other };

// The kinds of the columns of the rows read: all rows, or those after a header row.
inline std::vector<ColumnKind> column_kinds(const std::vector<ColumnKind>& first,
                                            const std::vector<ColumnKind>& rest, bool header) {
    if (header) return rest;
    std::vector<ColumnKind> out(first.size());
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j] = std::max(first[j], j < rest.size() ? rest[j] : ColumnKind::Int);
    return out;
}

// A table whose column kinds are known before its values are taken out, so that only
// the needed columns are ever converted. Its first row may name the columns: the reader
// tells its kinds apart from those of the other rows, and the caller decides.
struct Table {
    std::size_t rows = 0;                 // every row, the first one included
    std::vector<ColumnKind> first_kinds;  // of the first row
    std::vector<ColumnKind> rest_kinds;   // of the rows after it (Int when there are none)
    // The first row's cells as texts, made when asked for (a row may be long).
    std::function<std::vector<std::string>()> first_row;
    std::vector<ColumnKind> kinds(bool header) const {
        return column_kinds(first_kinds, rest_kinds, header);
    }
    // Fills labels from label_col and data (rows x kept) from the first kept columns
    // other than label_col, leaving out the first row when it is a header.
    // False when the values cannot be taken out within the memory the file justifies.
    std::function<bool(std::size_t label_col, std::size_t kept, bool header, Eigen::MatrixXd& data,
                       std::vector<Label>& labels)>
        fill;
};

// Why a file of a reader's kind cannot be read as a table, in plain words that follow its
// name ("has more than 16777216 cells", "is a spreadsheet whose part xl/sharedStrings.xml is
// damaged (CRC error)").
class TableRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The feature position of a column when the label column is taken out.
inline std::size_t feature_position(std::size_t col, std::size_t label_col) {
    return col < label_col ? col : col - 1;
}

// The largest data files read: a table takes several times its text in memory.
inline constexpr std::size_t CSV_MAX_BYTES = std::size_t{2} << 30;
inline constexpr std::size_t XLSX_MAX_BYTES = std::size_t{1} << 30;
// The most cells a spreadsheet's sheet is read with as a data set (its grid, gaps included),
// and shared strings.
inline constexpr std::size_t XLSX_MAX_CELLS = std::size_t{1} << 25;

// Comma-separated text: nullopt when the file is not a table of equal rows. Throws FileError
// when it is no regular file, cannot be read or is larger than CSV_MAX_BYTES.
std::optional<Table> read_csv(const std::string& path);
// Writes the rows as comma-separated text (label first), atomically; false on failure.
bool write_csv(const std::string& path, const Eigen::MatrixXd& data,
               const std::vector<Label>& label);

// The first worksheet of a spreadsheet, read as it is inflated (twice: for the kinds of its
// columns, then for the values of those chosen). Throws TableRefused saying why it cannot be
// read within the memory the file justifies (a damaged or malformed part, more than
// XLSX_MAX_CELLS cells), and FileError as read_csv (limit XLSX_MAX_BYTES).
std::optional<Table> read_xlsx(const std::string& path);
// The cells of a table, for read_cell_table: nullopt when the file is no table of the kind,
// TableRefused saying why when that is known (more cells than the table takes, UTF-16 text,
// a damaged part). Throw FileError as read_csv and read_xlsx.
std::optional<CellTable> read_csv_cells(const std::string& path, std::size_t max_bytes,
                                        std::size_t max_cells);
std::optional<CellTable> read_xlsx_cells(const std::string& path, std::size_t max_cells);
// What a file is to the spreadsheet reader: Damaged begins as an archive but cannot be opened
// as one. Throws FileError when it is no regular file.
enum class ArchiveKind { Workbook, Damaged, Other, Unreadable };
ArchiveKind probe_xlsx(const std::string& path);
// Writes the rows as a spreadsheet (label first), atomically. An empty text on success,
// otherwise the reason.
std::string write_xlsx(const std::string& path, const Eigen::MatrixXd& data,
                       const std::vector<Label>& label);

}  // namespace zarn::data_io
