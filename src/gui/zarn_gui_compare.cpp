/*
 * Builds the comparison window entirely in its constructor. One pass over the entries fills the
 * table, and a second pass builds a grid cell for each: a title above either a decision-surface
 * picture or the failure text. An empty failure string is what marks an entry as run, in both
 * passes. Afterwards the table sorts itself through the cells' own comparison, while the grid and
 * the text for the clipboard stay in the order they were given.
 */
#include "gui/zarn_gui_compare.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/zarn_gui_plot.h"
#include "support/tolv_num_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

constexpr double POINT_SIZE = 0.5;
constexpr double SURFACE_OPACITY = 0.4;
// The table grows with its rows up to this; beyond, it scrolls.
constexpr int MAX_TABLE_HEIGHT = 480;
// Pixels allowed for the failure column when the window's first width is computed; the column
// itself stretches.
constexpr int FAILURE_WIDTH = 220;

// A number cell shown with fixed decimals that sorts by value; NaN shows as "-" and sorts
// after every number.
class NumberItem : public QTableWidgetItem {
  public:
    NumberItem(double v, int decimals)
        : QTableWidgetItem(std::isnan(v) ? QStringLiteral("-")
                                         : QString::fromStdString(format_fixed(v, decimals))),
          value_(std::isnan(v) ? std::numeric_limits<double>::infinity() : v) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // NaN is stored as infinity because a raw NaN compares false with everything and would leave
    // the sort without a consistent order. Two "-" cells count as equal, and a descending sort
    // puts them first.
    bool operator<(const QTableWidgetItem& other) const override {
        if (const auto* n = dynamic_cast<const NumberItem*>(&other)) return value_ < n->value_;
        return QTableWidgetItem::operator<(other);
    }

  private:
    double value_;
};

QTableWidgetItem* number_item(double v, int decimals) {
    return new NumberItem(v, decimals);
}

QString errors_caption(const ComparisonEntry& e) {
    QString text =
        QStringLiteral("train %1%").arg(QString::fromStdString(format_fixed(e.train_error, 2)));
    if (!std::isnan(e.eval_error))
        text += QStringLiteral(" \u00b7 eval %1%")
                    .arg(QString::fromStdString(format_fixed(e.eval_error, 2)));
    return text;
}

}  // namespace

