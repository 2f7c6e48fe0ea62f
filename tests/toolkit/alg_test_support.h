// Helpers shared by the tests of the toolkit's own classifiers.
#pragma once

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn::alg_test {

// The built-in algorithms in registry order: a fresh registry holds them and nothing that a
// test registered.
inline std::vector<std::string> builtin_keys() {
    return AlgRegistry().keys();
}

// Captures standard output for the lifetime of the object.
class StdoutCapture {
  public:
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    ~StdoutCapture() { text(); }
    const std::string& text() {
        if (!done_) out_ = ::testing::internal::GetCapturedStdout();
        done_ = true;
        return out_;
    }

  private:
    bool done_ = false;
    std::string out_;
};

inline Eigen::MatrixXd rows(std::initializer_list<std::initializer_list<double>> values) {
    Eigen::MatrixXd m(static_cast<Eigen::Index>(values.size()),
                      static_cast<Eigen::Index>(values.begin()->size()));
    Eigen::Index r = 0;
    for (const auto& row : values) {
        Eigen::Index c = 0;
        for (double v : row)
            m(r, c++) = v;
        ++r;
    }
    return m;
}

// n points around mean with independent normal noise of the given deviations.
inline Eigen::MatrixXd gaussian(std::mt19937& gen, Eigen::Index n, double mx, double my, double sx,
                                double sy) {
    std::normal_distribution<double> nx(mx, sx), ny(my, sy);
    Eigen::MatrixXd m(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        m(i, 0) = nx(gen);
        m(i, 1) = ny(gen);
    }
    return m;
}

inline MLToolData data_of(const std::vector<Eigen::MatrixXd>& classes) {
    return MLToolData::from_zarn(classes);
}

inline MLToolData points(const Eigen::MatrixXd& x) {
    MLToolData d = MLToolData::from_zarn({x});
    return d;
}

// The outcome of one training through the facade, with what it printed.
struct Trained {
    std::optional<TrainResult> result;
    std::string out;
};

inline Trained train(const std::string& key, const ParamBlock& params, const MLToolData& data) {
    Alg alg;
    EXPECT_TRUE(alg.set_parameters(ParamSet{key, params}));
    StdoutCapture cap;
    Trained t;
    t.result = alg.train(data);
    t.out = cap.text();
    return t;
}

inline std::vector<std::int64_t> label_ints(const PredictResult& r) {
    std::vector<std::int64_t> out;
    for (const auto& l : r.labels)
        out.push_back(std::get<std::int64_t>(l));
    return out;
}

}  // namespace zarn::alg_test
