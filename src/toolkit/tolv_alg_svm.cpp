// C-support vector classification with libsvm, probability estimates enabled. The fitted
// model is kept as its fields (support vectors, coefficients, offsets, probability
// sigmoids) and rebuilt into libsvm's structure, owned here, whenever it predicts.
//
// libsvm fits the probability sigmoids on a five-fold cross-validation of every class pair,
// one fold after the other. Those folds, and the model itself, are independent trainings:
// here they run side by side on the machine's cores, drawn and put together exactly as
// libsvm does, so the model is the one libsvm's own training gives, to the last bit.
#include "toolkit/tolv_alg_svm.h"

#include <libsvm/svm.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn {

namespace {

const Dbgl dbgl;

// These keys name the fields of the stored model content: to_value writes them, from_value and
// describe look them up. Changing one leaves already stored models without the entry the reader
// asks for.
constexpr const char* KEY_CLASSES = "classes";
constexpr const char* KEY_FEATURES = "n_features";
constexpr const char* KEY_KERNEL = "kernel";
constexpr const char* KEY_DEGREE = "degree";
constexpr const char* KEY_GAMMA = "gamma";
constexpr const char* KEY_COEF0 = "coef0";
constexpr const char* KEY_LABEL = "label";
constexpr const char* KEY_NSV = "n_sv";
constexpr const char* KEY_SV = "support_vectors";
constexpr const char* KEY_SV_COEF = "sv_coef";
constexpr const char* KEY_RHO = "rho";
constexpr const char* KEY_PROBA = "prob_a";
constexpr const char* KEY_PROBB = "prob_b";

// libsvm's usual training settings. A larger kernel cache did not train faster: on
// 20,000 points the kernel matrix (1.6 GB) never fits, and more cache only touches more
// memory. Shrinking is on, as in libsvm's own tools.
constexpr double CACHE_SIZE_MB = 100.0;
constexpr int SHRINKING = 1;
constexpr double TOLERANCE = 1e-3;
// Written into each model by to_value and read back by from_value, so a change here affects new
// trainings while stored models keep predicting with their own values. The degree matters for the
// poly kernel, coef0 for poly and sigmoid.
constexpr int DEGREE = 3;
constexpr double COEF0 = 0.0;
// The probability sigmoids are fitted on a shuffled cross-validation that draws from
// rand(); a fixed seed makes training reproducible.
constexpr unsigned PROBABILITY_SEED = 1;
// Bounds what from_value accepts before it computes the pair count: 10000 classes give 10000 *
// 9999 / 2 = 49,995,000 pairs, which still fits an int.
constexpr int MAX_CLASSES = 10000;

struct Kernel {
    const char* name;
    int type;
};
// Maps the kernel's text to libsvm's constant, both for the training parameter and for the text
// kept in a model. Renaming an entry makes from_value reject models stored under the old name.
constexpr std::array<Kernel, 4> KERNELS{
    {{"linear", LINEAR}, {"poly", POLY}, {"rbf", RBF}, {"sigmoid", SIGMOID}}};

// Handed to libsvm as its print function to silence the solver's progress output; a null pointer
// there would restore printing to stdout.
void quiet(const char*) {}

// For models allocated by svm_train. It must not be applied to OwnedModel::m, whose arrays belong
// to vectors and not to libsvm's allocator.
struct ModelDeleter {
    void operator()(svm_model* m) const { svm_free_and_destroy_model(&m); }
};

// A libsvm model whose arrays all live in this object.
struct OwnedModel {
    // Its pointers lead into the vectors below, so those must not be resized once from_value has
    // set them.
    svm_model m{};
    std::vector<Label> classes;
    int features = 0;
    // One block of (features + 1) nodes per support vector, each row closed by a node with index
    // -1; sv points at the row starts.
    std::vector<svm_node> nodes;
    std::vector<svm_node*> sv;
    // The (k - 1) x l coefficients stored row by row; coef_rows holds the start of each row, the
    // pointer-to-pointer form libsvm expects.
    std::vector<double> coef;
    std::vector<double*> coef_rows;
    std::vector<double> rho, prob_a, prob_b;
    // label[i] is the position in classes of libsvm's i-th class, and nsv[i] is the number of
    // support vectors of that same class.
    std::vector<int> label, nsv;

