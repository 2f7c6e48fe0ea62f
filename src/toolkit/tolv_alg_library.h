// Shared steps of the classifiers that throw their errors (DESIGN.md, "Errors"), whether they
// fit a library's estimator or their own: parameter conversion, label coding, model values,
// the common end of training and spreading work over threads. Each such classifier converts
// its parameter texts, fits, keeps the fitted model as a value tree in model_d.model (so that
// a model file holds it), scores the training data and predicts labels and posteriors.
// Reading models back is tolv_model_reader.h.
#pragma once

#include <Eigen/Dense>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn::libalg {

using Loc = std::source_location;

// ---------------------------------------------------------------------------------------
// Errors: texts carry the location of the adapter that raises them.

[[noreturn]] void refuse(std::string_view msg, std::string_view value,
                         const Loc& loc = Loc::current());  // std::invalid_argument

// ---------------------------------------------------------------------------------------
// Parameters (texts as param_text gives them; a missing key reads as an empty text).

std::int64_t int_param(const ParamBlock& params, const char* key, const Loc& loc = Loc::current());
double real_param(const ParamBlock& params, const char* key, const Loc& loc = Loc::current());
// true/false, yes/no, on/off, 1/0 in any letter case.
bool bool_param(const ParamBlock& params, const char* key, const Loc& loc = Loc::current());
// An integer within [lo, hi], or std::invalid_argument naming the key.
int int_in_range(std::int64_t value, const char* key, std::int64_t lo, std::int64_t hi,
                 const Loc& loc = Loc::current());

// ---------------------------------------------------------------------------------------
// Data

// The distinct training labels in ascending order and each row's position among them.
struct ClassCoding {
    std::vector<Label> classes;
    std::vector<int> positions;
};

// Refuses an empty data set, a label count that differs from the row count and values
// that are not finite numbers.
void check_training_data(const MLToolData& data, const Loc& loc = Loc::current());
// Refuses a column count other than the model's and values that are not finite. A data
// set without rows predicts nothing, whatever its column count.
void check_prediction_data(const MLToolData& data, Eigen::Index features,
                           const Loc& loc = Loc::current());
ClassCoding encode_classes(const std::vector<Label>& labels);

std::vector<Label> labels_at(const std::vector<int>& positions, const std::vector<Label>& classes);
std::vector<Label> positions_as_labels(const std::vector<int>& positions);
// Index of the largest entry of each row; the lowest index on a tie.
std::vector<int> argmax_rows(const Eigen::MatrixXd& values);

// ---------------------------------------------------------------------------------------
// Model values

Value labels_value(const std::vector<Label>& labels);

// ---------------------------------------------------------------------------------------
// The common end of training: writes the labels on request, stores the model and returns
// (model_d, score). The model is stored only once everything else has succeeded, so a
// failed training leaves the earlier model in place.
TrainResult finish_training(AlgBase& alg, Value model, double score, const MLToolData& written,
                            const std::vector<Label>& written_labels, bool write_train_labels,
                            const std::string& fname_train_labels);

// ---------------------------------------------------------------------------------------
// Threads

// The threads a training spreads over: the machine's cores, at most 8 (more gain nothing on
// the data sizes the program is made for).
inline int worker_threads() {
    return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
}

// Runs work(i, slot) for i in [0, count) on up to `threads` threads, the calling one included;
// slot (from 0) tells the threads apart. Items are taken in ascending order. Once one throws,
// no further item starts, and the first exception is rethrown here after all threads have
// stopped: a Cancelled from a helper thus reaches the caller.
template <class Work>
void on_threads(int count, int threads, Work&& work) {
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    auto worker = [&](int slot) {
        try {
            for (int i = next++; i < count && !stop.load(); i = next++)
                work(i, slot);
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failure_mutex);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < std::min(threads, count); ++t) {
        try {
            helpers.emplace_back(worker, t);
        } catch (const std::system_error&) {
            break;  // fewer threads: the items are shared among those there are
        }
    }
    worker(0);
    for (std::thread& h : helpers)
        h.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zarn::libalg
