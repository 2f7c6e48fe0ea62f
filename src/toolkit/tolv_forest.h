// A random forest of classification trees (CART): each tree grows on a bootstrap sample of
// the rows, tries a random subset of the features at each node (the square root of their
// count, as the usual library forests do) and splits at the threshold that lowers the Gini
// impurity or the entropy most. Trees grow on several threads; each tree draws its random
// numbers from (seed, tree index) alone, so a seed gives the same forest whatever the number
// of threads.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <vector>

#include "toolkit/tolv_value.h"

namespace zarn::forest {

enum class Criterion { Gini, Entropy };

struct Settings {
    int trees = 100;
    int max_depth = 10;
    Criterion criterion = Criterion::Gini;
    std::int64_t seed = 0;
    // 0: libalg::worker_threads(); otherwise exactly this many threads.
    int threads = 0;
};

// A node of a tree; feature -1 marks a leaf. A row with x[feature] <= threshold goes left.
// Every node also names the class most frequent among its (bootstrap-weighted) rows: the vote
// of a leaf.
struct Node {
    double threshold = 0.0;
    std::int32_t feature = -1;
    std::int32_t left = 0;
    std::int32_t right = 0;
    std::int32_t vote = 0;
};

// All trees in one array: tree t holds the nodes from roots[t] up to the next root; children
// come after their parent.
struct Forest {
    int features = 0;
    int classes = 0;
    std::vector<std::int32_t> roots;
    std::vector<Node> nodes;

    bool operator==(const Forest& other) const;
};

// Grows the forest on x (rows x features) with class positions y (0 .. classes - 1). Asks the
// calling thread's run control for a cancel between trees (zarn::Cancelled) and reports the
// trees done of all.
Forest grow(const Eigen::MatrixXd& x, const std::vector<int>& y, int classes,
            const Settings& settings);

// Per row, the fraction of the trees that vote for each class (rows x classes).
Eigen::MatrixXd vote_fractions(const Forest& forest, const Eigen::MatrixXd& x);

// For each count (ascending, 1 up to the forest's trees), the vote fractions of the forest's
// first count trees: bit for bit what vote_fractions gives for that smaller forest, with each
// tree walked once for all counts. Throws std::invalid_argument on counts out of order or
// range.
std::vector<Eigen::MatrixXd> prefix_vote_fractions(const Forest& forest, const Eigen::MatrixXd& x,
                                                   const std::vector<std::size_t>& counts);

// The forest as model entries ("roots", "nodes") into a model map, and back. Reading accepts
// only what store writes: trees in order, each node but a root the child of exactly one split,
// the two children side by side after their parent inside the tree, features and votes in
// range, finite thresholds, leaves without threshold or children. Anything else throws a
// malformed-model error.
inline constexpr const char* KEY_ROOTS = "roots";
inline constexpr const char* KEY_NODES = "nodes";
void store(const Forest& forest, Value& model);
Forest load(const Value& model, int features, int classes);
// The entries of the first count trees (all of them when count is larger), cut from the
// entries that store wrote into stored, into model: since each tree depends on (seed, tree
// index) alone, the entries of the forest grown with that many trees.
void store_first_trees(const Value& stored, std::size_t count, Value& model);

}  // namespace zarn::forest
