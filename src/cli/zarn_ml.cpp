// zarn-ml: train and apply the toolkit's algorithms from the command line.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/zarn_ml_sweep.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_file_write.h"
#include "support/tolv_param_file.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_model_file.h"
#include "toolkit/tolv_plugin.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {
namespace {

// Turns a command line into calls on the toolkit: the first argument picks a command, and the rest
// become a name-to-value map that the command's own function reads. Train and predict share a
// route: choose the algorithm, read the data file and turn its labels into class positions, load
// parameters with the class count found in that data, then train or apply the model. Model labels
// and file labels meet as positions, and are turned back into values only for output. Bad usage is
// thrown as a Usage and ends as status 2 with the command's help; failed work comes back as false
// or an empty optional, or as another exception, and ends as status 1.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char* const MAIN_HELP = R"(Usage: zarn-ml COMMAND [OPTIONS]

Trains and applies the algorithms of the Zarn toolkit without the GUI.

Commands:
  train      train an algorithm on a labelled data file and save the model
  predict    predict the labels of a data file with a saved model
  describe   print what a saved model estimated (means, covariances, ...)
  list       list the registered algorithm keys
  sweep      train at a range of one parameter's values (or training-set
             sizes) and print the training and cross-validation errors

Run "zarn-ml COMMAND --help" for the options of a command.

Data files are comma-separated text ("#" starts a comment) or .xlsx spreadsheets;
one column holds the labels. A first row of column names is read as a header: it
is one when a feature column holds something other than a number in it. Labels
are mapped to class positions 0, 1, ... in ascending order of their values before
training, as the Zarn window does; the model keeps their values, and predict
writes those.

Exit status: 0 on success, 1 when training, loading or prediction fails,
2 on bad usage (an unknown option, or an option given twice). Messages about
failures go to standard error.
)";

// The help texts are plain strings that nothing checks against the parser. The names a command
// accepts are the lists it passes to parse_options, so an option added or renamed there has to be
// changed here too. The same text goes to standard output when asked for and to standard error
// after a usage message.
const char* const TRAIN_HELP =
    R"(Usage: zarn-ml train --algorithm KEY --params PARAMFILE --data FILE
                     [--label-column COLUMN] --model OUT.pkl [--plugin LIB]
                     [--history HISTORY.csv [--eval FILE]]

Selects the algorithm KEY, reads its block from PARAMFILE (a saved parameter
file or the algorithm catalogue config/zarn_alg_params.txt) as its parameters,
trains it on FILE and saves the model to OUT.pkl, with the label values of its
classes. Prints the training score and the training error rate. KMEANS scores
data of more than 20000 rows on a sample of about 20000 of them (stratified by
cluster, drawn with a fixed seed), and says so.

With --history, the training is recorded as the Zarn window's Training Replay
records it, and HISTORY.csv gets one row per snapshot: the step (MLP: epochs
at 1, 2, 3, 4, 6, 8, ... and the last, L-BFGS iterations; KMEANS: every
iteration of the attempt kept; RNF: 1, 2, 3, 5, 8, ... trees and all), the
training error rate of the model at that step in percent (two decimals, as
printed above), with --eval the error rate on the labelled FILE, and the loss
(MLP) or inertia (KMEANS). The first row names the columns; numbers are written
with a "." whatever the locale. An algorithm that records no steps is bad usage (status 2).

From the catalogue (train and predict) each parameter takes the value its
dialog in the Zarn window preselects: a range gives its default, a list of
choices its first choice, "*" the number of classes and "//" a weight of 1.00
per class. A saved parameter file is used as it is; its numbers must lie in
the catalogue's ranges, except n_components, which the algorithm checks against
the data's number of features.

A KEY that is not built in is a custom algorithm, taken from the custom
algorithm file LIB (default: custom_algorithms.so in config/ beside zarn-ml,
or in share/zarn when installed).

  --algorithm KEY      registry key, e.g. LDA, QDA, KNN (see "zarn-ml list")
  --params PARAMFILE   parameter file holding a block named KEY
  --data FILE          labelled data (comma-separated text or .xlsx)
  --label-column COLUMN
                       column of the labels: its position from 0 (default 0) or
                       its name in the header row
  --model OUT.pkl      where to write the model
  --plugin LIB         custom algorithm file for a KEY that is not built in
  --history HISTORY.csv
                       where to write the table of the training's snapshots
  --eval FILE          labelled data scored at every snapshot (with --history);
                       its labels are matched to the training classes by value
)";

