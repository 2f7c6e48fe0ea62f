/*
 * Shows the finished steps of an experiment as an error chart, a strip of surface pictures and a
 * table, all read from the one view_ the window keeps. A step is an index into the result's rows
 * and is also its table row, which is how the three parts refer to each other. The table's
 * selection is the only record of the chosen step: a chart click selects a row, and the selection
 * signal then updates the button and its text. Using a value, saving and exporting are passed on
 * as signals, while copying goes straight to the clipboard.
 */
#include "gui/zarn_gui_experiment.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QToolTip>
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
const QColor TRAIN_COLOR(31, 98, 180);
const QColor EVAL_COLOR(200, 50, 40);
// The evaluation curve's red with an alpha of 45 out of 255, so that the grid stays visible
// through the band.
const QColor BAND_COLOR(200, 50, 40, 45);
const QColor BEST_COLOR(20, 20, 20);

QString text_of(const std::string& s) {
    return QString::fromStdString(s);
}

QString percent(double v) {
    return text_of(format_fixed(v, 2)) + QStringLiteral("%");
}

// Separates the two kinds of experiment: a varied training-set size, whose values are fractions,
// and a varied parameter, which has its own text.
bool is_size(const ExperimentView& v) {
    return v.vary == EXPERIMENT_SIZE;
}

// The value as the table and the titles show it: the parameter's text, or a size in percent.
QString value_text(const ExperimentView& v, const ExperimentRow& row) {
    if (!is_size(v)) return text_of(row.text);
    // Rounds the percentage to two decimals: 0.33333 becomes 3333 after scaling and rounding, then
    // 33.33 after the division.
    return text_of(format_number(std::round(row.value * 10000.0) / 100.0)) + QStringLiteral("%");
}

QString setting_text(const ExperimentView& v, const ExperimentRow& row) {
    return (is_size(v) ? QStringLiteral("size") : text_of(v.vary)) + QStringLiteral(" = ") +
           value_text(v, row);
}

QString eval_name(const ExperimentView& v) {
    return v.cross_validation ? QStringLiteral("cross-validation error")
                              : QStringLiteral("evaluation error");
}

QTableWidgetItem* cell(const QString& text, bool number) {
    auto* item = new QTableWidgetItem(text);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// NaN stands for a number that was not obtained; a dash keeps the cell from showing it as text.
QString number_or_dash(double v, int decimals) {
    return std::isnan(v) ? QStringLiteral("-") : text_of(format_fixed(v, decimals));
}

}  // namespace

QString experiment_window_title(const QString& algorithm, const std::string& vary) {
    return QStringLiteral("Experiment: %1, %2")
        .arg(algorithm,
             vary == EXPERIMENT_SIZE ? QStringLiteral("training set size") : text_of(vary));
}

