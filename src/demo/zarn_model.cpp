// The model runner.
#include "demo/zarn_model.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gui/zarn_gui_display.h"
#include "gui/zarn_gui_log.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_num_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_score.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

// A label as a grid value; labels that are no numbers cannot be painted.
double grid_value(const Label& label) {
    if (const auto* i = std::get_if<std::int64_t>(&label)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&label)) return *d;
    throw std::invalid_argument(error_text("a predicted label is not a number", label_text(label)));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ZARN_MLToolData

ZARN_MLToolData::ZARN_MLToolData(const std::vector<Eigen::MatrixXd>& classes,
                                 const std::vector<std::string>& names)
    : MLToolData(NoLoad{}) {
    if (classes.size() != names.size())
        throw std::invalid_argument(error_text("class arrays and names differ in number"));
    Eigen::Index rows = 0;
    for (const auto& m : classes) {
        if (m.cols() != 2) throw std::invalid_argument(error_text("class array is not N x 2"));
        rows += m.rows();
    }
    data.resize(rows, 2);
    labels.reserve(static_cast<std::size_t>(rows));
    Eigen::Index at = 0;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const auto& m = classes[i];
        data.middleRows(at, m.rows()) = m;
        at += m.rows();
        labels.insert(labels.end(), static_cast<std::size_t>(m.rows()),
                      Label{static_cast<std::int64_t>(i)});
        mapping_label[static_cast<int>(i)] = Label{names[i]};
    }
    num_of_classes = static_cast<int>(classes.size());
}

ZARN_MLToolData::Grid ZARN_MLToolData::prep_decision_surface(const PlotDisplay& display) const {
    const auto [x_min, x_max] = display.canvas->get_xlim();
    const auto [y_min, y_max] = display.canvas->get_ylim();
    Grid grid;
    grid.xx = linspace(x_min, x_max, SURFACE_GRID);
    grid.yy = linspace(y_min, y_max, SURFACE_GRID);
    grid.data = *this;
    Eigen::MatrixXd& points = grid.data.data;
    points.resize(Eigen::Index(SURFACE_GRID) * SURFACE_GRID, 2);
    Eigen::Index r = 0;
    for (const double y : grid.yy) {
        for (const double x : grid.xx) {
            points(r, 0) = x;
            points(r, 1) = y;
            ++r;
        }
    }
    return grid;
}

// ---------------------------------------------------------------------------------------
// Model

Model::Model(std::shared_ptr<Alg> algo_in, InputDisplay* input, OutputDisplay* output,
             ProcessDescription* log_panel, bool normalize_in, std::function<void()> pump)
    : algo(std::move(algo_in)),
      input_d(input),
      output_d(output),
      log_d(log_panel),
      normalize(normalize_in),
      pump_(std::move(pump)) {
    info[TRAIN] = input_d;
    info[EVAL] = output_d;
    pump_events();
}

void Model::log(const std::string& text) {
    if (log_d) log_d->append(QString::fromStdString(text));
}

