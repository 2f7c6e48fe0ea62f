// The class data file reader (File > Load Train/Eval Data) on files that double in size: each
// should take about twice the time for twice the rows (the complexity line should read O(N)).
#include <benchmark/benchmark.h>

#include <string>

#include "demo/zarn_data_io.h"
#include "zarn_temp_dir.h"

namespace {

// n points of 16 classes after the header lines the program writes.
void BM_ClassDataRows(benchmark::State& state) {
    static const zarn::test::TempDir dir("zarn_bench_class_data");
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string text =
        "# filename: x.csv\n# classes: [A]\n# colors: [red]\n"
        "# limits: [-1.0,1.0,-1.0,1.0]\n# \n";
    for (std::size_t i = 0; i < n; ++i)
        text +=
            "Class" + std::to_string(i % 16) + ", 0.125000,-0." + std::to_string(i % 1000) + "\r\n";
    const std::string path = dir.file("rows.csv", text);
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::DataIO::read_data(path));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ClassDataRows)
    ->RangeMultiplier(2)
    ->Range(1 << 16, 1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
