// Experiments: one algorithm trained again and again while one numeric parameter, or the size
// of the training set, moves through a range; each step measured by k-fold cross-validation on
// the training points or on separate evaluation points. The window's Process > Experiment and
// zarn-ml sweep both run experiments here.
//
// Every step trains fresh copies (Alg's deep copy) and scores them with Alg::accuracy, so a
// step's errors are the numbers a Train or Evaluate at that setting logs. The trainings of all
// steps, repeats and folds are independent tasks spread over the cores; each task writes its own
// slot and the means are taken in task order afterwards, so one thread or several give the same
// numbers.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

// The name of the training-set size where a parameter key would stand.
inline constexpr const char* EXPERIMENT_SIZE = "size";
// The parameter that repeats of a randomised algorithm move: repeat r uses its value + r.
inline constexpr const char* EXPERIMENT_SEED_KEY = "random_state";
inline constexpr int EXPERIMENT_MIN_FOLDS = 2;
inline constexpr int EXPERIMENT_MAX_FOLDS = 20;
inline constexpr int EXPERIMENT_MAX_STEPS = 200;
inline constexpr int EXPERIMENT_MAX_REPEATS = 20;
// Decision surfaces drawn for a finished experiment: first, best, last and two between.
inline constexpr std::size_t EXPERIMENT_PICTURES = 5;

using IndexList = std::vector<std::size_t>;

// ---------------------------------------------------------------------------------------
// Pure pieces

// The held-out rows of k folds: within each class (equal labels), the i-th row of that class
// in data order goes to fold i mod k. Each list is in data order. Throws
// std::invalid_argument for k < 2.
std::vector<IndexList> stratified_folds(const std::vector<Label>& labels, int k);

// 0 .. n-1 ordered by the bit-reversed value of each index written with as many bits as n - 1
// needs (8 gives 0, 4, 2, 6, 1, 5, 3, 7): every prefix is spread over the whole range.
IndexList bit_reversed_order(std::size_t n);

// The rows of `rows` that a training-set fraction keeps: per class, the class's rows (in the
// order of `rows`) taken in bit-reversed order, the first ceil(fraction * n_class) of them.
// The result is in the order of `rows`; a larger fraction keeps a superset. Throws
// std::invalid_argument unless 0 < fraction <= 1.
IndexList nested_subset(const std::vector<Label>& labels, const IndexList& rows, double fraction);

// The rows of data listed in rows (labels, class count and class names kept).
MLToolData data_rows(const MLToolData& data, const IndexList& rows);

// The values of a sweep from `from` to `to` in `steps` steps, evenly spaced or evenly spaced
// in the logarithm. For a parameter (field given), each value is rounded as its dialog box
// would hold it, a value that repeats after rounding is dropped, and the range must lie within
// the field's. Without a field the values are training-set fractions (0 < from <= to <= 1),
// rounded to 4 decimals. Throws std::invalid_argument for a range that cannot be swept.
struct SweepRange {
    double from = 0.0;
    double to = 0.0;
    int steps = 1;
    bool logarithmic = false;
};
std::vector<double> sweep_values(const SweepRange& range, const CatalogueField* field);

// The scale a dialog presets for a range: logarithmic when it spans more than two decades.
bool logarithmic_preset(double lo, double hi);

// The text a parameter receives for v (as its dialog would submit it), or a fraction's text.
std::string sweep_value_text(double v, const CatalogueField* field);

// The steps pictured for an experiment of `steps` steps whose best is `best`: the first, the
// best and the last, then the middles of the widest gaps until `count` (or every step), in
// ascending order.
IndexList pictured_steps(std::size_t steps, std::size_t best,
                         std::size_t count = EXPERIMENT_PICTURES);

// ---------------------------------------------------------------------------------------
// The runner

struct ExperimentSetup {
    Alg algorithm;      // the algorithm (any key); the runner trains copies only
    ParamBlock params;  // its parameters for every step, but the varied one
    std::string vary;   // a parameter key of params, or EXPERIMENT_SIZE
    // The varied parameter's field (its kind and decimals), which makes the texts it receives;
    // none for EXPERIMENT_SIZE.
    std::optional<CatalogueField> field;
    std::vector<double> values;  // sweep_values
    // (A data set made in memory: MLToolData's own default would read a file.)
    MLToolData train = MLToolData::from_zarn({});
    // Measured on these points when given; otherwise by cross-validation on train.
    std::optional<MLToolData> eval;
    int folds = 5;
    // The held-out rows of each fold; empty: stratified_folds(train.labels, folds).
    std::vector<IndexList> held_out;
    int repeats = 1;  // > 1 only with an EXPERIMENT_SEED_KEY parameter
    int threads = 0;  // 0: the machine's cores
    std::size_t pictures = EXPERIMENT_PICTURES;
};

struct ExperimentRow {
    double value = 0.0;
    std::string text;  // the value as the parameter received it
    // Percent, means over folds and repeats; NaN after a failure.
    double train_error = std::numeric_limits<double>::quiet_NaN();
    double eval_error = std::numeric_limits<double>::quiet_NaN();
    // The sample standard deviation of the evaluation errors (0 for a single measurement).
    double eval_sd = std::numeric_limits<double>::quiet_NaN();
    double train_ms = std::numeric_limits<double>::quiet_NaN();  // mean per training
    double train_points = 0.0;                                   // mean points trained on
    std::string failure;  // the first failing training's message; empty when every one ran
    bool ok() const { return failure.empty(); }
};

// A pictured step: a copy trained at its value on all training points (the step's share of
// them for a training-set size).
struct PicturedStep {
    std::size_t step = 0;
    Alg trained;
    std::string failure;
};

struct ExperimentResult {
    std::vector<ExperimentRow> rows;
    std::optional<std::size_t> best;  // the lowest evaluation error (the first of equals)
    std::vector<PicturedStep> pictured;
    int measurements = 0;  // trainings per step: folds (1 on evaluation points) times repeats
};

// The trainings a run makes: steps x measurements, then the pictures.
std::size_t experiment_tasks(const ExperimentSetup& setup);

// Runs the experiment on the calling thread and helpers. A failing training fails its step,
// whose row keeps the message, and the other steps go on. Throws Cancelled when the calling
// thread's run control asks to stop (checked between trainings and at the algorithms' own
// points), and std::invalid_argument for a setup that cannot run. Progress: trainings done of
// experiment_tasks.
ExperimentResult run_experiment(const ExperimentSetup& setup);

// ---------------------------------------------------------------------------------------
// Texts

// The table with a header line: value, train_error, eval_error, eval_sd, train_ms (errors in
// percent, two decimals; "-" where a step failed) and, when a step failed, a last column
// failure. separator '\t' gives tab-separated text, ',' comma-separated (a failure quoted).
std::string experiment_table_text(const ExperimentResult& result, char separator = '\t');

// How the steps were measured: "5-fold cross-validation", "5-fold cross-validation, 3
// repeats", "the Eval points".
std::string experiment_measure_text(const ExperimentSetup& setup);

// The log's line: "Experiment KNN neighbor = 1..50 (25 steps, 5-fold cross-validation):
// lowest error 3.10% ± 0.40 at neighbor = 13".
std::string experiment_summary(const ExperimentSetup& setup, const ExperimentResult& result);

}  // namespace zarn
