// The machine-learning toolkit: labelled data sets, the algorithm interface, the registry
// of algorithms, the facade that drives them, and scoring.
//
// Threads, for authors of algorithms: train and predict run on a worker thread, on a copy
// made by clone(), while the GUI thread predicts with another copy of the same instance (the
// pointer's read-out, the decision surface of the next run). clone() must therefore give a
// copy that shares no state without a lock: share only what is immutable, or guard it with a
// mutex (as the nearest-neighbour classifier's cache of search trees does). Within one instance,
// calls never overlap.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/tolv_param_block.h"
#include "toolkit/tolv_value.h"

namespace zarn {

// ---------------------------------------------------------------------------------------
// Labels

// A label value: an integer, a real or a text.
using Label = std::variant<std::int64_t, double, std::string>;

bool label_is_text(const Label& label);
// Numbers compare by value (2 == 2.0); a text never compares with a number: that throws
// std::invalid_argument, since such a label column cannot be ordered.
int compare_labels(const Label& a, const Label& b);
bool labels_equal(const Label& a, const Label& b);
struct LabelLess {
    bool operator()(const Label& a, const Label& b) const { return compare_labels(a, b) < 0; }
};
// Integers as digits, reals in their shortest form, texts unchanged.
std::string label_text(const Label& label);
// The distinct values in ascending order (throws on a mix of texts and numbers).
std::vector<Label> distinct_labels(const std::vector<Label>& labels);

// ---------------------------------------------------------------------------------------
// Labelled data set

inline constexpr const char* DATA_LABELS = "labels";

class MLToolData {
  public:
    // Reads dir_path (comma-separated text or a spreadsheet); see load. A first row is read as
    // the names of the columns (and left out) when one of the kept feature columns holds
    // something other than a number there; a file of numbers has no such row.
    explicit MLToolData(std::string dir_path = "", int lndx = 0, int nfeats = -1);
    virtual ~MLToolData() = default;
    MLToolData(const MLToolData&) = default;
    MLToolData& operator=(const MLToolData&) = default;
    MLToolData(MLToolData&&) = default;
    MLToolData& operator=(MLToolData&&) = default;

    // Reads path with the labels in label_column: a whole number is the column's position
    // from 0, any other text the name of a column in the first row, which then is a header.
    // (Given by position, the first row is a header when a feature column holds no number
    // there, as for the constructor.) Throws as the constructor does, and
    // std::invalid_argument listing the first row when no column has that name.
    static MLToolData read(const std::string& path, const std::string& label_column,
                           int nfeats = -1);
    // One matrix per class (rows are points); class i gets label i.
    static MLToolData from_zarn(const std::vector<Eigen::MatrixXd>& classes);
    // True when the spreadsheet reader accepts the file, false when it is of another
    // format; a missing file throws.
    static bool is_excel(const std::string& fname);

    std::string to_string() const;
    std::vector<Label>& map_label();
    void load();
    // A deep copy ordered by class (stable within a class).
    MLToolData sort() const;
    void sort_inplace();
    bool write(const std::string& oname, const std::vector<Label>& label) const;
    // Label value -> its rows, in the order the values first occur.
    std::vector<std::pair<Label, Eigen::MatrixXd>> group_by_class() const;

    std::string dir_path;
    int lndx = 0;
    int nfeats = -1;
    Eigen::MatrixXd data;
    std::vector<Label> labels;
    int num_of_classes = 0;
    std::map<int, Label> mapping_label;

