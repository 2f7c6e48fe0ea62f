// Sampling cost of the demonstration patterns with their dialog presets.
#include <benchmark/benchmark.h>

#include <array>
#include <limits>
#include <vector>

#include "patterns/zarn_constants_datagen.h"
#include "patterns/zarn_pattern_math.h"

namespace {

using namespace zarn;

// The values a Four Gaussian dialog submits untouched: 40,000 points in all.
void BM_FourGaussianDefaults(benchmark::State& state) {
    std::vector<Eigen::Vector2d> mean;
    std::vector<Eigen::Matrix2d> cov;
    for (std::size_t k = 0; k < 4; ++k) {
        mean.emplace_back(DEFAULT_FOURGAUSSIAN_MEAN[k][0], DEFAULT_FOURGAUSSIAN_MEAN[k][1]);
        const DefaultCov& c = DEFAULT_FOURGAUSSIAN_COV[k];
        cov.push_back((Eigen::Matrix2d() << c[0][0], c[0][1], c[1][0], c[1][1]).finished());
    }
    for (auto _ : state) {
        PatternPoints points =
            generate_gaussian_pattern(PatternId::FourGaussian, DEFAULT_NPTS_PER_CLASS, mean, cov);
        benchmark::DoNotOptimize(points.data());
    }
    state.SetItemsProcessed(state.iterations() * 4 * DEFAULT_NPTS_PER_CLASS);
}
BENCHMARK(BM_FourGaussianDefaults)->Unit(benchmark::kMillisecond);

// The rejection sampler with its default counts on the default axes.
void BM_YinYangDefaults(benchmark::State& state) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::array<double, 2> params{nan, nan};
    for (auto _ : state) {
        PatternPoints points = generate_yin_yang(params, AxisLimits{});
        benchmark::DoNotOptimize(points.data());
    }
}
BENCHMARK(BM_YinYangDefaults)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
