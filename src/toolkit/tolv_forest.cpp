// The random forest: presorted features partitioned down each tree, trees on a few threads.
#include "toolkit/tolv_forest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn::forest {

namespace {

// The rows of the "nodes" matrix, one column per node.
enum NodeRow : Eigen::Index { ROW_FEATURE, ROW_THRESHOLD, ROW_LEFT, ROW_RIGHT, ROW_VOTE, ROWS };

// Below this many tree walks a second prediction thread costs more than it saves.
constexpr double PARALLEL_WALKS = 200000.0;

// SplitMix64: a small generator whose whole state is one word, so that a tree's draws depend
// on its seed alone.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n).
    std::size_t below(std::size_t n) {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
    }

  private:
    std::uint64_t state_;
};

std::uint64_t tree_seed(std::int64_t seed, int tree) {
    Random mix(static_cast<std::uint64_t>(seed));
    const std::uint64_t base = mix.next();
    Random per_tree(base ^ (static_cast<std::uint64_t>(tree) * 0xd1b54a32d192ed03ull));
    return per_tree.next();
}

// The rows in ascending order of each feature, shared by all trees.
using Orders = std::vector<std::vector<std::int32_t>>;

Orders presort(const Eigen::MatrixXd& x) {
    Orders orders(static_cast<std::size_t>(x.cols()));
    for (Eigen::Index f = 0; f < x.cols(); ++f) {
        auto& order = orders[static_cast<std::size_t>(f)];
        order.resize(static_cast<std::size_t>(x.rows()));
        std::iota(order.begin(), order.end(), 0);
        const double* col = x.col(f).data();
        std::stable_sort(order.begin(), order.end(),
                         [col](std::int32_t a, std::int32_t b) { return col[a] < col[b]; });
    }
    return orders;
}

// x log x, 0 at 0.
double xlogx(double v) {
    return v > 0.0 ? v * std::log(v) : 0.0;
}

// The working memory of one thread, reused from tree to tree.
class TreeGrower {
  public:
    TreeGrower(const Eigen::MatrixXd& x, const std::vector<int>& y, int classes,
               const Orders& orders, const Settings& settings)
        : x_(x),
          y_(y),
          k_(static_cast<std::size_t>(classes)),
          orders_(orders),
          settings_(settings),
          weight_(static_cast<std::size_t>(x.rows())),
          goes_left_(static_cast<std::size_t>(x.rows())),
          sorted_(static_cast<std::size_t>(x.cols())),
          features_(static_cast<std::size_t>(x.cols())),
          counts_(k_),
          left_(k_),
          right_(k_) {
        max_features_ = std::max(
            1, static_cast<int>(std::sqrt(static_cast<double>(x.cols()))));  // as usual: floor
    }

