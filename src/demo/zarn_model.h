// The model runner: turns a display's classes into a labelled data set, trains and predicts
// through the algorithm facade, paints decision surfaces and logs error rates and confusion
// matrices.
#pragma once

#include <Eigen/Dense>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

class PlotDisplay;
class InputDisplay;
class OutputDisplay;
class ProcessDescription;

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
inline constexpr const char* TRAIN = "Training";
inline constexpr const char* EVAL = "Evaluation";
inline constexpr const char* TRAIN_ERROR = "There's no training data to classify.\n";
inline constexpr const char* EVAL_ERROR = "There's no evaluation data to classify.\n";
inline constexpr const char* CLASS_ERROR = "Eval and Training data classes do not match\n";
inline constexpr const char* DELIM_NEWLINE = "\n";
inline constexpr const char* DELIM_COLON = ":";
inline constexpr const char* NORM_L2 = "l2";
// Points per side of the decision-surface grid, and the opacity of its regions.
inline constexpr int SURFACE_GRID = 100;
inline constexpr double SURFACE_ALPHA = 0.4;

// Per-class point arrays (N x 2, x then y) and their class names, in display order.
struct ClassArrays {
    std::vector<Eigen::MatrixXd> data;
    std::vector<std::string> names;
};

// A labelled data set built from display data: label i for the i-th class array, each label
// mapped to its class name. Reads no file.
class ZARN_MLToolData : public MLToolData {
  public:
    ZARN_MLToolData() : MLToolData(NoLoad{}) {}
    ZARN_MLToolData(const std::vector<Eigen::MatrixXd>& classes,
                    const std::vector<std::string>& names);

    struct Grid;
    // A copy whose data are the 100 x 100 grid over the display's current axis limits, row by
    // row from the lowest y, and the grid's x and y values.
    Grid prep_decision_surface(const PlotDisplay& display) const;
};

struct ZARN_MLToolData::Grid {
    ZARN_MLToolData data;
    std::vector<double> xx;
    std::vector<double> yy;
};

class Model {
  public:
    // pump runs the event loop between stages; without one, Qt's event pump runs.
    Model(std::shared_ptr<Alg> algo, InputDisplay* input_d, OutputDisplay* output_d,
          ProcessDescription* log_d, bool normalize = false, std::function<void()> pump = {});

    bool prepare_train();
    void process_train();
    bool prepare_eval();
    void predict_labels(const std::string& set);
    void prepare_plot(const std::string& set);
    void prepare_errors(const std::string& set, bool cw);

    ClassArrays prepare_data(const PlotDisplay& display) const;
    static Eigen::MatrixXd normalizer(const Eigen::MatrixXd& data, const std::string& norm);
    bool train();
    // The grid and its 100 x 100 label array Z (row i: y value i, column j: x value j).
    struct Surface {
        std::vector<double> xx;
        std::vector<double> yy;
        Eigen::MatrixXd z;
    };
    Surface predict_decision_surface(const PlotDisplay& display, const ZARN_MLToolData& data) const;
    void plot_decision_surface(PlotDisplay& display, const ZARN_MLToolData& data);
    void decision_surface(PlotDisplay& display, const std::vector<double>& xx,
                          const std::vector<double>& yy, const Eigen::MatrixXd& z);
    void display_errors(const std::string& label, double error);
    void print_confusion_matrix(const Eigen::MatrixXi& cnf,
                                const std::map<int, Label>& mapping_label);

    std::shared_ptr<Alg> algo;
    InputDisplay* input_d = nullptr;
    OutputDisplay* output_d = nullptr;
    ProcessDescription* log_d = nullptr;  // the Process Log panel
    std::map<std::string, PlotDisplay*> info;
    bool normalize = false;
    std::optional<ClassArrays> train_data;
    std::optional<ClassArrays> eval_data;
    std::optional<ZARN_MLToolData> ml_train;
    std::optional<ZARN_MLToolData> ml_eval;
    std::vector<Label> train_labels;
    std::vector<Label> eval_labels;

  private:
    void log(const std::string& text);
    void pump_events();
    PlotDisplay& display_of(const std::string& set) const;
    const ZARN_MLToolData& data_of(const std::string& set) const;
    const std::vector<Label>& labels_of(const std::string& set) const;

    std::function<void()> pump_;
};

// The error-rate line of a set: "Training Error Rate = 0.50%".
std::string error_rate_text(const std::string& set, double error);

}  // namespace zarn
