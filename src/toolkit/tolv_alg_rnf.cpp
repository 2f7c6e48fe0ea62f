// Random forest: our own CART trees on bootstrap samples (tolv_forest.h). The posteriors are
// the fractions of trees that vote for each class. Models of earlier versions hold OpenCV's
// random trees as its text; they are read through a strict check of that text and predict
// with OpenCV as before.
#include "toolkit/tolv_alg_rnf.h"

#include <opencv2/ml.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <variant>

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_alg_cv.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_forest.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {

namespace {

// Grows a random forest, writes it into a model value, reads such values back strictly and turns
// tree votes into posteriors. Training codes the labels as class positions, grows the trees,
// stores them and then scores with the copy read back through from_value, the same path prediction
// takes. That reader yields a Fitted whose variant says which kind of forest it holds, and
// vote_fractions picks the matching vote counter. OpenCV forest text must pass an entry-by-entry
// check before OpenCV reads it and a structure check afterwards. Inside the file classes are
// positions 0 .. C-1; labels return only through the stored class list.
const Dbgl dbgl;

// train writes the entries in a fixed order and expect_keys demands exactly that order, so a key
// added or moved in one place has to change in the other too.
constexpr const char* KEY_CLASSES = "classes";
constexpr const char* KEY_FEATURES = "n_features";
// Our forest's model: this marker, then the nodes (tolv_forest.h).
constexpr const char* KEY_FORMAT = "format";
// from_value accepts only this exact text, so changing it makes each model stored under it
// unreadable.
constexpr const char* FORMAT = "zarn-forest-1";
// Earlier models: OpenCV's forest text.
constexpr const char* KEY_FOREST = "forest";

constexpr const char* CRITERION_GINI = "gini";
constexpr const char* CRITERION_ENTROPY = "entropy";
// Bounds both the parameter of a new training and the 'ntrees' entry of an OpenCV forest text.
constexpr std::int64_t MAX_TREES = 100000;
// Counted over all trees of a forest text together, not per tree. It lies well below the int
// range, into which check_forest casts the node count.
constexpr std::int64_t MAX_NODES = 100000000;

// ---------------------------------------------------------------------------------------
// Earlier models: OpenCV's random trees

// The training of earlier versions split every node that held two rows or more.
constexpr int MIN_SAMPLE_COUNT = 2;

// A forest read from OpenCV text. classes[i] is the label of class position i, and the trees know
// positions only. Copies share one forest through the cv::Ptr.
struct Legacy {
    std::vector<Label> classes;
    int features = 0;
    cv::Ptr<cv::ml::RTrees> forest;
};

// The version of OpenCV's forest text that the reader below knows; older ones are read by
// other code paths in OpenCV that take missing entries for granted.
constexpr int FOREST_FORMAT = 3;

// Must not return: int_node and Entries::next go on to use the node right after their check.
[[noreturn]] void bad_forest(const std::string& what) {
    model_reader::malformed("the forest text is not as its writer makes it: " + what);
}

// The type test comes first because OpenCV's own conversion does not fail: it turns a missing node
// into 0 and rounds a real number.
int int_node(const cv::FileNode& node, const char* what) {
    if (!node.isInt()) bad_forest(std::string("'") + what + "' is not an integer");
    return static_cast<int>(node);
}

// For entries whose value follows from the model or is fixed by the training, so any other integer
// is refused, not just a wrong type.
void expect_int(const cv::FileNode& node, const char* what, int value) {
    if (int_node(node, what) != value)
        bad_forest(std::string("'") + what + "' does not fit the model");
}

// Checks the type and not the value. Integers pass as well, since a number written without a
// decimal point, such as 0, parses as one.
void expect_number(const cv::FileNode& node, const char* what) {
    if (!node.isReal() && !node.isInt()) bad_forest(std::string("'") + what + "' is not a number");
}

// The entries of a map, taken in the order the writer puts them: an entry missing, added
// or moved is refused. Walking with an iterator keeps the check linear (FileNode's indexed
// access starts from the front every time).
class Entries {
  public:
    // Keeps the pointer to what without copying the text, so the name has to outlive the object;
    // the callers here pass string literals.
    Entries(const cv::FileNode& map, const char* what)
        : what_(what), it_(map.begin()), end_(map.end()) {
        if (!map.isMap()) bad_forest(std::string("'") + what + "' is not a map");
    }
    // Takes the current entry if it has this key and steps past it. The end test has to come
    // first, as there is no node to ask for a name at the end. The returned node is a handle into
    // the open storage, so it stays usable after the step.
    cv::FileNode next(const char* key) {
        if (it_ == end_ || (*it_).name() != key)
            bad_forest(std::string("'") + what_ + "' has no '" + key + "' where expected");
        cv::FileNode node = *it_;
        ++it_;
        return node;
    }
    // Looks at the current entry without taking it, which lets a caller branch on an optional
    // entry such as 'splits' or choose between 'le' and 'gt'.
    bool next_is(const char* key) const { return it_ != end_ && (*it_).name() == key; }
    // Has to be called after the last next: without it, extra entries at the tail of a map would
    // go unnoticed.
    void end() const {
        if (it_ != end_)
            bad_forest(std::string("'") + what_ + "' has the unknown entry '" + (*it_).name() +
                       "'");
    }

  private:
    const char* what_;
    cv::FileNodeIterator it_;
    cv::FileNodeIterator end_;
};

// A sequence of count items, each given to check with its position.
template <class Check>
void each_item(const cv::FileNode& seq, const char* what, std::size_t count, Check&& check) {
    // The count is compared before any item is visited, so check never gets a position of count or
    // more.
    if (!seq.isSeq() || seq.size() != count)
        bad_forest(std::string("'") + what + "' does not have " + std::to_string(count) + " items");
    std::size_t i = 0;
    for (const auto& item : seq)
        check(item, i++);
}

// expected gives the one value allowed at each position. With two features, 'var_type' has to be
// 0, 0, 1.
void check_int_items(const cv::FileNode& seq, const char* what, std::size_t count,
                     const std::function<int(std::size_t)>& expected) {
    each_item(seq, what, count, [&](const cv::FileNode& item, std::size_t i) {
        expect_int(item, what, expected(i));
    });
}

// A split carries its threshold under either 'le' or 'gt'. When 'le' is absent, 'gt' is demanded,
// so a split with neither is refused with a message that names 'gt'.
void check_split(const cv::FileNode& split, int features) {
    Entries e(split, "split");
    const int var = int_node(e.next("var"), "var");
    if (var < 0 || var >= features) bad_forest("a split names no feature");
    expect_number(e.next("quality"), "quality");
    if (e.next_is("le"))
        expect_number(e.next("le"), "le");
    else
        expect_number(e.next("gt"), "gt");
    e.end();
}

// The class index is checked on inner nodes as well as on leaves. With 3 classes, 0 to 2 pass and
// 3 is refused. A node without 'splits' is a leaf.
void check_node(const cv::FileNode& node, int features, int classes) {
    Entries e(node, "node");
    if (int_node(e.next("depth"), "depth") < 0) bad_forest("a node has a negative depth");
    expect_number(e.next("value"), "value");
    const int cls = int_node(e.next("norm_class_idx"), "norm_class_idx");
    if (cls < 0 || cls >= classes) bad_forest("a tree node names no class");
    if (e.next_is("splits")) {
        // No surrogate splits are trained: a split node has exactly one split.
        each_item(e.next("splits"), "splits", 1,
                  [&](const cv::FileNode& split, std::size_t) { check_split(split, features); });
    }
    e.end();
}

// The forest text as our training writes it, entry by entry: the format version, the
// training parameters, ordered features only, the classes 0 .. C-1, and trees of threshold
// splits on existing features. OpenCV's reader trusts its input (a missing var_idx made it
// read address 0), so nothing else may reach it.
void check_forest_text(const cv::FileNode& top, int features, int classes) {
    if (!top.isMap() || top.name() != "opencv_ml_rtrees")
        model_reader::malformed("the estimator text holds no random forest");
    const auto n = static_cast<std::size_t>(features);
    Entries e(top, "opencv_ml_rtrees");
    expect_int(e.next("format"), "format", FOREST_FORMAT);
    expect_int(e.next("is_classifier"), "is_classifier", 1);
    // Counts the class column along with the features: for 2 features 'var_all' is 3 and
    // 'var_count' is 2. The class column is the single categorical variable, which is why
    // 'cat_var_count' is 1 and the last 'var_type' is 1.
    expect_int(e.next("var_all"), "var_all", features + 1);
    expect_int(e.next("var_count"), "var_count", features);
    expect_int(e.next("ord_var_count"), "ord_var_count", features);
    expect_int(e.next("cat_var_count"), "cat_var_count", 1);
    {
        Entries t(e.next("training_params"), "training_params");
        expect_int(t.next("use_surrogates"), "use_surrogates", 0);
        if (int_node(t.next("max_categories"), "max_categories") < 0)
            bad_forest("'max_categories' is negative");
        expect_number(t.next("regression_accuracy"), "regression_accuracy");
        if (int_node(t.next("max_depth"), "max_depth") < 1) bad_forest("'max_depth' is below 1");
        expect_int(t.next("min_sample_count"), "min_sample_count", MIN_SAMPLE_COUNT);
        expect_int(t.next("cross_validation_folds"), "cross_validation_folds", 0);
        expect_int(t.next("nactive_vars"), "nactive_vars", 0);
        t.end();
    }
    expect_int(e.next("global_var_idx"), "global_var_idx", 1);
    // The mapping has to be the identity, so that the 'var' of a split is directly a column of the
    // data.
    check_int_items(e.next("var_idx"), "var_idx", n,
                    [](std::size_t i) { return static_cast<int>(i); });
    check_int_items(e.next("var_type"), "var_type", n + 1,
                    [n](std::size_t i) { return i < n ? 0 : 1; });
    check_int_items(e.next("cat_ofs"), "cat_ofs", 2 * n, [](std::size_t) { return 0; });
    // Labels equal to their positions are what lets the vote counter use the header OpenCV returns
    // as column numbers of the posteriors.
    check_int_items(e.next("class_labels"), "class_labels", static_cast<std::size_t>(classes),
                    [](std::size_t i) { return static_cast<int>(i); });
    each_item(e.next("missing_subst"), "missing_subst", n + 1,
              [](const cv::FileNode& item, std::size_t) { expect_number(item, "missing_subst"); });
    expect_number(e.next("oob_error"), "oob_error");
    const int ntrees = int_node(e.next("ntrees"), "ntrees");
    // Checked before the cast to an unsigned size below, where -1 would become a huge count.
    if (ntrees < 1 || ntrees > MAX_TREES) bad_forest("'ntrees' is out of range");
    std::int64_t total = 0;
    each_item(e.next("trees"), "trees", static_cast<std::size_t>(ntrees),
              [&](const cv::FileNode& tree, std::size_t) {
                  Entries t(tree, "tree");
                  const cv::FileNode nodes = t.next("nodes");
                  t.end();
                  if (!nodes.isSeq() || nodes.size() == 0) bad_forest("a tree has no nodes");
                  // Added and compared before the nodes of this tree are walked, so a text over
                  // the limit is refused without checking the nodes of the tree that exceeds it.
                  total += static_cast<std::int64_t>(nodes.size());
                  if (total > MAX_NODES) model_reader::malformed("the forest is too large");
                  for (const auto& node : nodes)
                      check_node(node, features, classes);
              });
    e.end();
}

// The tree structure as read: children after their parent (so every walk ends), split
// and class indices within range.
void check_forest(const cv::ml::RTrees& forest, int features, int classes) {
    // Runs on what OpenCV built, after the text check. The text lists the nodes of each tree
    // without explicit links, so child and root indices can only be checked here.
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
        // A negative split index marks a leaf. It has no children to check, but its class must
        // exist because it becomes a vote.
        if (node.split < 0) {
            if (node.classIdx < 0 || node.classIdx >= classes)
                model_reader::malformed("a leaf names no class");
            continue;
        }
        // For node 2 of 5, children 3 and 4 pass, while a child 2 or 1 would let a walk go round
        // forever. The split index is tested here too, before it is used to index splits.
        if (node.split >= static_cast<int>(splits.size()) || node.left <= i || node.left >= count ||
            node.right <= i || node.right >= count)
            model_reader::malformed("a tree node links out of range");
        const auto& split = splits[static_cast<std::size_t>(node.split)];
        if (split.varIdx < 0 || split.varIdx >= features)
            model_reader::malformed("a split names no feature");
    }
}

// The order matters: the text is checked, then read by OpenCV, then the result is checked. The
// storage has to stay open throughout, since the nodes are handles into it.
Legacy legacy_from_value(const Value& content, std::vector<Label> classes_read, int features) {
    Legacy f;
    f.classes = std::move(classes_read);
    f.features = features;
    const std::string& text = model_reader::text_entry(content, KEY_FOREST);
    // Taken from f.classes because classes_read has been moved from by now.
    const int classes = static_cast<int>(f.classes.size());
    cv::FileStorage fs = libalg::open_storage_text(text);
    try {
        const cv::FileNode top = fs.getFirstTopLevelNode();
        check_forest_text(top, f.features, classes);
        f.forest = cv::ml::RTrees::create();
        f.forest->read(top);
        check_forest(*f.forest, f.features, classes);
    } catch (const cv::Exception& e) {
        // cv::Exception does not derive from std::logic_error, so it needs a handler of its own.
        // Both end as a malformed model instead of a bare library error.
        model_reader::malformed("the forest cannot be read: " + e.err);
    } catch (const std::logic_error& e) {
        model_reader::malformed(std::string("the forest cannot be read: ") + e.what());
    }
    return f;
}

// Vote fractions, one column per class position.
Eigen::MatrixXd legacy_vote_fractions(const Legacy& f, const Eigen::MatrixXd& x) {
    const auto classes = static_cast<Eigen::Index>(f.classes.size());
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(x.rows(), classes);
    // Without rows the result is a 0 x C matrix and OpenCV is not called.
    if (x.rows() == 0) return out;
    cv::Mat votes;
    libalg::with_cv_errors([&] {
        // OpenCV returns one row more than there are samples: row 0 holds the class of each
        // column, and the rows below hold the number of trees that voted for it.
        f.forest->getVotes(libalg::to_cv_float(x), votes, 0);
        return 0;
    });
    // The element type is tested because votes.at<int> below would otherwise reinterpret whatever
    // bytes the matrix holds.
    if (votes.type() != CV_32S || votes.rows != x.rows() + 1)
        throw std::runtime_error(error_text("the forest returned no votes"));
    // Each column goes where its header says, not where it stands: with header 1, 0 and counts 30,
    // 70, the row becomes 70, 30.
    for (int c = 0; c < votes.cols; ++c) {
        const int position = votes.at<int>(0, c);
        if (position < 0 || position >= classes)
            throw std::runtime_error(error_text("the forest voted for an unknown class"));
        for (Eigen::Index r = 0; r < x.rows(); ++r)
            out(r, position) += votes.at<int>(static_cast<int>(r) + 1, c);
    }
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        const double total = out.row(r).sum();
        // Counts 70 and 30 become 0.7 and 0.3. A row without votes stays at zero instead of
        // turning into NaN.
        if (total > 0.0) out.row(r) /= total;
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// The model as read back: our forest or an earlier OpenCV one.

struct Fitted {
    // classes[i] is the label behind column i of the vote fractions, for both kinds of forest.
    std::vector<Label> classes;
    int features = 0;
    std::variant<forest::Forest, Legacy> trees;
};

// The model's entries exactly as the writer puts them: an entry missing, added or moved is
// refused before anything else is read.
void expect_keys(const Value& content, std::initializer_list<const char*> keys) {
    // Keys and entries are walked in step, so a repeated entry is refused as well: its second copy
    // stands where another key is due, or past the last one.
    const Value::Map& map = content.as_map();
    auto key = keys.begin();
    for (const auto& [name, value] : map) {
        if (key == keys.end())
            model_reader::malformed("the forest model has the unknown entry '" + name + "'");
        if (name != *key)
            model_reader::malformed("the forest model has no '" + std::string(*key) +
                                    "' where expected");
        ++key;
    }
    if (key != keys.end())
        model_reader::malformed("the forest model has no '" + std::string(*key) + "'");
}

// The presence of the forest text alone decides which layout applies. A model that mixes both,
// with a format marker beside the text, matches neither list and is refused.
Fitted from_value(const Value& content) {
    if (content.find(KEY_FOREST))
        expect_keys(content, {KEY_CLASSES, KEY_FEATURES, KEY_FOREST});
    else
        expect_keys(content,
                    {KEY_CLASSES, KEY_FEATURES, KEY_FORMAT, forest::KEY_ROOTS, forest::KEY_NODES});
    Fitted f;
    f.classes = model_reader::labels_from_value(model_reader::entry(content, KEY_CLASSES));
    // The upper bound is 1048576, so the cast to int loses nothing and features + 1 cannot
    // overflow.
    f.features = static_cast<int>(model_reader::int_entry(content, KEY_FEATURES, 1, 1 << 20));
    const int classes = static_cast<int>(f.classes.size());
    if (content.find(KEY_FOREST)) {
        // The class list is passed as a copy because f keeps its own for mapping positions back to
        // labels.
        f.trees = legacy_from_value(content, f.classes, f.features);
        return f;
    }
    // The marker is tested before the nodes are loaded, so nodes of another layout are never
    // interpreted as this one.
    if (model_reader::text_entry(content, KEY_FORMAT) != FORMAT)
        model_reader::malformed("the forest is of an unknown format");
    f.trees = forest::load(content, f.features, classes);
    return f;
}

// get_if gives null when the variant holds the other kind. With only two alternatives, std::get
// then cannot throw.
Eigen::MatrixXd vote_fractions(const Fitted& f, const Eigen::MatrixXd& x) {
    if (const auto* own = std::get_if<forest::Forest>(&f.trees))
        return forest::vote_fractions(*own, x);
    return legacy_vote_fractions(std::get<Legacy>(f.trees), x);
}

}  // namespace

RNF::RNF() : AlgClone<RNF>(RNF_NAME, Value::list()) {}

// The parameters are read and range-checked before the data is looked at, so a bad setting is
// refused before any tree is grown.
std::optional<TrainResult> RNF::train(const MLToolData& data, bool write_train_labels,
                                      const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    const ParamBlock& p = params_d.params;
    const std::int64_t n_estimators = libalg::int_param(p, RNF_PRM_KEY_ESTIMATOR);
    const std::int64_t max_depth = libalg::int_param(p, RNF_PRM_KEY_MAXDEPTH);
    const std::string criterion = param_text(p, RNF_PRM_KEY_CRITERION);
    const std::int64_t random_state = libalg::int_param(p, RNF_PRM_KEY_RANDOM);
    // The 64-bit parameters are brought into int range here, with a bound for each, so that no
    // large value wraps round in the settings.
    const int trees = libalg::int_in_range(n_estimators, RNF_PRM_KEY_ESTIMATOR, 1, MAX_TREES);
    const int depth =
        libalg::int_in_range(max_depth, RNF_PRM_KEY_MAXDEPTH, 1, std::numeric_limits<int>::max());
    forest::Settings settings;
    if (criterion == CRITERION_GINI)
        settings.criterion = forest::Criterion::Gini;
    else if (criterion == CRITERION_ENTROPY)
        settings.criterion = forest::Criterion::Entropy;
    else
        libalg::refuse("unsupported criterion (gini or entropy)",
                       std::string(RNF_PRM_KEY_CRITERION) + " = '" + criterion + "'");
    settings.trees = trees;
    settings.max_depth = depth;
    settings.seed = random_state;
    libalg::check_training_data(data);
    // Rows get class positions in place of labels. The grower and the score work on positions, and
    // labels_at turns them back at the end.
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);
    const int classes = static_cast<int>(coding.classes.size());
    const auto features = static_cast<std::int64_t>(data.data.cols());

    const forest::Forest grown = forest::grow(data.data, coding.positions, classes, settings);
    // Builds the leading entries anew for each model, final or cut, in the order expect_keys
    // demands. The roots and nodes have to be appended after them.
    const auto head = [&] {
        return Value::map({{KEY_CLASSES, libalg::labels_value(coding.classes)},
                           {KEY_FEATURES, Value(features)},
                           {KEY_FORMAT, Value(FORMAT)}});
    };
    Value model = head();
    forest::store(grown, model);
    // Each tree depends on (seed, tree index) alone, so the forest after t trees is the
    // grown forest's first t trees, whichever thread grew them.
    if (TrainingRecorder* recorder = current_training_recorder()) {
        const auto all = static_cast<std::size_t>(trees);
        recorder->begin("trees", "", SnapshotSpacing::Fibonacci, all);
        // Stops before the full forest, which finish records below. With a single tree the loop
        // therefore does nothing and finish gives the only snapshot.
        for (std::size_t t = 1; t < all; ++t) {
            if (!recorder->wants(t)) continue;
            Value cut = head();
            // Cuts the trees out of the model already stored, so a snapshot costs no new growing.
            forest::store_first_trees(model, t, cut);
            recorder->record({t, {class_name(), std::move(cut)}, {}});
        }
        // Copies the model rather than moving it, since it is still read back for scoring and
        // returned.
        recorder->finish({all, {class_name(), model}, {}});
    }
    // Score with the forest as it reads back, so that a loaded model predicts the same.
    const Fitted stored = from_value(model);
    // The trees are scored on the rows they were grown from, so the F1 score describes the fit to
    // the training data and not the accuracy on new data.
    const std::vector<int> predicted = libalg::argmax_rows(vote_fractions(stored, data.data));
    // The model is moved only here, after from_value has read it.
    return libalg::finish_training(
        *this, std::move(model), macro_f1_score(coding.positions, predicted), data,
        libalg::labels_at(predicted, coding.classes), write_train_labels, fname_train_labels);
}