  protected:
    // For subclasses that fill the fields themselves: reads no file.
    struct NoLoad {};
    explicit MLToolData(NoLoad) {}
};

// ---------------------------------------------------------------------------------------
// Algorithm interface

inline constexpr const char* ALG_PRM_KEY_NAME = "name";
inline constexpr const char* ALG_PRM_KEY_PARAM = "params";
inline constexpr const char* ALG_PRM_KEY_PRIOR = "prior";
inline constexpr const char* ALG_PRM_KEY_WEIGHTS = "weights";
inline constexpr const char* ALG_PRIORS_ML = "ml";
inline constexpr const char* ALG_PRIORS_MAP = "map";

inline constexpr const char* ALG_MDL_KEY_NAME = "name";
inline constexpr const char* ALG_MDL_KEY_MODEL = "model";
// Beside name and model a model file may hold the label values of the training data's
// classes, class i first: zarn-ml gives its predictions as those values.
inline constexpr const char* ALG_MDL_KEY_LABELS = "labels";
inline constexpr const char* ALG_MDL_KEY_PRIOR = "prior";
inline constexpr const char* ALG_MDL_KEY_MEANS = "means";
inline constexpr const char* ALG_MDL_KEY_COV = "covariance";
inline constexpr const char* ALG_MDL_KEY_TRANS = "transform";

inline constexpr const char* DEF_TRAIN_LABELS_FNAME = "train_labels.csv";

// An algorithm's parameters: its key and one block of texts.
struct ParamSet {
    std::string name;
    ParamBlock params;
    bool operator==(const ParamSet&) const = default;
};

// A trained model: the key of the algorithm that made it and its content.
struct ModelRecord {
    std::string name;
    Value model;
    bool operator==(const ModelRecord&) const = default;
};

struct TrainResult {
    ModelRecord model;
    double score = 0.0;
};

struct PredictResult {
    std::vector<Label> labels;   // one per row
    Eigen::MatrixXd posteriors;  // one row per data row, one column per class
};

// What the posteriors of an algorithm's predict are: a probability per class (each row sums
// to 1, the largest wins) or a distance per class (none negative, the smallest wins). The
// window's confidence surface and read-out are computed from them accordingly.
enum class PosteriorKind { Probabilities, Distances };

// The shape of a training: rows, feature columns and classes.
struct TrainingShape {
    double rows = 0;
    double features = 0;
    double classes = 0;
};

class AlgBase {
  public:
    virtual ~AlgBase() = default;

    // The registry key, also the class name.
    const std::string& class_name() const { return key_; }

    virtual std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                             const std::string& fname_train_labels) = 0;
    // model == nullptr means model_d.
    virtual std::optional<PredictResult> predict(const MLToolData& data,
                                                 const ModelRecord* model) = 0;
    virtual std::unique_ptr<AlgBase> clone() const = 0;

    // What the trained model estimated, in the description vocabulary below, read from the
    // model alone (so a model loaded from a file describes itself); model == nullptr means
    // model_d. A null value says there is nothing to draw: the default, and the answer for
    // an untrained model. A record of another algorithm throws std::invalid_argument; a
    // model whose entries do not fit throws std::runtime_error "malformed model (...)".
    virtual Value describe(const ModelRecord* model = nullptr) const;

    // The bytes a training with params_d on data of this shape is expected to hold at its
    // peak, a simple formula of the shape and the parameters that size the model. The
    // facade refuses a training whose estimate exceeds the budget before train runs
    // (tolv_alg_limits.h). The default counts the copies of the data and the training
    // predictions that every classifier makes (limits::data_bytes); an algorithm adds what
    // its model and its solver hold.
    virtual double training_bytes(const TrainingShape& shape) const;
    // What predict's posteriors are; the default is probabilities.
    virtual PosteriorKind posterior_kind() const;
    // True when train records snapshots of itself for a replay while a TrainingRecorder is
    // installed on its thread (tolv_training_replay.h); the default is false.
    virtual bool records_training() const;
    // How train's score of data with this many rows was computed when not over all of them,
    // for the line that shows the score ("silhouette of a stratified sample ..."); the default
    // is empty: the score is over every row.
    virtual std::string score_note(std::size_t rows) const;

    ParamSet params_d;
    ModelRecord model_d;

  protected:
    // params_d = {key, {}}, model_d = {key, empty_model}.
    AlgBase(std::string key, Value empty_model);
    AlgBase(const AlgBase&) = default;
    AlgBase& operator=(const AlgBase&) = default;

    // Convenience for subclasses.
    const ParamValue* param(const std::string& key) const { return params_d.params.find(key); }
    // The content a describe reads: the given record's or model_d's; nullptr when it is
    // empty (untrained). A record of another algorithm throws std::invalid_argument.
    const Value* described_content(const ModelRecord* model) const;

  private:
    std::string key_;
};