    std::vector<Node> grow(int tree) {
        Random rng(tree_seed(settings_.seed, tree));
        bootstrap(rng);
        std::vector<Node> nodes(1);
        struct Pending {
            std::int32_t node;
            std::size_t begin, end;
            int depth;
        };
        std::vector<Pending> stack{{0, 0, sorted_.front().size(), 0}};
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            const Split split = best_split(p.begin, p.end, p.depth, rng);
            Node& node = nodes[static_cast<std::size_t>(p.node)];
            node.vote = vote_;
            if (split.feature < 0) continue;
            node.feature = split.feature;
            node.threshold = split.threshold;
            node.left = static_cast<std::int32_t>(nodes.size());
            node.right = node.left + 1;
            const std::size_t middle = partition(p.begin, p.end, split);
            const std::int32_t left = node.left;
            nodes.resize(nodes.size() + 2);
            // The left child is taken first: nodes come out in depth-first order.
            stack.push_back({left + 1, middle, p.end, p.depth + 1});
            stack.push_back({left, p.begin, middle, p.depth + 1});
        }
        return nodes;
    }

  private:
    struct Split {
        std::int32_t feature = -1;
        double threshold = 0.0;
        std::size_t left_count = 0;  // rows of the node's range that go left
    };

    // Bootstrap weights (how often each row was drawn) and the drawn rows in the order of
    // every feature.
    void bootstrap(Random& rng) {
        std::fill(weight_.begin(), weight_.end(), 0);
        const std::size_t n = weight_.size();
        for (std::size_t i = 0; i < n; ++i)
            ++weight_[rng.below(n)];
        for (std::size_t f = 0; f < sorted_.size(); ++f) {
            auto& out = sorted_[f];
            out.clear();
            for (const std::int32_t row : orders_[f])
                if (weight_[static_cast<std::size_t>(row)] > 0) out.push_back(row);
        }
    }

    // The best split of the node's rows, or feature -1 for a leaf; sets vote_.
    Split best_split(std::size_t begin, std::size_t end, int depth, Random& rng) {
        std::fill(counts_.begin(), counts_.end(), 0.0);
        const auto& any = sorted_.front();
        for (std::size_t i = begin; i < end; ++i) {
            const auto row = static_cast<std::size_t>(any[i]);
            counts_[static_cast<std::size_t>(y_[row])] += weight_[row];
        }
        std::size_t present = 0;
        vote_ = 0;
        for (std::size_t c = 0; c < k_; ++c) {
            present += counts_[c] > 0.0;
            if (counts_[c] > counts_[static_cast<std::size_t>(vote_)])
                vote_ = static_cast<std::int32_t>(c);
        }
        Split best;
        if (depth >= settings_.max_depth || end - begin < 2 || present < 2) return best;

        // Features are drawn without replacement until max_features of them vary in the node;
        // features that are constant here do not count.
        std::iota(features_.begin(), features_.end(), 0);
        double best_gain = -std::numeric_limits<double>::infinity();
        int tried = 0;
        for (std::size_t drawn = 0; drawn < features_.size() && tried < max_features_; ++drawn) {
            std::swap(features_[drawn], features_[drawn + rng.below(features_.size() - drawn)]);
            const std::int32_t f = features_[drawn];
            const auto& order = sorted_[static_cast<std::size_t>(f)];
            const double* col = x_.col(f).data();
            if (col[order[begin]] == col[order[end - 1]]) continue;
            ++tried;
            scan(order, col, begin, end, f, best, best_gain);
        }
        return best;
    }

    // Moves the rows one by one from the right side to the left in ascending order of the
    // feature and scores every threshold between two distinct values.
    void scan(const std::vector<std::int32_t>& order, const double* col, std::size_t begin,
              std::size_t end, std::int32_t f, Split& best, double& best_gain) {
        std::fill(left_.begin(), left_.end(), 0.0);
        right_ = counts_;
        double w_left = 0.0;
        double w_right = std::accumulate(counts_.begin(), counts_.end(), 0.0);
        const bool gini = settings_.criterion == Criterion::Gini;
        // Gini: the sums of squared class weights; entropy: the sums of w log w.
        double s_left = 0.0;
        double s_right = 0.0;
        for (const double c : right_)
            s_right += gini ? c * c : xlogx(c);
        for (std::size_t i = begin; i + 1 < end; ++i) {
            const auto row = static_cast<std::size_t>(order[i]);
            const auto c = static_cast<std::size_t>(y_[row]);
            const double w = weight_[row];
            if (gini) {
                s_left += w * (2.0 * left_[c] + w);
                s_right -= w * (2.0 * right_[c] - w);
            } else {
                s_left += xlogx(left_[c] + w) - xlogx(left_[c]);
                s_right += xlogx(right_[c] - w) - xlogx(right_[c]);
            }
            left_[c] += w;
            right_[c] -= w;
            w_left += w;
            w_right -= w;
            const double here = col[row];
            const double next = col[order[i + 1]];
            if (!(here < next)) continue;
            // What the split lowers: the weighted impurity of the children, up to terms that
            // are the same for every split of this node.
            const double gain = gini ? s_left / w_left + s_right / w_right
                                     : s_left - xlogx(w_left) + s_right - xlogx(w_right);
            if (gain > best_gain) {
                best_gain = gain;
                best.feature = f;
                best.left_count = i + 1 - begin;
                // Halfway between the values; where that rounds onto the upper value, the
                // lower one, so that the left side keeps exactly the rows it was scored with.
                double t = 0.5 * here + 0.5 * next;
                if (!(t >= here && t < next)) t = here;
                best.threshold = t;
            }
        }
    }

    // Moves the left rows before the right ones in the order of every feature, keeping each
    // side sorted. Gives the first position of the right side.
    std::size_t partition(std::size_t begin, std::size_t end, const Split& split) {
        const auto& chosen = sorted_[static_cast<std::size_t>(split.feature)];
        const std::size_t middle = begin + split.left_count;
        for (std::size_t i = begin; i < end; ++i)
            goes_left_[static_cast<std::size_t>(chosen[i])] = i < middle;
        for (std::size_t f = 0; f < sorted_.size(); ++f) {
            if (static_cast<std::int32_t>(f) == split.feature) continue;
            auto& order = sorted_[f];
            buffer_.clear();
            std::size_t out = begin;
            for (std::size_t i = begin; i < end; ++i) {
                const std::int32_t row = order[i];
                if (goes_left_[static_cast<std::size_t>(row)])
                    order[out++] = row;
                else
                    buffer_.push_back(row);
            }
            std::copy(buffer_.begin(), buffer_.end(),
                      order.begin() + static_cast<std::ptrdiff_t>(out));
        }
        return middle;
    }

    const Eigen::MatrixXd& x_;
    const std::vector<int>& y_;
    const std::size_t k_;
    const Orders& orders_;
    const Settings& settings_;
    int max_features_ = 1;
    std::vector<double> weight_;
    std::vector<char> goes_left_;
    Orders sorted_;
    std::vector<std::int32_t> features_;
    std::vector<std::int32_t> buffer_;
    std::vector<double> counts_, left_, right_;
    std::int32_t vote_ = 0;
};

