/*
 * Steps through the recorded training of a model: a slider, a spin box showing step names and a
 * Play button choose a step, and a chart draws the errors over all steps with a cursor line at the
 * chosen one. The slider holds the current step; the spin box, the play timer and set_step all go
 * through it, and its change handler moves the cursor and emits step_changed. show_replay copies a
 * ReplayView, refills controls and chart with signals blocked and opens at the last step, and
 * leave stops playback and hides the widget.
 */
#include "gui/zarn_gui_replay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/zarn_gui_plot.h"

namespace zarn {

namespace {

// The experiment window's colours: training dashed blue, evaluation red; the loss grey.
const QColor TRAIN_COLOR(31, 98, 180);
const QColor EVAL_COLOR(200, 50, 40);
const QColor MEASURE_COLOR(90, 90, 90);
const QColor CURSOR_COLOR(20, 20, 20);
// Pixels for the height of the whole timeline, controls included, not just of the chart.
constexpr int CHART_HEIGHT = 170;
constexpr int CONTROLS_WIDTH = 200;

// The least round number (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6 or 8 times a power of ten) at or
// above v > 0: the error axis ends just above the largest error, so that errors below 1% still
// show as a curve.
double round_above(double v) {
    // The power of ten at or below v, so that v / power lies from 1 up to 10. For v = 13.75 it is
    // 10; 1.0 and 1.2 give 10 and 12, too small, and 1.5 gives the result 15.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (const double m : {1.0, 1.2, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0})
        if (m * power >= v) return m * power;
    // Reached when v is above 8 times the power: 8.8 ends at 10.
    return 10.0 * power;
}

}  // namespace

StepSpinBox::StepSpinBox(QWidget* parent) : QSpinBox(parent) {
    setRange(0, 0);
    setWrapping(false);
    // Without keyboard tracking, valueChanged waits until typing is finished, so a half-typed name
    // does not move the replay.
    setKeyboardTracking(false);
}

// names_ must be replaced before the range is set, because textFromValue reads it whenever the box
// renders its value. An empty list leaves the range 0..0.
void StepSpinBox::set_names(std::vector<QString> names) {
    names_ = std::move(names);
    setRange(0, std::max(0, static_cast<int>(names_.size()) - 1));
    // Wide enough for the longest name, so that the box does not jump while playing.
    int widest = 0;
    for (const QString& n : names_)
        widest = std::max(widest, fontMetrics().horizontalAdvance(n));
    setMinimumWidth(std::min(widest + 40, maximumWidth()));
    // The value may be the same number as before while its name has changed; the text is written
    // here because an unchanged value need not refresh it.
    lineEdit()->setText(textFromValue(value()));
}

// The value is an index into names_; a value without a name, such as 0 before any names are set,
// shows as its number.
QString StepSpinBox::textFromValue(int value) const {
    if (value >= 0 && value < static_cast<int>(names_.size()))
        return names_[static_cast<std::size_t>(value)];
    return QString::number(value);
}

// Inverse of textFromValue by exact, case-sensitive comparison; the first of equal names wins.
// Unknown text gives the current value, so the step stays where it is.
int StepSpinBox::valueFromText(const QString& text) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == text) return static_cast<int>(i);
    return value();
}

// Partial text is Intermediate and never Invalid, since Invalid would make the box refuse the
// keystrokes that lead to a full name.
QValidator::State StepSpinBox::validate(QString& text, int&) const {
    for (const QString& n : names_)
        if (n == text) return QValidator::Acceptable;
    return QValidator::Intermediate;
}

ReplayTimeline::ReplayTimeline(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    auto* controls = new QVBoxLayout;
    title = new QLabel(this);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 0);
    slider->setPageStep(1);
    slider->setToolTip(QStringLiteral("Drag to watch the model at each step of its training"));
    play = new QPushButton(QStringLiteral("Pause"), this);
    play->setFixedWidth(play->sizeHint().width());  // as wide for Play as for Pause
    play->setText(QStringLiteral("Play"));
    play->setToolTip(QStringLiteral("The training step by step, about 8 steps a second"));
    spin = new StepSpinBox(this);
    auto* heading = new QHBoxLayout;
    heading->addWidget(title, 1);
    heading->addWidget(play);
    controls->addLayout(heading);
    controls->addWidget(slider);
    controls->addWidget(spin);
    controls->addStretch(1);
    // The controls keep their width; the chart takes the rest.
    auto* control_box = new QWidget(this);
    control_box->setLayout(controls);
    controls->setContentsMargins(0, 0, 0, 0);
    control_box->setFixedWidth(CONTROLS_WIDTH);
    row->addWidget(control_box);
    build_chart();
    row->addWidget(chart, 1);
    setFixedHeight(CHART_HEIGHT);
    hide();

    // Slider and spin box drive each other without looping, as setting an equal value emits
    // nothing. Choosing step 5 in the spin box sets the slider, whose handler finds the spin box
    // already at 5; dragging the slider to 5 sets the spin box, whose call back to the slider
    // changes nothing. Either way step_changed(5) is emitted once.
    connect(slider, &QSlider::valueChanged, this, [this](int v) {
        if (spin->value() != v) spin->setValue(v);
        move_cursor();
        emit step_changed(v);
    });
    connect(spin, qOverload<int>(&QSpinBox::valueChanged), slider, &QSlider::setValue);
    connect(play, &QPushButton::clicked, this, [this] { set_playing(!playing()); });
    play_timer_.setInterval(1000 / STEPS_PER_SECOND);
    connect(&play_timer_, &QTimer::timeout, this, [this] {
        // The last step stays up for one full interval before the button returns to Play.
        if (step() >= slider->maximum()) {
            set_playing(false);
            return;
        }
        set_step(step() + 1);
    });
}

