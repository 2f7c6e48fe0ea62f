/*
 * Checks the options of a sweep, packs them with the algorithm and the data into one
 * ExperimentSetup, runs it and prints the outcome. Bad options leave as SweepUsage, while
 * evaluation labels that cannot be matched leave as std::runtime_error, so a caller can tell wrong
 * usage from wrong data. Nothing is kept between calls. The flag --log has to be taken from the
 * raw argument list, because the options map pairs each name with a value and has no place for a
 * bare flag.
 */
#include "cli/zarn_ml_sweep.h"

#include <iostream>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_param_file.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_experiment.h"

namespace zarn::cli {

// The limits and defaults in this text are typed by hand, so a change to the EXPERIMENT_ bounds or
// to the fallbacks in run_sweep_table has to be repeated here.
const char* const SWEEP_HELP =
    R"(Usage: zarn-ml sweep --algorithm KEY --params PARAMFILE --data FILE --vary NAME
                     --from X --to Y --steps N [--log] [--folds K | --eval FILE]
                     [--repeats R] [--label-column N] [--plugin LIB]

Trains the algorithm KEY again and again while its parameter NAME moves from X
to Y in N steps, evenly spaced (or evenly spaced in the logarithm with --log),
and prints one line per step, tab-separated after a header line:

  value        the parameter's value, as its dialog in the Zarn window holds it
  train_error  the error on the points each training learnt from, in percent
  eval_error   the error on the held-out points, in percent (the mean)
  eval_sd      the standard deviation of eval_error over folds and repeats
  train_ms     the time of one training in milliseconds (the mean)

The other parameters come from PARAMFILE as for "zarn-ml train". The values of a
whole-number parameter are rounded and the repeated ones dropped; X and Y must
lie within the parameter's range in the catalogue. "--vary size" sweeps the
training-set size instead, X and Y being fractions (0.05 for 5% to 1).
Each class keeps ceil(f * n) of its points: ordered by the bit-reversed value of
their place in the class, so a smaller set lies inside every larger one.

Each step is measured by stratified K-fold cross-validation on FILE (the i-th
row of each class goes to fold i mod K), or on the labelled rows of --eval FILE.
With --repeats R, an algorithm with a random_state is trained R times at each
step, with random_state, random_state + 1, ...; means and deviations take
every fold and repeat. A step that fails shows "-" and its message in a last
column "failure", and the other steps go on. The line of the lowest evaluation
error goes to standard error. Exit status 1 when no step ran.

  --algorithm KEY      registry key, e.g. KNN, SVM, RNF, MLP
  --params PARAMFILE   parameter file holding a block named KEY
  --data FILE          labelled data (comma-separated text or .xlsx)
  --vary NAME          a number parameter of KEY, or "size"
  --from X, --to Y     the first and the last value (X <= Y)
  --steps N            number of values, 1 to 200
  --log                space the values evenly in the logarithm (X > 0)
  --folds K            cross-validation folds, 2 to 20 (default 5)
  --eval FILE          measure on the labelled rows of FILE instead
  --repeats R          trainings per step for randomised algorithms (default 1)
  --label-column N     column of the labels, from 0 (default 0)
  --plugin LIB         custom algorithm file for a KEY that is not built in
)";

