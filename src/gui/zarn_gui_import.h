// File > Import Data Set: the dialog that chooses a table's x, y and label columns and the
// display to import into, and the points such a choice takes out of the table.
#pragma once

#include <QDialog>
#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "patterns/zarn_pattern_math.h"
#include "toolkit/tolv_ml_cells.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTableWidget;

namespace zarn {

// Columns by position in the table, and the display.
struct ImportChoice {
    std::size_t x = 0;
    std::size_t y = 1;
    std::size_t label = 0;
    bool to_train = true;
};

// The label: the first column whose cells are not numbers (a column of text; else the first
// with any cell that is no number; else the last column). x and y: the first two other
// columns that mostly hold numbers.
ImportChoice default_import_choice(const CellTable& table, bool to_train);

// A class per distinct label, in the order the labels first occur. A row whose x or y is no
// finite number, or whose label is empty, is skipped and counted.
struct ImportedPoints {
    std::vector<std::pair<std::string, ClassPoints>> classes;
    std::size_t rows = 0;
    std::size_t skipped = 0;
};
ImportedPoints imported_points(const CellTable& table, const ImportChoice& choice);

// The table's first rows and three column choices; OK (accepted) imports, Cancel does nothing.
class ImportDialog : public QDialog {
    Q_OBJECT
  public:
    ImportDialog(std::shared_ptr<const CellTable> table, const QString& file, bool to_train,
                 QWidget* parent = nullptr);

    ImportChoice choice() const;
    const CellTable& table() const { return *table_; }
    const QString& file() const { return file_; }

    QComboBox* x_column = nullptr;
    QComboBox* y_column = nullptr;
    QComboBox* label_column = nullptr;
    QComboBox* target = nullptr;  // "Train" or "Eval"
    QTableWidget* preview = nullptr;
    QLabel* summary = nullptr;
    QDialogButtonBox* buttons = nullptr;

  private:
    // Marks the chosen columns in the preview's header.
    void mark_columns();

    std::shared_ptr<const CellTable> table_;
    QString file_;
};

}  // namespace zarn