[[noreturn]] void bad_nodes(const std::string& what) {
    model_reader::malformed("the forest's nodes do not form trees: " + what);
}

std::int32_t whole(double v, double lo, double hi, const char* what) {
    if (!(v >= lo && v <= hi) || v != std::floor(v)) bad_nodes(std::string(what) + " out of range");
    return static_cast<std::int32_t>(v);
}

}  // namespace

bool Forest::operator==(const Forest& other) const {
    if (features != other.features || classes != other.classes || roots != other.roots ||
        nodes.size() != other.nodes.size())
        return false;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& a = nodes[i];
        const Node& b = other.nodes[i];
        if (a.feature != b.feature || a.threshold != b.threshold || a.left != b.left ||
            a.right != b.right || a.vote != b.vote)
            return false;
    }
    return true;
}

Forest grow(const Eigen::MatrixXd& x, const std::vector<int>& y, int classes,
            const Settings& settings) {
    Forest forest;
    forest.features = static_cast<int>(x.cols());
    forest.classes = classes;
    const int threads =
        std::clamp(settings.threads > 0 ? settings.threads : libalg::worker_threads(), 1,
                   std::max(1, settings.trees));
    RunControl* control = current_run_control();
    const Orders orders = presort(x);
    std::vector<std::vector<Node>> trees(static_cast<std::size_t>(settings.trees));
    std::atomic<int> done{0};
    // One grower per thread, made by the thread that uses it.
    std::vector<std::unique_ptr<TreeGrower>> growers(static_cast<std::size_t>(threads));
    libalg::on_threads(settings.trees, threads, [&](int t, int slot) {
        // Helper threads have no control of their own: they ask the caller's.
        cancellation_point(control);
        auto& grower = growers[static_cast<std::size_t>(slot)];
        if (!grower) grower = std::make_unique<TreeGrower>(x, y, classes, orders, settings);
        trees[static_cast<std::size_t>(t)] = grower->grow(t);
        const int finished = ++done;
        if (control)
            control->set_progress(Progress::known(static_cast<std::size_t>(finished),
                                                  static_cast<std::size_t>(settings.trees),
                                                  "tree"));
    });
    std::size_t total = 0;
    for (const auto& t : trees)
        total += t.size();
    if (total > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("the forest has too many nodes");
    forest.nodes.reserve(total);
    for (const auto& t : trees) {
        const auto offset = static_cast<std::int32_t>(forest.nodes.size());
        forest.roots.push_back(offset);
        for (Node node : t) {
            if (node.feature >= 0) {
                node.left += offset;
                node.right += offset;
            }
            forest.nodes.push_back(node);
        }
    }
    return forest;
}

namespace {

// Adds tree's vote for rows [first, last) of x to votes.
void add_votes(const Forest& forest, std::size_t tree, const Eigen::MatrixXd& x, Eigen::Index first,
               Eigen::Index last, Eigen::MatrixXd& votes) {
    const Node* nodes = forest.nodes.data();
    const Node* root = nodes + forest.roots[tree];
    for (Eigen::Index r = first; r < last; ++r) {
        const Node* node = root;
        while (node->feature >= 0)
            node = nodes + (x(r, node->feature) <= node->threshold ? node->left : node->right);
        votes(r, node->vote) += 1.0;
    }
}

// Runs block(first, last) over the rows of x, on two threads when there are walks enough.
template <class Block>
void over_rows(Eigen::Index rows, std::size_t trees, Block&& block) {
    const double walks = static_cast<double>(rows) * static_cast<double>(trees);
    const int threads = walks < PARALLEL_WALKS ? 1 : std::min(2, libalg::worker_threads());
    const Eigen::Index part = (rows + threads - 1) / threads;
    libalg::on_threads(threads, threads, [&](int t, int) {
        block(t * part, std::min<Eigen::Index>(rows, (t + 1) * part));
    });
}

}  // namespace

Eigen::MatrixXd vote_fractions(const Forest& forest, const Eigen::MatrixXd& x) {
    const auto rows = x.rows();
    Eigen::MatrixXd votes = Eigen::MatrixXd::Zero(rows, forest.classes);
    if (rows == 0 || forest.roots.empty()) return votes;
    // Tree by tree over a block of rows: one tree's nodes stay in the cache.
    over_rows(rows, forest.roots.size(), [&](Eigen::Index first, Eigen::Index last) {
        for (std::size_t t = 0; t < forest.roots.size(); ++t)
            add_votes(forest, t, x, first, last, votes);
    });
    votes /= static_cast<double>(forest.roots.size());
    return votes;
}

std::vector<Eigen::MatrixXd> prefix_vote_fractions(const Forest& forest, const Eigen::MatrixXd& x,
                                                   const std::vector<std::size_t>& counts) {
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] < 1 || counts[i] > forest.roots.size() ||
            (i > 0 && counts[i] <= counts[i - 1]))
            throw std::invalid_argument(
                error_text("tree counts out of order or range", std::to_string(counts[i])));
    const auto rows = x.rows();
    std::vector<Eigen::MatrixXd> out(counts.size(), Eigen::MatrixXd::Zero(rows, forest.classes));
    if (rows == 0 || counts.empty()) return out;
    Eigen::MatrixXd votes = Eigen::MatrixXd::Zero(rows, forest.classes);
    // The counts are whole numbers, so adding them tree by tree and dividing at each count
    // gives what vote_fractions gives for that many trees.
    over_rows(rows, counts.back(), [&](Eigen::Index first, Eigen::Index last) {
        std::size_t next = 0;
        for (std::size_t t = 0; t < counts.back(); ++t) {
            add_votes(forest, t, x, first, last, votes);
            for (; next < counts.size() && counts[next] == t + 1; ++next)
                out[next].middleRows(first, last - first) =
                    votes.middleRows(first, last - first) / static_cast<double>(t + 1);
        }
    });
    return out;
}