void Model::pump_events() {
    if (pump_)
        pump_();
    else if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

PlotDisplay& Model::display_of(const std::string& set) const {
    PlotDisplay* d = set == TRAIN  ? static_cast<PlotDisplay*>(input_d)
                     : set == EVAL ? static_cast<PlotDisplay*>(output_d)
                                   : nullptr;
    if (!d) throw std::invalid_argument(error_text("unknown data set", set));
    return *d;
}

const ZARN_MLToolData& Model::data_of(const std::string& set) const {
    const auto& d = set == TRAIN ? ml_train : ml_eval;
    if (set != TRAIN && set != EVAL)
        throw std::invalid_argument(error_text("unknown data set", set));
    if (!d) throw std::logic_error(error_text("data set has not been prepared", set));
    return *d;
}

const std::vector<Label>& Model::labels_of(const std::string& set) const {
    return set == TRAIN ? train_labels : eval_labels;
}

Eigen::MatrixXd Model::normalizer(const Eigen::MatrixXd& data, const std::string& norm) {
    if (norm != NORM_L2) throw std::invalid_argument(error_text("unknown norm", norm));
    Eigen::MatrixXd out = data;
    for (Eigen::Index r = 0; r < out.rows(); ++r) {
        const double length = out.row(r).norm();
        // A point at the origin has no direction; it stays where it is.
        if (length > 0.0 && std::isfinite(length)) out.row(r) /= length;
    }
    return out;
}

ClassArrays Model::prepare_data(const PlotDisplay& display) const {
    ClassArrays out;
    for (const auto& [name, entry] : display.class_info) {
        const std::size_t n = std::min(entry.x.size(), entry.y.size());
        if (n == 0) continue;
        Eigen::MatrixXd points(static_cast<Eigen::Index>(n), 2);
        for (std::size_t i = 0; i < n; ++i) {
            points(static_cast<Eigen::Index>(i), 0) = entry.x[i];
            points(static_cast<Eigen::Index>(i), 1) = entry.y[i];
        }
        out.data.push_back(normalize ? normalizer(points, NORM_L2) : std::move(points));
        out.names.push_back(name);
    }
    return out;
}

bool Model::prepare_train() {
    input_d->clear_result_plot();
    output_d->clear_result_plot();
    pump_events();
    train_data = prepare_data(*input_d);
    ml_train = ZARN_MLToolData(train_data->data, train_data->names);
    if (train_data->data.empty()) {
        log(TRAIN_ERROR);
        return false;
    }
    return true;
}

bool Model::train() {
    if (!ml_train) return false;
    // A failed training is a failure of the stage, not a trained model.
    if (!algo || !algo->train(*ml_train))
        throw std::runtime_error(error_text("the algorithm could not be trained"));
    return true;
}

void Model::process_train() {
    pump_events();
    if (dbgl == FULL) print_trace("training");
    train();
}

bool Model::prepare_eval() {
    output_d->clear_result_plot();
    pump_events();
    eval_data = prepare_data(*output_d);
    ml_eval = ZARN_MLToolData(eval_data->data, eval_data->names);
    const bool has_points = !eval_data->data.empty();
    if (has_points && train_data && !train_data->data.empty() &&
        train_data->data.size() != eval_data->data.size()) {
        log(CLASS_ERROR);
        return false;
    }
    if (!has_points) {
        log(EVAL_ERROR);
        return false;
    }
    return true;
}

void Model::predict_labels(const std::string& set) {
    const ZARN_MLToolData& data = data_of(set);
    auto result = algo ? algo->predict(data) : std::nullopt;
    if (!result) throw std::runtime_error(error_text("the algorithm could not predict", set));
    if (result->labels.size() != static_cast<std::size_t>(data.data.rows()))
        throw std::runtime_error(error_text("the algorithm predicted a wrong number of labels",
                                            std::to_string(result->labels.size())));
    (set == TRAIN ? train_labels : eval_labels) = std::move(result->labels);
}

Model::Surface Model::predict_decision_surface(const PlotDisplay& display,
                                               const ZARN_MLToolData& data) const {
    auto grid = data.prep_decision_surface(display);
    if (!algo) throw std::logic_error(error_text("no algorithm"));
    // A copy predicts the grid, so that the trained algorithm stays as it is.
    Alg copy(*algo);
    const auto result = copy.predict(grid.data);
    const std::size_t cells = std::size_t(SURFACE_GRID) * SURFACE_GRID;
    if (!result || result->labels.size() != cells)
        throw std::invalid_argument(error_text("the predicted labels cannot form the grid"));
    Surface s{std::move(grid.xx), std::move(grid.yy), Eigen::MatrixXd(SURFACE_GRID, SURFACE_GRID)};
    for (std::size_t k = 0; k < cells; ++k)
        s.z(static_cast<Eigen::Index>(k / SURFACE_GRID),
            static_cast<Eigen::Index>(k % SURFACE_GRID)) = grid_value(result->labels[k]);
    return s;
}

void Model::decision_surface(PlotDisplay& display, const std::vector<double>& xx,
                             const std::vector<double>& yy, const Eigen::MatrixXd& z) {
    display.canvas->contourf(xx, yy, z, input_d->surface_color, SURFACE_ALPHA);
    display.canvas->draw_idle();
}

void Model::plot_decision_surface(PlotDisplay& display, const ZARN_MLToolData& data) {
    const Surface s = predict_decision_surface(display, data);
    pump_events();
    decision_surface(display, s.xx, s.yy, s.z);
}

void Model::prepare_plot(const std::string& set) {
    pump_events();
    plot_decision_surface(display_of(set), data_of(set));
}

void Model::display_errors(const std::string& label, double error) {
    log(error_rate_text(label, error));
}

void Model::print_confusion_matrix(const Eigen::MatrixXi& cnf,
                                   const std::map<int, Label>& mapping_label) {
    for (const auto& line : confusion_matrix_lines(cnf, mapping_label))
        log(line);
}

void Model::prepare_errors(const std::string& set, bool cw) {
    const ZARN_MLToolData& data = data_of(set);
    const std::vector<Label>& hyp = labels_of(set);
    const double error = (1.0 - Alg::accuracy(data.labels, hyp)) * 100.0;
    display_errors(set, error);
    const Eigen::MatrixXi cnf = Alg::confusion_matrix(data.num_of_classes, data.labels, hyp);
    if (cw) print_confusion_matrix(cnf, data.mapping_label);
    log(DELIM_NEWLINE);
}

// ---------------------------------------------------------------------------------------
// Report lines

std::string error_rate_text(const std::string& set, double error) {
    return set + " Error Rate = " + format_fixed(error, 2) + "%";
}

}  // namespace zarn
