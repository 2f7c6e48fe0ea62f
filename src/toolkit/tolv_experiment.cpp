/*
 * Measures how an algorithm's errors change while one parameter, or the training-set size, steps
 * through a list of values, and renders the outcome as text. run_experiment checks the setup,
 * splits the rows into folds or uses separate evaluation points, and spreads one task per step,
 * repeat and fold over helper threads. Each task writes its own outcome slot, and averages and the
 * best step are worked out once the helpers have been joined. A second pass retrains chosen steps
 * on all training points for the pictures. A cancel leaves as a Cancelled exception, while
 * ordinary task failures are kept as texts.
 */
#include "toolkit/tolv_experiment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_library.h"

namespace zarn {

namespace {

constexpr int FRACTION_DECIMALS = 4;
// How often the calling thread looks for a cancel and tells the progress.
constexpr auto MONITOR_PERIOD = std::chrono::milliseconds(20);

// Rounds by way of the printed text, so a value equals what its text reads back as; v itself is
// returned if that text does not parse.
double rounded(double v, int decimals) {
    const auto r = parse_double(format_fixed(v, decimals));
    return r ? *r : v;
}

// Each row's class: its place among the distinct labels in first-seen order.
std::vector<std::size_t> class_of_rows(const std::vector<Label>& labels) {
    // The map's size before the insertion is the next free class number, and a label already
    // present keeps its old one. Labels b, a, b give 0, 1, 0.
    std::map<Label, std::size_t, LabelLess> seen;
    std::vector<std::size_t> out;
    out.reserve(labels.size());
    for (const Label& l : labels)
        out.push_back(seen.emplace(l, seen.size()).first->second);
    return out;
}

double error_percent(const std::vector<Label>& truth, const std::vector<Label>& predicted) {
    return ALG_SCL_PCT * (1.0 - Alg::accuracy(truth, predicted));
}

std::vector<Label> predicted_labels(Alg& alg, const MLToolData& data) {
    auto result = alg.predict(data);
    // A result with the wrong number of labels counts as a failure too, because the error compares
    // truth and prediction row by row.
    if (!result || result->labels.size() != static_cast<std::size_t>(data.data.rows())) {
        const std::string why = take_last_error();
        throw std::runtime_error(why.empty() ? "the algorithm could not predict" : why);
    }
    return std::move(result->labels);
}

// A copy of the algorithm with the step's value (and the repeat's seed) in its parameters.
Alg step_copy(const Alg& base, const ExperimentSetup& s, std::size_t step, int repeat) {
    Alg work(base);
    ParamBlock& p = work.alg_d->params_d.params;
    // A sweep over the training-set size leaves the parameters alone; the callers apply that
    // fraction to the rows instead.
    if (s.vary != EXPERIMENT_SIZE)
        p.set(s.vary, sweep_value_text(s.values[step], s.field ? &*s.field : nullptr));
    // Repeats differ by their seed: a seed of 7 with 3 repeats trains with 7, 8 and 9. With a
    // single repeat the seed stays as given.
    if (s.repeats > 1) {
        const auto seed = parse_int(trim(param_text(s.params, EXPERIMENT_SEED_KEY)));
        p.set(EXPERIMENT_SEED_KEY, std::to_string(seed.value_or(0) + repeat));
    }
    return work;
}

void train_or_throw(Alg& work, const MLToolData& data) {
    // The returned text is dropped on purpose: a message left from earlier work on this thread
    // must not be reported as the reason for this training's failure.
    take_last_error();
    if (!work.train(data)) {
        // The algorithm said why on the diagnostic stream.
        const std::string why = take_last_error();
        throw std::runtime_error(why.empty() ? "the algorithm could not be trained" : why);
    }
}

// What one task reports back. A non-empty failure means that the numbers are incomplete and the
// whole step is not averaged.
struct TaskOutcome {
    double train_error = 0.0;
    double eval_error = 0.0;
    double ms = 0.0;
    double points = 0.0;
    std::string failure;
};

// The training and held-out rows of each measurement (cross-validation), or all rows.
struct Partition {
    std::vector<IndexList> train;
    std::vector<IndexList> test;  // empty on evaluation points
};

Partition partition(const ExperimentSetup& s) {
    const std::size_t n = s.train.labels.size();
    IndexList all(n);
    for (std::size_t i = 0; i < n; ++i)
        all[i] = i;
    Partition p;
    if (s.eval) {
        // Evaluation points need one training on all rows, so there is a single training list and
        // test stays empty.
        p.train.push_back(all);
        return p;
    }
    // Folds supplied by the caller take precedence over s.folds.
    p.test = s.held_out.empty() ? stratified_folds(s.train.labels, s.folds) : s.held_out;
    std::vector<int> held(n, 0);
    for (const IndexList& fold : p.test) {
        for (const std::size_t i : fold) {
            // This test has to come before the loop below, which uses the same indices on a vector
            // without a bounds check.
            if (i >= n)
                throw std::invalid_argument(error_text("a fold names a row beyond the data"));
            ++held[i];
        }
    }
    for (const IndexList& fold : p.test) {
        if (fold.empty()) throw std::invalid_argument(error_text("a fold holds no point"));
        // The training rows are the complement of the fold, in ascending order: of 6 rows, the
        // fold {1, 4} leaves {0, 2, 3, 5}. A row that is in none of the folds is thus trained on
        // each time.
        std::vector<bool> out(n, false);
        for (const std::size_t i : fold)
            out[i] = true;
        IndexList rest;
        for (std::size_t i = 0; i < n; ++i)
            if (!out[i]) rest.push_back(i);
        if (rest.empty())
            throw std::invalid_argument(error_text("a fold leaves no point to train"));
        p.train.push_back(std::move(rest));
    }
    return p;
}

// Runs work(i, slot) for i in [0, count) on `threads` helper threads (slot tells them apart) while
// the calling thread forwards a cancel of its own run control and reports the trainings done (base
// + done of total). Each helper has a control of its own, so that the progress the algorithms
// report does not mix with the experiment's. Returns false when cancelled.
template <class Work>
bool on_helpers(std::size_t count, int threads, std::size_t base, std::size_t total, Work&& work) {
    // May be null when the caller has no run control, hence the test before each use below.
    RunControl* outer = current_run_control();
    // There are no more helpers than tasks: 8 threads for 3 tasks become 3. An empty job still
    // gets one helper, which finds nothing to do and ends.
    threads = static_cast<int>(std::clamp<std::size_t>(static_cast<std::size_t>(threads), 1,
                                                       std::max<std::size_t>(count, 1)));
    // Sized once and not changed afterwards, because each helper keeps a pointer to its element
    // while it runs.
    std::vector<RunControl> controls(static_cast<std::size_t>(threads));
    // Helpers draw the next index from this counter, so each index goes to one helper, and a
    // helper with short tasks simply takes more of them.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<bool> cancelled{false};
    std::mutex m;
    std::condition_variable wake;
    int running = 0;
    // Nested trainings (the forest's trees, libsvm's folds) share the cores with the helpers.
    const int inner = std::max(1, libalg::worker_threads() / threads);
    auto helper = [&](std::size_t slot) {
        {
            // Both scope objects end with the inner block, before running is lowered, so the
            // helper has left its own control by the time the calling thread stops waiting for it.
            const RunControlScope scope(&controls[slot]);
            // With 8 worker threads and 3 helpers the budget is 8 / 3 = 2 threads for nested work,
            // and it is at least 1.
            const libalg::ThreadBudget budget(inner);
            try {
                // Cancelled is the one exception caught around this loop. Another one leaving a
                // thread function would end the program, so work has to turn its other failures
                // into results itself.
                for (std::size_t i = next++; i < count; i = next++) {
                    // Leaving here does not set cancelled. The helper controls are cancelled below
                    // when the outer one is, and the return value checks the outer one again.
                    if (controls[slot].cancel_requested()) break;
                    work(i, slot);
                    ++done;
                    wake.notify_one();
                }
            } catch (const Cancelled&) {
                cancelled = true;
            }
        }
        // running is shared with the waiting loop below, so it is changed under the same mutex
        // that the loop holds when reading it.
        const std::lock_guard<std::mutex> lock(m);
        --running;
        wake.notify_one();
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 0; t < controls.size(); ++t) {
        try {
            {
                // Counted before the thread starts, so that a helper finishing at once cannot take
                // running below zero.
                const std::lock_guard<std::mutex> lock(m);
                ++running;
            }
            helpers.emplace_back(helper, t);
        } catch (const std::system_error&) {
            // Takes back the count of the helper that did not start; otherwise the loop below
            // would wait for it forever.
            const std::lock_guard<std::mutex> lock(m);
            --running;
            break;  // fewer threads: the tasks are shared among those there are
        }
    }
    if (helpers.empty()) {
        // No thread at all: the calling thread works with its own control.
        for (std::size_t i = 0; i < count; ++i) {
            // On this path a Cancelled is not caught: it goes straight to the caller instead of
            // becoming a false return.
            cancellation_point();
            work(i, std::size_t{0});
            report_progress(base + i + 1, total);
        }
        return true;
    }
    {
        std::unique_lock<std::mutex> lock(m);
        // The wait releases the mutex so that helpers can sign off. The time limit matters when
        // tasks are long: a cancel from outside is noticed within a period even if no task ends.
        // An early wake-up is harmless, as running is tested again.
        while (running > 0) {
            wake.wait_for(lock, MONITOR_PERIOD);
            if (outer && outer->cancel_requested())
                for (RunControl& c : controls)
                    c.request_cancel();
            report_progress(base + done.load(), total);
        }
    }
    // A count of zero does not replace the join: a std::thread destroyed while still joinable ends
    // the program, and the helpers refer to the local variables of this call.
    for (std::thread& h : helpers)
        h.join();
    // A cancel that arrives after the last task also gives false, so finished work is then
    // discarded by the caller.
    return !cancelled && !(outer && outer->cancel_requested());
}

int helper_threads(const ExperimentSetup& s) {
    // Zero or a negative setting means as many helpers as the library has worker threads.
    return s.threads > 0 ? s.threads : libalg::worker_threads();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pure pieces

std::vector<IndexList> stratified_folds(const std::vector<Label>& labels, int k) {
    if (k < 2) throw std::invalid_argument(error_text("cross-validation needs 2 folds or more"));
    std::vector<IndexList> folds(static_cast<std::size_t>(k));
    const std::vector<std::size_t> cls = class_of_rows(labels);
    std::vector<std::size_t> seen;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (cls[i] >= seen.size()) seen.resize(cls[i] + 1, 0);
        // The rows of a class are dealt out in turn. With k = 2 and labels a a b a b, class a
        // sends rows 0, 1, 3 to folds 0, 1, 0 and class b sends rows 2, 4 to folds 0, 1, giving
        // {0, 2, 3} and {1, 4}. Each class starts at fold 0, so classes smaller than k can leave
        // later folds empty, which partition refuses.
        folds[seen[cls[i]]++ % static_cast<std::size_t>(k)].push_back(i);
    }
    return folds;
}

// Orders 0 to n - 1 by their reversed binary digits, so that the beginning of the order is already
// spread over the whole span. For n = 5 three bits are used, the reversed values of 0 to 4 are 0,
// 4, 2, 6, 1, and the order is 0, 4, 2, 1, 3.
IndexList bit_reversed_order(std::size_t n) {
    int bits = 0;
    // The test n > 1 comes first because n - 1 would wrap around for n = 0.
    while (n > 1 && ((n - 1) >> bits) != 0)
        ++bits;
    const auto reversed = [bits](std::size_t i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1U) << (bits - 1 - b);
        return r;
    };
    IndexList order(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = i;
    // Reversal maps different indices to different values, so there are no ties and the order is
    // the same on each call.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return reversed(a) < reversed(b); });
    return order;
}

IndexList nested_subset(const std::vector<Label>& labels, const IndexList& rows, double fraction) {
    // Written as a negation so that NaN, which fails both comparisons, is refused as well.
    if (!(fraction > 0.0 && fraction <= 1.0))
        throw std::invalid_argument(error_text("a training-set fraction lies above 0 and at most 1",
                                               format_number(fraction)));
    std::vector<Label> chosen_labels;
    chosen_labels.reserve(rows.size());
    for (const std::size_t r : rows)
        chosen_labels.push_back(labels.at(r));
    // Classes are numbered among the chosen rows alone; from here p is a position in rows, not a
    // row of the data.
    const std::vector<std::size_t> cls = class_of_rows(chosen_labels);
    std::vector<IndexList> members;  // positions within rows, per class
    for (std::size_t p = 0; p < rows.size(); ++p) {
        if (cls[p] >= members.size()) members.resize(cls[p] + 1);
        members[cls[p]].push_back(p);
    }
    std::vector<bool> keep(rows.size(), false);
    for (const IndexList& m : members) {
        // The count is rounded up and is at least 1, so no class of the chosen rows disappears: of
        // 10 points, 0.25 keeps ceil(2.5) = 3 and 0.01 keeps 1.
        const double n = static_cast<double>(m.size());
        // The fraction's binary form may lie a hair above a whole count (0.1 * 30).
        const auto count =
            static_cast<std::size_t>(std::clamp(std::ceil(fraction * n - 1e-9), 1.0, n));
        // This order does not depend on the fraction. A larger fraction takes a longer beginning
        // of it, so the subset for 0.2 is contained in the one for 0.5.
        const IndexList order = bit_reversed_order(m.size());
        for (std::size_t j = 0; j < count; ++j)
            keep[m[order[j]]] = true;
    }
    // The kept rows are collected in the order of rows, not in the order in which they were
    // picked.
    IndexList out;
    for (std::size_t p = 0; p < rows.size(); ++p)
        if (keep[p]) out.push_back(rows[p]);
    return out;
}

MLToolData data_rows(const MLToolData& data, const IndexList& rows) {
    // Copying the whole set first carries over the members other than rows and labels; those two
    // are then replaced.
    MLToolData out = data;
    // Resizing does not preserve the old rows, so the loop reads from data and not from out.
    out.data.resize(static_cast<Eigen::Index>(rows.size()), data.data.cols());
    out.labels.clear();
    out.labels.reserve(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        out.data.row(static_cast<Eigen::Index>(k)) =
            data.data.row(static_cast<Eigen::Index>(rows[k]));
        out.labels.push_back(data.labels.at(rows[k]));
    }
    return out;
}

std::vector<double> sweep_values(const SweepRange& r, const CatalogueField* field) {
    if (!std::isfinite(r.from) || !std::isfinite(r.to) || r.from > r.to)
        throw std::invalid_argument(error_text("a sweep runs from a number up to a larger one"));
    if (r.steps < 1 || r.steps > EXPERIMENT_MAX_STEPS)
        throw std::invalid_argument(
            error_text("a sweep has 1 to " + std::to_string(EXPERIMENT_MAX_STEPS) + " steps"));
    if (r.logarithmic && r.from <= 0.0)
        throw std::invalid_argument(error_text("a logarithmic sweep starts above 0"));
    // A null field means that the training-set size is swept, and the range is then checked as a
    // fraction.
    if (field) {
        if (field->kind != CatalogueField::Kind::Whole &&
            field->kind != CatalogueField::Kind::Decimal)
            throw std::invalid_argument(error_text("only a number parameter can be swept"));
        if (r.from < field->lo || r.to > field->hi)
            throw std::invalid_argument(
                error_text("the sweep leaves the parameter's range",
                           field->text(field->lo) + ".." + field->text(field->hi)));
    } else if (r.from <= 0.0 || r.to > 1.0) {
        throw std::invalid_argument(
            error_text("a training-set size runs over fractions above 0 and at most 1"));
    }
    std::vector<double> out;
    for (int i = 0; i < r.steps; ++i) {
        // A single step would divide by zero here, so t is 0; as that step is also the last one,
        // its value becomes r.to below.
        const double t = r.steps == 1 ? 0.0 : static_cast<double>(i) / (r.steps - 1);
        // From 1 to 100 in 3 steps gives 1, 10, 100 on the logarithmic scale and 1, 50.5, 100 on
        // the linear one.
        double v = r.logarithmic
                       ? std::exp(std::log(r.from) + t * (std::log(r.to) - std::log(r.from)))
                       : r.from + t * (r.to - r.from);
        if (i == r.steps - 1) v = r.to;  // the end exactly, whatever the rounding on the way
        if (!field)
            v = rounded(v, FRACTION_DECIMALS);
        else if (field->kind == CatalogueField::Kind::Whole)
            v = std::round(v);
        else
            v = rounded(v, field->decimals);
        if (field) v = std::clamp(v, field->lo, field->hi);
        // The values ascend, so equal ones are neighbours and one comparison removes them. A whole
        // parameter from 1 to 3 in 5 steps rounds to 1, 2, 2, 3, 3 and leaves 1, 2, 3, so fewer
        // values than steps may come back.
        if (out.empty() || v != out.back()) out.push_back(v);
    }
    return out;
}

bool logarithmic_preset(double lo, double hi) {
    // The first test rules out a division by zero and ranges that have no logarithm. From 1 to 100
    // the ratio is not above 100 and the answer is false; from 1 to 1000 it is true.
    return lo > 0.0 && hi / lo > 100.0;
}

std::string sweep_value_text(double v, const CatalogueField* field) {
    return field ? field->text(v) : format_number(v);
}

IndexList pictured_steps(std::size_t steps, std::size_t best, std::size_t count) {
    IndexList chosen;
    if (steps == 0) return chosen;
    // The first, the best and the last step come first, without duplicates; best is limited to the
    // last step.
    for (const std::size_t s : {std::size_t{0}, std::min(best, steps - 1), steps - 1})
        if (std::find(chosen.begin(), chosen.end(), s) == chosen.end()) chosen.push_back(s);
    std::sort(chosen.begin(), chosen.end());
    // Further steps halve the widest gap, the leftmost one among equals. With 10 steps, best 2 and
    // count 5, the start {0, 2, 9} gains 5 and then 7, giving {0, 2, 5, 7, 9}. A lone chosen step
    // occurs just when steps is 1, and the loop is not entered then.
    while (chosen.size() < std::min(count, steps)) {
        std::size_t wide = 0;
        for (std::size_t k = 1; k < chosen.size(); ++k)
            if (chosen[k] - chosen[k - 1] > chosen[wide + 1] - chosen[wide]) wide = k - 1;
        if (chosen[wide + 1] - chosen[wide] < 2) break;
        chosen.insert(chosen.begin() + static_cast<std::ptrdiff_t>(wide) + 1,
                      (chosen[wide] + chosen[wide + 1]) / 2);
    }
    return chosen;
}

// ---------------------------------------------------------------------------------------
// The runner

namespace {

// Runs before anything else in run_experiment, whose code relies on these checks: it dereferences
// alg_d, pairs labels with rows and casts the repeats to an unsigned type.
void check_setup(const ExperimentSetup& s) {
    if (!s.algorithm.alg_d)
        throw std::invalid_argument(error_text("no algorithm to experiment with"));
    if (s.values.empty()) throw std::invalid_argument(error_text("an experiment needs a value"));
    if (s.train.labels.empty() ||
        s.train.labels.size() != static_cast<std::size_t>(s.train.data.rows()))
        throw std::invalid_argument(error_text("an experiment needs labelled training points"));
    if (s.vary != EXPERIMENT_SIZE && !s.params.contains(s.vary))
        throw std::invalid_argument(error_text("the algorithm has no parameter", s.vary));
    if (s.vary == EXPERIMENT_SIZE)
        for (const double f : s.values)
            if (!(f > 0.0 && f <= 1.0))
                throw std::invalid_argument(
                    error_text("a training-set size is a fraction above 0 and at most 1"));
    // The fold count matters just when the folds are made here, so it is not checked with Eval
    // points or with folds given by the caller.
    if (!s.eval && s.held_out.empty() &&
        (s.folds < EXPERIMENT_MIN_FOLDS || s.folds > EXPERIMENT_MAX_FOLDS))
        throw std::invalid_argument(error_text("cross-validation takes 2 to 20 folds"));
    // Comes after the range check, which ensures that the cast does not turn a negative count into
    // a huge one.
    if (!s.eval && s.held_out.empty() && s.train.labels.size() < static_cast<std::size_t>(s.folds))
        throw std::invalid_argument(error_text("fewer training points than folds"));
    if (s.repeats < 1 || s.repeats > EXPERIMENT_MAX_REPEATS)
        throw std::invalid_argument(error_text("an experiment repeats 1 to 20 times"));
    // The seed is what tells repeats apart, so without a whole number to add to they could not be
    // run.
    if (s.repeats > 1 && !parse_int(trim(param_text(s.params, EXPERIMENT_SEED_KEY))))
        throw std::invalid_argument(
            error_text("repeats need a whole-number parameter", EXPERIMENT_SEED_KEY));
}

double fraction_of(const ExperimentSetup& s, std::size_t step) {
    return s.vary == EXPERIMENT_SIZE ? s.values[step] : 1.0;
}

}  // namespace

std::size_t experiment_tasks(const ExperimentSetup& s) {
    // Works on an unchecked setup as well: the limits keep negative counts from wrapping around. 5
    // values, 10 folds, 2 repeats and 3 pictures make 5 * 10 * 2 + 3 = 103 tasks.
    const std::size_t folds =
        s.eval ? 1
               : (s.held_out.empty() ? static_cast<std::size_t>(std::max(s.folds, 0))
                                     : s.held_out.size());
    return s.values.size() * folds * static_cast<std::size_t>(std::max(s.repeats, 1)) +
           std::min(s.pictures, s.values.size());
}

ExperimentResult run_experiment(const ExperimentSetup& s) {
    check_setup(s);
    const Partition parts = partition(s);
    const std::size_t folds = parts.train.size();
    const std::size_t per_step = folds * static_cast<std::size_t>(s.repeats);
    const std::size_t steps = s.values.size();
    const std::size_t measures = steps * per_step;
    const std::size_t total = experiment_tasks(s);
    const int threads = helper_threads(s);

    // One untrained copy of the algorithm per helper, made here: copies from one instance on
    // several threads would overlap its calls.
    Alg base(s.algorithm);
    base.alg_d->params_d = ParamSet{base.alg_d->class_name(), s.params};
    const std::vector<Alg> bases(static_cast<std::size_t>(std::max(threads, 1)), base);
    // Built once and then just read by the tasks; it stays empty when there are Eval points.
    std::vector<MLToolData> fold_test;
    for (const IndexList& t : parts.test)
        fold_test.push_back(data_rows(s.train, t));

    // Has its full size before the threads start, so each task writes to an element of its own,
    // without a lock and without a reallocation under it.
    std::vector<TaskOutcome> outcomes(measures);
    const auto measure = [&](std::size_t i, std::size_t slot) {
        // The index counts folds fastest, then repeats, then steps. With 5 folds and 2 repeats, i
        // = 17 is step 17 / 10 = 1, repeat 7 / 5 = 1 and fold 17 % 5 = 2. The averaging below
        // relies on this layout.
        const std::size_t step = i / per_step;
        const int repeat = static_cast<int>((i % per_step) / folds);
        const std::size_t fold = i % folds;
        TaskOutcome& out = outcomes[i];
        try {
            cancellation_point();
            Alg work = step_copy(bases[slot], s, step, repeat);
            const IndexList rows =
                s.vary == EXPERIMENT_SIZE
                    ? nested_subset(s.train.labels, parts.train[fold], fraction_of(s, step))
                    : parts.train[fold];
            const MLToolData trained_on = data_rows(s.train, rows);
            // The clock covers the training alone; choosing the rows and predicting are left out
            // of it.
            const auto start = std::chrono::steady_clock::now();
            train_or_throw(work, trained_on);
            out.ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            cancellation_point();
            out.points = static_cast<double>(rows.size());
            // The training error is taken on the rows this task trained on, which for a size sweep
            // is the subset and not the whole fold.
            out.train_error = error_percent(trained_on.labels, predicted_labels(work, trained_on));
            const MLToolData& test = s.eval ? *s.eval : fold_test[fold];
            out.eval_error = error_percent(test.labels, predicted_labels(work, test));
        } catch (const Cancelled&) {
            // Passed on ahead of the general handlers, which would otherwise record a cancel as a
            // failed measurement and let the run go on.
            throw;
        } catch (const std::exception& e) {
            out.failure = e.what();
        } catch (...) {
            out.failure = "unknown failure";
        }
    };
    if (!on_helpers(measures, threads, 0, total, measure)) throw Cancelled();

    ExperimentResult result;
    result.measurements = static_cast<int>(per_step);
    for (std::size_t step = 0; step < steps; ++step) {
        ExperimentRow row;
        row.value = s.values[step];
        row.text = sweep_value_text(row.value, s.field ? &*s.field : nullptr);
        double train = 0.0, eval = 0.0, ms = 0.0, points = 0.0;
        // The first failure ends the loop and becomes the row's failure; a step is averaged just
        // when all its measurements succeeded.
        for (std::size_t k = 0; k < per_step && row.failure.empty(); ++k) {
            const TaskOutcome& o = outcomes[step * per_step + k];
            row.failure = o.failure;
            train += o.train_error;
            eval += o.eval_error;
            ms += o.ms;
            points += o.points;
        }
        if (row.ok()) {
            const double n = static_cast<double>(per_step);
            row.train_error = train / n;
            row.eval_error = eval / n;
            row.train_ms = ms / n;
            row.train_points = points / n;
            // The spread is the sample standard deviation over the measurements. Errors of 10 and
            // 14 have mean 12 and squares 4 + 4 = 8, so it is sqrt(8 / 1), about 2.83. A single
            // measurement would divide by zero and gets 0.
            double squares = 0.0;
            for (std::size_t k = 0; k < per_step; ++k) {
                const double d = outcomes[step * per_step + k].eval_error - row.eval_error;
                squares += d * d;
            }
            row.eval_sd = per_step > 1 ? std::sqrt(squares / (n - 1.0)) : 0.0;
            // The strict comparison leaves a tie with the earlier step. The current row is
            // appended after this test, so best refers to it by the index it is about to get.
            if (!result.best || row.eval_error < result.rows[*result.best].eval_error)
                result.best = step;
        }
        result.rows.push_back(std::move(row));
    }

    // The pictures: the steps that ran, trained once more on all training points.
    IndexList ran;
    for (std::size_t step = 0; step < steps; ++step)
        if (result.rows[step].ok()) ran.push_back(step);
    if (result.best && s.pictures > 0) {
        // pictured_steps works on positions within ran, where failed steps are absent, so best is
        // translated to such a position and ran[k] leads back to the step. If steps 0, 1, 3, 4 ran
        // and 3 is the best, its position is 2.
        const std::size_t best_at =
            static_cast<std::size_t>(std::find(ran.begin(), ran.end(), *result.best) - ran.begin());
        for (const std::size_t k : pictured_steps(ran.size(), best_at, s.pictures))
            result.pictured.push_back(PicturedStep{ran[k], Alg(), {}});
    }
    IndexList all(s.train.labels.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i;
    const auto picture = [&](std::size_t k, std::size_t slot) {
        // The list is complete before the helpers start and each task fills one element, so the
        // reference stays valid.
        PicturedStep& p = result.pictured[k];
        try {
            cancellation_point();
            // Repeat 0 keeps the seed as it was given.
            Alg work = step_copy(bases[slot], s, p.step, 0);
            const IndexList rows = s.vary == EXPERIMENT_SIZE
                                       ? nested_subset(s.train.labels, all, fraction_of(s, p.step))
                                       : all;
            train_or_throw(work, data_rows(s.train, rows));
            // Stored after a successful training; otherwise the entry keeps its empty Alg and gets
            // the failure text.
            p.trained = std::move(work);
        } catch (const Cancelled&) {
            throw;
        } catch (const std::exception& e) {
            p.failure = e.what();
        }
    };
    // Starting from measures lets the progress go on from the first pass instead of beginning
    // again.
    if (!on_helpers(result.pictured.size(), threads, measures, total, picture)) throw Cancelled();
    // Brings the progress to its end even when fewer pictures were trained than experiment_tasks
    // had counted.
    report_progress(total, total);
    return result;
}

// ---------------------------------------------------------------------------------------
// Texts

namespace {

std::string csv_cell(const std::string& text) {
    // Text without a comma, quote or line break is returned unchanged. Otherwise quotes are
    // doubled and a line break becomes a blank, so that a record stays on one line: the text a
    // "b", c becomes "a ""b"", c".
    if (text.find_first_of(",\"\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

std::string number_or_dash(double v, int decimals) {
    return std::isnan(v) ? std::string("-") : format_fixed(v, decimals);
}

bool is_size(const std::string& vary) {
    return vary == EXPERIMENT_SIZE;
}

// "neighbor = 13" or "training set size = 45%".
std::string setting_text(const ExperimentSetup& s, double v) {
    // Rounding hides the remainder of the binary product: 100.0 * 0.07 comes out slightly above 7
    // and is still shown as 7%.
    if (is_size(s.vary)) return "training set size = " + format_number(rounded(100.0 * v, 2)) + "%";
    return s.vary + " = " + sweep_value_text(v, s.field ? &*s.field : nullptr);
}

}  // namespace

std::string experiment_table_text(const ExperimentResult& result, char separator) {
    // Decided for the whole table beforehand, so that the header and the rows have the same
    // columns. The failure text is quoted in a comma-separated table and written as it is with
    // another separator.
    const bool failures = std::any_of(result.rows.begin(), result.rows.end(),
                                      [](const ExperimentRow& r) { return !r.ok(); });
    const std::string sep(1, separator);
    std::string out = "value" + sep + "train_error" + sep + "eval_error" + sep + "eval_sd" + sep +
                      "train_ms" + (failures ? sep + "failure" : std::string()) + "\n";
    for (const ExperimentRow& r : result.rows) {
        out += r.text + sep + number_or_dash(r.train_error, 2) + sep +
               number_or_dash(r.eval_error, 2) + sep + number_or_dash(r.eval_sd, 2) + sep +
               number_or_dash(r.train_ms, 2);
        if (failures) out += sep + (separator == ',' ? csv_cell(r.failure) : r.failure);
        out += "\n";
    }
    return out;
}

std::string experiment_measure_text(const ExperimentSetup& s) {
    if (s.eval) {
        std::string text = "the Eval points";
        if (s.repeats > 1) text += ", " + std::to_string(s.repeats) + " repeats";
        return text;
    }
    // Folds given by the caller are counted themselves, as s.folds does not apply to them.
    const std::size_t k =
        s.held_out.empty() ? static_cast<std::size_t>(s.folds) : s.held_out.size();
    std::string text = std::to_string(k) + "-fold cross-validation";
    if (s.repeats > 1) text += ", " + std::to_string(s.repeats) + " repeats";
    return text;
}

std::string experiment_summary(const ExperimentSetup& s, const ExperimentResult& result) {
    const std::string key = s.algorithm.alg_d ? s.algorithm.alg_d->class_name() : std::string();
    std::string line = "Experiment " + key + " ";
    if (!result.rows.empty()) {
        const std::string first = setting_text(s, result.rows.front().value);
        const std::string last = setting_text(s, result.rows.back().value);
        // The second setting loses its name, giving for example "neighbor = 1..25". Both forms of
        // setting_text contain "= ", so the search finds it.
        line += first + ".." + last.substr(last.find("= ") + 2);
    }
    line +=
        " (" + std::to_string(result.rows.size()) + " steps, " + experiment_measure_text(s) + "): ";
    // best is unset when no row succeeded, so this return has to come before it is dereferenced.
    if (!result.best) return line + "every step failed";
    const ExperimentRow& best = result.rows[*result.best];
    line += "lowest error " + format_fixed(best.eval_error, 2) + "% \u00b1 " +
            format_fixed(best.eval_sd, 2) + " at " + setting_text(s, best.value);
    const auto failed = std::count_if(result.rows.begin(), result.rows.end(),
                                      [](const ExperimentRow& r) { return !r.ok(); });
    if (failed > 0) line += " (" + std::to_string(failed) + " failed)";
    return line;
}

}  // namespace zarn
