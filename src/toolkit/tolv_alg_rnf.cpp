// Random forest: OpenCV's random trees (Gini impurity, bootstrap samples, the square root
// of the feature count tried at each split). The posteriors are the fractions of trees
// that vote for each class.
#include <opencv2/ml.hpp>

#include <limits>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_alg_cv.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_library_detail.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

namespace {

const Dbgl dbgl;

constexpr const char* KEY_CLASSES = "classes";
constexpr const char* KEY_FEATURES = "n_features";
constexpr const char* KEY_FOREST = "forest";

// The only impurity measure OpenCV's trees offer.
constexpr const char* CRITERION_GINI = "gini";
// Split every node that holds two rows or more, as random forests usually do.
constexpr int MIN_SAMPLE_COUNT = 2;
constexpr std::int64_t MAX_TREES = 100000;
constexpr std::int64_t MAX_NODES = 100000000;

struct Fitted {
    std::vector<Label> classes;
    int features = 0;
    cv::Ptr<cv::ml::RTrees> forest;
};

int int_node(const cv::FileNode& node, const char* what) {
    if (!node.isInt())
        model_reader::malformed(std::string("forest entry '") + what + "' is not an integer");
    return static_cast<int>(node);
}

void expect_int(const cv::FileNode& parent, const char* key, int value) {
    if (int_node(parent[key], key) != value)
        model_reader::malformed(std::string("forest entry '") + key + "' does not fit the model");
}

// Every field the reader and the predictor index with, checked before OpenCV reads them:
// ordered features only, class indices and split variables within range.
void check_forest_text(const cv::FileNode& top, int features, int classes) {
    if (!top.isMap() || top.name() != "opencv_ml_rtrees")
        model_reader::malformed("the estimator text holds no random forest");
    expect_int(top, "is_classifier", 1);
    expect_int(top, "var_all", features + 1);
    expect_int(top, "var_count", features);
    expect_int(top, "ord_var_count", features);
    expect_int(top, "cat_var_count", 1);
    if (!top["cat_map"].empty()) model_reader::malformed("the forest has categorical features");
    const cv::FileNode var_type = top["var_type"];
    if (!var_type.isSeq() || static_cast<int>(var_type.size()) != features + 1)
        model_reader::malformed("the forest's feature types do not fit the model");
    for (int i = 0; i <= features; ++i)
        if (int_node(var_type[i], "var_type") != (i < features ? 0 : 1))
            model_reader::malformed("the forest's feature types do not fit the model");
    const cv::FileNode var_idx = top["var_idx"];
    if (!var_idx.empty()) {
        if (!var_idx.isSeq() || static_cast<int>(var_idx.size()) != features)
            model_reader::malformed("the forest's feature indices do not fit the model");
        for (int i = 0; i < features; ++i)
            if (int_node(var_idx[i], "var_idx") != i)
                model_reader::malformed("the forest's feature indices do not fit the model");
    }
    const cv::FileNode cat_ofs = top["cat_ofs"];
    if (!cat_ofs.empty()) {
        if (!cat_ofs.isSeq() || cat_ofs.size() > 2 * static_cast<std::size_t>(features + 1))
            model_reader::malformed("the forest's category offsets do not fit the model");
        for (const auto& ofs : cat_ofs)
            if (int_node(ofs, "cat_ofs") != 0)
                model_reader::malformed("the forest's category offsets do not fit the model");
    }
    const cv::FileNode labels = top["class_labels"];
    if (!labels.isSeq() || static_cast<int>(labels.size()) != classes)
        model_reader::malformed("the forest's classes do not fit the model");
    for (int i = 0; i < classes; ++i)
        if (int_node(labels[i], "class_labels") != i)
            model_reader::malformed("the forest's classes do not fit the model");
    const cv::FileNode trees = top["trees"];
    const int ntrees = int_node(top["ntrees"], "ntrees");
    if (!trees.isSeq() || ntrees < 1 || ntrees > MAX_TREES ||
        static_cast<int>(trees.size()) != ntrees)
        model_reader::malformed("the forest's trees are missing");
    std::int64_t total = 0;
    for (const auto& tree : trees) {
        const cv::FileNode nodes = tree["nodes"];
        if (!nodes.isSeq() || nodes.size() == 0) model_reader::malformed("a tree has no nodes");
        total += static_cast<std::int64_t>(nodes.size());
        if (total > MAX_NODES) model_reader::malformed("the forest is too large");
        for (const auto& node : nodes) {
            if (!node.isMap()) model_reader::malformed("a tree node is not a map");
            const int cls = int_node(node["norm_class_idx"], "norm_class_idx");
            if (cls < 0 || cls >= classes) model_reader::malformed("a tree node names no class");
            if (!node["value"].isReal() && !node["value"].isInt())
                model_reader::malformed("a tree node has no value");
            const cv::FileNode splits = node["splits"];
            if (splits.empty()) continue;
            if (!splits.isSeq()) model_reader::malformed("a tree split list is not a sequence");
            for (const auto& split : splits) {
                if (!split.isMap()) model_reader::malformed("a tree split is not a map");
                const int var = int_node(split["var"], "var");
                if (var < 0 || var >= features) model_reader::malformed("a split names no feature");
                const bool le = split["le"].isReal() || split["le"].isInt();
                const bool gt = split["gt"].isReal() || split["gt"].isInt();
                if (le == gt || !split["in"].empty() || !split["not_in"].empty())
                    model_reader::malformed("a split is not a threshold");
            }
        }
    }
}

// The tree structure as read: children after their parent (so every walk ends), split
// and class indices within range.
void check_forest(const cv::ml::RTrees& forest, int features, int classes) {
    if (!forest.isTrained() || !forest.isClassifier() || forest.getVarCount() != features)
        model_reader::malformed("the forest does not fit the model");
    const auto& nodes = forest.getNodes();
    const auto& splits = forest.getSplits();
    const auto count = static_cast<int>(nodes.size());
    if (forest.getRoots().empty()) model_reader::malformed("the forest has no trees");
    for (const int root : forest.getRoots())
        if (root < 0 || root >= count) model_reader::malformed("a tree root is out of range");
    for (int i = 0; i < count; ++i) {
        const auto& node = nodes[static_cast<std::size_t>(i)];
        if (node.split < 0) {
            if (node.classIdx < 0 || node.classIdx >= classes)
                model_reader::malformed("a leaf names no class");
            continue;
        }
        if (node.split >= static_cast<int>(splits.size()) || node.left <= i || node.left >= count ||
            node.right <= i || node.right >= count)
            model_reader::malformed("a tree node links out of range");
        const auto& split = splits[static_cast<std::size_t>(node.split)];
        if (split.varIdx < 0 || split.varIdx >= features)
            model_reader::malformed("a split names no feature");
    }
}

Fitted from_value(const Value& content) {
    Fitted f;
    f.classes = model_reader::labels_from_value(model_reader::entry(content, KEY_CLASSES));
    f.features = static_cast<int>(model_reader::int_entry(content, KEY_FEATURES, 1, 1 << 20));
    const std::string& text = model_reader::text_entry(content, KEY_FOREST);
    const int classes = static_cast<int>(f.classes.size());
    cv::FileStorage fs = libalg::open_storage_text(text);
    try {
        const cv::FileNode top = fs.getFirstTopLevelNode();
        check_forest_text(top, f.features, classes);
        f.forest = cv::ml::RTrees::create();
        f.forest->read(top);
        check_forest(*f.forest, f.features, classes);
    } catch (const cv::Exception& e) {
        model_reader::malformed("the forest cannot be read: " + e.err);
    } catch (const std::logic_error& e) {
        model_reader::malformed(std::string("the forest cannot be read: ") + e.what());
    }
    return f;
}

// Vote fractions, one column per class position.
Eigen::MatrixXd vote_fractions(const Fitted& f, const Eigen::MatrixXd& x) {
    const auto classes = static_cast<Eigen::Index>(f.classes.size());
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(x.rows(), classes);
    if (x.rows() == 0) return out;
    cv::Mat votes;
    libalg::with_cv_errors([&] {
        f.forest->getVotes(libalg::to_cv_float(x), votes, 0);
        return 0;
    });
    if (votes.type() != CV_32S || votes.rows != x.rows() + 1)
        throw std::runtime_error(error_text("the forest returned no votes"));
    for (int c = 0; c < votes.cols; ++c) {
        const int position = votes.at<int>(0, c);
        if (position < 0 || position >= classes)
            throw std::runtime_error(error_text("the forest voted for an unknown class"));
        for (Eigen::Index r = 0; r < x.rows(); ++r)
            out(r, position) += votes.at<int>(static_cast<int>(r) + 1, c);
    }
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        const double total = out.row(r).sum();
        if (total > 0.0) out.row(r) /= total;
    }
    return out;
}

}  // namespace