ComparisonWindow::ComparisonWindow(const std::vector<ComparisonEntry>& entries,
                                   const std::vector<ComparisonClass>& classes,
                                   const std::string& cmap, const QString& table_text,
                                   const QString& axes_caption, double x_min, double x_max,
                                   double y_min, double y_max)
    : QDialog(nullptr), table_text_(table_text) {
    // The window has no parent and deletes itself on closing, so it must be created with new, and
    // pointers to it or its widgets are invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Compare All Algorithms"));

    table = new QTableWidget(static_cast<int>(entries.size()), 6, this);
    // The number columns' headings on two lines, so that all six columns fit the window.
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Algorithm"), QStringLiteral("Training\nerror %"),
         QStringLiteral("Evaluation\nerror %"), QStringLiteral("Training\nms"),
         QStringLiteral("Prediction\nms"), QStringLiteral("Failure")});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const ComparisonEntry& e = entries[static_cast<std::size_t>(r)];
        table->setItem(r, 0, new QTableWidgetItem(e.name));
        // A failed entry still holds the default 0.0 in fields nobody set; NaN makes them show as
        // "-" instead of a perfect score.
        const bool ran = e.failure.isEmpty();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        table->setItem(r, 1, number_item(ran ? e.train_error : nan, 2));
        table->setItem(r, 2, number_item(ran ? e.eval_error : nan, 2));
        table->setItem(r, 3, number_item(ran ? e.train_ms : nan, 1));
        table->setItem(r, 4, number_item(ran ? e.predict_ms : nan, 1));
        auto* failure = new QTableWidgetItem(e.failure);
        failure->setToolTip(e.failure);  // the column may cut a long text
        table->setItem(r, 5, failure);
    }
    // Rows keep the menu's order until a heading is clicked: the heading's default order
    // would sort the names backwards at once.
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // Switched on only after the fill: with sorting active, setItem can move the row, and the
    // remaining cells of r would land beside another algorithm's name.
    table->setSortingEnabled(true);
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    // The failures take the width that is left; a long one shows whole in its cell below.
    table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    // Tall enough for every row, so that the whole table reads without scrolling.
    int rows_height = table->horizontalHeader()->sizeHint().height() + 2 * table->frameWidth();
    for (int r = 0; r < table->rowCount(); ++r)
        rows_height += table->rowHeight(r);
    // Rows adding up to 300 pixels give a minimum of 300; 900 gives 480, and the rest is reached
    // by scrolling.
    table->setMinimumHeight(std::min(rows_height, MAX_TABLE_HEIGHT));
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // The extra height leaves room for a horizontal scroll bar, which would otherwise cover part
    // of the last row.
    table->setMaximumHeight(rows_height + table->horizontalScrollBar()->sizeHint().height());

    copy = new QPushButton(QStringLiteral("Copy Table"), this);
    copy->setToolTip(QStringLiteral("The table as tab-separated text, for a spreadsheet"));
    // Copies the text handed to the constructor, so sorting the table on screen does not change
    // the result.
    connect(copy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(table_text_); });

    auto* grid_widget = new QWidget;
    auto* grid = new QGridLayout(grid_widget);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const ComparisonEntry& e = entries[k];
        auto* cell = new QWidget(grid_widget);
        auto* box = new QVBoxLayout(cell);
        box->setContentsMargins(2, 2, 2, 2);
        // The name is escaped because the label reads its text as markup. Both values go into one
        // arg call, so a "%1" inside a name is not taken for a placeholder.
        auto* title =
            new QLabel(QStringLiteral("<b>%1</b><br>%2")
                           .arg(e.name.toHtmlEscaped(),
                                e.failure.isEmpty() ? errors_caption(e) : QStringLiteral("failed")),
                       cell);
        title->setAlignment(Qt::AlignCenter);
        title->setWordWrap(true);
        title->setFixedWidth(PICTURE);
        box->addWidget(title);
        if (e.failure.isEmpty()) {
            auto* canvas = new PlotCanvas(cell);
            canvas->setFixedSize(PICTURE, PICTURE);
            // Each picture gets the same limits and ticks, so the surfaces can be compared by eye.
            // Limits of -10 and 10 give ticks at -10, -5, 0, 5 and 10.
            canvas->set_xlim(x_min, x_max);
            canvas->set_ylim(y_min, y_max);
            canvas->set_xticks(linspace(x_min, x_max, 5));
            canvas->set_yticks(linspace(y_min, y_max, 5));
            canvas->set_tick_label_size(7);
            for (const ComparisonClass& c : classes)
                canvas->scatter(c.x, c.y, POINT_SIZE, c.color);
            // Added after the points and partly transparent, so that the points remain visible
            // through the surface.
            canvas->contourf(e.xx, e.yy, e.z, cmap, SURFACE_OPACITY);
            canvas->replot();
            box->addWidget(canvas);
            // Failed entries are skipped here but not in cells, so the indexes can differ: if the
            // second of three entries failed, pictures[1] belongs to cells[2].
            pictures.push_back(canvas);
        } else {
            auto* why = new QLabel(e.failure, cell);
            why->setWordWrap(true);
            why->setFixedSize(PICTURE, PICTURE);
            why->setAlignment(Qt::AlignCenter);
            why->setStyleSheet(QStringLiteral("color: #a00000; border: 1px solid #ccc;"));
            box->addWidget(why);
        }
        cells.push_back(cell);
        // Fills the grid row by row: with four columns, k = 5 goes to row 1, column 1.
        grid->addWidget(cell, static_cast<int>(k) / PICTURE_COLUMNS,
                        static_cast<int>(k) % PICTURE_COLUMNS);
    }
    auto* scroll = new QScrollArea(this);
    // The scroll area takes ownership of grid_widget, which had no parent until now. Its layout
    // must already be set at this point, or the contents may not show.
    scroll->setWidget(grid_widget);
    // The grid keeps its own size and scrolls when the window is smaller.
    scroll->setWidgetResizable(false);

    auto* caption = new QLabel(axes_caption, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(caption, 1);
    buttons->addWidget(copy);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addLayout(buttons);
    // The stretch gives spare height to the pictures rather than to the table.
    layout->addWidget(scroll, 1);
    // Wide enough for the pictures and for the table with room for a failure's first words.
    int table_width = FAILURE_WIDTH + 2 * table->frameWidth() +
                      table->verticalScrollBar()->sizeHint().width() + 2 * layout->margin();
    // Only the first five columns are measured; FAILURE_WIDTH stands in for the sixth.
    for (int c = 0; c < 5; ++c)
        table_width += table->columnWidth(c);
    // The pictures ask for 4 * (230 + 16) + 40 = 1024 pixels, so the table decides the width only
    // when it needs more.
    resize(std::max(PICTURE_COLUMNS * (PICTURE + 16) + 40, table_width), 900);
}

}  // namespace zarn