const char* const PREDICT_HELP =
    R"(Usage: zarn-ml predict --model MODEL.pkl [--params PARAMFILE] --data FILE
                       [--label-column COLUMN] [--output LABELS] [--positions]
                       [--plugin LIB]

Loads the model (and, when given, the parameters of its algorithm from
PARAMFILE), predicts every row of FILE and writes one predicted label a line
to LABELS, or to standard output: the label value of the predicted class as
the training data held it (a text that a comma-separated reader would not take
back as such is quoted, "" doubled). Models without label values (saved by the
Zarn window or by earlier versions) and KMEANS, whose clusters are no classes,
give class positions. The error rate and the confusion matrix against the
labels of FILE go to standard error.

  --model MODEL.pkl    a model saved by "zarn-ml train" or by the Zarn window
  --params PARAMFILE   parameter file holding a block for the model's algorithm
  --data FILE          labelled data (comma-separated text or .xlsx)
  --label-column COLUMN
                       column of the labels: its position from 0 (default 0) or
                       its name in the header row
  --output LABELS      file for the predicted labels (default: standard output)
  --positions          write class positions 0, 1, ... instead of label values
  --plugin LIB         custom algorithm file for a model of a custom algorithm
                       (default: custom_algorithms.so in config/ beside
                       zarn-ml, or in share/zarn when installed)
)";

const char* const DESCRIBE_HELP =
    R"(Usage: zarn-ml describe --model MODEL.pkl [--plugin LIB]

Prints what the model estimated, as the Zarn window's View > Show Model draws
it: the algorithm key, then each entry of the description; a matrix is given
as its size and then row by row, a list item by item, numbers as the shortest
text that reads back to the same value. "nothing to describe" stands for a
model that has nothing to show (RNF, MLP, and most custom algorithms).

Entries: means (one row per class), ellipses (centre, covariance and the
scales drawn, default 1 and 2), arrows (origin and vector), centres
(k-means), support_vectors (SVM), neighbours (k and the points of KNN).
EUCLIDEAN's circles take the weights the model was trained with (1 for every
class in models saved before models kept them).

  --model MODEL.pkl    a model saved by "zarn-ml train" or by the Zarn window
  --plugin LIB         custom algorithm file for a model of a custom algorithm
                       (default: custom_algorithms.so in config/ beside
                       zarn-ml, or in share/zarn when installed)
)";

// Thrown for a command line that cannot be used. It does not derive from std::exception, so the
// handlers for failed work let it pass and it reaches run, which prints the message with the help
// of the command.
struct Usage {
    std::string message;
};

using Options = std::map<std::string, std::string>;

// Parses "--name value" pairs and "--flag"s; only the names in `allowed` and `flags` are
// accepted.
Options parse_options(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                      const std::vector<std::string>& flags = {}) {
    Options opts;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help is recognised only where an option name is expected: in "--model --help" the second
        // word is the value of --model. Parsing goes on after it, so an unknown option later in
        // the line is still reported instead of the help.
        if (a == "--help" || a == "-h") {
            // Plain assignment, unlike the emplace used for the other options, so that asking for
            // help twice is no error.
            opts["help"] = "";
            continue;
        }
        // A flag takes no value: the next argument is read as an option of its own. The empty
        // string stored here only marks it as present, so callers test flags with count and not by
        // value.
        if (a.starts_with("--") &&
            std::find(flags.begin(), flags.end(), a.substr(2)) != flags.end()) {
            if (!opts.emplace(a.substr(2), "").second) throw Usage{a + " given more than once"};
            continue;
        }
        // The whole argument has to equal "--" and a listed name. A stray word is therefore
        // refused as an unknown option, and so is "--model=x", because name and value are two
        // arguments.
        bool known = false;
        for (const auto& name : allowed)
            known = known || a == "--" + name;
        if (!known) throw Usage{"unknown option: " + a};
        if (i + 1 >= args.size()) throw Usage{"missing value for " + a};
        // A second value would silently win over the first: which one was meant is unknown.
        if (!opts.emplace(a.substr(2), args[i + 1]).second)
            throw Usage{a + " given more than once"};
        // Steps over the value just stored; otherwise the next round would take it for an option
        // name and refuse it.
        ++i;
    }
    return opts;
}

// An empty value counts as missing, so --model "" is bad usage here and not a failure to open a
// file later. The result refers into opts, which has to outlive it; the commands keep their
// Options for their whole body.
const std::string& require(const Options& opts, const std::string& name) {
    const auto it = opts.find(name);
    if (it == opts.end() || it->second.empty()) throw Usage{"--" + name + " is required"};
    return it->second;
}