void ReplayTimeline::build_chart() {
    chart = new PlotCanvas(this);
    chart->setMinimumWidth(220);
    chart->setAntialiasedElements(QCP::aeAll);
    QFont small = font();
    // A font sized in pixels reports a point size of -1; the lower bound then gives 6 points.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
    for (QCPAxis* axis : {chart->xAxis, chart->yAxis, chart->yAxis2}) {
        axis->setTickLabelFont(small);
        axis->setLabelFont(small);
        axis->setLabelPadding(1);
        axis->grid()->setPen(QPen(QColor(225, 225, 225), 1));
    }
    chart->yAxis->setLabel(QStringLiteral("error %"));
    chart->yAxis->grid()->setVisible(true);
    chart->yAxis->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    chart->yAxis2->setTicker(QSharedPointer<QCPAxisTicker>(new QCPAxisTicker));
    chart->yAxis2->setTickLabelColor(MEASURE_COLOR);
    chart->yAxis2->setLabelColor(MEASURE_COLOR);

    train_curve_ = chart->addGraph();
    train_curve_->setPen(QPen(TRAIN_COLOR, 1.6, Qt::DashLine));
    train_curve_->setName(QStringLiteral("training"));
    eval_curve_ = chart->addGraph();
    eval_curve_->setPen(QPen(EVAL_COLOR, 1.6));
    eval_curve_->setName(QStringLiteral("Eval"));
    // Loss or inertia has its own scale, so it is drawn against the right axis while sharing the
    // steps on the x axis.
    measure_curve_ = chart->addGraph(chart->xAxis, chart->yAxis2);
    measure_curve_->setPen(QPen(MEASURE_COLOR, 1.2, Qt::DotLine));
    cursor_ = new QCPItemStraightLine(chart);
    cursor_->setPen(QPen(CURSOR_COLOR, 1.0));

    // The legend in one row above the axes, where it covers no curve.
    chart->legend->setVisible(true);
    chart->legend->setFont(small);
    chart->legend->setBorderPen(Qt::NoPen);
    chart->legend->setFillOrder(QCPLegend::foColumnsFirst);
    chart->legend->setMargins(QMargins(2, 0, 2, 0));
    // Moves the axes down to row 1, which frees row 0 for the legend.
    chart->plotLayout()->insertRow(0);
    auto* legend_row = new QCPLayoutGrid;
    chart->plotLayout()->addElement(0, 0, legend_row);
    legend_row->setMargins(QMargins(0, 0, 0, 0));
    // Adding the legend here also takes it out of the inset layout of the axes, where QCustomPlot
    // places it by default.
    legend_row->addElement(0, 0, chart->legend);
    // Stretch factors must be above zero; a tiny one keeps the legend row at its minimum height
    // and leaves the rest to the axes.
    chart->plotLayout()->setRowStretchFactor(0, 0.001);
}