namespace {

using Options = std::map<std::string, std::string>;

// An absent option and an unreadable number both throw. No range is checked here; that is left to
// sweep_values.
double number_option(const Options& opts, const std::string& name) {
    const auto it = opts.find(name);
    if (it == opts.end()) throw SweepUsage{"--" + name + " is required"};
    const auto v = parse_double(trim(it->second));
    if (!v) throw SweepUsage{"--" + name + " needs a number"};
    return *v;
}

// The fallback is returned without the range check, so a caller may pass a value outside lo to hi
// to mark an absent option.
int whole_option(const Options& opts, const std::string& name, int fallback, int lo, int hi) {
    const auto it = opts.find(name);
    if (it == opts.end()) return fallback;
    const auto v = parse_int(trim(it->second));
    // The bounds are tested before the cast to int, so the cast cannot change the value.
    if (!v || *v < lo || *v > hi)
        throw SweepUsage{"--" + name + " needs a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi)};
    return static_cast<int>(*v);
}

// The varied parameter's field: from the catalogue's block for the key, or else from the value
// the parameters hold (a number without a range).
CatalogueField varied_field(const AlgBase& alg, const std::string& vary, int classes) {
    const std::string& key = alg.class_name();
    if (const auto block = load_parameters(catalogue_path(), key))
        if (const ParamValue* v = block->find(vary)) return catalogue_field(*v, classes);
    // Reached when the key has no catalogue block, and also when its block lacks this name.
    if (const ParamValue* v = alg.params_d.params.find(vary)) return catalogue_field(*v, classes);
    throw SweepUsage{"the algorithm " + key + " has no parameter " + vary};
}

// The rows of eval with their labels as positions of data's classes.
MLToolData mapped_to(const MLToolData& data, MLToolData eval) {
    // A label is a position in its own data set's class map, and the two sets may number the same
    // classes differently. If training has 0 = cat and 1 = dog while eval has 0 = dog, an eval
    // label 0 becomes 1.
    for (Label& l : eval.labels) {
        const auto p = std::get_if<std::int64_t>(&l);
        const auto value =
            p ? eval.mapping_label.find(static_cast<int>(*p)) : eval.mapping_label.end();
        // A label that holds no integer ends up here too, as it was given the end iterator above.
        if (value == eval.mapping_label.end())
            throw std::runtime_error(error_text("an evaluation label has no class"));
        bool found = false;
        for (const auto& [position, train_value] : data.mapping_label) {
            if (labels_equal(train_value, value->second)) {
                l = static_cast<std::int64_t>(position);
                found = true;
                break;
            }
        }
        // Only this direction is an error: a training class without evaluation rows passes.
        if (!found)
            throw std::runtime_error(
                error_text("the evaluation data hold a label the training data lack",
                           label_text(value->second)));
    }
    // Replaced only after the loop, which still needs eval's old map to look up each label.
    eval.mapping_label = data.mapping_label;
    eval.num_of_classes = data.num_of_classes;
    return eval;
}

}  // namespace

bool take_log_flag(std::vector<std::string>& args) {
    bool log = false;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--log") {
            if (log) throw SweepUsage{"--log given more than once"};
            log = true;
            continue;
        }
        // An option that comes last without a value is kept as it is.
        rest.push_back(args[i]);
        // An option's value is never taken for the flag.
        const bool takes_value = args[i].rfind("--", 0) == 0 && args[i] != "--help";
        // With "--vary --log" the second word is stored as the value of --vary and log stays
        // false; with "--folds 5 --log" the 5 is skipped over and the flag is found.
        if (takes_value && i + 1 < args.size()) rest.push_back(args[++i]);
    }
    // Reached only on success, so a repeated flag throws with args unchanged.
    args = std::move(rest);
    return log;
}

int run_sweep_table(const Alg& alg, const MLToolData& data, const std::optional<MLToolData>& eval,
                    const Options& opts, bool logarithmic) {
    // Tests whether --folds was given, not its value, since setup.folds gets the default 5 even
    // with an evaluation set.
    if (opts.count("folds") && eval) throw SweepUsage{"--folds and --eval exclude each other"};
    const auto vary_it = opts.find("vary");
    if (vary_it == opts.end() || vary_it->second.empty()) throw SweepUsage{"--vary is required"};
    ExperimentSetup setup;
    setup.algorithm = alg;
    setup.params = alg.alg_d->params_d.params;
    setup.vary = vary_it->second;
    // Braces evaluate left to right, so a missing --from is reported before a missing --to. The -1
    // marks absent steps; a typed -1 is already refused by whole_option.
    const SweepRange range{number_option(opts, "from"), number_option(opts, "to"),
                           whole_option(opts, "steps", -1, 1, EXPERIMENT_MAX_STEPS), logarithmic};
    if (range.steps < 0) throw SweepUsage{"--steps is required"};
    // The training-set size is no parameter of the algorithm, so field stays empty and
    // sweep_values gets a null pointer.
    if (setup.vary != EXPERIMENT_SIZE) {
        setup.field = varied_field(*alg.alg_d, setup.vary, data.num_of_classes);
        // The field may come from the catalogue alone, so the loaded parameters must be checked
        // for the name as well.
        if (!setup.params.contains(setup.vary))
            throw SweepUsage{"the parameters of " + alg.alg_d->class_name() + " have no " +
                             setup.vary};
    }
    try {
        setup.values = sweep_values(range, setup.field ? &*setup.field : nullptr);
    } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument becomes bad usage; other exceptions pass through.
        throw SweepUsage{e.what()};
    }
    setup.train = data;
    if (eval) setup.eval = mapped_to(data, *eval);
    setup.folds = whole_option(opts, "folds", 5, EXPERIMENT_MIN_FOLDS, EXPERIMENT_MAX_FOLDS);
    setup.repeats = whole_option(opts, "repeats", 1, 1, EXPERIMENT_MAX_REPEATS);
    setup.pictures = 0;

    const ExperimentResult result = run_experiment(setup);
    // Flushed first so that the table comes before the summary when both streams share a terminal.
    std::cout << experiment_table_text(result) << std::flush;
    std::cerr << experiment_summary(setup, result) << std::endl;
    // The table and summary are printed even when the status is 1.
    return result.best ? 0 : 1;
}

}  // namespace zarn::cli
