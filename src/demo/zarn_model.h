// The model runner: turns a display's classes into a labelled data set, trains and predicts
// through the algorithm facade, paints decision surfaces and logs error rates and confusion
// matrices.
#pragma once

#include <Eigen/Dense>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "gui/zarn_gui_view_options.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_training_replay.h"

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
// Grid points predicted at a time: a cancel waits for one block at most.
inline constexpr Eigen::Index SURFACE_BLOCK = 1000;

// The algorithm gave no labels for the decision surface's grid: a classifier of the toolkit
// failing on its numbers (a singular matrix), which it has printed.
class NoSurfaceLabels : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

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

// The grid of a decision surface and its 100 x 100 label array Z (row i: y value i, column j:
// x value j).
struct DecisionSurface {
    std::vector<double> xx;
    std::vector<double> yy;
    Eigen::MatrixXd z;
};

// The confidence surface of a result: the class and the confidence (0..1) of each cell centre
// of a finer grid than the regions' (zarn_views.h says why and how fine).
struct ConfidenceGrid {
    double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
    Eigen::MatrixXi label;  // row 0 at y_min
    Eigen::MatrixXd strength;
};

// What a display keeps of its last result, so that its views can be drawn again without
// training: the trained algorithm, the points it classified and how, and the surfaces.
struct DisplayResult {
    std::shared_ptr<const Alg> model;
    // The classes the model was trained on, by label (its label k is classes[k]); empty when
    // not known (a model loaded from a file). Regions and a description's means and
    // ellipses are in this order.
    std::vector<std::string> classes;
    bool training = false;  // the Train display's result
    ZARN_MLToolData data;
    std::vector<Label> predicted;
    DecisionSurface regions;
    std::optional<ConfidenceGrid> confidence;  // absent: not computed, or posteriors unusable
    bool confidence_unusable = false;
    Value description;  // what the algorithm estimated (none: null)
};

// One step of a training replay drawn as a result is: the snapshot's model, its labels of
// the training points, its surface on the display grid, its errors and its description.
struct ReplayShot {
    std::shared_ptr<const Alg> model;
    std::vector<Label> labels;
    DecisionSurface surface;
    double train_error = 0;
    std::optional<double> eval_error;  // the Eval points held as many classes
    Value description;
};

// One Train or Evaluate run. The GUI thread makes it from private copies (Model::job); the
// stages run in Model::execute, which touches no widget and may run on any thread; the GUI
// thread then applies the results stage by stage, in their order.
struct RunJob {
    enum class Stage { Train, Predict, Surface, Errors, Replay, Done };

    std::string set;  // TRAIN or EVAL
    bool print_cw = true;
    // Only the confidence grid of a kept result, from its trained model (no log, no regions).
    bool confidence_only = false;
    Alg work;  // a deep copy of the algorithm in use: the run never changes the one in use
    ZARN_MLToolData data;
    // The classes of the model by label: the training set's when training, the ones the model
    // was trained on when evaluating (empty: not known).
    std::vector<std::string> model_classes;
    ZARN_MLToolData::Grid grid;
    RunControl control;

    // While the run goes: the stage it is in. Afterwards: the stage that failed, or Done.
    std::atomic<Stage> stage{Stage::Train};
    bool cancelled = false;
    std::exception_ptr failure;
    std::vector<Label> labels;
    DecisionSurface surface;
    // Computed with the regions when the Confidence view is on.
    bool want_confidence = false;
    std::optional<ConfidenceGrid> confidence;
    bool confidence_unusable = false;
    std::vector<std::string> report;  // error-rate line, table lines, closing line feed
    // Training Replay: a recorder installed while training (an algorithm that records), then
    // each snapshot drawn as the final model is, on the same grid; the Eval points, when they
    // hold as many classes, give each snapshot its Eval error.
    bool want_replay = false;
    std::optional<ZARN_MLToolData> replay_eval;
    TrainingHistory history;
    // The snapshots before the final model, found once the training ended. An algorithm that
    // predicts its snapshots together (a forest walks each tree once for all of them) predicts
    // them in the Predict and Surface stages, with the final model: their labels of the
    // training points and their surfaces.
    std::vector<const ModelRecord*> replay_models;
    std::vector<std::vector<Label>> replay_labels;
    std::vector<DecisionSurface> replay_surfaces;
    std::vector<ReplayShot> replay;
    // What the model estimated (View > Show Model), described on the worker; null when there
    // is nothing to draw or it is too large to draw (description_refusal says why).
    Value description;
    std::string description_refusal;

    bool reached(Stage s) const { return stage.load() > s; }
    bool failed_at(Stage s) const { return !cancelled && stage.load() == s; }
};

// A training of Live Training: the Train run and, when the Eval display shows an evaluation,
// the Eval run of the model it trains. No log: the window shows its error and time.
struct LiveRun {
    std::shared_ptr<RunJob> train;
    std::shared_ptr<RunJob> eval;  // null: Eval is not evaluated
    double milliseconds = 0;       // the whole run on the worker