RNF::RNF() : AlgClone<RNF>(RNF_NAME, Value::list()) {}

std::optional<TrainResult> RNF::train(const MLToolData& data, bool write_train_labels,
                                      const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    const ParamBlock& p = params_d.params;
    const std::int64_t n_estimators = libalg::int_param(p, RNF_PRM_KEY_ESTIMATOR);
    const std::int64_t max_depth = libalg::int_param(p, RNF_PRM_KEY_MAXDEPTH);
    const std::string criterion = param_text(p, RNF_PRM_KEY_CRITERION);
    const std::int64_t random_state = libalg::int_param(p, RNF_PRM_KEY_RANDOM);
    const int trees = libalg::int_in_range(n_estimators, RNF_PRM_KEY_ESTIMATOR, 1, MAX_TREES);
    const int depth =
        libalg::int_in_range(max_depth, RNF_PRM_KEY_MAXDEPTH, 1, std::numeric_limits<int>::max());
    if (criterion != CRITERION_GINI)
        libalg::refuse("unsupported criterion: the random forest splits by Gini impurity only",
                       std::string(RNF_PRM_KEY_CRITERION) + " = '" + criterion + "'");
    libalg::check_training_data(data);
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);

    Fitted f;
    f.classes = coding.classes;
    f.features = static_cast<int>(data.data.cols());
    cv::Mat responses(static_cast<int>(coding.positions.size()), 1, CV_32S);
    for (std::size_t i = 0; i < coding.positions.size(); ++i)
        responses.at<int>(static_cast<int>(i)) = coding.positions[i];
    std::string text = libalg::with_cv_errors([&] {
        const libalg::SeededCvRng seeded(random_state);
        f.forest = cv::ml::RTrees::create();
        f.forest->setMaxDepth(depth);
        f.forest->setMinSampleCount(MIN_SAMPLE_COUNT);
        f.forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, trees, 0.0));
        f.forest->train(cv::ml::TrainData::create(libalg::to_cv_float(data.data),
                                                  cv::ml::ROW_SAMPLE, responses));
        return libalg::storage_text(f.forest);
    });
    Value model = Value::map({{KEY_CLASSES, libalg::labels_value(f.classes)},
                              {KEY_FEATURES, Value(static_cast<std::int64_t>(f.features))},
                              {KEY_FOREST, Value(std::move(text))}});
    // Score with the forest as it reads back, so that a loaded model predicts the same.
    const Fitted stored = from_value(model);
    const std::vector<int> predicted = libalg::argmax_rows(vote_fractions(stored, data.data));
    return libalg::finish_training(
        *this, std::move(model), macro_f1_score(coding.positions, predicted), data,
        libalg::labels_at(predicted, f.classes), write_train_labels, fname_train_labels);
}

std::optional<PredictResult> RNF::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Fitted f = from_value(model_reader::content_or_throw(*this, model));
    libalg::check_prediction_data(data, f.features);
    if (data.data.rows() == 0)
        return PredictResult{{}, Eigen::MatrixXd(0, static_cast<Eigen::Index>(f.classes.size()))};
    PredictResult out;
    out.posteriors = vote_fractions(f, data.data);
    out.labels = libalg::labels_at(libalg::argmax_rows(out.posteriors), f.classes);
    return out;
}

}  // namespace zarn