// The parts are built before any row is selected, because selection_changed uses the table, the
// button and the label together. The view is moved into view_, so everything from here on must
// read view_, not the parameter.
ExperimentWindow::ExperimentWindow(ExperimentView view) : QDialog(nullptr), view_(std::move(view)) {
    // Closing destroys the window, so it must be created with new, and a pointer kept elsewhere
    // goes stale on closing.
    setAttribute(Qt::WA_DeleteOnClose);
    // Qt leaves this window out when it decides whether the last window has closed, so an open
    // experiment does not keep the application running.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(experiment_window_title(view_.algorithm, view_.vary));

    build_chart();
    hover = new QLabel(this);
    hover->setText(
        QStringLiteral("Point at the chart to read a step; click it (or a row) to choose it."));
    auto* strip_host = new QWidget(this);
    build_strip(strip_host);
    build_table();

    use_value = new QPushButton(QStringLiteral("Use This Value"), this);
    chosen = new QLabel(this);
    copy = new QPushButton(QStringLiteral("Copy Table"), this);
    copy->setToolTip(QStringLiteral("The table as tab-separated text, for a spreadsheet"));
    save_table = new QPushButton(QStringLiteral("Save Table As..."), this);
    export_picture = new QPushButton(QStringLiteral("Export Picture..."), this);
    export_picture->setToolTip(QStringLiteral("The chart and the strip of surfaces"));
    // A training-set size is no parameter to set.
    use_value->setVisible(!is_size(view_));
    chosen->setVisible(!is_size(view_));

    connect(use_value, &QPushButton::clicked, this, [this] {
        // The step is read at the click, not when the button was made, so the value sent is that
        // of the row selected now. The row's own text is sent rather than a number formatted
        // again, which could differ from it.
        const auto step = selected_step();
        if (!step || is_size(view_)) return;
        emit use_value_requested(text_of(view_.vary), text_of(view_.result.rows[*step].text));
    });
    connect(copy, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(text_of(experiment_table_text(view_.result)));
    });
    connect(save_table, &QPushButton::clicked, this, [this] {
        // The file gets commas between its columns, whereas the clipboard text uses the default
        // separator.
        emit save_table_requested(text_of(experiment_table_text(view_.result, ',')));
    });
    connect(export_picture, &QPushButton::clicked, this, [this] { emit export_requested(); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(use_value);
    buttons->addWidget(chosen);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(save_table);
    buttons->addWidget(export_picture);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart, 3);
    layout->addWidget(hover);
    layout->addWidget(strip_host);
    layout->addWidget(table, 2);
    layout->addLayout(buttons);

    // Selecting the best row already triggers selection_changed through the table's signal. The
    // direct call after it covers a result without a best step, where no signal comes and the
    // button must still be disabled.
    if (view_.result.best) select_step(*view_.result.best);
    selection_changed();
    // The width grows with the number and size of the pictures so that a full strip fits, but does
    // not start below 1120 pixels.
    resize(std::max(1120, static_cast<int>(EXPERIMENT_PICTURES) * (PICTURE + 14) + 40), 980);
}

// Converts a step's value to the chart's horizontal unit: a size of 0.25 is drawn at 25, a
// parameter at its own value. Curves, marker and step_at must all use it, or clicks would pick the
// wrong step.
double ExperimentWindow::x_of(double value) const {
    return is_size(view_) ? 100.0 * value : value;
}