// Whether the parameter file has a block (or an entry) for key, read as the parameter reader
// reads it; nullopt when the file cannot be read (the reader then says why).
std::optional<bool> has_block(const std::string& fname, const std::string& key) {
    // Overwritten for every line, so the reading has to stop at the first match: the callback's
    // result asks for more lines only while found is false. A file that ends without a match
    // leaves it false.
    bool found = false;
    try {
        for_each_line(fname, [&](std::string_view line) {
            std::string packed;
            for (const char c : line)
                if (c != ' ' && c != '\t') packed += c;
            // Blanks and tabs are gone by now, so the spacing around the key and its delimiter
            // makes no difference. A line that begins with the key but holds neither delimiter
            // does not count as its block.
            found = packed.starts_with(key) && !packed.starts_with(DELIM_COMMENT) &&
                    (packed.find(DELIM_BOPEN) != std::string::npos ||
                     packed.find(DELIM_EQUAL) != std::string::npos);
            return !found;
        });
    } catch (const FileError&) {
        // Kept apart from false: load_params compares the result with false, which nullopt does
        // not equal, so an unreadable file goes on to load_parameters instead of being reported as
        // lacking the block.
        return std::nullopt;
    }
    return found;
}

// Loads the selected algorithm's block; catalogue values become what its dialog preselects.
// Data of any width: ranges that stand for the window's two features are the algorithm's.
bool load_params(Alg& alg, const std::string& fname, int classes) {
    // The algorithm has to be chosen already, by set or load_model, because its class name is the
    // name of the block to look for.
    const std::string& key = alg.alg_d->class_name();
    // The missing block is explained here only for a file of the current parameter file version.
    // With another version the call goes on to load_parameters, which decides what to do with the
    // file.
    if (has_block(fname, key) == false && get_version(fname) == PFILE_VERSION) {
        std::cerr << "no block '" << key << "' in " << fname;
        // A custom algorithm takes its parameters from a block of its own, as the built-in
        // ones do from the catalogue.
        if (!AlgRegistry().contains(key))
            std::cerr << ". A custom algorithm takes its parameters from a block of its own: add "
                         "these lines, with a line \"parameter = value\" for each of its "
                         "parameters inside the braces,\n"
                      << key << " {\n name = \"" << key << "\"\n}\n(and, for the window, the key "
                      << key << " to the line \"" << ALGS_KEY << " = ...\")";
        std::cerr << std::endl;
        return false;
    }
    if (!alg.load_parameters(fname, true)) return false;
    // The catalogue holds ranges and lists of choices where training needs single values, so the
    // values just loaded are replaced by defaults worked out from them. Some depend on the number
    // of classes, which is why callers read the data before the parameters.
    if (is_catalogue(fname)) {
        AlgBase& chosen = *alg.alg_d;
        chosen.params_d.params =
            catalogue_defaults(chosen.class_name(), chosen.params_d.params, classes);
    }
    return true;
}

// A key that the registry lacks comes from the custom algorithm file; false (and why, on
// standard error) when it cannot.
bool require_key(const std::string& key, const Options& opts) {
    // A registered key ends the check at once, so for such a key the file given with --plugin is
    // not used.
    if (ALGS.contains(key)) return true;
    const auto it = opts.find("plugin");
    // Without a custom algorithm file the key is simply unknown; selecting it says so.
    if (it == opts.end() && !std::filesystem::exists(custom_library_path())) return true;
    // A file named with --plugin is tried even if it does not exist, so that the user hears why it
    // failed. Only the default path is tested for existence beforehand.
    try {
        require_algorithm(key, it != opts.end() ? it->second : custom_library_path());
    } catch (const PluginError& e) {
        std::cerr << e.what() << std::endl;
        return false;
    }
    return true;
}

