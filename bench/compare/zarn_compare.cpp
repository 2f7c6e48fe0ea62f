// The Zarn side of bench/compare/compare_sklearn.py: writes the data sets of the comparison and
// times the toolkit's classifiers on them with the catalogue's default parameters.
//
//   zarn_compare write DIR                      two_gaussian.csv, toroidal.csv, yin_yang.csv
//                                               (x, y, class) and grid.csv (the 100 x 100 grid)
//   zarn_compare run DIR CATALOGUE [REPEATS]    one line per data set and algorithm:
//                                               "set key milliseconds training_error_percent"
//
// The time is the median over REPEATS (default 3) of training plus predicting the grid, as the
// window does for a decision surface.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "patterns/zarn_pattern_math.h"
#include "support/tolv_file_write.h"
#include "support/tolv_num_tools.h"
#include "support/tolv_param_file.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {
namespace {

// These names serve both as file stems and as the keys that pattern() tests, so writing and
// running agree on them through this one list.
const char* const SETS[] = {"two_gaussian", "toroidal", "yin_yang"};
const char* const KEYS[] = {"NB", "KNN", "RNF", "SVM", "KMEANS", "MLP"};

PatternPoints pattern(const std::string& set) {
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    PatternInput input;
    input.params = {NaN, NaN, NaN, NaN};
    // Any name other than the two tested here yields the Two Gaussian pattern, so a new entry in
    // SETS also needs its own branch.
    const PatternId id = set == "toroidal"   ? PatternId::Toroidal
                         : set == "yin_yang" ? PatternId::YinYang
                                             : PatternId::TwoGaussian;
    return generate_pattern(id, input, AxisLimits{});
}

bool write_csv(const std::string& file, const std::vector<std::array<double, 3>>& rows) {
    std::string text;
    for (const auto& r : rows)
        text += format_number(r[0]) + "," + format_number(r[1]) + "," + format_number(r[2]) + "\n";
    return write_file_atomic(file, text);
}

int write_sets(const std::string& dir) {
    // The engine is seeded once, before the loop, so the sets are drawn one after another in the
    // order of SETS. Reordering that list can change the points a set receives.
    reseed_pattern_engine(2024);
    for (const char* set : SETS) {
        std::vector<std::array<double, 3>> rows;
        const PatternPoints points = pattern(set);
        for (std::size_t k = 0; k < points.size(); ++k)
            for (std::size_t i = 0; i < points[k].x.size(); ++i)
                rows.push_back({points[k].x[i], points[k].y[i], double(k)});
        if (!write_csv(dir + "/" + set + ".csv", rows)) return 1;
    }
    std::vector<std::array<double, 3>> grid;
    // y is the outer loop, so x varies fastest from row to row. The constant 0 fills the class
    // column, giving the grid the same three columns as the data sets, with the label at index 2.
    for (const double y : linspace(-1, 1, 100))
        for (const double x : linspace(-1, 1, 100))
            grid.push_back({x, y, 0});
    return write_csv(dir + "/grid.csv", grid) ? 0 : 1;
}

// The parameters the algorithm's dialog would submit untouched.
ParamSet defaults(const std::string& catalogue, const std::string& key, int classes) {
    ParamSet set{key, {}};
    const auto block = load_parameters(catalogue, key);
    if (!block) return set;
    for (const auto& [name, value] : *block)
        set.params.set(name, name == ALG_PRM_KEY_NAME
                                 ? ParamValue(key)
                                 : catalogue_default(catalogue_field(value, classes), classes));
    return set;
}

// The smallest error over the ways of naming the clusters by classes: k-means numbers its
// clusters in its own order.
double cluster_error(const std::vector<Label>& truth, const std::vector<Label>& hyp, int classes) {
    std::vector<int> perm(static_cast<std::size_t>(classes));
    // next_permutation visits all orders only when it starts from the ascending one.
    std::iota(perm.begin(), perm.end(), 0);
    double best = 100.0;
    do {
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            // Both label lists must hold std::int64_t values, as std::get throws on another
            // alternative.
            const auto h = std::get<std::int64_t>(hyp[i]);
            const auto t = std::get<std::int64_t>(truth[i]);
            // The range test comes before the lookup in perm, and a cluster number outside
            // 0..classes-1 counts as wrong under every assignment.
            if (h < 0 || h >= classes || perm[static_cast<std::size_t>(h)] != t) ++wrong;
        }
        best = std::min(best, 100.0 * double(wrong) / double(truth.size()));
    } while (std::next_permutation(perm.begin(), perm.end()));
    return best;
}

int run(const std::string& dir, const std::string& catalogue, int repeats) {
    const MLToolData grid(dir + "/grid.csv", 2);
    for (const char* set : SETS) {
        MLToolData data(dir + "/" + set + ".csv", 2);
        data.map_label();
        for (const char* key : KEYS) {
            std::vector<double> ms;
            std::optional<PredictResult> fitted;
            // Each repeat configures a fresh object before the clock starts, so reading the
            // catalogue is not timed and no model carries over.
            for (int r = 0; r < repeats; ++r) {
                Alg alg;
                alg.set(key);
                alg.set_parameters(defaults(catalogue, key, data.num_of_classes));
                const auto start = std::chrono::steady_clock::now();
                const bool trained = alg.train(data).has_value();
                // The copy made for predicting is part of the measured time. A failed training
                // skips the prediction and leaves predicted false, so one test below covers both
                // failures.
                const bool predicted = trained && Alg(alg).predict(grid).has_value();
                const auto end = std::chrono::steady_clock::now();
                if (!predicted) {
                    std::cerr << set << " " << key << ": failed" << std::endl;
                    return 1;
                }
                ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
                // The training error needs only one fit, so it is taken from the first repeat,
                // after the clock has stopped.
                if (r == 0) fitted = alg.predict(data);
            }
            std::sort(ms.begin(), ms.end());
            const double error =
                std::string(key) == "KMEANS"
                    ? cluster_error(data.labels, fitted->labels, data.num_of_classes)
                    : 100.0 * (1.0 - Alg::accuracy(data.labels, fitted->labels));
            // After sorting, index size / 2 is the median for an odd count: of 3 times, the
            // second. For an even count it is the upper middle one: of 4, the third.
            std::cout << set << " " << key << " " << format_fixed(ms[ms.size() / 2], 1) << " "
                      << format_fixed(error, 2) << std::endl;
        }
    }
    return 0;
}

}  // namespace
}  // namespace zarn

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 2 && args[0] == "write") return zarn::write_sets(args[1]);
    if ((args.size() == 3 || args.size() == 4) && args[0] == "run") {
        const auto repeats =
            args.size() == 4 ? zarn::parse_int(args[3]) : std::optional<std::int64_t>(3);
        // At least one repeat is required, because run() reads a median from the times and
        // dereferences the fitted result. Exit code 2 marks bad arguments, while 1 marks a failed
        // write or run.
        if (!repeats || *repeats < 1) return 2;
        return zarn::run(args[1], args[2], static_cast<int>(*repeats));
    }
    std::cerr << "usage: zarn_compare write DIR | run DIR CATALOGUE [REPEATS]" << std::endl;
    return 2;
}