// Reads the model anew on each call and keeps nothing between calls. The data is checked against
// the model's feature count even when it has no rows.
std::optional<PredictResult> RNF::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Fitted f = from_value(model_reader::content_or_throw(*this, model));
    libalg::check_prediction_data(data, f.features);
    // Keeps one posterior column per class, so a caller can rely on the width even for empty data.
    if (data.data.rows() == 0)
        return PredictResult{{}, Eigen::MatrixXd(0, static_cast<Eigen::Index>(f.classes.size()))};
    PredictResult out;
    out.posteriors = vote_fractions(f, data.data);
    // The column of the largest fraction is looked up in the class list: with classes 3 and 7 and
    // fractions 0.4 and 0.6, position 1 gives label 7.
    out.labels = libalg::labels_at(libalg::argmax_rows(out.posteriors), f.classes);
    return out;
}

namespace {

// True when content holds the first trees of widest as forest::store_first_trees cuts them:
// the same entries in the same order, the same head, and the leading roots and nodes.
bool first_trees_of(const Value& content, const Value& widest) {
    // Expects widest to have passed from_value already, since its roots and nodes are taken below
    // without a test; content may be anything and only yields false.
    const Value::Map& a = content.as_map();
    const Value::Map& b = widest.as_map();
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != b[i].first) return false;
    const Value* roots = content.find(forest::KEY_ROOTS);
    const Value* nodes = content.find(forest::KEY_NODES);
    if (!roots || !nodes || !roots->is_matrix() || !nodes->is_matrix()) return false;
    const Eigen::MatrixXd& r = roots->as_matrix();
    const Eigen::MatrixXd& n = nodes->as_matrix();
    const Eigen::MatrixXd& all_roots = widest.at(forest::KEY_ROOTS).as_matrix();
    const Eigen::MatrixXd& all_nodes = widest.at(forest::KEY_NODES).as_matrix();
    // The shapes are settled first, so that the column and block accesses below stay within the
    // matrices.
    if (r.rows() != all_roots.rows() || r.cols() == 0 || r.cols() > all_roots.cols() ||
        n.rows() != all_nodes.rows())
        return false;
    // A root is the column at which its tree's nodes start, so the first root left out marks the
    // end of the nodes kept. With roots 0, 5, 12 and 20 nodes, two trees end at 12 and all three
    // at 20.
    const Eigen::Index end = r.cols() < all_roots.cols()
                                 ? static_cast<Eigen::Index>(all_roots(0, r.cols()))
                                 : all_nodes.cols();
    // The column count is compared before the contents because Eigen needs equal sizes for a
    // comparison. A NaN among the nodes compares unequal and gives false, which only costs the
    // caller the shared pass.
    if (n.cols() != end || r != all_roots.leftCols(r.cols()) || n != all_nodes.leftCols(end))
        return false;
    // Compares the remaining entries, such as the class list and the feature count. A forest with
    // other classes must not share the posteriors of the widest one.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].first != forest::KEY_ROOTS && a[i].first != forest::KEY_NODES &&
            !(a[i].second == b[i].second))
            return false;
    return true;
}

}  // namespace

