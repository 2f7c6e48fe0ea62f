// File > Import Data Set: the column dialog and the points it takes out of a table.
#include "gui/zarn_gui_import.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Limits only what the dialog shows: imported_points walks every row of the table, however many
// there are.
constexpr int PREVIEW_ROWS = 10;
constexpr int PREVIEW_WIDTH = 620;
constexpr int PREVIEW_HEIGHT = 220;

// The one test for a number, shared by the default choice and the import, so both agree on which
// cells count. A cell that parses but holds an infinity or NaN is treated like text.
std::optional<double> number_in(std::string_view cell) {
    const auto v = parse_double(cell);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// How many of the column's filled cells are numbers, and how many are filled.
std::pair<std::size_t, std::size_t> number_cells(const CellTable& table, std::size_t col) {
    // Empty cells enter neither total, so gaps do not make a column look like text. The cells "1",
    // "", "NA", "2" give {2, 3}.
    std::size_t filled = 0;
    std::size_t numbers = 0;
    for (std::size_t r = 0; r < table.rows(); ++r) {
        const std::string_view cell = table.cell(r, col);
        if (cell.empty()) continue;
        ++filled;
        if (number_in(cell)) ++numbers;
    }
    return {numbers, filled};
}

// Passes the length along, since a string_view need not end in a null character.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

ImportChoice default_import_choice(const CellTable& table, bool to_train) {
    ImportChoice c;
    c.to_train = to_train;
    const std::size_t cols = table.cols();
    // Without this return, cols - 1 below would wrap around to a huge index. The struct's own
    // defaults go back instead.
    if (cols == 0) return c;
    // Columns of text first: a column of numbers with a few gaps marked "NA" stays a column
    // of numbers as long as a column of text comes later.
    std::optional<std::size_t> text, mixed;
    std::vector<std::size_t> numeric;
    for (std::size_t col = 0; col < cols; ++col) {
        const auto [numbers, filled] = number_cells(table, col);
        // More than half of the filled cells must be numbers: 3 of 5 pass (6 > 5), while 2 of 4 do
        // not (4 > 4 fails) and make the column text. A column with no filled cell is neither
        // numeric, mixed nor text.
        if (numbers > 0 && 2 * numbers > filled) numeric.push_back(col);
        if (numbers < filled && !mixed) mixed = col;
        if (2 * numbers <= filled && filled > 0 && !text) text = col;
    }
    // Three columns made up wholly of numbers leave text and mixed unset, so the label is column
    // 2, and x and y become 0 and 1.
    c.label = text ? *text : mixed ? *mixed : cols - 1;
    // The label column stays out of x and y unless nothing else is left for them.
    std::vector<std::size_t> others;
    for (const std::size_t col : numeric)
        if (col != c.label) others.push_back(col);
    // With just two columns, both numeric, the label is column 1 and others holds only column 0.
    // The pick then falls back to numeric, giving x = 0 and y = 1, and column 1 serves as y and
    // label at once.
    const std::vector<std::size_t>& pick = others.size() >= 2 ? others : numeric;
    c.x = pick.size() > 0 ? pick[0] : 0;
    // The fallback is clamped to the last column, so a table of one column gets y = 0 and not an
    // index past its end.
    c.y = pick.size() > 1 ? pick[1] : std::min<std::size_t>(1, cols - 1);
    return c;
}

ImportedPoints imported_points(const CellTable& table, const ImportChoice& choice) {
    ImportedPoints out;
    std::unordered_map<std::string, std::size_t> where;  // label to its place in classes
    for (std::size_t r = 0; r < table.rows(); ++r) {
        const auto x = number_in(table.cell(r, choice.x));
        const auto y = number_in(table.cell(r, choice.y));
        const std::string_view label = table.cell(r, choice.label);
        // x and y are tested for presence, not value, so a coordinate of 0 is kept.
        if (!x || !y || label.empty()) {
            ++out.skipped;
            continue;
        }
        // The size passed in is the place a new class is about to take, so the append must follow
        // directly. For a known label it is ignored and the stored place stands: labels A, B, A
        // give places 0, 1, 0.
        const auto [slot, added] = where.try_emplace(std::string(label), out.classes.size());
        if (added) out.classes.emplace_back(slot->first, ClassPoints{});
        // Looked up after the append, because a growing vector moves its elements and would leave
        // an earlier reference dangling.
        ClassPoints& p = out.classes[slot->second].second;
        p.x.push_back(*x);
        p.y.push_back(*y);
        ++out.rows;
    }
    return out;
}

ImportDialog::ImportDialog(std::shared_ptr<const CellTable> table, const QString& file,
                           bool to_train, QWidget* parent)
    : QDialog(parent), table_(std::move(table)), file_(file) {
    setWindowTitle(QStringLiteral("Import Data Set"));
    // The parameter has been moved from by now, so the table is read through table_, which must
    // not be null.
    const CellTable& t = *table_;
    const ImportChoice defaults = default_import_choice(t, to_train);

    summary = new QLabel(this);
    summary->setText(
        QStringLiteral("%1: %2 rows, %3 columns.\nEach distinct label becomes a class.")
            .arg(QFileInfo(file).fileName())
            .arg(t.rows())
            .arg(t.cols()));

    // Items are added in header order, so an item's index is its column's position. choice()
    // relies on this.
    const auto column_box = [&](std::size_t chosen) {
        auto* box = new QComboBox(this);
        for (const std::string& name : t.header())
            box->addItem(QString::fromStdString(name));
        box->setCurrentIndex(static_cast<int>(chosen));
        return box;
    };
    x_column = column_box(defaults.x);
    y_column = column_box(defaults.y);
    label_column = column_box(defaults.label);
    target = new QComboBox(this);
    target->addItems({QStringLiteral("Train"), QStringLiteral("Eval")});
    // Index 0 stands for Train, and choice() reads it back that way.
    target->setCurrentIndex(to_train ? 0 : 1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("x column:"), x_column);
    form->addRow(QStringLiteral("y column:"), y_column);
    form->addRow(QStringLiteral("Label column:"), label_column);
    form->addRow(QStringLiteral("Into display:"), target);

    // The minimum is taken before narrowing to int, so the result is at most PREVIEW_ROWS.
    const int shown = static_cast<int>(std::min<std::size_t>(t.rows(), PREVIEW_ROWS));
    preview = new QTableWidget(shown, static_cast<int>(t.cols()), this);
    preview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    preview->setSelectionMode(QAbstractItemView::NoSelection);
    preview->verticalHeader()->setVisible(false);
    // Room for several columns and rows, so that the table can be judged at a glance.
    preview->setMinimumSize(PREVIEW_WIDTH, PREVIEW_HEIGHT);
    for (int r = 0; r < shown; ++r)
        for (int c = 0; c < preview->columnCount(); ++c)
            preview->setItem(r, c,
                             new QTableWidgetItem(text_of(t.cell(static_cast<std::size_t>(r),
                                                                 static_cast<std::size_t>(c)))));

    auto* preview_label = new QLabel(shown < static_cast<int>(t.rows())
                                         ? QStringLiteral("The first %1 rows:").arg(shown)
                                         : QStringLiteral("All rows:"),
                                     this);

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the button's text changes; it keeps its accept role and still leads to accepted.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Import"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary);
    layout->addLayout(form);
    layout->addWidget(preview_label);
    layout->addWidget(preview, 1);
    layout->addWidget(buttons);

    // Needs the column boxes, the target box and the preview to exist, as it reads the choice and
    // writes the header. The boxes are connected afterwards, so setting their defaults triggers no
    // marking.
    mark_columns();
    // The overload is named because Qt 5 also has a currentIndexChanged that carries text. The
    // index itself is dropped: mark_columns reads all the boxes again.
    for (QComboBox* box : {x_column, y_column, label_column})
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this,
                [this] { mark_columns(); });
}