    void cancel() noexcept;
    bool cancelled() const;
};

class Model {
  public:
    Model(std::shared_ptr<Alg> algo, InputDisplay* input_d, OutputDisplay* output_d,
          ProcessDescription* log_d, bool normalize = false);

    // Build the data set of the display; false (and the reason in the log, the display's
    // results removed) when there is nothing to classify.
    bool prepare_train();
    bool prepare_eval();

    // A run of the prepared set with a private copy of the algorithm and of the data, and the
    // surface grid over the display's current axes.
    std::shared_ptr<RunJob> job(const std::string& set, bool print_cw, bool want_confidence = false,
                                bool want_replay = false) const;
    // Carries out the run's stages until one fails or the run is cancelled.
    static void execute(RunJob& job);
    // The Train run, then the Eval run with the model it trained.
    static void execute_live(LiveRun& run);
    // The trained copy's description, or why it is not drawn (with the surface stage).
    static void describe(RunJob& job);

    // Applying a run's results, on the GUI thread.
    void clear_results(const std::string& set);
    // The trained (or emptied, after a failed training) model replaces the one in use.
    void commit_model(const RunJob& job);
    void apply_labels(RunJob& job);
    // The result the display keeps, drawn with the views that are on.
    DisplayResult apply_surface(const RunJob& job, const ViewOptions& views);
    void apply_report(const RunJob& job);

    ClassArrays prepare_data(const PlotDisplay& display) const;
    static Eigen::MatrixXd normalizer(const Eigen::MatrixXd& data, const std::string& norm);
    using Surface = DecisionSurface;
    // Each snapshot of the job's history as a ReplayShot (cancellation points between them),
    // once the Train stage has found the snapshots before the final model (replay_models).
    static std::vector<ReplayShot> replay_shots(RunJob& job);
    // The grid's labels by the algorithm, predicted block by block (cancellation points
    // between blocks), as class positions: labels that are none are numbered in ascending
    // order. NoSurfaceLabels when the algorithm gives no labels.
    static Surface predict_decision_surface(const Alg& algo, const ZARN_MLToolData::Grid& grid);
    // The same for each of models (nullptr: the algorithm's own), the grid's blocks predicted
    // for all of them together (predict_snapshots).
    static std::vector<Surface> predict_decision_surfaces(
        const Alg& algo, const ZARN_MLToolData::Grid& grid,
        const std::vector<const ModelRecord*>& models);
    // Paints filled contours of z in the surface colour map (kept: a name the design fixes;
    // results are drawn by render_result).
    void decision_surface(PlotDisplay& display, const std::vector<double>& xx,
                          const std::vector<double>& yy, const Eigen::MatrixXd& z);
    // Appends the error-rate line, the confusion-matrix table (when cw) and the closing line
    // feed; what came before a failure stays appended. Before the line feed, for Eval classes
    // that model_classes lacks, unknown_classes_line.
    static void report_lines(const std::string& set, const ZARN_MLToolData& data,
                             const std::vector<Label>& hyp, bool cw,
                             std::vector<std::string>& lines,
                             const std::vector<std::string>& model_classes = {});

    std::shared_ptr<Alg> algo;
    InputDisplay* input_d = nullptr;
    OutputDisplay* output_d = nullptr;
    ProcessDescription* log_d = nullptr;  // the Process Log panel
    // TRAIN and EVAL to their displays (kept: a name the design fixes; the runner reaches
    // them through display_of).
    std::map<std::string, PlotDisplay*> info;
    bool normalize = false;
    std::optional<ClassArrays> train_data;
    std::optional<ClassArrays> eval_data;
    std::optional<ZARN_MLToolData> ml_train;
    std::optional<ZARN_MLToolData> ml_eval;
    std::vector<Label> train_labels;
    std::vector<Label> eval_labels;
    // The classes the algorithm's model was trained on, by label; empty until a training
    // (a model loaded from a file does not name them).
    std::vector<std::string> trained_classes;

  private:
    void log(const std::string& text);
    PlotDisplay& display_of(const std::string& set) const;
    const ZARN_MLToolData& data_of(const std::string& set) const;
};

// The error-rate line of a set: "Training Error Rate = 0.50%".
std::string error_rate_text(const std::string& set, double error);
// The error of hyp against the data's labels, in percent.
double error_percent(const MLToolData& data, const std::vector<Label>& hyp);

// The class names of a data set by label (mapping_label in label order).
std::vector<std::string> class_names(const ZARN_MLToolData& data);

// When data (labels: positions of its own classes) holds classes that the model's classes
// (by label) lack, matched by name: the line that names them and gives the error over the
// classes the model knows, each point's own class taken by name. Absent when every class is
// known, or when the model's classes are not known.
std::optional<std::string> unknown_classes_line(const ZARN_MLToolData& data,
                                                const std::vector<Label>& predicted,
                                                const std::vector<std::string>& model_classes);

}  // namespace zarn