// Gives one result per model, in the order of models. When the models are cuts of one forest, a
// single pass over its trees serves them all; otherwise each is predicted separately.
std::vector<PredictResult> RNF::predict_snapshots(const MLToolData& data,
                                                  const std::vector<const ModelRecord*>& models) {
    // The fallback for models that are not cuts of one forest. It makes no assumption about how
    // they are related, at the price of reading and walking each forest in full.
    const auto one_by_one = [&] {
        std::vector<PredictResult> out;
        for (const ModelRecord* m : models) {
            auto result = predict(data, m);
            if (!result) throw std::runtime_error(error_text("the forest predicted nothing"));
            out.push_back(std::move(*result));
        }
        return out;
    };
    if (models.empty()) return {};
    // Holds pointers into the callers' model records, which therefore have to stay alive and
    // unchanged during the call.
    std::vector<const Value*> contents;
    for (const ModelRecord* m : models)
        contents.push_back(&model_reader::content_or_throw(*this, m));
    // The widest forest, read as predict reads it; the others must be its first trees.
    const auto trees = [](const Value* content) -> Eigen::Index {
        // Counts one column per tree. A model without a roots matrix, such as one with OpenCV
        // text, counts as 0.
        const Value* roots = content->find(forest::KEY_ROOTS);
        return roots && roots->is_matrix() ? roots->as_matrix().cols() : 0;
    };
    const auto widest =
        std::max_element(contents.begin(), contents.end(),
                         [&](const Value* a, const Value* b) { return trees(a) < trees(b); });
    // If even the largest count is 0, there is no node matrix to share.
    if (trees(*widest) == 0) return one_by_one();
    // Only the widest model gets the full check. The others need none of their own, because
    // first_trees_of shows that they equal its leading part.
    const Fitted f = from_value(**widest);
    const auto* own = std::get_if<forest::Forest>(&f.trees);
    if (!own) return one_by_one();
    std::vector<std::size_t> counts;
    for (const Value* content : contents) {
        // A single model that does not fit sends the whole list down the separate path.
        if (!first_trees_of(*content, **widest)) return one_by_one();
        counts.push_back(static_cast<std::size_t>(trees(content)));
    }
    libalg::check_prediction_data(data, f.features);
    const auto classes = static_cast<Eigen::Index>(f.classes.size());
    // Sorted and without repeats, so each forest size is computed once: counts 5, 100, 5, 20
    // become 5, 20, 100.
    std::vector<std::size_t> ascending = counts;
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    const std::vector<Eigen::MatrixXd> fractions =
        data.data.rows() == 0
            ? std::vector<Eigen::MatrixXd>(ascending.size(), Eigen::MatrixXd(0, classes))
            : forest::prefix_vote_fractions(*own, data.data, ascending);
    std::vector<PredictResult> out;
    for (const std::size_t count : counts) {
        // Finds the exact entry, since each count was put into ascending: of 5, 20, 100, the count
        // 20 is at index 1.
        const auto at = static_cast<std::size_t>(
            std::lower_bound(ascending.begin(), ascending.end(), count) - ascending.begin());
        PredictResult result;
        // Copied and not moved, because two models with equal tree counts use the same matrix.
        result.posteriors = fractions[at];
        // Without rows the labels stay empty, as in predict.
        if (data.data.rows() > 0)
            result.labels = libalg::labels_at(libalg::argmax_rows(result.posteriors), f.classes);
        out.push_back(std::move(result));
    }
    return out;
}

