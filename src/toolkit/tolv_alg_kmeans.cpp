// k-means clustering: OpenCV's k-means with k-means++ seeding and the best of n_init
// attempts. The fitted estimator is the set of centres; a row belongs to its nearest centre.
#include "toolkit/tolv_alg_kmeans.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <limits>

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_alg_cv.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {

namespace {

const Dbgl dbgl;

constexpr const char* KEY_CENTERS = "centers";
// Convergence: the centres move less than this fraction of the data's spread.
constexpr double RELATIVE_TOL = 1e-4;
constexpr std::int64_t MAX_ATTEMPTS = 100000;

// Squared distances from every row to every centre (rows x centres).
Eigen::MatrixXd squared_distances(const Eigen::MatrixXd& x, const Eigen::MatrixXd& centers) {
    Eigen::MatrixXd d(x.rows(), centers.rows());
    for (Eigen::Index k = 0; k < centers.rows(); ++k)
        d.col(k) = (x.rowwise() - centers.row(k)).rowwise().squaredNorm();
    return d;
}

// The nearest centre of each row, the lowest index on a tie.
std::vector<int> nearest(const Eigen::MatrixXd& squared) {
    std::vector<int> out(static_cast<std::size_t>(squared.rows()), 0);
    for (Eigen::Index r = 0; r < squared.rows(); ++r) {
        Eigen::Index best = 0;
        for (Eigen::Index c = 1; c < squared.cols(); ++c)
            if (squared(r, c) < squared(r, best)) best = c;
        out[static_cast<std::size_t>(r)] = static_cast<int>(best);
    }
    return out;
}

Eigen::MatrixXd from_cv(const cv::Mat& centers) {
    Eigen::MatrixXd c(centers.rows, centers.cols);
    for (int r = 0; r < centers.rows; ++r)
        for (int k = 0; k < centers.cols; ++k)
            c(r, k) = centers.at<float>(r, k);
    return c;
}

// The sum of squared distances from every row to its nearest centre.
double inertia(const Eigen::MatrixXd& x, const Eigen::MatrixXd& centers) {
    return squared_distances(x, centers).rowwise().minCoeff().sum();
}

Value centres_model(Eigen::MatrixXd c) {
    return Value::map({{KEY_CENTERS, Value(std::move(c))}});
}

// Records the centres after each iteration of the attempt that was kept. OpenCV shows no
// iteration from inside, but an attempt is determined by the generator's state at its start,
// and an iteration by the labels it starts from:
// - run again from that state with its iteration count capped at 2 (the count includes the
//   seeding), it stops with the centres of its first update and the labels they came from;
// - run from those labels (KMEANS_USE_INITIAL_LABELS, capped at 2), it computes the same
//   centres from them, assigns the rows anew and stops with the next centres and the labels
//   they came from: one iteration further each time.
// Centres and labels are computed by OpenCV's own code as in the kept attempt, so these are the
// very numbers it passed through. The replay ends at the kept centres.
void record_iterations(TrainingRecorder& recorder, const cv::Mat& x, int clusters,
                       const cv::TermCriteria& until, std::uint64_t kept_state, const cv::Mat& kept,
                       const Eigen::MatrixXd& data) {
    recorder.begin("iteration", "inertia", SnapshotSpacing::Every,
                   static_cast<std::size_t>(until.maxCount));
    const int cap = std::max(until.maxCount, 2);
    const cv::TermCriteria one_more(until.type, 2, until.epsilon);
    cv::Mat labels;
    std::size_t i = 1;
    for (;; ++i) {
        cancellation_point();
        cv::Mat centers;
        if (i == 1) {
            cv::theRNG().state = kept_state;
            cv::kmeans(x, clusters, labels, one_more, 1, cv::KMEANS_PP_CENTERS, centers);
        } else {
            cv::kmeans(x, clusters, labels, one_more, 1, cv::KMEANS_USE_INITIAL_LABELS, centers);
        }
        const bool last =
            cv::norm(centers, kept, cv::NORM_INF) == 0.0 || static_cast<int>(i) + 1 >= cap;
        if (last) break;
        Eigen::MatrixXd c = from_cv(centers);
        const double measure = inertia(data, c);
        recorder.record({i, {KMEANS_NAME, centres_model(std::move(c))}, measure});
    }
    Eigen::MatrixXd c = from_cv(kept);
    const double measure = inertia(data, c);
    recorder.finish({i, {KMEANS_NAME, centres_model(std::move(c))}, measure});
}

}  // namespace

KMEANS::KMEANS() : AlgClone<KMEANS>(KMEANS_NAME, Value::list()) {}

std::optional<TrainResult> KMEANS::train(const MLToolData& data, bool write_train_labels,
                                         const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    const ParamBlock& p = params_d.params;
    const std::int64_t n_cluster = libalg::int_param(p, KMEANS_PRM_KEY_NCLUSTER);
    const std::int64_t random_state = libalg::int_param(p, KMEANS_PRM_KEY_RANDOM);
    const std::int64_t n_init = libalg::int_param(p, KMEANS_PRM_KEY_NINIT);
    const std::int64_t max_iter = libalg::int_param(p, KMEANS_PRM_KEY_MITER);
    const int clusters = libalg::int_in_range(n_cluster, KMEANS_PRM_KEY_NCLUSTER, 1,
                                              std::numeric_limits<int>::max());
    const int attempts = libalg::int_in_range(n_init, KMEANS_PRM_KEY_NINIT, 1, MAX_ATTEMPTS);
    const int iterations =
        libalg::int_in_range(max_iter, KMEANS_PRM_KEY_MITER, 1, std::numeric_limits<int>::max());
    // The labels play no part.
    if (data.data.rows() == 0) libalg::refuse("no training data", "0 rows");
    if (data.data.cols() == 0) libalg::refuse("the data set has no feature columns", "0 columns");
    if (!data.data.allFinite())
        libalg::refuse("the data set holds a value that is not a finite number", data.dir_path);
    if (clusters > data.data.rows())
        libalg::refuse("more clusters than rows", std::to_string(clusters) + " clusters, " +
                                                      std::to_string(data.data.rows()) + " rows");

    const Eigen::RowVectorXd mean = data.data.colwise().mean();
    const double spread = (data.data.rowwise() - mean).array().square().colwise().mean().mean();
    const double eps = std::sqrt(RELATIVE_TOL * spread);
    cv::Mat centers;
    TrainingRecorder* recorder = current_training_recorder();
    libalg::with_cv_errors([&] {
        const libalg::SeededCvRng seeded(random_state);
        const cv::Mat x = libalg::to_cv_float(data.data);
        const cv::TermCriteria until(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, iterations,
                                     eps);
        // One attempt per call, so that a cancel is heard between attempts. The generator
        // runs on from attempt to attempt and the first of equally compact attempts is kept,
        // exactly as within one call with all attempts.
        double best = std::numeric_limits<double>::max();
        std::uint64_t kept_state = 0;
        for (int a = 0; a < attempts; ++a) {
            cancellation_point();
            const std::uint64_t state = cv::theRNG().state;
            cv::Mat assigned, attempt;
            const double compactness =
                cv::kmeans(x, clusters, assigned, until, 1, cv::KMEANS_PP_CENTERS, attempt);
            if (compactness < best) {
                best = compactness;
                centers = attempt;
                kept_state = state;
            }
            report_progress(Progress::known(static_cast<std::size_t>(a) + 1,
                                            static_cast<std::size_t>(attempts), "attempt"));
        }
        if (recorder && !centers.empty())
            record_iterations(*recorder, x, clusters, until, kept_state, centers, data.data);
        return 0;
    });
    if (centers.type() != CV_32F || centers.rows != clusters || centers.cols != data.data.cols())
        throw std::runtime_error(error_text("k-means returned no centres"));
    Eigen::MatrixXd c = from_cv(centers);

    // The training labels are the nearest centres, as prediction gives them.
    cancellation_point();
    const std::vector<int> assigned = nearest(squared_distances(data.data, c));
    // The silhouette grows with the square of the rows: of many rows, a sample is scored.
    const SampledScore score = sampled_silhouette_score(data.data, assigned);
    return libalg::finish_training(*this, centres_model(std::move(c)), score.score, data,
                                   libalg::positions_as_labels(assigned), write_train_labels,
                                   fname_train_labels);
}

std::optional<PredictResult> KMEANS::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Value& content = model_reader::content_or_throw(*this, model);
    const Eigen::MatrixXd& centers = model_reader::matrix_entry(content, KEY_CENTERS, -1, -1);
    if (centers.rows() == 0 || centers.cols() == 0) model_reader::malformed("no centres");
    libalg::check_prediction_data(data, centers.cols());
    if (data.data.rows() == 0) return PredictResult{{}, Eigen::MatrixXd(0, centers.rows())};

    const Eigen::MatrixXd squared = squared_distances(data.data, centers);
    PredictResult out;
    out.labels = libalg::positions_as_labels(nearest(squared));
    out.posteriors = squared.cwiseSqrt();
    for (Eigen::Index r = 0; r < out.posteriors.rows(); ++r) {
        const double total = out.posteriors.row(r).sum();
        // A point on the only centre (or on all of them) is equally far from each.
        if (total > 0.0)
            out.posteriors.row(r) /= total;
        else
            out.posteriors.row(r).setConstant(1.0 / static_cast<double>(centers.rows()));
    }
    return out;
}