// ---------------------------------------------------------------------------------------
// Descriptions: the vocabulary of AlgBase::describe. The window's View > Show Model draws the
// entries it knows over the points (the first two features) and zarn-ml describe prints
// them. A description is a map holding any of these entries, every matrix finite (F is the
// number of features):
//
//   "means"            C x F matrix: a cross at each class mean.
//   "ellipses"         list of maps {"centre": 1 x F, "covariance": F x F, and optionally
//                      "scales": 1 x k (default [1, 2])}: the outlines
//                      {x : (x - c)' S^-1 (x - c) = s^2} for each scale s (1 and 2 sigma).
//   "arrows"           list of maps {"origin": 1 x F, "vector": 1 x F}: an arrow from
//                      origin to origin + vector.
//   "centres"          K x F matrix: numbered centres (clusters).
//   "support_vectors"  N x F matrix: a ring on each.
//   "neighbours"       map {"k": integer, "points": N x F matrix}: the window draws lines
//                      from the pointer to its k nearest points.
//
// Entries whose numbers would not be finite are left out.

inline constexpr const char* DESC_KEY_MEANS = "means";
inline constexpr const char* DESC_KEY_ELLIPSES = "ellipses";
inline constexpr const char* DESC_KEY_CENTRE = "centre";
inline constexpr const char* DESC_KEY_COVARIANCE = "covariance";
inline constexpr const char* DESC_KEY_SCALES = "scales";
inline constexpr const char* DESC_KEY_ARROWS = "arrows";
inline constexpr const char* DESC_KEY_ORIGIN = "origin";
inline constexpr const char* DESC_KEY_VECTOR = "vector";
inline constexpr const char* DESC_KEY_CENTRES = "centres";
inline constexpr const char* DESC_KEY_SUPPORT_VECTORS = "support_vectors";
inline constexpr const char* DESC_KEY_NEIGHBOURS = "neighbours";
inline constexpr const char* DESC_KEY_K = "k";
inline constexpr const char* DESC_KEY_POINTS = "points";

// Builds a description entry by entry; what is not finite is left out.
class Description {
  public:
    // A matrix entry ("means", "centres", "support_vectors").
    Description& matrix(const char* key, const Eigen::MatrixXd& m);
    // One ellipse; no scales means the default [1, 2].
    Description& ellipse(const Eigen::RowVectorXd& centre, const Eigen::MatrixXd& covariance,
                         const std::vector<double>& scales = {});
    Description& arrow(const Eigen::RowVectorXd& origin, const Eigen::RowVectorXd& vector);
    Description& neighbours(std::int64_t k, const Eigen::MatrixXd& points);
    // The map built so far; null when nothing was added.
    Value value() const;

  private:
    Value::List ellipses_;
    Value::List arrows_;
    Value::Map entries_;
};

// Copyable algorithms get their clone from here: class X : public AlgClone<X> { ... }.
template <class Derived>
class AlgClone : public AlgBase {
  public:
    std::unique_ptr<AlgBase> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }

  protected:
    using AlgBase::AlgBase;
};

// ---------------------------------------------------------------------------------------
// Registry: one instance per key for the whole process, in registration order (the order
// of zarn-ml list; the window's menu follows the catalogue's ALGS line instead).

class AlgRegistry {
  public:
    AlgRegistry();  // registers the built-in algorithms
    AlgRegistry(const AlgRegistry&) = delete;
    AlgRegistry& operator=(const AlgRegistry&) = delete;

    bool contains(const std::string& key) const { return find(key) != nullptr; }
    AlgBase* find(const std::string& key) const;
    // Adds under a key not yet present (false and nothing added otherwise, or when the
    // instance's class name differs from the key).
    bool add(const std::string& key, std::unique_ptr<AlgBase> alg);
    std::vector<std::string> keys() const;
    std::size_t size() const { return algs_.size(); }

  private:
    std::vector<std::pair<std::string, std::unique_ptr<AlgBase>>> algs_;
};

extern AlgRegistry ALGS;

// Registers the built-in algorithms (tolv_ml_algs.cpp: one line each).
void register_builtin_algorithms(AlgRegistry& registry);

// ---------------------------------------------------------------------------------------
// Shared steps of the classifiers

struct ClassSplit {
    std::vector<Label> labels;             // distinct labels, ascending
    std::vector<Eigen::MatrixXd> classes;  // rows of each class in their order
    int num_classes() const { return static_cast<int>(classes.size()); }
    Eigen::Index total_rows() const;
    Eigen::Index num_features() const { return classes.empty() ? 0 : classes[0].cols(); }
};
ClassSplit class_split(const MLToolData& data);