// Graphs are added from back to front: the band first, then the curves, then the ring round the
// best step. The ranges are set by hand at the end, since they depend on the values gathered on
// the way.
void ExperimentWindow::build_chart() {
    chart = new PlotCanvas(this);
    chart->setMinimumSize(600, 320);
    chart->setAntialiasedElements(QCP::aeAll);
    const auto& rows = view_.result.rows;

    // A logarithmic axis can only place values above zero, so view_.logarithmic requires every
    // row's value to be positive.
    if (view_.logarithmic) {
        chart->xAxis->setScaleType(QCPAxis::stLogarithmic);
        auto ticker = QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog);
        // Eight sub-ticks mark 2 to 9 between one power of ten and the next.
        ticker->setSubTickCount(8);
        chart->xAxis->setTicker(ticker);
        chart->xAxis->setNumberFormat(QStringLiteral("gb"));
        chart->xAxis->setSubTicks(true);
        chart->xAxis2->setScaleType(QCPAxis::stLogarithmic);
    } else {
        chart->xAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    }
    chart->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
        axis->grid()->setVisible(true);
        axis->grid()->setPen(QPen(QColor(220, 220, 220), 1));
    }
    chart->xAxis->setLabel(
        is_size(view_) ? QStringLiteral("training set size (% of each class's points)")
                       : text_of(view_.vary) +
                             (view_.logarithmic ? QStringLiteral(" (logarithmic)") : QString()));
    chart->yAxis->setLabel(QStringLiteral("error %"));

    QVector<double> x, train, eval, upper, lower;
    // QCustomPlot breaks a graph's line at a NaN, while the key stays in x and so still counts
    // towards the axis range.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The scale starts from 5 percent, so that tiny errors are not stretched over the full height
    // of the chart.
    double top = 5.0;
    for (const ExperimentRow& r : rows) {
        x.push_back(x_of(r.value));
        // A failed step leaves a gap in the lines.
        train.push_back(r.ok() ? r.train_error : nan);
        eval.push_back(r.ok() ? r.eval_error : nan);
        upper.push_back(r.ok() ? r.eval_error + r.eval_sd : nan);
        // An error cannot be negative, so the band stops at zero: an error of 2 with a deviation
        // of 3 gives a band from 0 to 5.
        lower.push_back(r.ok() ? std::max(0.0, r.eval_error - r.eval_sd) : nan);
        if (r.ok()) top = std::max({top, r.train_error, r.eval_error + r.eval_sd});
    }

    // The band takes two graphs without lines: the upper one is filled down to this lower one. The
    // last argument of setData promises keys in ascending order, so the rows must be sorted by
    // value for these graphs and for both curves.
    QCPGraph* band_low = chart->addGraph();
    band_low->setData(x, lower, true);
    band_low->setPen(Qt::NoPen);
    band_low->removeFromLegend();
    QCPGraph* band = chart->addGraph();
    band->setData(x, upper, true);
    band->setPen(Qt::NoPen);
    band->setBrush(BAND_COLOR);
    band->setChannelFillGraph(band_low);
    band->setName(QStringLiteral("\u00b11 standard deviation"));
    // One measurement per step has no spread to show.
    if (view_.result.measurements <= 1) band->removeFromLegend();

    train_curve = chart->addGraph();
    train_curve->setData(x, train, true);
    QPen dashed(TRAIN_COLOR, 2.0, Qt::DashLine);
    train_curve->setPen(dashed);
    train_curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, TRAIN_COLOR, 5));
    train_curve->setName(QStringLiteral("training error"));

    eval_curve = chart->addGraph();
    eval_curve->setData(x, eval, true);
    eval_curve->setPen(QPen(EVAL_COLOR, 2.0));
    eval_curve->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssDisc, EVAL_COLOR, EVAL_COLOR, 5));
    eval_curve->setName(eval_name(view_) +
                        (view_.cross_validation ? QString() : QStringLiteral(" (Eval points)")));

    // This graph exists even when there is no best step; it then simply holds no point.
    best_mark = chart->addGraph();
    best_mark->setLineStyle(QCPGraph::lsNone);
    best_mark->setScatterStyle(
        QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(BEST_COLOR, 2.0), Qt::NoBrush, 15));
    best_mark->setName(QStringLiteral("lowest ") + eval_name(view_));
    if (view_.result.best) {
        const ExperimentRow& b = rows[*view_.result.best];
        best_mark->addData(x_of(b.value), b.eval_error);
        // A straight line item runs endlessly through its two points. Sharing one x makes it
        // vertical, and the heights 0 and 1 only give its direction.
        auto* line = new QCPItemStraightLine(chart);
        line->point1->setCoords(x_of(b.value), 0.0);
        line->point2->setCoords(x_of(b.value), 1.0);
        line->setPen(QPen(BEST_COLOR, 1.0, Qt::DotLine));
        // At the top of the marker's line, on the side with room for it, so that it neither
        // leaves the chart nor hides the curves' lowest part.
        auto* label = new QCPItemText(chart);
        // The height is now a fraction of the axis rectangle, measured from its top, while x stays
        // in chart units. At 0.02 the label sits just under the upper edge whatever the error
        // scale is.
        label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        label->position->setCoords(x_of(b.value), 0.02);
        // The middle is the one the eye sees: on a logarithmic axis from 0.01 to 100 it is the
        // geometric mean 1, not about 50. A best value of 10 is then in the right half, so the
        // label is aligned by its right edge and extends to the left.
        const bool right_half =
            x_of(b.value) > (view_.logarithmic
                                 ? std::sqrt(x_of(rows.front().value) * x_of(rows.back().value))
                                 : (x_of(rows.front().value) + x_of(rows.back().value)) / 2.0);
        label->setPositionAlignment((right_half ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        label->setPadding(QMargins(6, 3, 6, 3));
        label->setText(QStringLiteral("lowest: %1 \u00b1 %2\nat %3")
                           .arg(percent(b.eval_error), text_of(format_fixed(b.eval_sd, 2)),
                                setting_text(view_, b)));
        label->setColor(BEST_COLOR);
        label->setBrush(QColor(255, 255, 255, 200));
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }

    // The x range with a little room on either side (a factor on a logarithmic axis).
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const double v : x) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Without rows the limits would still be infinite, so both are set to 1, which gives a valid
    // range on either kind of axis.
    if (x.isEmpty()) lo = hi = 1.0;
    if (view_.logarithmic) {
        // From 1 to 100 the factor is 100 to the power 0.04, about 1.2, so the axis runs from
        // about 0.83 to 120. A single value has no ratio to work from and gets 1.5 instead.
        const double f = hi > lo ? std::pow(hi / lo, 0.04) : 1.5;
        chart->xAxis->setRange(lo / f, hi * f);
    } else {
        // From 10 to 100 the margin is 3.6, giving 6.4 to 103.6; a single value gets one unit on
        // either side, because a range of zero width cannot be drawn.
        const double pad = hi > lo ? 0.04 * (hi - lo) : 1.0;
        chart->xAxis->setRange(lo - pad, hi + pad);
    }
    // Leaves headroom above the highest band edge and ends on a whole number: the minimum top of 5
    // gives 6.75, rounded up to 7.
    chart->yAxis->setRange(0.0, std::ceil(top * 1.15 + 1.0));

    // The title above and the legend beneath the axes.
    chart->plotLayout()->insertRow(0);
    QFont title_font = font();
    title_font.setBold(true);
    title_font.setPointSize(title_font.pointSize() + 1);
    chart->plotLayout()->addElement(
        0, 0,
        new QCPTextElement(
            chart,
            QStringLiteral("%1: error against %2 (%3)")
                .arg(view_.algorithm,
                     is_size(view_) ? QStringLiteral("training set size") : text_of(view_.vary),
                     view_.measure),
            title_font));
    chart->legend->setVisible(true);
    chart->legend->setFillOrder(QCPLegend::foColumnsFirst);
    chart->legend->setBorderPen(Qt::NoPen);
    // The inserted title row has moved the axes to row 1, so the legend goes into row 2. Adding it
    // to this grid takes it out of the axis rectangle, where it would cover the curves.
    auto* legend_row = new QCPLayoutGrid;
    chart->plotLayout()->addElement(2, 0, legend_row);
    legend_row->setMargins(QMargins(5, 0, 5, 5));
    legend_row->addElement(0, 0, chart->legend);
    // The tiny stretch factors hold the title and the legend at their smallest height and leave
    // the remaining space to the axes.
    chart->plotLayout()->setRowStretchFactor(0, 0.001);
    chart->plotLayout()->setRowStretchFactor(2, 0.001);

    connect(chart, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        // Only the horizontal position counts, so the pointer need not be on a curve to read a
        // step.
        const auto step = step_at(e->pos().x());
        if (!step) return;
        const QString text = step_text(*step);
        hover->setText(text);
        QToolTip::showText(e->globalPos(), text, chart);
    });
    connect(chart, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        // The click only selects the table row; the button and the label follow through the
        // selection signal, just as for a click in the table.
        if (const auto step = step_at(e->pos().x())) select_step(*step);
    });
    chart->replot();
}

