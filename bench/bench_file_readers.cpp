// The file readers and parameter blocks on inputs that double in size: each should take about
// twice the time for twice the input (the complexity line of each family should read O(N)).
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "support/tolv_param_file.h"
#include "toolkit/tolv_ml_tools.h"
#include "zarn_temp_dir.h"

namespace {

using zarn::test::TempDir;

const TempDir& scratch() {
    static const TempDir dir("zarn_bench_readers");
    return dir;
}

std::string write(const std::string& name, const std::string& text) {
    return scratch().file(name, text);
}

// n distinct keys set into one block, then each set again.
void BM_ParamBlockSet(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i)
        keys.push_back("key" + std::to_string(i));
    for (auto _ : state) {
        zarn::ParamBlock block;
        for (const auto& k : keys)
            block.set(k, std::string("v"));
        for (const auto& k : keys)
            block.set(k, std::string("w"));
        benchmark::DoNotOptimize(block.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParamBlockSet)->RangeMultiplier(2)->Range(1 << 14, 1 << 18)->Complexity();

// A parameter file whose block has n entries.
void BM_ParamFileEntries(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string text = "version = param_v1.0.0\nLDA {\n";
    for (std::size_t i = 0; i < n; ++i)
        text += " key" + std::to_string(i) + " = 1, 2, (3,4)\n";
    text += "}\n";
    const std::string path = write("entries.txt", text);
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::load_parameters(path, "LDA"));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParamFileEntries)
    ->RangeMultiplier(2)
    ->Range(1 << 14, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A parameter file of n empty lines after its version line.
void BM_ParamFileNewlines(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::string path =
        write("newlines.txt", "version = param_v1.0.0\nLDA {\n" + std::string(n, '\n') + "}\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::load_parameters(path, "LDA"));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ParamFileNewlines)
    ->RangeMultiplier(2)
    ->Range(1 << 22, 1 << 26)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Comma-separated data of n rows (label and two features).
void BM_CsvRows(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += std::to_string(i % 3) + ",0." + std::to_string(i % 997) + ",-1.25e-3\n";
    const std::string path = write("rows.csv", text);
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::MLToolData(path, 0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CsvRows)
    ->RangeMultiplier(2)
    ->Range(1 << 15, 1 << 19)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// Comma-separated data of one row of n columns.
void BM_CsvOneLine(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    std::string text = "1";
    for (std::size_t i = 0; i < n; ++i)
        text += ",0.5";
    const std::string path = write("line.csv", text + "\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(zarn::MLToolData(path, 0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CsvOneLine)
    ->RangeMultiplier(2)
    ->Range(1 << 18, 1 << 22)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace

BENCHMARK_MAIN();
