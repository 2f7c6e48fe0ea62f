// k-nearest neighbours on a k-d tree (nanoflann). The fitted estimator is the training
// sample itself: the rows, their class positions and k; the tree is rebuilt from them,
// which gives the same neighbours every time.
#include "toolkit/tolv_alg_knn.h"

#include <nanoflann.hpp>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

namespace {

// Tested against FULL before tracing, so the trace calls cost one comparison at other levels.
const Dbgl dbgl;

constexpr const char* KEY_CLASSES = "classes";
constexpr const char* KEY_NEIGHBORS = "n_neighbors";
constexpr const char* KEY_SAMPLES = "samples";
constexpr const char* KEY_TARGETS = "targets";

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// Lets nanoflann read an Eigen matrix in place, one point per row and one dimension per column. It
// holds only a pointer, so the matrix must outlive the cloud and keep its address.
struct Cloud {
    const RowMatrix* points;
    std::size_t kdtree_get_point_count() const { return static_cast<std::size_t>(points->rows()); }
    double kdtree_get_pt(std::size_t i, std::size_t d) const {
        return (*points)(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(d));
    }
    // Returning false tells nanoflann that no bounding box is at hand, so it computes one from the
    // points while building the tree.
    template <class Box>
    bool kdtree_get_bbox(Box&) const {
        return false;
    }
};

using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Cloud>, Cloud,
                                                 -1, std::size_t>;

// A node with at most this many points is not split but scanned point by point. The size trades
// build time against query time.
constexpr std::size_t LEAF_SIZE = 16;

// What voting needs. Row i of samples has the class classes[targets[i]], so targets has one entry
// per row and each entry is a valid index into classes.
struct Fitted {
    std::vector<Label> classes;
    Eigen::Index k = 0;
    RowMatrix samples;
    std::vector<int> targets;
};

// Rebuilds the estimator from the map that train stores. Everything vote_fractions uses as an
// index is checked here, because the voting loop itself checks nothing.
Fitted from_value(const Value& content) {
    Fitted f;
    f.classes = model_reader::labels_from_value(model_reader::entry(content, KEY_CLASSES));
    f.samples = model_reader::matrix_entry(content, KEY_SAMPLES, -1, -1);
    if (f.samples.rows() == 0 || f.samples.cols() == 0) model_reader::malformed("no samples");
    const Eigen::MatrixXd& targets =
        model_reader::matrix_entry(content, KEY_TARGETS, 1, f.samples.rows());
    const auto classes = static_cast<double>(f.classes.size());
    f.targets.reserve(static_cast<std::size_t>(targets.cols()));
    for (Eigen::Index i = 0; i < targets.cols(); ++i) {
        const double t = targets(0, i);
        // Targets are stored as doubles, so each must be a whole number within range before the
        // cast. With 3 classes, 0, 1 and 2 pass, while -1, 1.5 and 3 are refused; NaN fails the
        // last comparison, as it differs from itself.
        if (t < 0.0 || t >= classes || t != std::floor(t))
            model_reader::malformed("a target is not a class position");
        f.targets.push_back(static_cast<int>(t));
    }
    // Only the int range is enforced here; vote_fractions compares k with the number of rows.
    f.k = model_reader::int_entry(content, KEY_NEIGHBORS, 1, std::numeric_limits<int>::max());
    return f;
}

// A training sample and its search tree (built by the constructor), which points into it.
struct Index {
    // Copies the sample first, so that the cloud and the tree refer to memory this object owns and
    // not to the caller's matrix.
    explicit Index(const RowMatrix& s)
        : samples(s),
          cloud{&samples},
          tree(static_cast<int>(samples.cols()), cloud,
               nanoflann::KDTreeSingleIndexAdaptorParams(LEAF_SIZE)) {}
    // A copied cloud would still point to the samples of the object it came from, so copying is
    // ruled out.
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // Members are initialised in the order of declaration: the tree reads the cloud, which reads
    // samples, so these three must stay in this order.
    const RowMatrix samples;
    const Cloud cloud;
    const Tree tree;
};

}  // namespace

// Building the tree costs far more than a few queries, and the window predicts with copies
// of one instance: the grid block by block, the pointer's read-out one point at a time. The
// copies share this cache; an index serves only the sample it was built from.
struct KNN::IndexCache {
    // Guards the pointer only. The index behind it is const, so searches run without the lock.
    std::mutex mutex;
    std::shared_ptr<const Index> index;

    std::shared_ptr<const Index> of(const RowMatrix& samples) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            // The sizes are compared first because Eigen's == requires equal dimensions. The full
            // comparison of values costs far less than a new tree.
            if (index && index->samples.rows() == samples.rows() &&
                index->samples.cols() == samples.cols() && index->samples == samples)
                return index;
        }
        // Built outside the lock so that other threads need not wait. Two threads may build the
        // same index at once; the later one stays in the cache, and each caller's shared_ptr keeps
        // its own index alive.
        auto built = std::make_shared<const Index>(samples);
        const std::lock_guard<std::mutex> lock(mutex);
        index = built;
        return built;
    }
};