    OwnedModel() = default;
    // A copy would carry pointers into the source object's vectors. Deleting it also suppresses
    // the implicit move, so the object is passed around by unique_ptr.
    OwnedModel(const OwnedModel&) = delete;
    OwnedModel& operator=(const OwnedModel&) = delete;
};

std::vector<double> row_entry(const Value& content, const char* key, Eigen::Index size) {
    const Eigen::MatrixXd& m = model_reader::matrix_entry(content, key, 1, size);
    return std::vector<double>(m.data(), m.data() + m.size());
}

std::vector<int> int_row_entry(const Value& content, const char* key, Eigen::Index size) {
    std::vector<int> out;
    for (const double v : row_entry(content, key, size)) {
        // Tested before the cast, because converting an out-of-range double to int is undefined.
        // NaN fails the comparison with its own floor, and infinity fails the upper bound.
        if (v != std::floor(v) || v < 0.0 || v > std::numeric_limits<int>::max())
            model_reader::malformed(std::string("entry '") + key +
                                    "' holds a value that is no count");
        out.push_back(static_cast<int>(v));
    }
    return out;
}

// Rebuilds a predicting model from stored content, checking sizes as it goes: the class count
// comes first because the lengths of the label, count, coefficient and pair entries all derive
// from it. Pointers into the vectors are set last, when nothing grows any more.
std::unique_ptr<OwnedModel> from_value(const Value& content) {
    auto o = std::make_unique<OwnedModel>();
    o->classes = model_reader::labels_from_value(model_reader::entry(content, KEY_CLASSES));
    const auto k = static_cast<Eigen::Index>(o->classes.size());
    if (k < 2 || k > MAX_CLASSES)
        model_reader::malformed("the classifier needs two classes or more");
    o->features = static_cast<int>(model_reader::int_entry(content, KEY_FEATURES, 1, 1 << 20));
    const std::string& kernel = model_reader::text_entry(content, KEY_KERNEL);
    // libsvm's kernel constants start at 0 (LINEAR), so -1 can stand for a name not found.
    int kernel_type = -1;
    for (const Kernel& kn : KERNELS)
        if (kernel == kn.name) kernel_type = kn.type;
    if (kernel_type < 0) model_reader::malformed("unknown kernel");
    o->m.param.svm_type = C_SVC;
    o->m.param.kernel_type = kernel_type;
    o->m.param.degree = static_cast<int>(model_reader::int_entry(content, KEY_DEGREE, 0, 1000));
    o->m.param.gamma = model_reader::real_entry(content, KEY_GAMMA);
    o->m.param.coef0 = model_reader::real_entry(content, KEY_COEF0);
    if (o->m.param.gamma < 0.0) model_reader::malformed("negative gamma");

    o->label = int_row_entry(content, KEY_LABEL, k);
    // k entries, each below k and none repeated, make a permutation; negatives were already
    // refused by int_row_entry. For k = 3, {2, 0, 1} passes and {2, 0, 2} is refused.
    // probabilities() uses these values as column indices, so a bad one would write outside the
    // matrix or leave a column empty.
    std::vector<bool> seen(static_cast<std::size_t>(k), false);
    for (const int l : o->label) {
        if (l >= k || seen[static_cast<std::size_t>(l)])
            model_reader::malformed("the class order is not a permutation of the classes");
        seen[static_cast<std::size_t>(l)] = true;
    }
    o->nsv = int_row_entry(content, KEY_NSV, k);
    // Summed in 64 bits, since up to 10000 counts that each fit an int can together exceed one.
    std::int64_t total = 0;
    for (const int n : o->nsv)
        total += n;
    const Eigen::MatrixXd& sv = model_reader::matrix_entry(content, KEY_SV, -1, o->features);
    // libsvm finds each class's support vectors by adding up nSV, so counts that disagree with the
    // rows would make it read the wrong vectors or run past the end.
    if (sv.rows() != total) model_reader::malformed("the support vector counts do not add up");
    const Eigen::Index l = sv.rows();
    // Each support vector takes part in the k - 1 pairs that include its own class, hence k - 1
    // coefficients per vector.
    const Eigen::MatrixXd& coef = model_reader::matrix_entry(content, KEY_SV_COEF, k - 1, l);
    const Eigen::Index pairs = k * (k - 1) / 2;
    o->rho = row_entry(content, KEY_RHO, pairs);
    o->prob_a = row_entry(content, KEY_PROBA, pairs);
    o->prob_b = row_entry(content, KEY_PROBB, pairs);

    const auto f = static_cast<std::size_t>(o->features);
    // Sized once before any row pointer is taken, as a later reallocation would leave them
    // dangling. With 2 features a row takes 3 nodes, so row i starts at node 3 * i.
    o->nodes.resize(static_cast<std::size_t>(l) * (f + 1));
    o->sv.resize(static_cast<std::size_t>(l));
    for (Eigen::Index i = 0; i < l; ++i) {
        svm_node* row = &o->nodes[static_cast<std::size_t>(i) * (f + 1)];
        for (std::size_t j = 0; j < f; ++j)
            row[j] = svm_node{static_cast<int>(j) + 1, sv(i, static_cast<Eigen::Index>(j))};
        // Index -1 ends a libsvm row; without it the kernel evaluation would run on into the next
        // support vector.
        row[f] = svm_node{-1, 0.0};
        o->sv[static_cast<std::size_t>(i)] = row;
    }
    o->coef.resize(static_cast<std::size_t>((k - 1) * l));
    o->coef_rows.resize(static_cast<std::size_t>(k - 1));
    for (Eigen::Index r = 0; r < k - 1; ++r) {
        // Eigen stores this matrix by columns while libsvm wants each row contiguous, so the
        // values are copied one by one; row r starts at offset r * l.
        double* dst = o->coef.data() + r * l;
        for (Eigen::Index i = 0; i < l; ++i)
            dst[i] = coef(r, i);
        o->coef_rows[static_cast<std::size_t>(r)] = dst;
    }
    o->m.nr_class = static_cast<int>(k);
    o->m.l = static_cast<int>(l);
    o->m.SV = o->sv.data();
    o->m.sv_coef = o->coef_rows.data();
    o->m.rho = o->rho.data();
    o->m.probA = o->prob_a.data();
    o->m.probB = o->prob_b.data();
    o->m.sv_indices = nullptr;
    o->m.label = o->label.data();
    o->m.nSV = o->nsv.data();
    // Tells libsvm that the support vector nodes are not the model's to free; the vectors of
    // OwnedModel release them.
    o->m.free_sv = 0;
    return o;
}

// The fields of a trained libsvm model with the sigmoids fitted for it; its support vectors
// hold every feature.
Value to_value(const svm_model& m, const std::vector<double>& prob_a,
               const std::vector<double>& prob_b, const std::vector<Label>& classes, int features,
               const char* kernel, double gamma) {
    // The sigmoids come in as separate vectors because the model was trained with probability
    // switched off and so carries no probA or probB of its own.
    const int k = m.nr_class;
    const int l = m.l;
    const int pairs = k * (k - 1) / 2;
    auto row = [](const auto* values, int n) {
        Eigen::MatrixXd out(1, n);
        for (int i = 0; i < n; ++i)
            out(0, i) = static_cast<double>(values[i]);
        return Value(std::move(out));
    };
    // Writes the sparse rows back to a dense matrix: 1-based node indices become 0-based columns,
    // and a feature without a node stays 0.
    Eigen::MatrixXd sv = Eigen::MatrixXd::Zero(l, features);
    for (int i = 0; i < l; ++i)
        for (const svm_node* node = m.SV[i]; node->index != -1; ++node)
            if (node->index >= 1 && node->index <= features) sv(i, node->index - 1) = node->value;
    Eigen::MatrixXd coef(k - 1, l);
    for (int r = 0; r < k - 1; ++r)
        for (int i = 0; i < l; ++i)
            coef(r, i) = m.sv_coef[r][i];
    return Value::map({{KEY_CLASSES, libalg::labels_value(classes)},
                       {KEY_FEATURES, Value(static_cast<std::int64_t>(features))},
                       {KEY_KERNEL, Value(kernel)},
                       {KEY_DEGREE, Value(static_cast<std::int64_t>(m.param.degree))},
                       {KEY_GAMMA, Value(gamma)},
                       {KEY_COEF0, Value(m.param.coef0)},
                       {KEY_LABEL, row(m.label, k)},
                       {KEY_NSV, row(m.nSV, k)},
                       {KEY_SV, Value(std::move(sv))},
                       {KEY_SV_COEF, Value(std::move(coef))},
                       {KEY_RHO, row(m.rho, pairs)},
                       {KEY_PROBA, row(prob_a.data(), pairs)},
                       {KEY_PROBB, row(prob_b.data(), pairs)}});
}

// Class probabilities (columns in class order) and the predicted class positions.
Eigen::MatrixXd probabilities(const OwnedModel& o, const Eigen::MatrixXd& x,
                              std::vector<int>& predicted) {
    const auto k = static_cast<Eigen::Index>(o.classes.size());
    Eigen::MatrixXd out = Eigen::MatrixXd::Zero(x.rows(), k);
    predicted.assign(static_cast<std::size_t>(x.rows()), 0);
    // One query row serves all samples: indices and the closing -1 node are set once, and only the
    // values change per row.
    std::vector<svm_node> query(static_cast<std::size_t>(o.features) + 1);
    for (int j = 0; j < o.features; ++j)
        query[static_cast<std::size_t>(j)].index = j + 1;
    query.back() = svm_node{-1, 0.0};
    std::vector<double> p(static_cast<std::size_t>(k));
    for (Eigen::Index r = 0; r < x.rows(); ++r) {
        for (int j = 0; j < o.features; ++j)
            query[static_cast<std::size_t>(j)].value = x(r, j);
        // libsvm fills p in the order of the model's label array and returns the label of the most
        // probable class. Labels here are class positions, so the return value can be used as an
        // index directly.
        const double label = svm_predict_probability(&o.m, query.data(), p.data());
        // Moves the probabilities from libsvm's order to class order. With label {2, 0, 1} and p
        // {0.5, 0.3, 0.2}, the output row is {0.3, 0.2, 0.5} and the predicted position is 2.
        for (Eigen::Index i = 0; i < k; ++i)
            out(r, o.label[static_cast<std::size_t>(i)]) = p[static_cast<std::size_t>(i)];
        predicted[static_cast<std::size_t>(r)] = static_cast<int>(label);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Training with probabilities, as svm_train does it for C_SVC, on several threads

constexpr int FOLDS = 5;

// The rows of one class pair as libsvm's training forms them: classes in the order they first
// appear, the first class of the pair +1, the other -1, each in row order. Then the fold
// permutation, the decision values of the cross-validation and the fitted sigmoid.
struct PairProblem {
    // Pointers to the rows of the original problem, not copies, so the problem's nodes must
    // outlive the pair.
    std::vector<svm_node*> x;
    std::vector<double> y;
    double c_pos = 0.0, c_neg = 0.0;
    std::vector<int> perm;
    // Indexed like x and y, by row within the pair and not by shuffled position, so fit_sigmoid
    // can match each value with its y.
    std::vector<double> dec;
    double a = 0.0, b = 0.0;
};

// Groups rows by label in order of first appearance, then forms pairs (i, j) with i < j, the order
// libsvm uses for rho and the sigmoids. Labels 1, 0, 1, 2 give the class order 1, 0, 2 and the
// pairs (1,0), (1,2), (0,2); the first pair holds rows 0 and 2 as +1 and row 1 as -1.
std::vector<PairProblem> pair_problems(const svm_problem& problem, double c) {
    std::vector<int> label;
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < problem.l; ++i) {
        const int y = static_cast<int>(problem.y[i]);
        const auto at = std::find(label.begin(), label.end(), y);
        if (at == label.end()) {
            label.push_back(y);
            rows.push_back({i});
        } else {
            rows[static_cast<std::size_t>(at - label.begin())].push_back(i);
        }
    }
    // libsvm puts +1 first where the two classes are -1 and +1, in that order.
    if (label.size() == 2 && label[0] == -1 && label[1] == 1) std::swap(rows[0], rows[1]);
    std::vector<PairProblem> pairs;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            PairProblem p;
            for (const int r : rows[i]) {
                p.x.push_back(problem.x[r]);
                p.y.push_back(+1.0);
            }
            for (const int r : rows[j]) {
                p.x.push_back(problem.x[r]);
                p.y.push_back(-1.0);
            }
            // Both sides get the plain C, because training sets no class weights (nr_weight is 0).
            p.c_pos = c;
            p.c_neg = c;
            p.dec.assign(p.x.size(), 0.0);
            pairs.push_back(std::move(p));
        }
    return pairs;
}

// libsvm's shuffle of the rows before the folds, from rand() (seeded by the caller).
void draw_permutation(PairProblem& p) {
    const auto l = static_cast<int>(p.x.size());
    p.perm.resize(static_cast<std::size_t>(l));
    for (int i = 0; i < l; ++i)
        p.perm[static_cast<std::size_t>(i)] = i;
    for (int i = 0; i < l; ++i) {
        // Picks j from i to l - 1. The last step, rand() % 1, changes nothing but still consumes a
        // draw; skipping it would shift the random sequence for the following pairs.
        const int j = i + std::rand() % (l - i);
        std::swap(p.perm[static_cast<std::size_t>(i)], p.perm[static_cast<std::size_t>(j)]);
    }
}

// Trains on the other folds and writes the decision values of fold f's rows, as libsvm's
// cross-validation for the probabilities does.
void cross_validate_fold(PairProblem& p, const svm_parameter& param, int f) {
    const auto l = static_cast<int>(p.x.size());
    // Integer division spreads the remainder over the folds: 7 rows give the ranges 0-1, 1-2, 2-4,
    // 4-5 and 5-7, ends excluded. With fewer than 5 rows some folds are empty and write no
    // decision values.
    const int begin = f * l / FOLDS;
    const int end = (f + 1) * l / FOLDS;
    svm_problem sub{};
    std::vector<svm_node*> x;
    std::vector<double> y;
    int positive = 0, negative = 0;
    for (int j = 0; j < l; ++j) {
        if (j >= begin && j < end) continue;
        // Folds are ranges of shuffled positions; perm turns a position into the row within the
        // pair.
        const auto r = static_cast<std::size_t>(p.perm[static_cast<std::size_t>(j)]);
        x.push_back(p.x[r]);
        y.push_back(p.y[r]);
        (p.y[r] > 0 ? positive : negative)++;
    }
    // Stores a value for each held-out row. As perm is a permutation and the fold ranges do not
    // overlap, parallel folds of one pair write different elements of dec and need no lock.
    auto each_held_out = [&](auto&& value) {
        for (int j = begin; j < end; ++j) {
            const auto r = static_cast<std::size_t>(p.perm[static_cast<std::size_t>(j)]);
            p.dec[r] = value(r);
        }
    };
    // With one class left there is nothing to separate, so the held-out rows get that class's
    // sign. For rows +, +, - the fold holding the only negative trains on positives alone and
    // writes 1; an empty training part writes 0.
    if (positive == 0 || negative == 0) {
        const double constant = positive > 0 ? 1.0 : negative > 0 ? -1.0 : 0.0;
        each_held_out([&](std::size_t) { return constant; });
        return;
    }
    // The pointers are taken after the vectors are filled, since push_back may move their buffers.
    sub.l = static_cast<int>(x.size());
    sub.x = x.data();
    sub.y = y.data();
    std::array<int, 2> weight_label{+1, -1};
    std::array<double, 2> weight{p.c_pos, p.c_neg};
    // C is set to 1 and the pair's costs go in as class weights, which libsvm multiplies by C, so
    // each side trains with c_pos or c_neg. Probability is off, or svm_train would start a
    // cross-validation of its own inside this fold.
    svm_parameter sp = param;
    sp.probability = 0;
    sp.C = 1.0;
    sp.nr_weight = 2;
    sp.weight_label = weight_label.data();
    sp.weight = weight.data();
    const std::unique_ptr<svm_model, ModelDeleter> model(svm_train(&sub, &sp));
    if (!model)
        throw std::runtime_error(error_text("the support vector classifier could not be trained"));
    each_held_out([&](std::size_t r) {
        double value = 0.0;
        // A two-class model yields exactly one decision value, so a single double is enough room.
        svm_predict_values(model.get(), p.x[r], &value);
        // +1 first, whichever class the fold's training met first
        return value * model->label[0];
    });
}

// Platt's sigmoid for the decision values, by the Newton method with backtracking of Lin,
// Lin and Weng, step for step as libsvm fits it.
void fit_sigmoid(PairProblem& p) {
    const auto l = p.dec.size();
    double prior1 = 0.0, prior0 = 0.0;
    for (const double y : p.y)
        (y > 0 ? prior1 : prior0) += 1.0;
    const int max_iter = 100;
    const double min_step = 1e-10;
    const double sigma = 1e-12;
    const double eps = 1e-5;
    // Targets are pulled in from 1 and 0 so that perfectly separated data does not drive the slope
    // to infinity. With 3 positives and 2 negatives they are 4/5 = 0.8 and 1/4 = 0.25.
    const double hi_target = (prior1 + 1.0) / (prior1 + 2.0);
    const double lo_target = 1 / (prior0 + 2.0);
    std::vector<double> t(l);
    double a = 0.0;
    // With a = 0 this start gives every row the smoothed share of positives: for 3 and 2, b =
    // log(3/4) and the probability is 1 / (1 + 0.75) = 4/7.
    double b = std::log((prior0 + 1.0) / (prior1 + 1.0));
    double fval = 0.0;
    const double* dec = p.dec.data();
    for (std::size_t i = 0; i < l; ++i) {
        t[i] = p.y[i] > 0 ? hi_target : lo_target;
        const double f_ab = dec[i] * a + b;
        // Both branches compute the same cross-entropy term. Choosing by sign keeps the argument
        // of exp at or below zero, so a large decision value cannot overflow it.
        if (f_ab >= 0)
            fval += t[i] * f_ab + std::log(1 + std::exp(-f_ab));
        else
            fval += (t[i] - 1) * f_ab + std::log(1 + std::exp(f_ab));
    }
    for (int iter = 0; iter < max_iter; ++iter) {
        // The small sigma on the diagonal keeps the Hessian invertible; if all decision values
        // were equal, the determinant would otherwise be zero.
        double h11 = sigma, h22 = sigma, h21 = 0.0, g1 = 0.0, g2 = 0.0;
        for (std::size_t i = 0; i < l; ++i) {
            const double f_ab = dec[i] * a + b;
            double pp = 0.0, q = 0.0;
            if (f_ab >= 0) {
                // pp is the probability of the positive class, 1 / (1 + exp(f_ab)), and q is 1 -
                // pp, each again written so that exp does not overflow.
                pp = std::exp(-f_ab) / (1.0 + std::exp(-f_ab));
                q = 1.0 / (1.0 + std::exp(-f_ab));
            } else {
                pp = 1.0 / (1.0 + std::exp(f_ab));
                q = std::exp(f_ab) / (1.0 + std::exp(f_ab));
            }
            const double d2 = pp * q;
            h11 += dec[i] * dec[i] * d2;
            h22 += d2;
            h21 += dec[i] * d2;
            const double d1 = t[i] - pp;
            g1 += dec[i] * d1;
            g2 += d1;
        }
        if (std::fabs(g1) < eps && std::fabs(g2) < eps) break;
        const double det = h11 * h22 - h21 * h21;
        // Solves the 2x2 Newton system directly; gd below is the slope of the objective along this
        // direction, used to judge the step.
        const double d_a = -(h22 * g1 - h21 * g2) / det;
        const double d_b = -(-h21 * g1 + h11 * g2) / det;
        const double gd = g1 * d_a + g2 * d_b;
        double step = 1;
        while (step >= min_step) {
            const double new_a = a + step * d_a;
            const double new_b = b + step * d_b;
            double newf = 0.0;
            for (std::size_t i = 0; i < l; ++i) {
                const double f_ab = dec[i] * new_a + new_b;
                if (f_ab >= 0)
                    newf += t[i] * f_ab + std::log(1 + std::exp(-f_ab));
                else
                    newf += (t[i] - 1) * f_ab + std::log(1 + std::exp(f_ab));
            }
            // A step counts only if it lowers the objective by a small fraction of what the slope
            // predicts; otherwise it is halved and tried again.
            if (newf < fval + 0.0001 * step * gd) {
                a = new_a;
                b = new_b;
                fval = newf;
                break;
            }
            step = step / 2.0;
        }
        // Reached with a tiny step only when no trial was accepted, so a and b keep their last
        // accepted values and the fit ends.
        if (step < min_step) break;
    }
    p.a = a;
    p.b = b;
}

// The support vectors of the model point into the nodes of the training problem, so those must
// stay alive for as long as the model is used.
struct Trained {
    std::unique_ptr<svm_model, ModelDeleter> model;
    std::vector<double> prob_a, prob_b;
};

// svm_train with param.probability set, its independent trainings spread over threads: the
// model on the whole data (taken first, as the longest) and five folds per class pair. The
// caller seeds rand() as for svm_train; the shuffles are drawn here in libsvm's order.
Trained train_with_probabilities(const svm_problem& problem, const svm_parameter& param) {
    std::vector<PairProblem> pairs = pair_problems(problem, param.C);
    // Done on the calling thread before any task starts: rand() has one shared state, and drawing
    // inside the tasks would make the shuffles depend on thread timing.
    for (PairProblem& p : pairs)
        draw_permutation(p);
    svm_parameter plain = param;
    plain.probability = 0;
    Trained out;
    // Task 0 is the full model and the rest are folds numbered pair by pair. Three classes give 3
    // pairs and 16 tasks; task 8 is pair 7 / 5 = 1, fold 7 % 5 = 2.
    const int tasks = 1 + FOLDS * static_cast<int>(pairs.size());
    RunControl* control = current_run_control();
    std::atomic<int> done{0};
    cancellation_point();
    libalg::on_threads(tasks, libalg::worker_threads(), [&](int task, int) {
        // Helper threads have no control of their own: they ask the caller's.
        cancellation_point(control);
        if (task == 0)
            out.model.reset(svm_train(&problem, &plain));
        else
            cross_validate_fold(pairs[static_cast<std::size_t>((task - 1) / FOLDS)], param,
                                (task - 1) % FOLDS);
        cancellation_point(control);
        // The atomic increment gives each task its own count, whatever order the trainings finish
        // in.
        const int finished = ++done;
        if (control)
            control->set_progress(Progress::known(static_cast<std::size_t>(finished),
                                                  static_cast<std::size_t>(tasks), "fit"));
    });
    // Needs the decision values of all five folds of a pair, so it relies on every task having
    // finished. Going in pair order keeps prob_a and prob_b aligned with the model's rho.
    for (PairProblem& p : pairs) {
        fit_sigmoid(p);
        out.prob_a.push_back(p.a);
        out.prob_b.push_back(p.b);
    }
    return out;
}

}  // namespace

