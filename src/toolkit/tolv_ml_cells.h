// A table read cell by cell, for choosing its columns by name (File > Import Data Set).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// A table as texts, for choosing its columns by name: the first row names the columns
// (unless every cell of it is a number: then it is data, and the columns are "Column 1", ...).
// Cells are as the file holds them (a spreadsheet's numbers in their shortest form); a row
// shorter than the header has empty cells, cells beyond the header's width are dropped.
class CellTable {
  public:
    std::size_t rows() const;  // below the header
    std::size_t cols() const { return cols_; }
    const std::vector<std::string>& header() const { return header_; }
    std::string_view cell(std::size_t row, std::size_t col) const;

    // Building, row by row. push is false once the table holds max_cells cells.
    explicit CellTable(std::size_t max_cells) : max_cells_(max_cells) {}
    bool push(std::string_view text);
    void end_row();
    // Names the columns once the last row has ended; false when there was no row.
    bool finish();

  private:
    std::size_t max_cells_;
    std::size_t cols_ = 0;
    std::size_t in_row_ = 0;         // cells pushed to the row being built
    std::size_t first_ = 1;          // buffer row of the first data row
    std::string text_;               // every cell's text, one after the other
    std::vector<std::size_t> ends_;  // where each cell's text ends in text_
    std::vector<std::string> header_;
};

// The cells of the largest table read for choosing columns, and its largest file.
inline constexpr std::size_t CELL_TABLE_MAX_CELLS = std::size_t{1} << 24;
inline constexpr std::size_t CELL_TABLE_MAX_BYTES = std::size_t{64} << 20;

// Reads a comma-separated or spreadsheet table (its first worksheet). Throws
// std::runtime_error naming the file and what is wrong: missing, no regular file, too large,
// unreadable, not a table of either kind, or more than CELL_TABLE_MAX_CELLS cells.
CellTable read_cell_table(const std::string& path);

}  // namespace zarn