// "ml": 1/C each; "map": n_i/N. nullopt (and the "unknown value for priors" error line,
// reported at the caller's location) for anything else.
std::optional<std::vector<double>> prior_rule(
    const ParamBlock& params, const ClassSplit& split,
    const std::source_location& loc = std::source_location::current());

// Sum over classes of prior_i * (sum of Euclidean distances of class rows to the class
// mean), divided by N.
double fit_score(const ClassSplit& split, const std::vector<double>& priors,
                 const std::vector<Eigen::RowVectorXd>& means);

// ---------------------------------------------------------------------------------------
// Scoring layout

inline constexpr double ALG_SCL_PCT = 100.0;
inline constexpr int ALG_WIDTH_LABEL = 10;
inline constexpr int ALG_WIDTH_COUNT = 6;
inline constexpr int ALG_WIDTH_PCT = 6;
inline constexpr int ALG_WIDTH_CELL = ALG_WIDTH_COUNT + ALG_WIDTH_PCT + 4;

// Maps of named label sequences ("labels" -> ...), as scoring takes them.
using LabelSets = std::map<std::string, std::vector<Label>>;

// ---------------------------------------------------------------------------------------
// The facade

class Alg {
  public:
    Alg() = default;
    // A copy works on its own deep copy of the selected instance, outside the registry.
    Alg(const Alg& other);
    Alg& operator=(const Alg& other);
    Alg(Alg&&) noexcept = default;
    Alg& operator=(Alg&&) noexcept = default;
    ~Alg() = default;

    bool set(const std::string& alg_name);
    bool set_parameters(const ParamSet& parameters);
    // A parameter set given as a generic value; anything but a map throws
    // std::invalid_argument ("invalid parameter structure").
    bool set_parameters(const Value& parameters);
    std::optional<std::string> get() const;

    std::optional<ModelRecord> load_model(const std::string& fname);
    bool save_model(const std::string& fname) const;
    // With the label values of the classes the model knows (class i is labels[i]; none
    // stored when empty).
    bool save_model(const std::string& fname, const std::vector<Label>& labels) const;
    // The label values a model file holds for its classes; empty when it holds none (the
    // window's models and earlier files) or cannot be read.
    static std::vector<Label> model_labels(const std::string& fname);
    bool save_parameters(const std::string& fname) const;
    // Numbers outside the catalogue's ranges are refused; any_feature_count leaves those
    // ranges that stand for the window's two features to the algorithm (for data of any
    // width: limits::outside_catalogue).
    std::optional<ParamSet> load_parameters(const std::string& fname,
                                            bool any_feature_count = false);

    // A null data pointer stands for "not a data set".
    std::optional<TrainResult> train(
        const MLToolData* data, bool write_train_labels = false,
        const std::string& fname_train_labels = DEF_TRAIN_LABELS_FNAME);
    std::optional<TrainResult> train(
        const MLToolData& data, bool write_train_labels = false,
        const std::string& fname_train_labels = DEF_TRAIN_LABELS_FNAME) {
        return train(&data, write_train_labels, fname_train_labels);
    }
    std::optional<PredictResult> predict(const MLToolData* data,
                                         const ModelRecord* model = nullptr);
    std::optional<PredictResult> predict(const MLToolData& data,
                                         const ModelRecord* model = nullptr) {
        return predict(&data, model);
    }

    // Scoring (independent of the selection).
    static double accuracy(const std::vector<Label>& ref_labels,
                           const std::vector<Label>& hyp_labels);
    static Eigen::MatrixXi confusion_matrix(int num_classes, const std::vector<Label>& ref_labels,
                                            const std::vector<Label>& hyp_labels);
    // The table in the scoring report's layout (see confusion_matrix_lines in
    // tolv_ml_score.h); nothing is written when it cannot be formed.
    static bool print_confusion_matrix(const Eigen::MatrixXi& cnf,
                                       const std::map<int, Label>& mapping_label, std::ostream& fp);
    // The scoring report to fp; its error-rate line goes to standard output.
    static bool score(int num_classes, const LabelSets& data, const LabelSets& hyp_labels,
                      std::ostream& fp);
    static const std::vector<Label>& get_ref_labels(const LabelSets& data);
    static const std::vector<Label>& get_hyp_labels(const LabelSets& data);

    // The selected instance (non-owning), or nullptr.
    AlgBase* alg_d = nullptr;

  private:
    std::unique_ptr<AlgBase> owned_;  // set only in copies
};

}  // namespace zarn