SVM::SVM() : AlgClone<SVM>(SVM_NAME, Value::list()) {}

// Refuses unsuitable parameters and data first, then trains on class positions instead of the
// labels themselves, copies the result into a Value and scores it on the training rows.
std::optional<TrainResult> SVM::train(const MLToolData& data, bool write_train_labels,
                                      const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    const ParamBlock& p = params_d.params;
    const double c = libalg::real_param(p, SVM_PRM_KEY_C);
    const double gamma = libalg::real_param(p, SVM_PRM_KEY_GAMMA);
    const std::string kernel = param_text(p, SVM_PRM_KEY_KERNEL);
    const Kernel* chosen = nullptr;
    for (const Kernel& kn : KERNELS)
        if (kernel == kn.name) chosen = &kn;
    if (!chosen)
        libalg::refuse("unsupported kernel (linear, poly, rbf or sigmoid)",
                       std::string(SVM_PRM_KEY_KERNEL) + " = '" + kernel + "'");
    libalg::check_training_data(data);
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);
    if (coding.classes.size() < 2)
        libalg::refuse("the support vector classifier needs two classes or more", "1 class");

    const auto n = static_cast<std::size_t>(data.data.rows());
    const auto f = static_cast<std::size_t>(data.data.cols());
    // Allocated in one piece so that the row pointers stay valid. It has to live until to_value
    // has copied the support vectors, which point into it.
    std::vector<svm_node> nodes(n * (f + 1));
    std::vector<svm_node*> rows(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        svm_node* row = &nodes[i * (f + 1)];
        for (std::size_t j = 0; j < f; ++j)
            row[j] = svm_node{static_cast<int>(j) + 1, data.data(static_cast<Eigen::Index>(i),
                                                                 static_cast<Eigen::Index>(j))};
        row[f] = svm_node{-1, 0.0};
        rows[i] = row;
        y[i] = coding.positions[i];
    }
    const svm_problem problem{static_cast<int>(n), y.data(), rows.data()};
    svm_parameter param{};
    param.svm_type = C_SVC;
    param.kernel_type = chosen->type;
    param.degree = DEGREE;
    param.gamma = gamma;
    param.coef0 = COEF0;
    param.cache_size = CACHE_SIZE_MB;
    param.eps = TOLERANCE;
    param.C = c;
    param.nr_weight = 0;
    param.weight_label = nullptr;
    param.weight = nullptr;
    // nu and p belong to other SVM types; C_SVC does not use them.
    param.nu = 0.5;
    param.p = 0.1;
    param.shrinking = SHRINKING;
    param.probability = 1;
    // svm_train does not validate its parameters itself, so this check must come first. It returns
    // null when all is well, otherwise a message.
    if (const char* refused = svm_check_parameter(&problem, &param))
        libalg::refuse("the support vector classifier refuses its parameters", refused);

    svm_set_print_string_function(&quiet);
    // Seeds the process-wide generator right before the shuffles; another draw from rand() in
    // between would change the folds and with them the sigmoids.
    std::srand(PROBABILITY_SEED);
    const Trained trained = train_with_probabilities(problem, param);
    // One sigmoid is expected per class pair, for example 6 for 4 classes; from_value requires the
    // same length.
    const auto pairs = coding.classes.size() * (coding.classes.size() - 1) / 2;
    if (!trained.model || trained.model->nr_class < 2 || trained.prob_a.size() != pairs)
        throw std::runtime_error(error_text("the support vector classifier could not be trained"));
    Value model = to_value(*trained.model, trained.prob_a, trained.prob_b, coding.classes,
                           static_cast<int>(f), chosen->name, gamma);

    // Predicts through from_value, the same path a stored model takes, so the new content passes
    // the loading checks before it is returned.
    std::vector<int> predicted;
    (void)probabilities(*from_value(model), data.data, predicted);
    return libalg::finish_training(
        *this, std::move(model), macro_f1_score(coding.positions, predicted), data,
        libalg::labels_at(predicted, coding.classes), write_train_labels, fname_train_labels);
}