// Has to agree with train, which hands its snapshots to the recorder.
bool RNF::records_training() const {
    return true;
}

// Works in double throughout, so large row, tree or depth values cannot overflow an integer on the
// way to the estimate.
double RNF::training_bytes(const TrainingShape& shape) const {
    const double n = shape.rows, f = shape.features;
    // Each tree holds at most two nodes per row and 2^(depth+1) nodes; a node is kept in
    // memory and as model text, and the text is parsed back once (about 400 bytes).
    const double trees = limits::sizing_param(params_d.params, RNF_PRM_KEY_ESTIMATOR, 100.0);
    // The cap at 60 keeps the power below finite; by then the row count is the smaller limit for
    // any realistic data.
    const double depth =
        std::min(limits::sizing_param(params_d.params, RNF_PRM_KEY_MAXDEPTH, 10.0), 60.0);
    // With depth 10 the depth allows 2048 nodes, so 1000 rows give 2000 nodes and 5000 rows give
    // 2048.
    const double nodes = std::min(std::pow(2.0, depth + 1.0), 2.0 * n);
    // For 1000 rows, 2 features, 100 trees and depth 10, the nodes take 400 * 100 * 2000 =
    // 80,000,000 bytes, while the middle term is only 24,000. The tree count usually decides the
    // estimate.
    return limits::data_bytes(shape) + 4.0 * 3.0 * n * f + 400.0 * trees * nodes;
}

}  // namespace zarn