// The algorithm key a model file names, when it can be read at all; loading it properly
// reports whatever is wrong.
std::optional<std::string> model_key(const std::string& fname) {
    // Only a peek at the key, so that a custom algorithm can be registered before load_model needs
    // it. Any failure to read gives nullopt; callers then skip require_key and leave the report to
    // load_model.
    try {
        const Value stored = read_model_file(fname);
        const Value* name = stored.is_map() ? stored.find(ALG_MDL_KEY_NAME) : nullptr;
        if (name && name->is_text()) return name->as_text();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// The label column: a position from 0 or a column name.
std::string label_column(const Options& opts) {
    const auto it = opts.find("label-column");
    if (it == opts.end()) return "0";
    const std::string& column = it->second;
    // Text that is not a whole number gives no n and passes as a column name. So "species" and "3"
    // are accepted, while "-1" and "1000001" are refused. The position is handed on as text, and
    // the data reader tells the two forms apart.
    const auto n = parse_int(column);
    if (column.empty() || (n && (*n < 0 || *n > 1'000'000)))
        throw Usage{"--label-column needs a whole number from 0 or a column name"};
    return column;
}

// A data file with its labels mapped to class positions, and the label value of each class.
struct LabelledData {
    MLToolData data;
    // classes[p] is the value that position p in data.labels stands for. Labels 5, 2, 5 in the
    // file give classes 2, 5 and data.labels 1, 0, 1. Code that renumbers one of the two has to
    // renumber the other.
    std::vector<Label> classes;
};

// Reads a labelled file and maps its labels to class positions; nullopt when unusable.
std::optional<LabelledData> read_data(const std::string& file, const std::string& column) {
    MLToolData data = MLToolData::read(file, column);
    if (data.labels.empty()) {
        std::cerr << "no labelled rows in " << file << std::endl;
        return std::nullopt;
    }
    // Has to come before map_label, which overwrites the labels with their positions; after it the
    // original values could no longer be collected from data.labels.
    std::vector<Label> classes = distinct_labels(data.labels);
    data.map_label();
    return LabelledData{std::move(data), std::move(classes)};
}

// Gives a copy, so run_predict can replace its reference labels without touching the data. It
// converts nothing: the data must have come through read_data.
std::vector<Label> class_positions(const MLToolData& data) {
    return data.labels;  // already mapped by read_data
}

// The class position a predicted label stands for, or -1.
long position_of(const Label& label) {
    // Predicted labels may be held as integers or as reals, and both are accepted: 3 gives 3 and
    // 2.0 gives 2. A negative number, a fraction such as 2.5 and a text, even "2", give -1, which
    // callers have to test before using the result as an index.
    if (const auto* i = std::get_if<std::int64_t>(&label))
        return *i >= 0 ? static_cast<long>(*i) : -1;
    // The upper bound keeps the cast within the range of long on every platform. NaN fails the
    // first comparison and infinity the second, so both end as -1.
    if (const auto* d = std::get_if<double>(&label))
        if (*d >= 0 && *d < 1e9 && std::trunc(*d) == *d) return static_cast<long>(*d);
    return -1;
}

// The labels of read as positions among the class values known (matched by value and kind),
// so that a file lacking a class or ordering its classes otherwise is scored against the
// same classes; a value not known is added after them.
std::vector<Label> positions_among(std::vector<Label>& known, const LabelledData& read) {
    std::vector<Label> out;
    out.reserve(read.data.labels.size());
    for (const Label& label : read.data.labels) {
        // Relies on read_data having mapped the labels: each is then a valid index into
        // read.classes. An unmapped label could give -1 and an index far outside the vector.
        const Label& value = read.classes[static_cast<std::size_t>(position_of(label))];
        auto it = std::find_if(known.begin(), known.end(), [&](const Label& k) {
            return label_is_text(k) == label_is_text(value) && labels_equal(k, value);
        });
        // The caller's list grows here, so callers pass a copy when they still need the original.
        // With known a, b, c and a file holding a, c, d, the file's positions 0, 1, 2 become 0, 2,
        // 3, and d is appended. The iterator is taken anew from insert because growing the vector
        // can invalidate the old one.
        if (it == known.end()) it = known.insert(known.end(), value);
        out.emplace_back(static_cast<std::int64_t>(it - known.begin()));
    }
    return out;
}

// A label as one line of the predicted labels: a text that a comma-separated reader would
// not give back as it is (empty, a number, blanks at an end, a separator, a quote or a line
// end in it) is quoted with its quotes doubled.
std::string label_line(const Label& label) {
    if (!label_is_text(label)) return label_text(label);
    const std::string& text = std::get<std::string>(label);
    // The test for empty text has to stay first, since front and back need at least one character.
    // parse_double is tested for having a result, not for its value, so "0" is quoted like "7". A
    // plain word such as setosa stays as it is, and a"b becomes "a""b".
    const bool plain = !text.empty() && !parse_double(text) &&
                       text.find_first_of(",\"#\r\n") == std::string::npos && text.front() != ' ' &&
                       text.front() != '\t' && text.back() != ' ' && text.back() != '\t';
    if (plain) return text;
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + '"';
}

// "training score: S", and how S was computed when it was not on all the rows.
std::string score_line(const Alg& alg, const TrainResult& trained, const MLToolData& data) {
    std::string line = "training score: " + format_number(trained.score);
    const std::string note = alg.alg_d ? alg.alg_d->score_note(data.labels.size()) : "";
    if (!note.empty()) line += " (" + note + ")";
    return line;
}

// The stream is the caller's choice: train prints the rate among its results, while predict sends
// it to standard error so that standard output holds nothing but labels.
void print_error_rate(std::ostream& out, const std::string& what, double rate) {
    out << pad_left(what, 12) << " " << format_fixed(rate, 10, 2) << "%" << std::endl;
}

// The error rate in percent of the model on data (labels: class positions), as train and
// predict print it.
double error_percent(Alg& alg, const ModelRecord& model, const MLToolData& data) {
    // Passing the model makes the algorithm predict with that snapshot rather than with its final
    // state. A snapshot that cannot predict throws instead of returning a rate; in run_train this
    // happens before the history or the model is written. An accuracy of 0.75 gives 25.
    const auto predicted = alg.predict(data, &model);
    if (!predicted)
        throw std::runtime_error(error_text("a snapshot of the training does not predict"));
    return ALG_SCL_PCT * (1.0 - Alg::accuracy(data.labels, predicted->labels));
}

// The table of a recorded training: step, training error, eval error (with eval data), and
// the measure when the algorithm has one.
std::string history_table(Alg& alg, const TrainingHistory& history, const MLToolData& data,
                          const std::optional<MLToolData>& eval) {
    // The header and the rows add their columns under the same conditions and in the same order,
    // so a new column needs both places. With eval data and a measure, a row has four cells, for
    // example 10,4.00,5.50,0.12.
    std::string text = "step,training_error_percent";
    if (eval) text += ",eval_error_percent";
    if (!history.measure_name.empty()) text.append(",").append(history.measure_name);
    text += "\n";
    for (const TrainingSnapshot& s : history.snapshots) {
        // Each snapshot predicts all training rows, and all eval rows when there are any, so the
        // time taken grows with the number of snapshots times the rows.
        text += std::to_string(s.step) + "," + format_fixed(error_percent(alg, s.model, data), 2);
        if (eval) text.append(",").append(format_fixed(error_percent(alg, s.model, *eval), 2));
        // A snapshot without a measure still gets its comma and an empty cell, as in "10,4.00,",
        // so that every row keeps as many columns as the header.
        if (!history.measure_name.empty())
            text.append(",").append(s.measure ? format_number(*s.measure) : std::string());
        text += "\n";
    }
    return text;
}

// The keys of the registered algorithms that record their training.
std::string recording_keys() {
    std::string keys;
    for (const auto& k : ALGS.keys())
        if (ALGS.find(k)->records_training()) keys.append(keys.empty() ? "" : ", ").append(k);
    return keys;
}

// Usage errors are raised before the data is read, and both data files and the parameters are
// loaded before training starts, so a bad input does not cost a training run. The history is
// written before the model: if it fails, no model is saved, but if saving the model fails the
// history file is already there.
int run_train(const std::vector<std::string>& args) {
    const Options opts = parse_options(args, {"algorithm", "params", "data", "label-column",
                                              "model", "plugin", "history", "eval"});
    if (opts.count("help")) {
        std::cout << TRAIN_HELP;
        return EXIT_OK;
    }
    const std::string& key = require(opts, "algorithm");
    const std::string& params = require(opts, "params");
    const std::string& file = require(opts, "data");
    const std::string& model = require(opts, "model");
    const std::string column = label_column(opts);
    const bool history = opts.count("history") > 0;
    // Called only for its check: count is also positive for --history "", which require refuses.
    // The value itself is fetched later, when the table is written.
    if (history) (void)require(opts, "history");
    if (opts.count("eval") && !history) throw Usage{"--eval needs --history"};

    Alg alg;
    // The order matters: require_key may have to bring in a custom algorithm before set can select
    // it by its key.
    if (!require_key(key, opts) || !alg.set(key)) return EXIT_FAILED;
    if (history && !alg.alg_d->records_training())
        throw Usage{"--history: " + key + " records no steps of its training (" + recording_keys() +
                    " do)"};
    const auto read = read_data(file, column);
    if (!read) return EXIT_FAILED;
    const MLToolData& data = read->data;
    if (!load_params(alg, params, data.num_of_classes)) return EXIT_FAILED;
    std::optional<MLToolData> eval;
    if (const auto it = opts.find("eval"); it != opts.end()) {
        auto read_eval = read_data(it->second, column);
        if (!read_eval) return EXIT_FAILED;
        // A copy, because positions_among appends the values that only the eval file holds, while
        // read->classes is saved with the model and must list the training classes alone. With
        // training classes a, b and eval classes b, c, the eval labels become 1 and 2.
        std::vector<Label> known = read->classes;
        read_eval->data.labels = positions_among(known, *read_eval);
        eval = std::move(read_eval->data);
    }

    TrainingRecorder recorder;
    std::optional<TrainResult> trained;
    {
        // The recorder is handed over only when a history was asked for. The inner block ends the
        // scope as soon as train returns, so recording is over before the steps are taken and
        // before the snapshots are used to predict.
        const TrainingRecorderScope scope(history ? &recorder : nullptr);
        trained = alg.train(data);
    }
    if (!trained) return EXIT_FAILED;
    if (history) {
        const TrainingHistory steps = recorder.take();
        // An algorithm may say that it records its training and still deliver no steps. That ends
        // as a failure, with neither a table of headings alone nor a model written.
        if (steps.empty()) {
            std::cerr << key << " recorded no steps of its training" << std::endl;
            return EXIT_FAILED;
        }
        const std::string& out = opts.at("history");
        if (!write_file_atomic(out, history_table(alg, steps, data, eval))) {
            std::cerr << "cannot write " << out << std::endl;
            return EXIT_FAILED;
        }
    }
    // Clusters are no classes: a k-means model keeps no class values.
    if (!alg.save_model(model, key == KMEANS_NAME ? std::vector<Label>{} : read->classes))
        return EXIT_FAILED;

    // The training rows are predicted once more to get the error rate, which is a separate figure
    // from the training score. The model is on disk by now, so a failure here gives status 1 but
    // leaves the model file in place.
    const auto predicted = alg.predict(data);
    if (!predicted) return EXIT_FAILED;
    const double error =
        ALG_SCL_PCT * (1.0 - Alg::accuracy(class_positions(data), predicted->labels));

    std::cout << score_line(alg, *trained, data) << std::endl;
    print_error_rate(std::cout, "error rate", error);
    std::cout << "classes:";
    // Shows which value each position stands for: labels 2 and 5 print as "classes: 0=2 1=5".
    for (const auto& [index, value] : data.mapping_label)
        std::cout << " " << index << "=" << label_text(value);
    std::cout << std::endl;
    return EXIT_OK;
}

int run_predict(const std::vector<std::string>& args) {
    const Options opts = parse_options(
        args, {"model", "params", "data", "label-column", "output", "plugin"}, {"positions"});
    if (opts.count("help")) {
        std::cout << PREDICT_HELP;
        return EXIT_OK;
    }
    const std::string& model = require(opts, "model");
    const std::string& file = require(opts, "data");
    const std::string column = label_column(opts);

    // Has to come before load_model, which needs the model's algorithm to be registered. When no
    // key can be read, the check is passed over and load_model reports the trouble.
    if (const auto key = model_key(model); key && !require_key(*key, opts)) return EXIT_FAILED;
    Alg alg;
    if (!alg.load_model(model)) return EXIT_FAILED;
    const auto read = read_data(file, column);
    if (!read) return EXIT_FAILED;
    const MLToolData& data = read->data;
    // Comes after load_model, which chooses the algorithm whose block is looked up, and after the
    // data, which gives the class count. Without --params the algorithm keeps what load_model set
    // up.
    if (const auto it = opts.find("params"); it != opts.end()) {
        if (!load_params(alg, it->second, data.num_of_classes)) return EXIT_FAILED;
    }
    const auto predicted = alg.predict(data);
    if (!predicted) return EXIT_FAILED;

    // The model's classes by their values, when it keeps them: FILE's labels are placed
    // among them (a value the model does not know comes after them), so that the error
    // rate holds even when FILE lacks a class or orders its classes otherwise.
    const std::vector<Label> values = Alg::model_labels(model);
    // The file's own positions are the fallback for a model without stored values. With stored
    // values a, b, c and a file holding only a and c, the file numbers c as 1 where the model
    // means 2; the block below turns that into 2, so a correct prediction of c counts as correct.
    std::vector<Label> ref = class_positions(data);
    std::map<int, Label> names = data.mapping_label;
    if (!values.empty()) {
        // Extended in place of values, whose size decides further down which predicted positions
        // have a stored value.
        std::vector<Label> known = values;
        ref = positions_among(known, *read);
        // The names have to follow the same numbering as ref, including the values appended for
        // labels the model does not know; otherwise the confusion matrix would show rows under the
        // wrong class.
        names.clear();
        for (std::size_t i = 0; i < known.size(); ++i)
            names[static_cast<int>(i)] = known[i];
    }

    const bool as_values = !values.empty() && !opts.count("positions");
    std::string text;
    for (const auto& label : predicted->labels) {
        // With stored values cat, dog, a predicted 1 is written as dog, or as 1 with --positions.
        // A label that is no position, or lies beyond the stored values, is written as its own
        // text. The test p >= 0 comes before the cast, which would turn -1 into a huge number.
        const long p = position_of(label);
        text += (as_values && p >= 0 && static_cast<std::size_t>(p) < values.size()
                     ? label_line(values[static_cast<std::size_t>(p)])
                     : label_text(label)) +
                "\n";
    }
    if (const auto it = opts.find("output"); it != opts.end()) {
        // Whole or not at all: the labels of an earlier run stay until the new ones are complete.
        if (!write_file_atomic(it->second, text)) {
            std::cerr << "cannot write " << it->second << std::endl;
            return EXIT_FAILED;
        }
    } else {
        std::cout << text << std::flush;
    }

    const double error = ALG_SCL_PCT * (1.0 - Alg::accuracy(ref, predicted->labels));
    print_error_rate(std::cerr, "error rate", error);
    // The matrix needs room for both sides: names may include file labels the model does not know,
    // and the posteriors may have columns for classes the file lacks. Two names and three
    // posterior columns give a 3 by 3 matrix.
    const int classes = std::max<int>(static_cast<int>(names.size()),
                                      static_cast<int>(predicted->posteriors.cols()));
    const auto cnf = Alg::confusion_matrix(classes, ref, predicted->labels);
    // A class without reference rows has no row percentages; show the table only when it
    // can be formed.
    if ((cnf.rowwise().sum().array() > 0).all()) {
        for (int i = 0; i < classes; ++i)
            if (!names.count(i)) names[i] = static_cast<std::int64_t>(i);
        Alg::print_confusion_matrix(cnf, names, std::cerr);
    } else {
        std::cerr << "(confusion matrix left out: some classes have no rows in " << file << ")"
                  << std::endl;
    }
    return EXIT_OK;
}

// A description as indented text: "key: value", a matrix as "key: R x C" and its rows.
void print_value(std::ostream& out, const std::string& key, const Value& v, std::size_t indent) {
    const std::string pad(indent, ' ');
    // There is no default case, so a kind of Value added later needs a case here or it prints
    // nothing.
    switch (v.type()) {
        case Value::Type::Null:
            out << pad << key << ": null\n";
            break;
        case Value::Type::Bool:
            out << pad << key << ": " << (v.as_bool() ? "true" : "false") << "\n";
            break;
        case Value::Type::Int:
            out << pad << key << ": " << v.as_int() << "\n";
            break;
        case Value::Type::Real:
            out << pad << key << ": " << format_number(v.as_real()) << "\n";
            break;
        case Value::Type::Text:
            out << pad << key << ": " << v.as_text() << "\n";
            break;
        case Value::Type::Bytes:
            out << pad << key << ": " << v.as_bytes().size() << " bytes\n";
            break;
        case Value::Type::Matrix: {
            const Eigen::MatrixXd& m = v.as_matrix();
            out << pad << key << ": " << m.rows() << " x " << m.cols() << "\n";
            // Rows stand two blanks deeper than their key: one from here and one before each
            // number. A 2 x 2 identity matrix named m prints as "m: 2 x 2", then "  1 0" and "  0
            // 1".
            for (Eigen::Index r = 0; r < m.rows(); ++r) {
                out << pad << " ";
                for (Eigen::Index c = 0; c < m.cols(); ++c)
                    out << " " << format_number(m(r, c));
                out << "\n";
            }
            break;
        }
        case Value::Type::List: {
            const Value::List& items = v.as_list();
            out << pad << key << ": " << items.size() << "\n";
            // Items have no names of their own, so their numbers from 1 serve as keys. A list k of
            // the integers 5 and 7 prints as "k: 2", "  1: 5" and "  2: 7"; a nested list or map
            // goes two blanks deeper with each level.
            for (std::size_t i = 0; i < items.size(); ++i)
                print_value(out, std::to_string(i + 1), items[i], indent + 2);
            break;
        }
        case Value::Type::Map:
            out << pad << key << ":\n";
            for (const auto& [k, item] : v.as_map())
                print_value(out, k, item, indent + 2);
            break;
    }
}

int run_describe(const std::vector<std::string>& args) {
    const Options opts = parse_options(args, {"model", "plugin"});
    if (opts.count("help")) {
        std::cout << DESCRIBE_HELP;
        return EXIT_OK;
    }
    const std::string& model = require(opts, "model");
    if (const auto key = model_key(model); key && !require_key(*key, opts)) return EXIT_FAILED;
    Alg alg;
    if (!alg.load_model(model)) return EXIT_FAILED;
    const Value description = alg.alg_d->describe();
    // The text is gathered first and printed in one go, so an exception halfway through the
    // description leaves standard output empty.
    std::ostringstream text;
    text << "algorithm: " << alg.alg_d->class_name() << "\n";
    // The entries of a map are printed one by one without indent, because going through
    // print_value for the whole map would add an outer key and push everything two blanks in.
    if (description.is_map()) {
        for (const auto& [key, value] : description.as_map())
            print_value(text, key, value, 0);
    } else if (description.is_null()) {
        text << "nothing to describe\n";
    } else {
        // Not the vocabulary (a custom algorithm's own value): shown as it is.
        print_value(text, "description", description, 0);
    }
    std::cout << text.str() << std::flush;
    return EXIT_OK;
}

int run_sweep(std::vector<std::string> args) {
    bool logarithmic = false;
    // The sweep code reports bad usage with its own type, which run does not catch. The try covers
    // the whole body because the log flag is read at the start and the table is run at the end,
    // and both belong to that code.
    try {
        // Has to come before parse_options, whose lists here do not include the log flag and which
        // would refuse it as unknown.
        logarithmic = cli::take_log_flag(args);
        const Options opts =
            parse_options(args, {"algorithm", "params", "data", "vary", "from", "to", "steps",
                                 "folds", "eval", "repeats", "label-column", "plugin"});
        if (opts.count("help")) {
            std::cout << cli::SWEEP_HELP;
            return EXIT_OK;
        }
        const std::string& key = require(opts, "algorithm");
        const std::string& params = require(opts, "params");
        const std::string column = label_column(opts);
        Alg alg;
        if (!require_key(key, opts) || !alg.set(key)) return EXIT_FAILED;
        const auto read = read_data(require(opts, "data"), column);
        // read is tested first because the parameters need the class count from it; the short
        // circuit keeps an empty optional from being used.
        if (!read || !load_params(alg, params, read->data.num_of_classes)) return EXIT_FAILED;
        std::optional<MLToolData> eval;
        if (const auto it = opts.find("eval"); it != opts.end()) {
            auto read_eval = read_data(it->second, column);
            if (!read_eval) return EXIT_FAILED;
            eval = std::move(read_eval->data);
        }
        return cli::run_sweep_table(alg, read->data, eval, opts, logarithmic);
    } catch (const cli::SweepUsage& u) {
        throw Usage{u.message};
    }
}

// Prints what the registry holds at this moment. The custom algorithm file is not opened, so its
// keys do not appear.
int run_list() {
    for (const auto& key : ALGS.keys())
        std::cout << key << "\n";
    return EXIT_OK;
}

int run(const std::vector<std::string>& args) {
    // A missing command is bad usage, so the help goes to standard error with status 2; the same
    // help asked for by name goes to standard output with status 0. The check also makes args[0]
    // and begin() + 1 valid below.
    if (args.empty()) {
        std::cerr << MAIN_HELP;
        return EXIT_USAGE;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << MAIN_HELP;
            return EXIT_OK;
        }
        if (command == "train") return run_train(rest);
        if (command == "predict") return run_predict(rest);
        if (command == "describe") return run_describe(rest);
        if (command == "list") return run_list();
        if (command == "sweep") return run_sweep(rest);
        throw Usage{"unknown command: " + command};
    } catch (const Usage& u) {
        // The help follows the command that was typed, so a wrong option to train shows the
        // options of train. An unknown command falls through to the main help.
        std::cerr << "zarn-ml: " << u.message << "\n\n"
                  << (command == "train"      ? TRAIN_HELP
                      : command == "predict"  ? PREDICT_HELP
                      : command == "describe" ? DESCRIBE_HELP
                      : command == "sweep"    ? cli::SWEEP_HELP
                                              : MAIN_HELP);
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        // Exceptions from reading, training or predicting end here as a message and status 1
        // instead of leaving main and ending the program abnormally.
        std::cerr << e.what() << std::endl;
        return EXIT_FAILED;
    }
}

}  // namespace
}  // namespace zarn

int main(int argc, char** argv) {
    // Standard output carries results (predicted labels); every diagnostic goes to standard
    // error.
    zarn::set_diagnostic_stream(std::cerr);
    // The program name is left out, so that the first element run sees is the command.
    std::vector<std::string> args(argv + 1, argv + argc);
    return zarn::run(args);
}