// Places one cell per picture between two stretches, which centre the strip. Every cell goes into
// strip_cells, but only real canvases go into strip, which picture_rows hands over for export.
void ExperimentWindow::build_strip(QWidget* host) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    for (const ExperimentPicture& p : view_.pictures) {
        // A picture names its step by index; one that points past the rows is skipped, since its
        // title and errors could not be read.
        if (p.step >= view_.result.rows.size()) continue;
        const ExperimentRow& r = view_.result.rows[p.step];
        const bool best = view_.result.best && *view_.result.best == p.step;
        const QString title =
            setting_text(view_, r) + (best ? QStringLiteral(" (lowest)") : QString()) +
            QStringLiteral("\ntrain %1 \u00b7 %2 %3")
                .arg(percent(r.train_error),
                     view_.cross_validation ? QStringLiteral("CV") : QStringLiteral("eval"),
                     percent(r.eval_error));
        QWidget* made = nullptr;
        // A surface is drawn only if no failure was reported and the grid has values; otherwise a
        // label of the same size takes its place and gives the reason, so the strip keeps its
        // spacing.
        if (p.failure.isEmpty() && p.z.size() > 0) {
            auto* canvas = new PlotCanvas(host);
            canvas->setFixedSize(PICTURE, PICTURE + 34);
            canvas->set_xlim(view_.x_min, view_.x_max);
            canvas->set_ylim(view_.y_min, view_.y_max);
            // Five ticks put one at each end, one in the middle and one in each half.
            canvas->set_xticks(linspace(view_.x_min, view_.x_max, 5));
            canvas->set_yticks(linspace(view_.y_min, view_.y_max, 5));
            canvas->set_tick_label_size(7);
            for (const ComparisonClass& c : view_.classes)
                canvas->scatter(c.x, c.y, POINT_SIZE, c.color);
            canvas->contourf(p.xx, p.yy, p.z, view_.cmap, SURFACE_OPACITY);
            // The title inside the canvas, so that an exported picture keeps it.
            canvas->plotLayout()->insertRow(0);
            QFont f = font();
            f.setPointSize(std::max(7, f.pointSize() - 2));
            f.setBold(best);
            canvas->plotLayout()->addElement(0, 0, new QCPTextElement(canvas, title, f));
            // Keeps the title row at its smallest height, so that the surface gets the rest of the
            // fixed size.
            canvas->plotLayout()->setRowStretchFactor(0, 0.001);
            canvas->replot();
            strip.push_back(canvas);
            made = canvas;
        } else {
            auto* why =
                new QLabel(title + QStringLiteral("\n\n") +
                               (p.failure.isEmpty() ? QStringLiteral("no surface") : p.failure),
                           host);
            why->setWordWrap(true);
            why->setFixedSize(PICTURE, PICTURE + 34);
            why->setAlignment(Qt::AlignCenter);
            why->setStyleSheet(QStringLiteral("color: #a00000; border: 1px solid #ccc;"));
            made = why;
        }
        strip_cells.push_back(made);
        row->addWidget(made);
    }
    row->addStretch(1);
}

