// Experiments: the fold partition, the nested training-set subsets, the swept values, and the
// runner's numbers against trainings and a nearest-neighbour vote computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

#include "alg_test_support.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_experiment.h"
#include "toy_algorithm.h"

namespace zarn {
namespace {

using alg_test::gaussian;
using alg_test::StdoutCapture;

// One label per character, so a position in the string is also the row index that folds and
// subsets refer to.
std::vector<Label> labels_of(const std::string& classes) {
    std::vector<Label> out;
    for (const char c : classes)
        out.emplace_back(std::string(1, c));
    return out;
}

// ---------------------------------------------------------------------------------------
// Folds and subsets

TEST(ExperimentFolds, EveryPointInOneFoldStratifiedAndTheSameEachTime) {
    struct Case {
        std::string classes;
        int k;
    };
    // The list includes classes smaller than k and, in the last case, more folds than points; the
    // function still returns k folds, some of them empty.
    for (const Case& c : {Case{"aabababbba", 2}, Case{"aaaaaaaaaabbbcc", 5}, Case{"abc", 3},
                          Case{"aaaaabbbbbbbbbbbbbbbbbbbbbbbbb", 20}, Case{"ab", 4}}) {
        SCOPED_TRACE(c.classes + " k=" + std::to_string(c.k));
        const std::vector<Label> labels = labels_of(c.classes);
        // Each class is counted from fold 0 on its own. In "abc" with 3 folds all three points are
        // the first of their class, so all land in fold 0 and the other two folds stay empty.
        const auto folds = stratified_folds(labels, c.k);
        ASSERT_EQ(folds.size(), static_cast<std::size_t>(c.k));
        std::vector<int> seen(labels.size(), 0);
        for (const IndexList& f : folds) {
            EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
            // at() throws on an index beyond the labels, so a stray index fails the test instead
            // of writing out of bounds.
            for (const std::size_t i : f)
                ++seen.at(i);
        }
        EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
        // Stratified: each class's counts over the folds differ by one at most.
        for (const char cls : std::set<char>(c.classes.begin(), c.classes.end())) {
            // Empty folds are counted too, as 0, so a class with fewer points than folds may have
            // counts of 0 and 1 but not 2.
            std::vector<int> count;
            for (const IndexList& f : folds)
                count.push_back(static_cast<int>(std::count_if(
                    f.begin(), f.end(), [&](std::size_t i) { return c.classes[i] == cls; })));
            const auto [lo, hi] = std::minmax_element(count.begin(), count.end());
            EXPECT_LE(*hi - *lo, 1) << cls;
        }
        // Nothing is drawn at random: the same labels and k give the same folds.
        EXPECT_EQ(stratified_folds(labels, c.k), folds);
    }
    // The rule itself: the i-th point of a class goes to fold i mod k.
    EXPECT_EQ(stratified_folds(labels_of("abaaba"), 2),
              (std::vector<IndexList>{{0, 1, 3}, {2, 4, 5}}));
    // A single fold would hold out every point and leave none to train on.
    EXPECT_THROW(stratified_folds(labels_of("ab"), 1), std::invalid_argument);
}

TEST(ExperimentSubsets, BitReversedOrder) {
    // Counts upwards with the bits reversed: 1 is 001 in three bits and becomes 100, which is 4.
    // For 5 indices three bits are still needed and the results above 4 drop out: 0, 4, 2, (6), 1,
    // (5), 3. Any leading part of the order is thus spread over the whole range.
    EXPECT_EQ(bit_reversed_order(8), (IndexList{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(bit_reversed_order(5), (IndexList{0, 4, 2, 1, 3}));  // reversed 0, 4, 2, 6, 1
    EXPECT_EQ(bit_reversed_order(2), (IndexList{0, 1}));
    EXPECT_EQ(bit_reversed_order(1), (IndexList{0}));
    EXPECT_TRUE(bit_reversed_order(0).empty());
    // Each length must give a permutation, including those just below and above the powers of two
    // up to 64, where the number of bits changes.
    for (std::size_t n = 1; n < 70; ++n) {
        IndexList order = bit_reversed_order(n);
        std::sort(order.begin(), order.end());
        IndexList all(n);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(order, all) << n;
    }
}

TEST(ExperimentSubsets, NestedStratifiedAndOfTheRightSize) {
    // 30 of a, 8 of b, 1 of c, interleaved; a subset of the odd rows too.
    std::string classes;
    // The b's follow i = 1, 5, ..., 29, which makes eight.
    for (int i = 0; i < 30; ++i)
        classes += i % 4 == 1 ? "ab" : "a";
    classes += "c";
    const std::vector<Label> labels = labels_of(classes);
    IndexList all(labels.size());
    std::iota(all.begin(), all.end(), 0);
    IndexList odd;
    for (std::size_t i = 1; i < labels.size(); i += 2)
        odd.push_back(i);
    for (const IndexList* rows : {&all, &odd}) {
        // The subset of the previous fraction. The fractions rise, so each subset must contain the
        // one before; the empty start makes the first check hold trivially.
        IndexList before;
        for (const double f : {0.05, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.7, 1.0}) {
            SCOPED_TRACE(f);
            const IndexList kept = nested_subset(labels, *rows, f);
            // std::includes needs sorted ranges, so the kept rows have to come back in ascending
            // order.
            EXPECT_TRUE(std::includes(kept.begin(), kept.end(), before.begin(), before.end()));
            for (const char cls : std::string("abc")) {
                const auto n = std::count_if(rows->begin(), rows->end(),
                                             [&](std::size_t i) { return classes[i] == cls; });
                const auto k = std::count_if(kept.begin(), kept.end(),
                                             [&](std::size_t i) { return classes[i] == cls; });
                // The only c is at index 38, so the odd rows have none and there is nothing to
                // keep.
                if (n > 0) {
                    // The share is rounded up and is at least one point: of 8 b's, 0.1 keeps 1 and
                    // 0.25 keeps 2, and the lone c stays at every fraction. The small subtraction
                    // stops a product a hair above a whole number from being rounded up to the
                    // next.
                    EXPECT_EQ(k, std::max<long>(1, std::lround(std::ceil(f * n - 1e-9))));
                }
            }
            before = kept;
        }
        // The last fraction is 1.0, which must give back the rows themselves.
        EXPECT_EQ(before, *rows);
    }
    // 0.1 of 30 is 3 (the fraction's binary form lies a hair above), taken 0, 16, 8 by the
    // bit-reversed order of 30 indices (5 bits).
    const std::vector<Label> thirty = labels_of(std::string(30, 'a'));
    IndexList rows(30);
    std::iota(rows.begin(), rows.end(), 0);
    // Returned sorted, not in the order taken.
    EXPECT_EQ(nested_subset(thirty, rows, 0.1), (IndexList{0, 8, 16}));
    // The fraction must be above 0 and at most 1.
    EXPECT_THROW(nested_subset(thirty, rows, 0.0), std::invalid_argument);
    EXPECT_THROW(nested_subset(thirty, rows, 1.5), std::invalid_argument);
}

// ---------------------------------------------------------------------------------------
// Values

TEST(ExperimentValues, RangesScalesAndRounding) {
    // Whole numbers from 1 to 100; gamma below is a decimal field with two places. The field sets
    // both the limits and the rounding of a sweep.
    const CatalogueField neighbor = catalogue_field(std::vector<std::string>{"1", "100", "5"}, 2);
    const CatalogueField gamma = catalogue_field(std::vector<std::string>{"0.01", "100", "1"}, 2);
    struct Case {
        SweepRange range;
        // Null stands for a sweep of the training-set fraction, which has no catalogue field.
        const CatalogueField* field;
        std::vector<double> values;
    };
    // Traced: 1 to 50 in 3 steps has 25.5 in the middle, which becomes 26. On the logarithmic
    // scale 1 to 100 in 5 steps multiplies by about 3.16, giving 3.16 and 31.6, rounded to 3 and
    // 32. From 0.01 to 0.1 in 4 steps the factor is about 2.15, so 0.0215 and 0.0464 become 0.02
    // and 0.05. Without a field four decimals are kept: 0.36667 becomes 0.3667.
    const std::vector<Case> cases = {
        {{1, 5, 9, false}, &neighbor, {1, 2, 3, 4, 5}},  // halves round away, repeats go
        {{1, 50, 3, false}, &neighbor, {1, 26, 50}},
        {{1, 100, 5, true}, &neighbor, {1, 3, 10, 32, 100}},
        {{0.01, 100, 5, true}, &gamma, {0.01, 0.1, 1, 10, 100}},
        {{0.01, 0.1, 4, true}, &gamma, {0.01, 0.02, 0.05, 0.1}},  // two decimals, as the box
        {{7, 7, 4, false}, &neighbor, {7}},
        {{0.05, 1, 4, false}, nullptr, {0.05, 0.3667, 0.6833, 1}},
        {{0.1, 1, 2, true}, nullptr, {0.1, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<double> v = sweep_values(c.range, c.field);
        // Asserted before the loop, which indexes both lists. Dropped repeats make the list
        // shorter than the steps asked for.
        ASSERT_EQ(v.size(), c.values.size()) << c.range.from << ".." << c.range.to;
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_NEAR(v[i], c.values[i], 1e-12) << i;
    }
    // The text follows the field's decimals: none for neighbor, two for gamma.
    EXPECT_EQ(sweep_value_text(13, &neighbor), "13");
    EXPECT_EQ(sweep_value_text(0.05, &gamma), "0.05");
    EXPECT_EQ(sweep_value_text(0.25, nullptr), "0.25");
    // Ranges that cannot be swept.
    for (const SweepRange& bad :
         {SweepRange{0, 50, 5, false}, SweepRange{1, 101, 5, false}, SweepRange{50, 1, 5, false},
          SweepRange{1, 50, 0, false}, SweepRange{1, 50, EXPERIMENT_MAX_STEPS + 1, false}})
        EXPECT_THROW(sweep_values(bad, &neighbor), std::invalid_argument) << bad.from;
    // A logarithmic scale cannot start at 0, and a fraction, tried on the next line, cannot exceed
    // 1.
    EXPECT_THROW(sweep_values({0, 1, 5, true}, nullptr), std::invalid_argument);
    EXPECT_THROW(sweep_values({0.5, 1.5, 5, false}, nullptr), std::invalid_argument);
    // A choice has no numeric range to step through.
    const CatalogueField choice = catalogue_field(std::string("rbf, linear"), 2);
    EXPECT_THROW(sweep_values({1, 2, 2, false}, &choice), std::invalid_argument);

    // A range gets the logarithmic scale when it spans more than two decades: 0.01 to 1000 is five
    // and 1 to 1000 is three. From 0 the ratio does not exist.
    EXPECT_TRUE(logarithmic_preset(0.01, 1000));  // SVM's c
    EXPECT_TRUE(logarithmic_preset(1, 1000));     // MLP's hidden_size
    EXPECT_FALSE(logarithmic_preset(1, 100));     // exactly two decades
    EXPECT_FALSE(logarithmic_preset(0, 10000));   // a range from 0
}

TEST(ExperimentValues, PicturedSteps) {
    // The second argument is a step that must be among the pictures, beside the first and the
    // last. The lists follow from halving the widest gap until five steps are held. With step 3,
    // the gap 3..24 gives 13, then 13..24 gives 18. With five steps or fewer all are pictured.
    EXPECT_EQ(pictured_steps(25, 12), (IndexList{0, 6, 12, 18, 24}));
    EXPECT_EQ(pictured_steps(25, 0), (IndexList{0, 6, 12, 18, 24}));
    EXPECT_EQ(pictured_steps(25, 3), (IndexList{0, 3, 13, 18, 24}));
    EXPECT_EQ(pictured_steps(4, 2), (IndexList{0, 1, 2, 3}));
    EXPECT_EQ(pictured_steps(3, 1), (IndexList{0, 1, 2}));
    EXPECT_EQ(pictured_steps(1, 0), (IndexList{0}));
    EXPECT_TRUE(pictured_steps(0, 0).empty());
}

// ---------------------------------------------------------------------------------------
// The runner

// Two overlapping Gaussian classes of 24 points each, without two equal points.
MLToolData overlapping(unsigned seed, int per_class = 24) {
    // Both classes draw from this one generator, and a braced list is evaluated left to right, so
    // the seed alone fixes the points.
    std::mt19937 gen(seed);
    return MLToolData::from_zarn({gaussian(gen, per_class, 0.0, 0.0, 1.0, 1.0),
                                  gaussian(gen, per_class, 1.2, 0.6, 1.0, 1.0)});
}

// A KNN sweep over neighbor that a test completes by choosing folds, held_out or eval. Left as it
// is, it runs 5-fold cross-validation, as the summary test shows.
ExperimentSetup knn_setup(const MLToolData& data, std::vector<double> values) {
    ExperimentSetup s;
    // EXPECT, because the fatal ASSERT form cannot be used in a function that returns a value.
    EXPECT_TRUE(s.algorithm.set("KNN"));
    s.algorithm = Alg(s.algorithm);  // a copy of its own: the registry's instance stays
    // The 5 is the value used when something other than neighbor is varied; a sweep of neighbor
    // replaces it at each step.
    s.params = ParamBlock{{"name", std::string("KNN")}, {"neighbor", std::string("5")}};
    s.vary = "neighbor";
    s.field = catalogue_field(std::vector<std::string>{"1", "100", "5"}, 2);
    s.values = std::move(values);
    s.train = data;
    // No trained copies are kept unless a test asks for them.
    s.pictures = 0;
    return s;
}

// The majority of the k nearest training rows (no ties: odd k, two classes, distinct points).
std::int64_t vote(const MLToolData& d, const IndexList& train, Eigen::Index row, int k) {
    // Pairs sort by distance first. The squared distance is enough, since the root would not
    // change the order. A row that is itself in the training list is found at distance 0, so its
    // own label wins for k = 1.
    std::vector<std::pair<double, std::int64_t>> near;
    for (const std::size_t i : train)
        near.emplace_back(
            (d.data.row(static_cast<Eigen::Index>(i)) - d.data.row(row)).squaredNorm(),
            std::get<std::int64_t>(d.labels[i]));
    std::sort(near.begin(), near.end());
    // Labels are 0 and 1, so counting the ones is enough for a majority. At least k training rows
    // must be present.
    int ones = 0;
    for (int j = 0; j < k; ++j)
        ones += near[static_cast<std::size_t>(j)].second == 1 ? 1 : 0;
    return 2 * ones > k ? 1 : 0;
}

// The list of tested rows must not be empty, as its size is the divisor. Passing the training rows
// as the tested ones gives the training error.
double wrong_percent(const MLToolData& d, const IndexList& train, const IndexList& test, int k) {
    int wrong = 0;
    for (const std::size_t i : test)
        wrong +=
            vote(d, train, static_cast<Eigen::Index>(i), k) != std::get<std::int64_t>(d.labels[i]);
    return 100.0 * wrong / static_cast<double>(test.size());
}

TEST(ExperimentRunner, KnnSweepMatchesAVoteComputedHere) {
    const MLToolData data = overlapping(11);
    // Three folds given as index lists: every third row, not the stratified partition.
    std::vector<IndexList> held(3);
    // The 48 points go round three lists, 16 each, which leaves 32 to train on.
    for (std::size_t i = 0; i < data.labels.size(); ++i)
        held[i % 3].push_back(i);
    // Odd values only, since an even k could end in a tie that the vote here does not settle as
    // the algorithm might.
    ExperimentSetup s = knn_setup(data, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21});
    s.held_out = held;
    const ExperimentResult r = run_experiment(s);
    ASSERT_EQ(r.rows.size(), s.values.size());
    // One measurement per given list; the lists take the place of the generated folds.
    EXPECT_EQ(r.measurements, 3);

    std::size_t best = 0;
    std::vector<double> means;
    for (std::size_t step = 0; step < s.values.size(); ++step) {
        const int k = static_cast<int>(s.values[step]);
        std::vector<double> train_err, eval_err;
        for (const IndexList& test : held) {
            IndexList train;
            // The training rows of a fold are all the rows that it does not hold out.
            for (std::size_t i = 0; i < data.labels.size(); ++i)
                if (std::find(test.begin(), test.end(), i) == test.end()) train.push_back(i);
            train_err.push_back(wrong_percent(data, train, train, k));
            eval_err.push_back(wrong_percent(data, train, test, k));
        }
        const double mean = (eval_err[0] + eval_err[1] + eval_err[2]) / 3.0;
        double sq = 0.0;
        for (const double e : eval_err)
            sq += (e - mean) * (e - mean);
        const ExperimentRow& row = r.rows[step];
        SCOPED_TRACE(k);
        ASSERT_TRUE(row.ok()) << row.failure;
        EXPECT_EQ(row.text, std::to_string(k));
        EXPECT_NEAR(row.train_error, (train_err[0] + train_err[1] + train_err[2]) / 3.0, 1e-9);
        EXPECT_NEAR(row.eval_error, mean, 1e-9);
        // The sample standard deviation over three folds divides by 3 - 1 = 2.
        EXPECT_NEAR(row.eval_sd, std::sqrt(sq / 2.0), 1e-9);
        EXPECT_DOUBLE_EQ(row.train_points, 32.0);
        means.push_back(mean);
        // The strict comparison keeps the earlier step when two means are equal, and the runner is
        // held to the same choice.
        if (mean < means[best]) best = step;
    }
    EXPECT_EQ(r.rows[0].train_error, 0.0);  // one neighbour: every training point is its own
    ASSERT_TRUE(r.best);
    EXPECT_EQ(*r.best, best);
    EXPECT_GT(best, 0U);  // the fixture overlaps: one neighbour is not the best
}

TEST(ExperimentRunner, OnEvalPointsTheNumbersOfATrainingAtThatSetting) {
    // Different seeds give separate samples of the same two distributions, one to train on and one
    // to judge by.
    const MLToolData train = overlapping(3);
    const MLToolData eval = overlapping(4);
    ExperimentSetup s = knn_setup(train, {1, 7});
    // With Eval points there is one training per step on all of the training data, and no folds.
    s.eval = eval;
    s.pictures = 2;
    const ExperimentResult r = run_experiment(s);
    ASSERT_EQ(r.rows.size(), 2U);
    for (std::size_t step = 0; step < 2; ++step) {
        Alg alg;
        // Trains by hand from the text in the row, so the numbers must be reproducible from what
        // the table shows.
        ASSERT_TRUE(alg.set_parameters(
            ParamSet{"KNN", {{"name", std::string("KNN")}, {"neighbor", r.rows[step].text}}}));
        ASSERT_TRUE(alg.train(train));
        // accuracy is a share between 0 and 1, while the rows hold errors in percent.
        const double train_error =
            100.0 * (1.0 - Alg::accuracy(train.labels, alg.predict(train)->labels));
        const double eval_error =
            100.0 * (1.0 - Alg::accuracy(eval.labels, alg.predict(eval)->labels));
        EXPECT_DOUBLE_EQ(r.rows[step].train_error, train_error);
        EXPECT_DOUBLE_EQ(r.rows[step].eval_error, eval_error);
        // A single measurement has no spread, and 0 is reported, not NaN.
        EXPECT_EQ(r.rows[step].eval_sd, 0.0);
        // The pictured copies are trained at their step's value on all training points.
        ASSERT_EQ(r.pictured.size(), 2U);
        const Alg& pictured = r.pictured[step].trained;
        ASSERT_TRUE(pictured.alg_d);
        EXPECT_EQ(param_text(pictured.alg_d->params_d.params, "neighbor"), r.rows[step].text);
        // The pictured model must equal the one trained by hand, not merely predict alike.
        EXPECT_EQ(pictured.alg_d->model_d, alg.alg_d->model_d);
    }
    EXPECT_EQ(r.rows[0].train_error, 0.0);
}

TEST(ExperimentRunner, LearningCurveEndsAtTheSweepOfTheCurrentValue) {
    const MLToolData data = overlapping(5, 20);
    ExperimentSetup size = knn_setup(data, {0.25, 0.5, 1.0});
    // The values are now fractions of the training rows and neighbor stays at its 5. The fraction
    // is no catalogue parameter, so the field is cleared.
    size.vary = EXPERIMENT_SIZE;
    size.field.reset();
    size.folds = 4;
    const ExperimentResult curve = run_experiment(size);
    ExperimentSetup at5 = knn_setup(data, {5});
    // The same number of folds as above, so both runs hold out the same rows.
    at5.folds = 4;
    const ExperimentResult sweep = run_experiment(at5);
    ASSERT_EQ(curve.rows.size(), 3U);
    // At fraction 1.0 the nested subset is the whole training part of the fold, so both runs train
    // on identical data and exact equality can be asked.
    EXPECT_EQ(curve.rows[2].eval_error, sweep.rows[0].eval_error);
    EXPECT_EQ(curve.rows[2].eval_sd, sweep.rows[0].eval_sd);
    EXPECT_EQ(curve.rows[2].train_error, sweep.rows[0].train_error);
    // Each fold trains on 15 of a class's 20 points: ceil(f * 15) of each of the two classes.
    EXPECT_DOUBLE_EQ(curve.rows[0].train_points, 2 * 4.0);
    // 0.5 * 15 = 7.5 is taken up to 8; at 0.25 it was 3.75, taken up to 4.
    EXPECT_DOUBLE_EQ(curve.rows[1].train_points, 2 * 8.0);
    EXPECT_DOUBLE_EQ(curve.rows[2].train_points, 2 * 15.0);
    EXPECT_EQ(curve.rows[0].text, "0.25");
}

// A random forest sweep, for the checks that need an algorithm with a random_state. The max_depth
// of 3 is replaced by 1, 3 and 6 in turn, and all three steps are pictured so that the models can
// be compared as well.
ExperimentSetup forest_setup(const MLToolData& data) {
    ExperimentSetup s;
    EXPECT_TRUE(s.algorithm.set("RNF"));
    s.algorithm = Alg(s.algorithm);
    s.params = ParamBlock{{"name", std::string("RNF")},
                          {"estimator", std::string("8")},
                          {"max_depth", std::string("3")},
                          {"criterion", std::string("gini")},
                          {"random_state", std::string("27")}};
    s.vary = "max_depth";
    s.field = catalogue_field(std::vector<std::string>{"1", "50", "10"}, 2);
    s.values = {1, 3, 6};
    s.train = data;
    s.folds = 3;
    s.pictures = 3;
    return s;
}

// Compares without tolerance. It suits only runs in which no step failed, because a failed step
// has a NaN error and NaN does not equal itself.
void expect_same_numbers(const ExperimentResult& a, const ExperimentResult& b) {
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        EXPECT_EQ(a.rows[i].train_error, b.rows[i].train_error) << i;
        EXPECT_EQ(a.rows[i].eval_error, b.rows[i].eval_error) << i;
        EXPECT_EQ(a.rows[i].eval_sd, b.rows[i].eval_sd) << i;
        EXPECT_EQ(a.rows[i].failure, b.rows[i].failure) << i;
    }
    EXPECT_EQ(a.best, b.best);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(a.pictured.size(), b.pictured.size());
    for (std::size_t i = 0; i < a.pictured.size(); ++i)
        EXPECT_EQ(a.pictured[i].trained.alg_d->model_d, b.pictured[i].trained.alg_d->model_d);
}

TEST(ExperimentRunner, OneThreadOrTwoGiveTheSameNumbers) {
    ExperimentSetup s = forest_setup(overlapping(7));
    // 2 repeats of 3 folds make the 6 measurements checked below.
    s.repeats = 2;
    s.threads = 1;
    const ExperimentResult one = run_experiment(s);
    // Only the thread count changes, so any difference would come from the order in which the
    // trainings finish or from shared random state.
    s.threads = 2;
    const ExperimentResult two = run_experiment(s);
    expect_same_numbers(one, two);
    EXPECT_EQ(one.measurements, 6);

    // Repeat r trains with random_state + r: the mean of two single runs.
    ExperimentSetup single = forest_setup(overlapping(7));
    const ExperimentResult at27 = run_experiment(single);
    single.params.set("random_state", std::string("28"));
    const ExperimentResult at28 = run_experiment(single);
    for (std::size_t i = 0; i < two.rows.size(); ++i) {
        // The mean over 6 measurements equals the mean of the two 3-fold means, as both groups
        // have the same size. Summing in another order may change the last digits, hence the
        // tolerance.
        EXPECT_NEAR(two.rows[i].eval_error, (at27.rows[i].eval_error + at28.rows[i].eval_error) / 2,
                    1e-9);
        EXPECT_NEAR(two.rows[i].train_error,
                    (at27.rows[i].train_error + at28.rows[i].train_error) / 2, 1e-9);
    }
}

// TOY that refuses to train at one shift.
class FailsAtTwo : public AlgClone<FailsAtTwo> {
  public:
    FailsAtTwo() : AlgClone<FailsAtTwo>("FAILS_AT_TWO", Value::map()) {}
    std::optional<TrainResult> train(const MLToolData& data, bool w,
                                     const std::string& f) override {
        // Compared as text, so the sweep has to write the step with two decimals; "2" would train
        // normally.
        if (param_text(params_d.params, "shift") == "2.00")
            throw std::runtime_error("no training at shift 2");
        testing::TOY toy;
        toy.params_d = params_d;
        auto r = toy.train(data, w, f);
        // The inner TOY is gone after this call, so its model is carried over for predict to find.
        model_d.model = toy.model_d.model;
        return r;
    }
    std::optional<PredictResult> predict(const MLToolData& data, const ModelRecord* m) override {
        testing::TOY toy;
        toy.params_d = params_d;
        // A record passed in takes precedence over the model of this instance. It is placed in the
        // inner TOY, which is then called with null and uses its own.
        toy.model_d.model = (m ? *m : model_d).model;
        return toy.predict(data, nullptr);
    }
};

TEST(ExperimentRunner, AFailingStepKeepsItsMessageAndTheOthersRun) {
    // The registry outlives the test, so a repeated run in the same process finds the name already
    // there.
    if (!ALGS.contains("FAILS_AT_TWO")) ALGS.add("FAILS_AT_TWO", std::make_unique<FailsAtTwo>());
    ExperimentSetup s;
    ASSERT_TRUE(s.algorithm.set("FAILS_AT_TWO"));
    s.algorithm = Alg(s.algorithm);
    s.params = ParamBlock{{"name", std::string("FAILS_AT_TWO")}, {"shift", std::string("0")}};
    s.vary = "shift";
    // The "0.0" makes this a decimal field, whose steps are written "0.00", "1.00", "2.00" and so
    // on; with "0" they would be whole numbers and the failure would not occur.
    s.field = catalogue_field(std::vector<std::string>{"0.0", "4", "0"}, 2);
    s.values = {0, 1, 2, 3, 4};
    s.params.set("shift", std::string("0.00"));
    s.train = overlapping(9);
    s.folds = 3;
    const ExperimentResult r = run_experiment(s);
    ASSERT_EQ(r.rows.size(), 5U);
    // The text of the exception becomes the failure of its row, and run_experiment itself returns
    // normally.
    EXPECT_EQ(r.rows[2].failure, "no training at shift 2");
    // NaN keeps a failed step from being read as an error of 0 percent.
    EXPECT_TRUE(std::isnan(r.rows[2].eval_error));
    for (const std::size_t i : {0U, 1U, 3U, 4U}) {
        EXPECT_TRUE(r.rows[i].ok()) << i;
        EXPECT_FALSE(std::isnan(r.rows[i].eval_error)) << i;
    }
    // The pictures leave the failed step out.
    ASSERT_EQ(r.pictured.size(), 4U);
    for (const PicturedStep& p : r.pictured)
        EXPECT_NE(p.step, 2U);
    const std::string table = experiment_table_text(r);
    // The failure column is added when a step has failed; the table test below, without failures,
    // expects a header without it. The four dashes stand for the two errors, the deviation and the
    // time.
    EXPECT_NE(table.find("\tfailure\n"), std::string::npos);
    EXPECT_NE(table.find("2.00\t-\t-\t-\t-\tno training at shift 2\n"), std::string::npos);
    EXPECT_NE(experiment_summary(s, r).find("(1 failed)"), std::string::npos);
}

TEST(ExperimentRunner, RefusesWhatCannotRunAndStopsWhenCancelled) {
    const MLToolData data = overlapping(2, 4);
    ExperimentSetup s = knn_setup(data, {1, 3});
    // Each refusal below starts from a setup that is valid but for one entry, which is why values
    // are put back between the calls.
    s.folds = 9;  // more folds than points
    EXPECT_THROW(run_experiment(s), std::invalid_argument);
    s.folds = 21;
    EXPECT_THROW(run_experiment(s), std::invalid_argument);
    s.folds = 2;
    s.repeats = 2;  // KNN has no random_state
    EXPECT_THROW(run_experiment(s), std::invalid_argument);
    s.repeats = 1;
    s.vary = "nonexistent";
    EXPECT_THROW(run_experiment(s), std::invalid_argument);
    s.vary = "neighbor";
    // Index 99 lies beyond the 8 points.
    s.held_out = {{0, 1}, {99}};
    EXPECT_THROW(run_experiment(s), std::invalid_argument);
    // The setup could run again from here, so the exception below can come only from the
    // cancellation.
    s.held_out.clear();

    RunControl control;
    // Requested before the start, so the run must notice it without completing the sweep.
    control.request_cancel();
    // Makes the control current for the calls that follow. It is declared after the control and so
    // is destroyed first, while the control still exists.
    const RunControlScope scope(&control);
    EXPECT_THROW(run_experiment(s), Cancelled);
}

TEST(ExperimentTexts, TableAndSummary) {
    ExperimentSetup s = knn_setup(overlapping(1, 4), {1, 13});
    ExperimentResult r;
    r.rows.resize(2);
    // In order: value, text, training error, error, deviation, milliseconds, training points and
    // failure. The numbers are invented, so the texts can be checked without running anything.
    r.rows[0] = {1, "1", 0.0, 12.5, 1.25, 0.5, 8, ""};
    r.rows[1] = {13, "13", 2.0, 3.1, 0.4, 1.234, 8, ""};
    r.best = 1;
    EXPECT_EQ(experiment_table_text(r),
              "value\ttrain_error\teval_error\teval_sd\ttrain_ms\n"
              "1\t0.00\t12.50\t1.25\t0.50\n"
              "13\t2.00\t3.10\t0.40\t1.23\n");
    // Only the separator changes; the header and the two decimals stay.
    EXPECT_EQ(experiment_table_text(r, ','),
              "value,train_error,eval_error,eval_sd,train_ms\n1,0.00,12.50,1.25,0.50\n"
              "13,2.00,3.10,0.40,1.23\n");
    EXPECT_EQ(experiment_summary(s, r),
              "Experiment KNN neighbor = 1..13 (2 steps, 5-fold cross-validation): lowest error "
              "3.10% \u00b1 0.40 at neighbor = 13");
    // Switches the summary to fractions, written as percentages, and the Eval points replace the
    // folds in its wording.
    s.vary = EXPERIMENT_SIZE;
    s.field.reset();
    s.eval = s.train;
    // The summary takes its range from the rows: the setup still holds 1 and 13, yet 5%..100% is
    // expected.
    r.rows[0].value = 0.05;
    r.rows[1].value = 1.0;
    EXPECT_EQ(experiment_summary(s, r),
              "Experiment KNN training set size = 5%..100% (2 steps, the Eval points): lowest "
              "error 3.10% \u00b1 0.40 at training set size = 100%");
    // No best step means that no step succeeded, and the summary has to say so instead of naming a
    // lowest error.
    r.best.reset();
    EXPECT_NE(experiment_summary(s, r).find("every step failed"), std::string::npos);
}

}  // namespace
}  // namespace zarn
