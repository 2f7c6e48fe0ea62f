// A table read cell by cell, for choosing its columns by name (File > Import Data Set).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

// The cells of the largest table read for choosing columns, and its largest file (and text).
inline constexpr std::size_t CELL_TABLE_MAX_CELLS = std::size_t{1} << 24;
inline constexpr std::size_t CELL_TABLE_MAX_BYTES = std::size_t{64} << 20;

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

    // Building, row by row. push is false once the table holds max_cells cells or its texts
    // would pass max_bytes (at most CELL_TABLE_MAX_BYTES); refusal() then says which.
    explicit CellTable(std::size_t max_cells, std::size_t max_bytes = CELL_TABLE_MAX_BYTES)
        : max_cells_(max_cells), max_bytes_(std::min(max_bytes, CELL_TABLE_MAX_BYTES)) {}
    bool push(std::string_view text);
    // False when filling a short row up to the header's width would pass max_cells.
    bool end_row();
    std::string refusal() const;
    // Names the columns once the last row has ended; false when there was no row.
    bool finish();

  private:
    std::size_t max_cells_;
    std::size_t max_bytes_;
    bool too_many_cells_ = false;  // what made push or end_row fail
    std::size_t cols_ = 0;
    std::size_t in_row_ = 0;  // cells pushed to the row being built
    std::size_t first_ = 1;   // buffer row of the first data row
    std::string text_;        // every cell's text, one after the other
    // Where each cell's text ends in text_ (four bytes a cell: text_ stays below 4 GiB).
    std::vector<std::uint32_t> ends_;
    std::vector<std::string> header_;
};

// Reads a comma-separated or spreadsheet table (its first worksheet). Throws
// std::runtime_error naming the file and what is wrong: missing, no regular file, too large,
// unreadable, UTF-16 text, a damaged or malformed part of a spreadsheet, not a table of
// either kind, or more than CELL_TABLE_MAX_CELLS cells or CELL_TABLE_MAX_BYTES of text. A
// spreadsheet is checked while it is inflated: one that would pass these bounds is refused
// before it takes much more memory than they do.
CellTable read_cell_table(const std::string& path);

}  // namespace zarn