void store(const Forest& forest, Value& model) {
    Eigen::MatrixXd roots(1, static_cast<Eigen::Index>(forest.roots.size()));
    for (std::size_t t = 0; t < forest.roots.size(); ++t)
        roots(0, static_cast<Eigen::Index>(t)) = forest.roots[t];
    Eigen::MatrixXd nodes(ROWS, static_cast<Eigen::Index>(forest.nodes.size()));
    for (std::size_t i = 0; i < forest.nodes.size(); ++i) {
        const Node& n = forest.nodes[i];
        const auto c = static_cast<Eigen::Index>(i);
        nodes(ROW_FEATURE, c) = n.feature;
        nodes(ROW_THRESHOLD, c) = n.threshold;
        nodes(ROW_LEFT, c) = n.left;
        nodes(ROW_RIGHT, c) = n.right;
        nodes(ROW_VOTE, c) = n.vote;
    }
    model.set(KEY_ROOTS, Value(std::move(roots)));
    model.set(KEY_NODES, Value(std::move(nodes)));
}

void store_first_trees(const Value& stored, std::size_t count, Value& model) {
    const Eigen::MatrixXd& roots = stored.at(KEY_ROOTS).as_matrix();
    const Eigen::MatrixXd& nodes = stored.at(KEY_NODES).as_matrix();
    const auto trees = static_cast<Eigen::Index>(
        std::min<std::size_t>(count, static_cast<std::size_t>(roots.cols())));
    // Trees lie one after the other: the first ones end where the next one starts.
    const auto end =
        trees < roots.cols() ? static_cast<Eigen::Index>(roots(0, trees)) : nodes.cols();
    model.set(KEY_ROOTS, Value(Eigen::MatrixXd(roots.leftCols(trees))));
    model.set(KEY_NODES, Value(Eigen::MatrixXd(nodes.leftCols(end))));
}