Value KMEANS::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    if (!content->is_map()) model_reader::malformed("the model content is not a map");
    const Eigen::MatrixXd& centres = model_reader::matrix_entry(*content, KEY_CENTERS, -1, -1);
    if (centres.rows() == 0 || centres.cols() == 0) model_reader::malformed("no centres");
    return Description().matrix(DESC_KEY_CENTRES, centres).value();
}

double KMEANS::training_bytes(const TrainingShape& shape) const {
    const double n = shape.rows, f = shape.features;
    const double k = limits::sizing_param(params_d.params, KMEANS_PRM_KEY_NCLUSTER,
                                          limits::estimated_classes(shape));
    // The data in single precision and its assignment; the centres and the distances.
    return limits::data_bytes(shape) + 4.0 * 2.0 * n * f +
           limits::DOUBLE_BYTES * (k * f + 2.0 * n * k);
}

PosteriorKind KMEANS::posterior_kind() const {
    return PosteriorKind::Distances;
}

std::string KMEANS::score_note(std::size_t rows) const {
    if (!silhouette_sampled(rows)) return {};
    return "silhouette of a stratified sample of about " + std::to_string(SILHOUETTE_EXACT_ROWS) +
           " of the " + std::to_string(rows) + " rows, drawn with a fixed seed";
}

bool KMEANS::records_training() const {
    return true;
}

}  // namespace zarn
