// Tables as the data-set readers take them from a file: shared by the comma-separated
// text reader, the spreadsheet reader and writer, and MLToolData. Internal to the
// toolkit: not part of its interface.
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_cells.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn::data_io {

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
inline std::size_t feature_position(std::size_t col, std::size_t label_col) {
    return col < label_col ? col : col - 1;
}

// The largest data files read: a table takes several times its text in memory.
inline constexpr std::size_t CSV_MAX_BYTES = std::size_t{2} << 30;
inline constexpr std::size_t XLSX_MAX_BYTES = std::size_t{1} << 30;

// Comma-separated text: nullopt when the file is not a table of equal rows. Throws FileError
// when it is no regular file, cannot be read or is larger than CSV_MAX_BYTES.
std::optional<Table> read_csv(const std::string& path);
// Writes the rows as comma-separated text (label first), atomically; false on failure.
bool write_csv(const std::string& path, const Eigen::MatrixXd& data,
               const std::vector<Label>& label);

// The first worksheet of a spreadsheet: nullopt when it cannot be read within the memory
// the file justifies. Throws FileError as read_csv (limit XLSX_MAX_BYTES).
std::optional<Table> read_xlsx(const std::string& path);
// The cells of a table, for read_cell_table: nullopt when the file is no table of the kind
// or holds more cells than the table takes. Throw FileError as read_csv and read_xlsx.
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
