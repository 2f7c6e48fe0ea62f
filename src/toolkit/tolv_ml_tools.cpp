// The algorithm registry, the facade and the steps the classifiers share.
#include "toolkit/tolv_ml_tools.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"
#include "support/tolv_param_file.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_model_file.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

namespace {

// Compared with FULL at the start of most facade methods below; a trace line is printed only when
// they are equal, so tracing has no effect on results.
const Dbgl dbgl;
[[maybe_unused]] const Vrbl vrbl;

}  // namespace

// ---------------------------------------------------------------------------------------
// AlgBase and the registry

AlgBase::AlgBase(std::string key, Value empty_model)
    : params_d{key, {}}, model_d{key, std::move(empty_model)}, key_(std::move(key)) {}

// The base version has nothing to describe, but it still runs described_content for its check, so
// a model of another algorithm throws here too instead of yielding an empty description.
Value AlgBase::describe(const ModelRecord* model) const {
    (void)described_content(model);
    return Value();
}

// Counts only what limits::data_bytes gives for the shape. Alg::train hands this figure to
// limits::check_memory before training starts, so an algorithm that needs more working memory has
// to report it through its own version.
double AlgBase::training_bytes(const TrainingShape& shape) const {
    return limits::data_bytes(shape);
}

PosteriorKind AlgBase::posterior_kind() const {
    return PosteriorKind::Probabilities;
}

bool AlgBase::records_training() const {
    return false;
}

std::string AlgBase::score_note(std::size_t) const {
    return {};
}

// A null model means the algorithm's own model_d. A name mismatch throws, while a matching record
// without content gives nullptr, so callers can tell a wrong model from an empty one. The returned
// pointer refers into the record itself and is valid only as long as that record lives and keeps
// its model.
const Value* AlgBase::described_content(const ModelRecord* model) const {
    const ModelRecord& record = model ? *model : model_d;
    if (record.name != class_name())
        throw std::invalid_argument(
            error_text("the model is of another algorithm", record.name + " for " + class_name()));
    return record.model.is_empty() ? nullptr : &record.model;
}

AlgRegistry::AlgRegistry() {
    register_builtin_algorithms(*this);
}

// A linear search in order of registration. The pointer stays owned by the registry; it survives
// later calls of add, because growing the vector moves the unique_ptr and not the algorithm it
// points to.
AlgBase* AlgRegistry::find(const std::string& key) const {
    for (const auto& [k, alg] : algs_)
        if (k == key) return alg.get();
    return nullptr;
}

bool AlgRegistry::add(const std::string& key, std::unique_ptr<AlgBase> alg) {
    // The null test must come first, since class_name is called on the same pointer. Requiring the
    // key to equal class_name keeps the lookup name and the name stored in models and parameter
    // sets the same. On refusal the algorithm passed in is destroyed with the parameter.
    if (!alg || contains(key) || alg->class_name() != key) return false;
    algs_.emplace_back(key, std::move(alg));
    return true;
}

std::vector<std::string> AlgRegistry::keys() const {
    std::vector<std::string> out;
    out.reserve(algs_.size());
    for (const auto& entry : algs_)
        out.push_back(entry.first);
    return out;
}

// Holds one instance per key. Facades that select the same name through Alg::set therefore share
// its parameters and model, until one of them is copied.
AlgRegistry ALGS;

// ---------------------------------------------------------------------------------------
// Shared steps

Eigen::Index ClassSplit::total_rows() const {
    Eigen::Index n = 0;
    for (const auto& c : classes)
        n += c.rows();
    return n;
}

// Groups the rows by label, keeping their original order within a class. Labels 3, 1, 3, 1 give
// split.labels {1, 3}, with rows 1 and 3 in the first matrix and rows 0 and 2 in the second. The
// position of a class is thus the position of its label, which the priors and means of the steps
// below rely on.
ClassSplit class_split(const MLToolData& data) {
    ClassSplit split;
    split.labels = distinct_labels(data.labels);
    if (static_cast<Eigen::Index>(data.labels.size()) != data.data.rows())
        throw std::invalid_argument("data set holds " + std::to_string(data.data.rows()) +
                                    " rows but " + std::to_string(data.labels.size()) + " labels");
    const auto classes = split.labels.size();
    std::vector<std::vector<Eigen::Index>> rows(classes);
    for (std::size_t r = 0; r < data.labels.size(); ++r) {
        // The search needs split.labels ascending under LabelLess and holding every label of the
        // data, because the position found is used without comparing it with the label.
        const auto it =
            std::lower_bound(split.labels.begin(), split.labels.end(), data.labels[r], LabelLess{});
        rows[static_cast<std::size_t>(it - split.labels.begin())].push_back(
            static_cast<Eigen::Index>(r));
    }
    split.classes.reserve(classes);
    for (const auto& idx : rows) {
        Eigen::MatrixXd m(static_cast<Eigen::Index>(idx.size()), data.data.cols());
        // Rows of no columns have no storage to copy from (Eigen would offset a null pointer).
        if (data.data.cols() == 0) {
            // The matrix is kept although it has no columns: its row count still feeds total_rows
            // and the priors.
            split.classes.push_back(std::move(m));
            continue;
        }
        for (std::size_t i = 0; i < idx.size(); ++i)
            m.row(static_cast<Eigen::Index>(i)) = data.data.row(idx[i]);
        split.classes.push_back(std::move(m));
    }
    return split;
}