// Fills the table so that row i is step i. selected_step and select_step rely on that, so turning
// on sorting or inserting rows would break the link to the chart.
void ExperimentWindow::build_table() {
    const auto& rows = view_.result.rows;
    const bool failures =
        std::any_of(rows.begin(), rows.end(), [](const ExperimentRow& r) { return !r.ok(); });
    // The sixth column exists only if at least one step failed; the headings and the loop below
    // test the same flag and must agree with it.
    table = new QTableWidget(static_cast<int>(rows.size()), failures ? 6 : 5, this);
    QStringList headings{is_size(view_) ? QStringLiteral("Training set size") : text_of(view_.vary),
                         QStringLiteral("Training error %"),
                         view_.cross_validation ? QStringLiteral("Cross-validation error %")
                                                : QStringLiteral("Evaluation error %"),
                         QStringLiteral("Standard deviation"), QStringLiteral("Training ms")};
    if (failures) headings << QStringLiteral("Failure");
    table->setHorizontalHeaderLabels(headings);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const ExperimentRow& r = rows[static_cast<std::size_t>(i)];
        table->setItem(i, 0, cell(value_text(view_, r), true));
        table->setItem(i, 1, cell(number_or_dash(r.train_error, 2), true));
        table->setItem(i, 2, cell(number_or_dash(r.eval_error, 2), true));
        table->setItem(i, 3, cell(number_or_dash(r.eval_sd, 2), true));
        table->setItem(i, 4, cell(number_or_dash(r.train_ms, 1), true));
        if (failures) {
            auto* failure = cell(text_of(r.failure), false);
            // The tip repeats the reason, so that it can still be read when the column is too
            // narrow for it.
            failure->setToolTip(text_of(r.failure));
            failure->setForeground(QColor(160, 0, 0));
            table->setItem(i, 5, failure);
        }
        // Comes after all the cells of the row are set, because item() returns null for an empty
        // cell and the result is used unchecked.
        if (view_.result.best && *view_.result.best == static_cast<std::size_t>(i)) {
            for (int c = 0; c < table->columnCount(); ++c) {
                QFont f = table->item(i, c)->font();
                f.setBold(true);
                table->item(i, c)->setFont(f);
            }
        }
    }
    // The sizes are fitted after the bold font is applied, as bold text needs more width.
    table->resizeColumnsToContents();
    table->resizeRowsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // Connected last, so filling the table cannot call selection_changed while the button and the
    // label are still to be created.
    connect(table, &QTableWidget::itemSelectionChanged, this, [this] { selection_changed(); });
}