std::optional<PredictResult> SVM::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const auto o = from_value(model_reader::content_or_throw(*this, model));
    libalg::check_prediction_data(data, o->features);
    // No rows still gives a well-formed result: no labels and a posterior matrix of 0 rows with
    // one column per class.
    if (data.data.rows() == 0)
        return PredictResult{{}, Eigen::MatrixXd(0, static_cast<Eigen::Index>(o->classes.size()))};
    PredictResult out;
    std::vector<int> predicted;
    out.posteriors = probabilities(*o, data.data, predicted);
    out.labels = libalg::labels_at(predicted, o->classes);
    return out;
}

// Reads just the feature count and the support vectors, without rebuilding a libsvm model. Without
// content the description is an empty Value.
Value SVM::describe(const ModelRecord* model) const {
    const Value* content = described_content(model);
    if (!content) return Value();
    if (!content->is_map()) model_reader::malformed("the model content is not a map");
    const auto features =
        model_reader::int_entry(*content, KEY_FEATURES, 1, std::numeric_limits<int>::max());
    return Description()
        .matrix(DESC_KEY_SUPPORT_VECTORS,
                model_reader::matrix_entry(*content, KEY_SV, -1, features))
        .value();
}

double SVM::training_bytes(const TrainingShape& shape) const {
    // Held as doubles so that the products below cannot overflow an integer type. For 20,000 rows
    // of 100 features, the row term is 48 * 20,000 * 101 = 96,960,000 bytes.
    const double n = shape.rows, f = shape.features, c = limits::estimated_classes(shape);
    // libsvm's rows (16 bytes a value) for the problem, the cross-validation for the
    // probabilities and the model; its kernel cache; one coefficient per class pair and
    // support vector.
    return limits::data_bytes(shape) + 16.0 * 3.0 * n * (f + 1.0) + CACHE_SIZE_MB * limits::MIB +
           limits::DOUBLE_BYTES * (c * n + c * c);
}

}  // namespace zarn