// Gives one prior per class in the order of split.classes. A missing parameter, one that is a list
// and an unknown text all end in the same error line and nullopt. The loc argument lets that line
// name the caller's position instead of this one.
std::optional<std::vector<double>> prior_rule(const ParamBlock& params, const ClassSplit& split,
                                              const std::source_location& loc) {
    const ParamValue* value = params.find(ALG_PRM_KEY_PRIOR);
    const std::string* text = value ? std::get_if<std::string>(value) : nullptr;
    const auto classes = static_cast<std::size_t>(split.num_classes());
    std::vector<double> priors(classes);
    if (text && *text == ALG_PRIORS_ML) {
        // Every class weighs the same whatever its size: four classes get 0.25 each.
        std::fill(priors.begin(), priors.end(), 1.0 / static_cast<double>(classes));
        return priors;
    }
    if (text && *text == ALG_PRIORS_MAP) {
        const double n = static_cast<double>(split.total_rows());
        // Each class weighs as its share of the rows: classes of 30 and 10 rows get 0.75 and 0.25.
        for (std::size_t i = 0; i < classes; ++i)
            priors[i] = static_cast<double>(split.classes[i].rows()) / n;
        return priors;
    }
    print_error("unknown value for priors", loc);
    return std::nullopt;
}

// Sums the Euclidean distances of each class's rows to its mean, weights each sum by the class
// prior and divides by the rows of all classes. With priors of 0.5, distance sums of 4 and 8 and
// 10 rows in total, the score is (2 + 4) / 10 = 0.6. Both vectors must follow the order of
// split.classes and have an entry for each class; without rows the score is 0.
double fit_score(const ClassSplit& split, const std::vector<double>& priors,
                 const std::vector<Eigen::RowVectorXd>& means) {
    double sum = 0.0;
    for (std::size_t i = 0; i < split.classes.size(); ++i) {
        // The mean is subtracted from each row, so it must have as many columns as the class
        // matrix.
        const Eigen::MatrixXd centred = split.classes[i].rowwise() - means[i];
        sum += priors[i] * centred.rowwise().norm().sum();
    }
    const auto n = split.total_rows();
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// ---------------------------------------------------------------------------------------
// The facade

Alg::Alg(const Alg& other) {
    // The copy gets an instance of its own, held by owned_, with alg_d pointing into it. Settings
    // made on the copy then no longer reach the instance in the registry. A source without an
    // algorithm leaves the copy without one.
    if (other.alg_d) {
        owned_ = other.alg_d->clone();
        alg_d = owned_.get();
    }
}

Alg& Alg::operator=(const Alg& other) {
    if (this != &other) {
        // The clone is made before anything of this object changes, so a throwing clone leaves the
        // current algorithm in place.
        Alg copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The facade's error lines below ("data is not type of MLToolData" and the rest) are shown
// to users and checked by tests word for word, odd wording included: do not "fix".

bool Alg::set(const std::string& alg_name) {
    if (dbgl == FULL) print_trace("set algorithm name (" + alg_name + ")");
    AlgBase* alg = ALGS.find(alg_name);
    if (!alg) {
        print_error("unknown algorithm name", alg_name);
        return false;
    }
    // Selecting by name always returns to the registry's shared instance, and an instance held
    // from an earlier copy is released. An unknown name has returned before this point and leaves
    // the selection as it was.
    alg_d = alg;
    owned_.reset();
    return true;
}

bool Alg::set_parameters(const ParamSet& parameters) {
    if (dbgl == FULL) print_trace("setting parameters");
    if (!set(parameters.name)) {
        print_error("unsupported algorithm name", parameters.name);
        return false;
    }
    // Replaces the whole set, name included, so parameters missing from the new set do not keep
    // their old values. It must follow set, which decides whose parameters these are.
    alg_d->params_d = parameters;
    return true;
}

// Turns a generic value into a ParamSet and passes it on. Only texts and lists of texts are taken
// over: a parameter of another type is skipped, and a list of "a", 3, "b" becomes "a", "b".
// Without a text name the set keeps an empty one, which the lookup then judges.
bool Alg::set_parameters(const Value& parameters) {
    if (!parameters.is_map())
        throw std::invalid_argument(
            error_text("invalid parameter structure", Value::type_name(parameters.type())));
    ParamSet set;
    const Value* name = parameters.find(ALG_PRM_KEY_NAME);
    if (name && name->is_text()) set.name = name->as_text();
    if (const Value* params = parameters.find(ALG_PRM_KEY_PARAM); params && params->is_map()) {
        for (const auto& [key, value] : params->as_map()) {
            if (value.is_text()) {
                set.params.set(key, value.as_text());
            } else if (value.is_list()) {
                std::vector<std::string> items;
                for (const auto& item : value.as_list())
                    if (item.is_text()) items.push_back(item.as_text());
                set.params.set(key, std::move(items));
            }
        }
    }
    return set_parameters(set);
}

std::optional<std::string> Alg::get() const {
    if (dbgl == FULL) print_trace("getting the algorithm name");
    if (!alg_d) {
        print_error("no algorithm has been set");
        return std::nullopt;
    }
    return alg_d->class_name();
}

std::optional<ModelRecord> Alg::load_model(const std::string& fname) {
    Value stored;
    try {
        stored = read_model_file(fname);
    } catch (const FileError& e) {
        // What is no readable regular file is named with the reason.
        print_error("error loading model file",
                    e.kind() == FileError::Kind::Missing ? fname : std::string(e.what()));
        return std::nullopt;
    } catch (const std::exception& e) {
        print_error("error loading model file", fname);
        print_error(e.what());  // what is wrong with it
        return std::nullopt;
    }
    if (!stored.is_map()) {
        print_error("unknown model type");
        return std::nullopt;
    }
    const Value* name = stored.find(ALG_MDL_KEY_NAME);
    const Value* model = stored.find(ALG_MDL_KEY_MODEL);
    // The labels entry is optional, and the exact count rejects foreign entries: a map of name,
    // model and some other key has three entries where two are expected.
    const std::size_t entries = stored.find(ALG_MDL_KEY_LABELS) ? 3 : 2;
    if (stored.as_map().size() != entries || !name || !model) {
        print_error("unknown model format");
        return std::nullopt;
    }
    // A name that is no text cannot be a registry key.
    const std::string key = name->is_text() ? name->as_text() : std::string();
    // Loading a model also selects its algorithm, whatever was selected before. This comes after
    // the format checks, so a malformed file leaves the selection alone.
    if (!set(key)) {
        print_error("unsupported algorithm name", key);
        return std::nullopt;
    }
    alg_d->model_d = ModelRecord{key, *model};
    return alg_d->model_d;
}

bool Alg::save_model(const std::string& fname) const {
    return save_model(fname, {});
}

bool Alg::save_model(const std::string& fname, const std::vector<Label>& labels) const {
    if (dbgl == FULL) print_trace("saving model (" + fname + ")");
    if (!alg_d) {
        print_error("invalid model");
        return false;
    }
    Value record = Value::map(
        {{ALG_MDL_KEY_NAME, alg_d->model_d.name}, {ALG_MDL_KEY_MODEL, alg_d->model_d.model}});
    // The labels entry is written only when there are labels, which matches the two or three
    // entries load_model accepts.
    if (!labels.empty()) {
        Value values = Value::list();
        for (const Label& label : labels)
            values.as_list().push_back(std::visit([](const auto& v) { return Value(v); }, label));
        record.set(ALG_MDL_KEY_LABELS, std::move(values));
    }
    if (!write_model_file(fname, record)) {
        print_error("error writing model file", fname);
        return false;
    }
    return true;
}

// Reads the file on its own, without selecting an algorithm or storing the model. A file without
// labels and one that fails to read both give an empty list, and no error line is printed for
// either.
std::vector<Label> Alg::model_labels(const std::string& fname) {
    try {
        const Value stored = read_model_file(fname);
        if (const Value* labels = stored.find(ALG_MDL_KEY_LABELS))
            return model_reader::labels_from_value(*labels);
    } catch (const std::exception&) {
        // Unreadable, or labels that are no ascending class values: none to give.
    }
    return {};
}

bool Alg::save_parameters(const std::string& fname) const {
    if (dbgl == FULL) print_trace("saving parameters");
    if (!alg_d) {
        print_error("no algorithm has been set");
        return false;
    }
    if (alg_d->params_d.params.empty()) {
        print_error("parameter block is empty");
        return false;
    }
    // The text is built completely before the file is touched: the version line, the algorithm
    // name with the opening delimiter, one line per parameter and the closing delimiter. The class
    // name written here is the one load_parameters looks for.
    std::string text = std::string(DELIM_VERSION) + " " + DELIM_EQUAL + " " + PFILE_VERSION + "\n";
    text += alg_d->class_name() + " " + DELIM_BOPEN + "\n";
    for (const auto& [key, value] : alg_d->params_d.params)
        text += " " + key + " " + DELIM_EQUAL + " " + param_text(value) + "\n";
    text += std::string(DELIM_BCLOSE) + "\n";
    if (!write_file_atomic(fname, text)) {
        print_error("error opening file", fname);
        return false;
    }
    return true;
}

// Loads the block of the algorithm already selected; unlike load_model it does not choose one from
// the file. The version, the parsing and the catalogue's ranges are checked in turn, and params_d
// is replaced only after all three pass, so a refused file leaves the previous parameters in
// force.
std::optional<ParamSet> Alg::load_parameters(const std::string& fname, bool any_feature_count) {
    if (dbgl == FULL) print_trace("loading parameters (" + fname + ")");
    if (!alg_d) {
        print_error("no algorithm has been set");
        return std::nullopt;
    }
    if (!get_version(fname)) {
        print_error(
            "invalid parameter file (version not specified or                    invalid "
            "verison)");
        return std::nullopt;
    }
    // The qualifier is needed because the member function of the same name hides the free one.
    auto block = zarn::load_parameters(fname, alg_d->class_name());
    if (!block) {
        diagnostic_stream() << error_text("unable to parse parameter file") << " [" << fname << "]"
                            << std::endl;
        return std::nullopt;
    }
    if (const auto wrong = limits::outside_catalogue(catalogue_path(), alg_d->class_name(), *block,
                                                     any_feature_count)) {
        print_error("parameter outside the catalogue's range", *wrong);
        return std::nullopt;
    }
    alg_d->params_d = ParamSet{alg_d->class_name(), std::move(*block)};
    return alg_d->params_d;
}

std::optional<TrainResult> Alg::train(const MLToolData* data, bool write_train_labels,
                                      const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    if (!alg_d) {
        print_error("no algorithm has been set");
        return std::nullopt;
    }
    if (!data) {
        print_error("data is not type of MLToolData");
        return std::nullopt;
    }
    // Refused before any algorithm starts, custom ones included: data that cannot make
    // sense as classes, and trainings that would not fit in memory.
    const limits::Shape shape = limits::check_training_data(*data);
    // Both checks stand outside the try block, so their own exceptions reach the caller unchanged.
    // The estimate comes from the selected algorithm and is judged before it allocates anything.
    limits::check_memory(alg_d->class_name(), alg_d->training_bytes(shape), shape);
    try {
        return alg_d->train(*data, write_train_labels, fname_train_labels);
    } catch (const std::bad_alloc&) {
        // An allocation can still fail after the estimate has passed; the message then names the
        // algorithm and the data shape, which bad_alloc cannot tell.
        throw std::runtime_error(
            error_text("not enough memory to train", limits::describe(alg_d->class_name(), shape)));
    }
}

// A null model is passed on as it is, leaving the choice to the algorithm. Missing data or a
// missing algorithm gives an error line and nullopt, while running out of memory throws, as in
// train.
std::optional<PredictResult> Alg::predict(const MLToolData* data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    if (!alg_d) {
        print_error("no algorithm has been set");
        return std::nullopt;
    }
    if (!data) {
        print_error("data is not type of MLToolData");
        return std::nullopt;
    }
    try {
        return alg_d->predict(*data, model);
    } catch (const std::bad_alloc&) {
        // The message names the model's algorithm when a model was given, otherwise the selected
        // one.
        const std::string key = model ? model->name : alg_d->class_name();
        throw std::runtime_error(error_text("not enough memory to predict",
                                            key + " on " + std::to_string(data->data.rows()) +
                                                " rows x " + std::to_string(data->data.cols()) +
                                                " features"));
    }
}

}  // namespace zarn