namespace {

// Vote fractions of the k nearest training rows, one column per class.
Eigen::MatrixXd vote_fractions(const Fitted& f, const Index& sample, const Eigen::MatrixXd& x) {
    const auto n = static_cast<Eigen::Index>(f.targets.size());
    // Tested here because train and predict both pass through. With at least k rows the search can
    // fill all k places.
    if (f.k > n)
        libalg::refuse("more neighbours than training rows",
                       "neighbor = " + std::to_string(f.k) + ", rows = " + std::to_string(n));
    const Tree& tree = sample.tree;

    const auto k = static_cast<std::size_t>(f.k);
    const auto classes = static_cast<Eigen::Index>(f.classes.size());
    // Reused for every query: each search overwrites them from the front.
    std::vector<std::size_t> index(k);
    std::vector<double> dist(k);
    Eigen::RowVectorXd query(x.cols());
    Eigen::MatrixXd votes = Eigen::MatrixXd::Zero(x.rows(), classes);
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        // The rows of a column-major matrix are not contiguous, but the search reads coordinates
        // from a plain array, hence the copy.
        query = x.row(r);
        const std::size_t found = tree.knnSearch(query.data(), k, index.data(), dist.data());
        for (std::size_t j = 0; j < found; ++j)
            votes(r, f.targets[index[j]]) += 1.0;
        // With k = 5 and votes of 3 and 2, the row becomes 0.6 and 0.4.
        votes.row(r) /= static_cast<double>(found);
    }
    return votes;
}

}  // namespace

KNN::KNN() : AlgClone<KNN>(KNN_NAME, Value::list()), index_cache_(std::make_shared<IndexCache>()) {}

// Nothing is fitted beyond keeping the sample. The score comes from classifying the training rows
// against themselves, so each row meets its own copy at distance 0; with k = 1 and no duplicate
// rows the score is perfect and says little about new data.
std::optional<TrainResult> KNN::train(const MLToolData& data, bool write_train_labels,
                                      const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    const std::int64_t neighbors = libalg::int_param(params_d.params, KNN_PRM_KEY_NEIGHB);
    libalg::check_training_data(data);
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);

    Fitted f;
    f.classes = coding.classes;
    f.k = libalg::int_in_range(neighbors, KNN_PRM_KEY_NEIGHB, 1, std::numeric_limits<int>::max());
    f.samples = data.data;
    f.targets = coding.positions;
    // Labels: the class with most votes, the lowest position on a tie.
    const std::vector<int> predicted =
        libalg::argmax_rows(vote_fractions(f, *index_cache_->of(f.samples), data.data));

    // Stored as a matrix of one row and n columns, the shape from_value asks for; class positions
    // are exact as doubles.
    Eigen::MatrixXd targets(1, static_cast<Eigen::Index>(f.targets.size()));
    for (std::size_t i = 0; i < f.targets.size(); ++i)
        targets(0, static_cast<Eigen::Index>(i)) = f.targets[i];

    // from_value reads these same four keys, so both must change together.
    Value model = Value::map({{KEY_CLASSES, libalg::labels_value(f.classes)},
                              {KEY_NEIGHBORS, Value(static_cast<std::int64_t>(f.k))},
                              {KEY_SAMPLES, Value(data.data)},
                              {KEY_TARGETS, Value(std::move(targets))}});
    return libalg::finish_training(
        *this, std::move(model), macro_f1_score(coding.positions, predicted), data,
        libalg::labels_at(predicted, f.classes), write_train_labels, fname_train_labels);
}

std::optional<PredictResult> KNN::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Fitted f = from_value(model_reader::content_or_throw(*this, model));
    libalg::check_prediction_data(data, f.samples.cols());
    // Returns before any tree is built, yet keeps one posterior column per class.
    if (data.data.rows() == 0)
        return PredictResult{{}, Eigen::MatrixXd(0, static_cast<Eigen::Index>(f.classes.size()))};
    PredictResult out;
    out.posteriors = vote_fractions(f, *index_cache_->of(f.samples), data.data);
    // Labels come from the same fractions that are returned, so the two agree; for 0.5 and 0.5 the
    // first class wins.
    out.labels = libalg::labels_at(libalg::argmax_rows(out.posteriors), f.classes);
    return out;
}

Value KNN::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    if (!content->is_map()) model_reader::malformed("the model content is not a map");
    const Fitted f = from_value(*content);
    return Description().neighbours(f.k, f.samples).value();
}

// For 1000 rows of 2 features this adds 8 * (2000 + 2000) = 32000 bytes to data_bytes.
double KNN::training_bytes(const TrainingShape& shape) const {
    const double n = shape.rows, f = shape.features;
    // The sample it keeps, the tree's index and the votes.
    return limits::data_bytes(shape) + limits::DOUBLE_BYTES * (n * f + 2.0 * n);
}

}  // namespace zarn