Forest load(const Value& model, int features, int classes) {
    Forest forest;
    forest.features = features;
    forest.classes = classes;
    const Eigen::MatrixXd& nodes = model_reader::matrix_entry(model, KEY_NODES, ROWS, -1);
    const Eigen::MatrixXd& roots = model_reader::matrix_entry(model, KEY_ROOTS, 1, -1);
    const auto count = nodes.cols();
    if (roots.cols() == 0 || count == 0) bad_nodes("there are no trees");
    if (count > std::numeric_limits<std::int32_t>::max()) bad_nodes("too many nodes");
    const auto last = static_cast<double>(count - 1);
    forest.roots.reserve(static_cast<std::size_t>(roots.cols()));
    for (Eigen::Index t = 0; t < roots.cols(); ++t) {
        const std::int32_t root = whole(roots(0, t), 0.0, last, "a root");
        // Trees follow each other: the first starts at 0, each one after the last.
        if ((t == 0 && root != 0) || (t > 0 && root <= forest.roots.back()))
            bad_nodes("the trees are not in order");
        forest.roots.push_back(root);
    }
    forest.nodes.resize(static_cast<std::size_t>(count));
    // Each node but a root is the child of exactly one node: the writer leaves none out.
    std::vector<char> child(static_cast<std::size_t>(count), 0);
    std::size_t tree = 0;
    for (Eigen::Index i = 0; i < count; ++i) {
        while (tree + 1 < forest.roots.size() && forest.roots[tree + 1] <= i)
            ++tree;
        const double end = tree + 1 < forest.roots.size()
                               ? static_cast<double>(forest.roots[tree + 1]) - 1.0
                               : last;
        Node& n = forest.nodes[static_cast<std::size_t>(i)];
        n.feature = whole(nodes(ROW_FEATURE, i), -1.0, features - 1.0, "a feature");
        n.vote = whole(nodes(ROW_VOTE, i), 0.0, classes - 1.0, "a vote");
        n.threshold = nodes(ROW_THRESHOLD, i);
        if (n.feature < 0) {
            // A leaf as the writer stores it: no threshold, no children.
            if (n.threshold != 0.0 || nodes(ROW_LEFT, i) != 0.0 || nodes(ROW_RIGHT, i) != 0.0)
                bad_nodes("a leaf has children");
            continue;
        }
        // A child lies after its parent and within its tree, so every walk ends in a leaf;
        // the two children of a split are stored side by side.
        const auto after = static_cast<double>(i + 1);
        n.left = whole(nodes(ROW_LEFT, i), after, end - 1.0, "a child");
        n.right = whole(nodes(ROW_RIGHT, i), after + 1.0, end, "a child");
        if (n.right != n.left + 1) bad_nodes("the children of a split are not side by side");
        for (const std::int32_t c : {n.left, n.right}) {
            char& seen = child[static_cast<std::size_t>(c)];
            if (seen) bad_nodes("a node has two parents");
            seen = 1;
        }
    }
    std::size_t next_root = 0;
    for (std::size_t i = 0; i < child.size(); ++i) {
        const bool root = next_root < forest.roots.size() &&
                          forest.roots[next_root] == static_cast<std::int32_t>(i);
        if (root) ++next_root;
        if (!root && !child[i]) bad_nodes("a node belongs to no tree");
    }
    return forest;
}

}  // namespace zarn::forest
