// Helpers for the tests of the library-backed classifiers: the default demonstration
// patterns (smaller than in the program), data sets with chosen labels, and the training
// and save/load steps through the facade.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"
#include "zarn_temp_dir.h"

namespace zarn::lib_test {

inline Eigen::MatrixXd normal_cloud(std::mt19937& gen, Eigen::Index n, double mx, double my,
                                    double var) {
    std::normal_distribution<double> d(0.0, std::sqrt(var));
    Eigen::MatrixXd m(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        m(i, 0) = mx + d(gen);
        m(i, 1) = my + d(gen);
    }
    return m;
}

// Two Gaussians: means (-0.5, 0.5) and (0.5, -0.5), covariance 0.025 I.
inline MLToolData two_gaussian(Eigen::Index per_class, unsigned seed = 1) {
    std::mt19937 gen(seed);
    return MLToolData::from_zarn({normal_cloud(gen, per_class, -0.5, 0.5, 0.025),
                                  normal_cloud(gen, per_class, 0.5, -0.5, 0.025)});
}

// Four Gaussians at (-0.5, 0.5), (0.5, -0.5), (-0.5, -0.5), (0.5, 0.5), covariance 0.025 I.
inline MLToolData four_gaussian(Eigen::Index per_class, unsigned seed = 2) {
    std::mt19937 gen(seed);
    return MLToolData::from_zarn({normal_cloud(gen, per_class, -0.5, 0.5, 0.025),
                                  normal_cloud(gen, per_class, 0.5, -0.5, 0.025),
                                  normal_cloud(gen, per_class, -0.5, -0.5, 0.025),
                                  normal_cloud(gen, per_class, 0.5, 0.5, 0.025)});
}

// Toroid on the default axes: a ring of radius 0.75 (spread 0.1) around a cluster at the
// origin with covariance 0.0083 I.
inline MLToolData toroidal(Eigen::Index ring, Eigen::Index inner, unsigned seed = 3) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> radius(0.75, 0.1);
    Eigen::MatrixXd r(ring, 2);
    for (Eigen::Index i = 0; i < ring; ++i) {
        const double angle = u(gen) * 2.0 * std::numbers::pi;
        const double rad = radius(gen);
        r(i, 0) = rad * std::cos(angle);
        r(i, 1) = rad * std::sin(angle);
    }
    return MLToolData::from_zarn({r, normal_cloud(gen, inner, 0.0, 0.0, 0.0083)});
}

// Yin-yang on axes [-1, 1] x [-1, 1] by rejection sampling; Class0 = yang, Class1 = yin.
inline MLToolData yin_yang(Eigen::Index yin_n, Eigen::Index yang_n, unsigned seed = 4) {
    std::mt19937 gen(seed);
    const double w = 2.0;
    const double s = 1.5 * w / 2.0;
    const double r1 = 1.5 * (w / 4.0);
    const double r2 = 0.75 * (w / 4.0);
    std::normal_distribution<double> d(0.0, s);
    std::vector<Eigen::RowVector2d> yin, yang;
    while (static_cast<Eigen::Index>(yin.size()) < yin_n ||
           static_cast<Eigen::Index>(yang.size()) < yang_n) {
        const double x = d(gen);
        const double y = d(gen);
        const double d1 = std::hypot(x, y);
        const double d2 = std::hypot(x, y + r2);
        const double d3 = std::hypot(x, y - r2);
        if (d1 > r1) continue;
        const bool is_yin = x <= 0.0 ? d3 > r2 : d2 <= r2;
        auto& target = is_yin ? yin : yang;
        if (static_cast<Eigen::Index>(target.size()) < (is_yin ? yin_n : yang_n))
            target.emplace_back(x, y);
    }
    auto matrix = [](const std::vector<Eigen::RowVector2d>& pts) {
        Eigen::MatrixXd m(static_cast<Eigen::Index>(pts.size()), 2);
        for (std::size_t i = 0; i < pts.size(); ++i)
            m.row(static_cast<Eigen::Index>(i)) = pts[i];
        return m;
    };
    return MLToolData::from_zarn({matrix(yang), matrix(yin)});
}

