/*
 * Runs the algorithms of a job one after another, turns each into a result row and prints rows as
 * tab-separated text. The job's run control is in force for the whole of execute_compare, so one
 * request ends the loop. A row is appended only when its algorithm has finished or failed, so rows
 * keep the order of the algorithms and a cancelled run still holds the rows completed before it.
 */
#include "demo/zarn_compare.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Throws on an absent result or a label count other than the row count, so that error_percent
// compares lists of equal length; execute_compare turns the throw into the row's failure text.
std::vector<Label> predicted(Alg& alg, const ZARN_MLToolData& data) {
    auto result = alg.predict(data);
    if (!result || result->labels.size() != static_cast<std::size_t>(data.data.rows()))
        throw std::runtime_error("the algorithm could not predict");
    return std::move(result->labels);
}

// Accuracy is a fraction: 0.97 gives an error of 3.0 percent.
double error_percent(const ZARN_MLToolData& data, const std::vector<Label>& hyp) {
    return 100.0 * (1.0 - Alg::accuracy(data.labels, hyp));
}

std::string percent(double v) {
    return std::isnan(v) ? std::string("-") : format_fixed(v, 2);
}

}  // namespace

void execute_compare(CompareJob& job) {
    RunControlScope scope(&job.control);
    job.rows.clear();
    for (std::size_t i = 0; i < job.algorithms.size(); ++i) {
        job.current = i;
        report_progress(i, job.algorithms.size());
        CompareRow row;
        Alg& alg = job.algorithms[i];
        row.key = alg.get().value_or("");
        row.name = i < job.names.size() ? job.names[i] : row.key;
        try {
            cancellation_point();
            const auto start = Clock::now();
            // The result is dropped on purpose: text left from an earlier algorithm must not be
            // reported as the reason this one failed.
            take_last_error();
            if (!alg.train(job.train)) {
                // The algorithm said why on the diagnostic stream.
                const std::string why = take_last_error();
                throw std::runtime_error(why.empty() ? "the algorithm could not be trained" : why);
            }
            row.train_ms = ms_since(start);
            const auto predict_start = Clock::now();
            row.train_error = error_percent(job.train, predicted(alg, job.train));
            if (job.eval) row.eval_error = error_percent(*job.eval, predicted(alg, *job.eval));
            row.surface = Model::predict_decision_surface(alg, job.grid);
            row.predict_ms = ms_since(predict_start);
        } catch (const Cancelled&) {
            job.cancelled = true;
            return;
        } catch (const std::exception& e) {
            row.failure = e.what();
        } catch (...) {
            row.failure = "unknown failure";
        }
        // A cancel request may also surface as an ordinary failure or go unnoticed until the steps
        // end. Checking here drops the row in both cases, so a cancelled algorithm is not listed
        // as a failed one.
        if (job.control.cancel_requested()) {
            job.cancelled = true;
            return;
        }
        job.rows.push_back(std::move(row));
    }
}

std::string compare_table_text(const std::vector<CompareRow>& rows) {
    std::string out =
        "Algorithm\tTraining error %\tEvaluation error %\tTraining ms\tPrediction ms\tFailure\n";
    for (const CompareRow& r : rows)
        out += r.name + "\t" + percent(r.train_error) + "\t" + percent(r.eval_error) + "\t" +
               format_fixed(r.train_ms, 1) + "\t" + format_fixed(r.predict_ms, 1) + "\t" +
               r.failure + "\n";
    return out;
}

}  // namespace zarn