void ReplayTimeline::show_replay(const ReplayView& view) {
    // Stops the timer before the steps are exchanged, so playback of the previous replay does not
    // run on into this one.
    set_playing(false);
    view_ = view;
    title->setText(QStringLiteral("Replay"));
    title->setToolTip(QStringLiteral("The training of %1, step by step").arg(view_.algorithm));
    const int last = std::max(0, static_cast<int>(view_.steps.size()) - 1);
    std::vector<QString> names;
    QVector<double> x, train, eval, measure;
    // A missing value becomes NaN, which keeps the curves aligned with x and which QCustomPlot
    // draws as a gap.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double top = 0.0;
    double m_lo = std::numeric_limits<double>::infinity(), m_hi = -m_lo;
    bool has_eval = false, has_measure = false;
    for (const ReplayStep& s : view_.steps) {
        names.push_back(s.name);
        x.push_back(s.at);
        train.push_back(s.train_error);
        eval.push_back(s.eval_error.value_or(nan));
        measure.push_back(s.measure.value_or(nan));
        top = std::max({top, s.train_error, s.eval_error.value_or(0.0)});
        has_eval = has_eval || s.eval_error;
        // An infinite or NaN loss is left out of the range, as one such value would make the right
        // axis unusable.
        if (s.measure && std::isfinite(*s.measure)) {
            has_measure = true;
            m_lo = std::min(m_lo, *s.measure);
            m_hi = std::max(m_hi, *s.measure);
        }
    }
    {
        // Changing ranges and values would otherwise run the slider's handler halfway through the
        // setup. As a result step_changed is not emitted for the opening step, and the cursor is
        // placed by the explicit move_cursor below.
        const QSignalBlocker quiet_slider(slider);
        const QSignalBlocker quiet_spin(spin);
        spin->set_names(names);
        slider->setRange(0, last);
        slider->setValue(last);
        spin->setValue(last);
    }
    // The last argument says the data are already sorted, so the steps must come in ascending
    // order of their position.
    train_curve_->setData(x, train, true);
    eval_curve_->setData(x, eval, true);
    measure_curve_->setData(x, measure, true);
    measure_curve_->setName(view_.measure_name);
    if (has_eval)
        eval_curve_->addToLegend();
    else
        eval_curve_->removeFromLegend();
    if (has_measure)
        measure_curve_->addToLegend();
    else
        measure_curve_->removeFromLegend();
    // The right axis closes the box; it has ticks only for a loss or an inertia.
    chart->yAxis2->setTicks(has_measure);
    chart->yAxis2->setTickLabels(has_measure);
    chart->yAxis2->setLabel(has_measure ? view_.measure_name : QString());
    if (has_measure) {
        // Values from 0.2 to 1.2 get a pad of 0.08 and the range 0.12 to 1.28. A constant 0.5 gets
        // 0.05 on both sides, and a constant 0 still gets a range of some width.
        const double pad = m_hi > m_lo ? 0.08 * (m_hi - m_lo) : std::max(1e-9, 0.1 * m_hi);
        chart->yAxis2->setRange(std::max(0.0, m_lo - pad), m_hi + pad);
    }

    const double lo = x.isEmpty() ? 1.0 : x.front();
    const double hi = x.isEmpty() ? 1.0 : x.back();
    if (view_.logarithmic) {
        chart->xAxis->setScaleType(QCPAxis::stLogarithmic);
        auto ticker = QSharedPointer<QCPAxisTickerLog>(new QCPAxisTickerLog);
        ticker->setSubTickCount(8);
        chart->xAxis->setTicker(ticker);
        chart->xAxis->setNumberFormat(QStringLiteral("gb"));
        // On a logarithmic axis the margin is a factor: 3% of the span in decades. Steps 1 to 1000
        // give about 1.23, hence a range of 0.81 to 1230. The bound 1e-9 keeps a first step at 0
        // plottable.
        const double f = hi > lo ? std::pow(hi / std::max(lo, 1e-9), 0.03) : 1.5;
        chart->xAxis->setRange(std::max(lo, 1e-9) / f, hi * f);
    } else {
        chart->xAxis->setScaleType(QCPAxis::stLinear);
        // Steps are whole: ticks at whole multiples only.
        auto ticker = QSharedPointer<QCPAxisTickerFixed>(new QCPAxisTickerFixed);
        ticker->setTickStep(1.0);
        ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
        chart->xAxis->setTicker(ticker);
        chart->xAxis->setNumberFormat(QStringLiteral("g"));
        const double pad = hi > lo ? 0.03 * (hi - lo) : 1.0;
        chart->xAxis->setRange(lo - pad, hi + pad);
    }
    chart->xAxis->setLabel(view_.unit +
                           (view_.logarithmic ? QStringLiteral(" (logarithmic)") : QString()));
    // Leaves 10% of headroom: a largest error of 12.5 becomes 13.75 and the axis ends at 15. The
    // minimum of 0.1 keeps the argument positive for the logarithm when all errors are zero.
    chart->yAxis->setRange(0.0, round_above(std::max(top * 1.1, 0.1)));
    move_cursor();
    show();
}

// The timer must stop as well, or steps would go on being emitted while the widget is hidden.
void ReplayTimeline::leave() {
    set_playing(false);
    hide();
}

// Out-of-range steps are clamped; setting the step already shown emits nothing.
void ReplayTimeline::set_step(int step) {
    slider->setValue(std::clamp(step, slider->minimum(), slider->maximum()));
}

void ReplayTimeline::set_playing(bool on) {
    // Starting a running timer again would restart its interval, so a repeated request is ignored.
    if (on == playing()) return;
    if (on) {
        // Play from the start when the last step is shown.
        if (step() >= slider->maximum()) set_step(0);
        play_timer_.start();
    } else {
        play_timer_.stop();
    }
    play->setText(on ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void ReplayTimeline::move_cursor() {
    const int i = step();
    if (i < 0 || i >= static_cast<int>(view_.steps.size())) return;
    const double at = view_.steps[static_cast<std::size_t>(i)].at;
    // The line runs endlessly through both points, so heights 0 and 1 merely make it vertical; it
    // crosses the whole chart whatever the error range.
    cursor_->point1->setCoords(at, 0.0);
    cursor_->point2->setCoords(at, 1.0);
    // Queued, so several changes in one pass of the event loop cost one redraw. show_replay relies
    // on it too for painting its new curves and ranges.
    chart->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace zarn