// A regular grid over [-1, 1]^2 with the given points per side (labels all 0).
inline MLToolData grid(Eigen::Index side) {
    Eigen::MatrixXd g(side * side, 2);
    for (Eigen::Index i = 0; i < side; ++i)
        for (Eigen::Index j = 0; j < side; ++j) {
            g(i * side + j, 0) =
                -1.0 + 2.0 * static_cast<double>(j) / static_cast<double>(side - 1);
            g(i * side + j, 1) =
                -1.0 + 2.0 * static_cast<double>(i) / static_cast<double>(side - 1);
        }
    return MLToolData::from_zarn({g});
}

inline ParamSet params(const std::string& name, ParamBlock block) {
    return ParamSet{name, std::move(block)};
}

// Labels: "zero" for the rows labelled 0, "other" for the rest. The sequence is built
// afresh, since assigning label variants in place trips a false warning of g++ 12.
inline void relabel(MLToolData& data, const Label& zero, const Label& other) {
    std::vector<Label> out;
    out.reserve(data.labels.size());
    for (const Label& l : data.labels)
        out.push_back(labels_equal(l, Label{std::int64_t{0}}) ? zero : other);
    data.labels = std::move(out);
}

// The fraction of labels that differ from the data set's own.
inline double error_rate(const MLToolData& data, const std::vector<Label>& predicted) {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < predicted.size(); ++i)
        wrong += !labels_equal(predicted[i], data.labels[i]);
    return static_cast<double>(wrong) / static_cast<double>(predicted.size());
}

inline void expect_rows_sum_to_one(const Eigen::MatrixXd& p) {
    for (Eigen::Index r = 0; r < p.rows(); ++r)
        ASSERT_NEAR(p.row(r).sum(), 1.0, 1e-9) << "row " << r;
    EXPECT_TRUE((p.array() >= 0.0).all());
}

// The rows of a comma-separated file: label text, then the numbers.
struct CsvRow {
    std::string label;
    std::vector<double> values;
};
inline std::vector<CsvRow> read_csv(const std::string& fname) {
    std::ifstream in(fname);
    std::vector<CsvRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const auto fields = split(line, ',');
        CsvRow row;
        row.label = fields.at(0);
        // text labels are written quoted
        if (row.label.size() >= 2 && row.label.front() == '"' && row.label.back() == '"')
            row.label = row.label.substr(1, row.label.size() - 2);
        for (std::size_t i = 1; i < fields.size(); ++i)
            row.values.push_back(*parse_double(fields[i]));
        rows.push_back(row);
    }
    return rows;
}

// Train through the facade, save, disturb the instance by training on other data, load
// and check that the loaded model predicts exactly as the saved one did.
inline void expect_save_load_exact(const ParamSet& ps, const MLToolData& train,
                                   const MLToolData& other, const MLToolData& probe) {
    Alg alg;
    ASSERT_TRUE(alg.set_parameters(ps));
    ASSERT_TRUE(alg.train(train).has_value());
    const auto before = alg.predict(probe);
    ASSERT_TRUE(before.has_value());
    const test::TempDir dir("zarn_library");
    const std::string fname = dir.path(ps.name + "_model.pkl");
    ASSERT_TRUE(alg.save_model(fname));
    ASSERT_TRUE(alg.train(other).has_value());
    ASSERT_TRUE(alg.load_model(fname).has_value());
    const auto after = alg.predict(probe);
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->labels.size(), before->labels.size());
    for (std::size_t i = 0; i < before->labels.size(); ++i)
        ASSERT_TRUE(labels_equal(after->labels[i], before->labels[i])) << "row " << i;
    EXPECT_EQ(after->posteriors, before->posteriors);
}

}  // namespace zarn::lib_test