// The table allows a single selected row, so the first entry is the whole selection; an empty
// result means that no step is chosen.
std::optional<std::size_t> ExperimentWindow::selected_step() const {
    const auto selected = table->selectionModel()->selectedRows();
    if (selected.isEmpty()) return std::nullopt;
    return static_cast<std::size_t>(selected.front().row());
}

// An index past the rows is ignored, which leaves the current selection as it is.
void ExperimentWindow::select_step(std::size_t step) {
    if (step >= view_.result.rows.size()) return;
    table->selectRow(static_cast<int>(step));
    table->scrollToItem(table->item(static_cast<int>(step), 0));
}

void ExperimentWindow::selection_changed() {
    const auto step = selected_step();
    // A failed step can be selected and read, but its value cannot be used. With no step the test
    // stops before the row is accessed.
    use_value->setEnabled(step && view_.result.rows[*step].ok());
    // The button keeps its name; the value it would set is in its tip and beside it.
    const QString setting = step ? setting_text(view_, view_.result.rows[*step]) : QString();
    use_value->setToolTip(
        step ? QStringLiteral("Sets %1 in the algorithm's parameters, as if submitted in its "
                              "dialog, and trains on the Train display")
                   .arg(setting)
             : QStringLiteral("Choose a row or a point of the chart first"));
    chosen->setText(step ? QStringLiteral("chosen: %1").arg(setting) : QString());
}

// Builds the text for both the line under the chart and the tooltip. A failed step returns early
// with its reason in place of the errors. The index must be valid, as at() throws otherwise.
QString ExperimentWindow::step_text(std::size_t step) const {
    const ExperimentRow& r = view_.result.rows.at(step);
    QString text = setting_text(view_, r);
    if (is_size(view_))
        text += QStringLiteral(" (%1 points)").arg(text_of(format_number(r.train_points)));
    if (!r.ok()) return text + QStringLiteral(": failed: ") + text_of(r.failure);
    return text + QStringLiteral(": training error %1, %2 %3 \u00b1 %4")
                      .arg(percent(r.train_error), eval_name(view_), percent(r.eval_error),
                           text_of(format_fixed(r.eval_sd, 2)));
}

// Compares distances in pixels rather than in values, so the nearest step is the one that looks
// nearest on a logarithmic axis too. With steps at pixels 100 and 200, pixel 151 gives the second,
// while 150 is a tie and keeps the first. There is no limit on the distance, so positions outside
// the axes also find a step; without rows the result is empty.
std::optional<std::size_t> ExperimentWindow::step_at(double pixel_x) const {
    std::optional<std::size_t> nearest;
    double distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < view_.result.rows.size(); ++i) {
        const double d =
            std::abs(chart->xAxis->coordToPixel(x_of(view_.result.rows[i].value)) - pixel_x);
        if (d < distance) {
            distance = d;
            nearest = i;
        }
    }
    return nearest;
}

// The chart is the first row and the surfaces form the second, which is left out when none was
// drawn. Labels for missing surfaces are not included. The pointers still belong to the window and
// are valid only while it is open.
PictureRows ExperimentWindow::picture_rows() const {
    PictureRows rows{{chart}};
    if (!strip.empty()) rows.push_back(strip);
    return rows;
}

}  // namespace zarn