// An empty box reports index -1, which would turn into a huge number as std::size_t, so it is
// raised to 0.
ImportChoice ImportDialog::choice() const {
    ImportChoice c;
    c.x = static_cast<std::size_t>(std::max(x_column->currentIndex(), 0));
    c.y = static_cast<std::size_t>(std::max(y_column->currentIndex(), 0));
    c.label = static_cast<std::size_t>(std::max(label_column->currentIndex(), 0));
    c.to_train = target->currentIndex() == 0;
    return c;
}

void ImportDialog::mark_columns() {
    const ImportChoice c = choice();
    const auto& names = table_->header();
    // Each heading is rebuilt from the table's own name, so earlier marks do not pile up. A column
    // may hold several roles: "size" chosen as x and label reads "size" with "(x, label)" below
    // it.
    for (std::size_t col = 0; col < names.size(); ++col) {
        QStringList roles;
        if (col == c.x) roles << QStringLiteral("x");
        if (col == c.y) roles << QStringLiteral("y");
        if (col == c.label) roles << QStringLiteral("label");
        QString text = QString::fromStdString(names[col]);
        if (!roles.isEmpty())
            text += QStringLiteral("\n(") + roles.join(QStringLiteral(", ")) + ')';
        // The table widget takes ownership of the new item and deletes the one it replaces.
        preview->setHorizontalHeaderItem(static_cast<int>(col), new QTableWidgetItem(text));
    }
    // The marks change the width of the headings, so the columns are fitted again after each
    // change.
    preview->resizeColumnsToContents();
}

}  // namespace zarn
