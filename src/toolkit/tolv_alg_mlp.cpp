// A multilayer perceptron with one hidden layer and a softmax output, trained on the
// cross-entropy with a small L2 penalty. Solvers: L-BFGS (liblbfgs) on the whole data
// set, stochastic gradient descent with Nesterov momentum and Adam on mini-batches. The
// settings that are not parameters take the values that courses teach (penalty 1e-4,
// tolerance 1e-4, ten epochs without improvement before stopping).
#include "toolkit/tolv_alg_mlp.h"

#include <lbfgs.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_model_reader.h"
#include "toolkit/tolv_training_replay.h"

namespace zarn {

namespace {

// Training and prediction share one flat weight vector: View and ConstView lay matrices over it,
// and the gradient has the same layout, so a solver can treat both as plain arrays. train checks
// the settings, turns labels into class positions, draws starting weights and hands them to
// fit_lbfgs or fit_stochastic, which change them in place and call loss_and_gradient for each
// step. The result is stored as a Value, which from_value checks and unpacks before predict runs
// the same forward pass. One seeded generator serves the weights, the validation split and the
// shuffling, so the order of the draws is part of the result.
const Dbgl dbgl;

constexpr const char* KEY_CLASSES = "classes";
constexpr const char* KEY_ACTIVATION = "activation";
constexpr const char* KEY_COEFS = "coefs";
constexpr const char* KEY_INTERCEPTS = "intercepts";

constexpr double ALPHA = 1e-4;  // L2 penalty
constexpr double TOL = 1e-4;
constexpr int N_ITER_NO_CHANGE = 10;
constexpr double BETA_1 = 0.9;
constexpr double BETA_2 = 0.999;
constexpr double ADAM_EPSILON = 1e-8;
constexpr double POWER_T = 0.5;
// Bounds loss evaluations, not iterations. It is tested in the progress callback, so a line search
// that passes the limit still finishes its iteration.
constexpr int MAX_FUN = 15000;
constexpr Eigen::Index AUTO_BATCH = 200;
constexpr double LBFGS_DELTA = 2.2e-9;  // relative decrease that counts as progress
constexpr double ADAPTIVE_FLOOR = 1e-6;
constexpr double ADAPTIVE_DIVISOR = 5.0;
constexpr std::int64_t MAX_HIDDEN = 1000000;

enum class Act { Identity, Logistic, Tanh, Relu };
// The order must match the enumerators of Act: to_value uses the enum value as an index into this
// table, and the names go into stored models.
constexpr std::array<std::pair<const char*, Act>, 4> ACTIVATIONS{{{"identity", Act::Identity},
                                                                  {"logistic", Act::Logistic},
                                                                  {"tanh", Act::Tanh},
                                                                  {"relu", Act::Relu}}};

enum class Solver { Lbfgs, Sgd, Adam };
enum class Schedule { Constant, InvScaling, Adaptive };

// Exact, case-sensitive match. An unknown name gives nullopt, which read_settings reports as a bad
// parameter and from_value as a malformed model.
std::optional<Act> activation_of(const std::string& name) {
    for (const auto& [n, a] : ACTIVATIONS)
        if (name == n) return a;
    return std::nullopt;
}

// Network shape and the layout of all weights in one flat vector:
// W1 (F x H), b1 (H), W2 (H x K), b2 (K), each column-major.
struct Shape {
    Eigen::Index f = 0, h = 0, k = 0;
    // With f = 4, h = 3, k = 2 this is 12 + 3 + 6 + 2 = 23, and the blocks start at 0, 12, 15 and
    // 21. The offsets in View and ConstView have to agree with this sum.
    Eigen::Index size() const { return f * h + h + h * k + k; }
};

// Writable matrices over memory owned by someone else: p must point to s.size() doubles that
// outlive the view, and resizing the vector behind it leaves the view dangling.
struct View {
    Eigen::Map<Eigen::MatrixXd> w1;
    Eigen::Map<Eigen::RowVectorXd> b1;
    Eigen::Map<Eigen::MatrixXd> w2;
    Eigen::Map<Eigen::RowVectorXd> b2;
    View(double* p, const Shape& s)
        : w1(p, s.f, s.h),
          b1(p + s.f * s.h, s.h),
          w2(p + s.f * s.h + s.h, s.h, s.k),
          b2(p + s.f * s.h + s.h + s.h * s.k, s.k) {}
};

// Read-only twin of View. The offsets must stay identical in both, because gradients are written
// through one while weights are read through the other.
struct ConstView {
    Eigen::Map<const Eigen::MatrixXd> w1;
    Eigen::Map<const Eigen::RowVectorXd> b1;
    Eigen::Map<const Eigen::MatrixXd> w2;
    Eigen::Map<const Eigen::RowVectorXd> b2;
    ConstView(const double* p, const Shape& s)
        : w1(p, s.f, s.h),
          b1(p + s.f * s.h, s.h),
          w2(p + s.f * s.h + s.h, s.h, s.k),
          b2(p + s.f * s.h + s.h + s.h * s.k, s.k) {}
};

// Works in place and element by element, so the unactivated sums are gone afterwards;
// scale_by_derivative therefore needs only the activations.
void activate(Eigen::MatrixXd& z, Act act) {
    switch (act) {
        case Act::Identity:
            break;
        case Act::Logistic:
            // A very negative z makes the exponential infinite and its inverse 0, so the result
            // stays within 0 to 1.
            z = (1.0 + (-z.array()).exp()).inverse().matrix();
            break;
        case Act::Tanh:
            z = z.array().tanh().matrix();
            break;
        case Act::Relu:
            z = z.cwiseMax(0.0);
            break;
    }
}

// delta *= f'(z), written with the activations a = f(z).
void scale_by_derivative(Eigen::MatrixXd& delta, const Eigen::MatrixXd& a, Act act) {
    switch (act) {
        case Act::Identity:
            break;
        case Act::Logistic:
            // The derivative is a(1 - a): an activation of 0.5 scales delta by 0.25, one of 0.99
            // by only about 0.01.
            delta.array() *= a.array() * (1.0 - a.array());
            break;
        case Act::Tanh:
            delta.array() *= 1.0 - a.array().square();
            break;
        case Act::Relu:
            // a > 0 holds exactly where z > 0, so units at or below zero pass no gradient; the
            // kink at 0 counts as slope 0.
            delta = (a.array() > 0.0).select(delta, 0.0);
            break;
    }
}

// Buffers reused from call to call to avoid allocating for each batch. hidden and d_hidden are
// rows x H, out and d_out rows x K; a shorter last batch or a validation pass resizes them, so
// nothing in them survives the next forward.
struct Workspace {
    Eigen::MatrixXd hidden, out, d_out, d_hidden;
};

// Softmax rows of the output layer into ws.out; ws.hidden keeps the hidden activations.
void forward(const ConstView& net, const Eigen::Ref<const Eigen::MatrixXd>& x, Act act,
             Workspace& ws) {
    ws.hidden.noalias() = x * net.w1;
    ws.hidden.rowwise() += net.b1;
    activate(ws.hidden, act);
    ws.out.noalias() = ws.hidden * net.w2;
    ws.out.rowwise() += net.b2;
    // Subtracting the largest score of a row makes its top exponent 0, so exp cannot overflow and
    // the row sum is at least 1. Scores 1000 and 999 become 1 and 0.368, then 0.731 and 0.269. The
    // maximum is evaluated into its own vector because the next line overwrites ws.out.
    const Eigen::VectorXd top = ws.out.rowwise().maxCoeff();
    ws.out = (ws.out.colwise() - top).array().exp().matrix();
    ws.out.array().colwise() /= ws.out.rowwise().sum().array();
}

// Mean cross-entropy plus the L2 penalty, and its gradient into grad.
double loss_and_gradient(const double* theta, double* grad, const Shape& s,
                         const Eigen::Ref<const Eigen::MatrixXd>& x, const int* y, Act act,
                         Workspace& ws) {
    const ConstView net(theta, s);
    forward(net, x, act, ws);
    const auto n = static_cast<double>(x.rows());
    // Probabilities clipped as usual so that a confident mistake costs a finite loss.
    const double eps = std::numeric_limits<double>::epsilon();
    double loss = 0.0;
    // d_out starts from the unclipped probabilities; the clipping below affects the reported loss
    // alone.
    ws.d_out = ws.out;
    for (Eigen::Index i = 0; i < x.rows(); ++i) {
        // y[i] is a column of the output and must lie in 0 to K - 1. A probability of 0 for the
        // right class costs about 36, which is -log(2.2e-16).
        loss -= std::log(std::clamp(ws.out(i, y[i]), eps, 1.0 - eps));
        // For softmax with cross-entropy the gradient by the scores is probability minus target: a
        // right class predicted at 0.7 gets -0.3, the others keep their probability, and the row
        // sums to 0.
        ws.d_out(i, y[i]) -= 1.0;
    }
    loss /= n;
    // Biases are not penalised. The factor 0.5 and the division by n must fit the ALPHA / n terms
    // added to g.w2 and g.w1 below, or the line search of L-BFGS would see a gradient that does
    // not belong to the loss.
    loss += 0.5 * ALPHA * (net.w1.squaredNorm() + net.w2.squaredNorm()) / n;
    // Dividing here, before the error is passed back, turns all four gradient blocks into means
    // over the rows.
    ws.d_out /= n;

    View g(grad, s);
    g.w2.noalias() = ws.hidden.transpose() * ws.d_out;
    g.w2 += (ALPHA / n) * net.w2;
    g.b2 = ws.d_out.colwise().sum();
    // The output error goes back through W2 first and is then scaled by the slope of the hidden
    // units; the gradients of W1 and b1 need the finished product.
    ws.d_hidden.noalias() = ws.d_out * net.w2.transpose();
    scale_by_derivative(ws.d_hidden, ws.hidden, act);
    g.w1.noalias() = x.transpose() * ws.d_hidden;
    g.w1 += (ALPHA / n) * net.w1;
    g.b1 = ws.d_hidden.colwise().sum();
    return loss;
}

// Returns positions in the class list, not labels; the callers compare them with coded labels or
// translate them through labels_at.
std::vector<int> predict_positions(const double* theta, const Shape& s, const Eigen::MatrixXd& x,
                                   Act act, Workspace& ws) {
    forward(ConstView(theta, s), x, act, ws);
    return libalg::argmax_rows(ws.out);
}

// Checked settings in the types the solvers use. read_settings fills every field except batch,
// which keeps -1 for auto until fit_stochastic knows the number of rows.
struct Settings {
    Eigen::Index hidden = 0;
    Act act = Act::Relu;
    Solver solver = Solver::Adam;
    Eigen::Index batch = -1;  // -1: auto
    Schedule schedule = Schedule::Constant;
    double lr_init = 0.0;
    bool shuffle = true;
    std::int64_t seed = 0;
    double momentum = 0.0;
    bool early_stopping = false;
    double validation_fraction = 0.0;
    int max_iter = 0;
};

// The checks do not depend on the solver: a momentum of 2 is refused for adam and lbfgs too,
// although neither uses it.
Settings read_settings(const ParamBlock& p) {
    // Converted in the order of the parameter table, then checked.
    const std::int64_t hidden = libalg::int_param(p, MLP_PRM_KEY_HSIZE);
    const std::string activation = param_text(p, MLP_PRM_KEY_ACT);
    const std::string solver = param_text(p, MLP_PRM_KEY_SOLVER);
    const std::string batch = param_text(p, MLP_PRM_KEY_BSIZE);
    const std::string schedule = param_text(p, MLP_PRM_KEY_LR);
    Settings s;
    s.lr_init = libalg::real_param(p, MLP_PRM_KEY_LRINIT);
    s.shuffle = libalg::bool_param(p, MLP_PRM_KEY_SHUFFLE);
    s.seed = libalg::int_param(p, MLP_PRM_KEY_RANDOM);
    s.momentum = libalg::real_param(p, MLP_PRM_KEY_MOMENTUM);
    s.early_stopping = libalg::bool_param(p, MLP_PRM_KEY_STOP);
    s.validation_fraction = libalg::real_param(p, MLP_PRM_KEY_VAL);
    const std::int64_t max_iter = libalg::int_param(p, MLP_PRM_KEY_MITER);

    s.hidden = libalg::int_in_range(hidden, MLP_PRM_KEY_HSIZE, 1, MAX_HIDDEN);
    const auto act = activation_of(activation);
    if (!act)
        libalg::refuse("unsupported activation (identity, logistic, tanh or relu)",
                       std::string(MLP_PRM_KEY_ACT) + " = '" + activation + "'");
    s.act = *act;
    if (solver == "lbfgs")
        s.solver = Solver::Lbfgs;
    else if (solver == "sgd")
        s.solver = Solver::Sgd;
    else if (solver == "adam")
        s.solver = Solver::Adam;
    else
        libalg::refuse("unsupported solver (lbfgs, sgd or adam)",
                       std::string(MLP_PRM_KEY_SOLVER) + " = '" + solver + "'");
    if (batch != "auto") {
        const auto size = parse_int(batch);
        if (!size)
            libalg::refuse("batch_size is neither auto nor a whole number",
                           std::string(MLP_PRM_KEY_BSIZE) + " = '" + batch + "'");
        // The lower bound of 1 also keeps a user's number from colliding with the -1 that stands
        // for auto.
        s.batch =
            libalg::int_in_range(*size, MLP_PRM_KEY_BSIZE, 1, std::numeric_limits<int>::max());
    }
    if (schedule == "constant")
        s.schedule = Schedule::Constant;
    else if (schedule == "invscaling")
        s.schedule = Schedule::InvScaling;
    else if (schedule == "adaptive")
        s.schedule = Schedule::Adaptive;
    else
        libalg::refuse("unsupported learning_rate (constant, invscaling or adaptive)",
                       std::string(MLP_PRM_KEY_LR) + " = '" + schedule + "'");
    // Written as a negated comparison so that NaN is refused as well: NaN > 0.0 is false.
    if (!(s.lr_init > 0.0))
        libalg::refuse("learning_rate_init must be greater than 0",
                       std::string(MLP_PRM_KEY_LRINIT) + " = " + format_number(s.lr_init));
    if (s.momentum < 0.0 || s.momentum > 1.0)
        libalg::refuse("momentum must lie from 0 to 1",
                       std::string(MLP_PRM_KEY_MOMENTUM) + " = " + format_number(s.momentum));
    // A fraction of 1 would leave nothing to train on. 0 passes here, but split_validation refuses
    // it if early stopping is on.
    if (s.validation_fraction < 0.0 || s.validation_fraction >= 1.0)
        libalg::refuse("validation_fraction must lie from 0 up to (not including) 1",
                       std::string(MLP_PRM_KEY_VAL) + " = " + format_number(s.validation_fraction));
    // The lower bound matters for L-BFGS, where liblbfgs takes 0 iterations to mean no limit.
    s.max_iter =
        libalg::int_in_range(max_iter, MLP_PRM_KEY_MITER, 1, std::numeric_limits<int>::max());
    return s;
}

// ---------------------------------------------------------------------------------------
// Training

struct Fitted {
    // Output column i belongs to classes[i], so the order must stay the same from training to
    // prediction.
    std::vector<Label> classes;
    Act act = Act::Relu;
    Shape shape;
    Eigen::VectorXd theta;
};

// The model of the network f with the weights theta (f's own when none are given).
Value to_value(const Fitted& f, const Eigen::VectorXd* theta = nullptr) {
    // Snapshots pass the weights of the moment here, while classes, activation and shape still
    // come from f.
    const ConstView net((theta ? *theta : f.theta).data(), f.shape);
    // Each block is copied into a matrix of its own, so the model does not refer to theta. Biases
    // are stored as one-row matrices, the shape from_value asks for.
    return Value::map(
        {{KEY_CLASSES, libalg::labels_value(f.classes)},
         {KEY_ACTIVATION, Value(ACTIVATIONS[static_cast<std::size_t>(f.act)].first)},
         {KEY_COEFS,
          Value(Value::List{Value(Eigen::MatrixXd(net.w1)), Value(Eigen::MatrixXd(net.w2))})},
         {KEY_INTERCEPTS,
          Value(Value::List{Value(Eigen::MatrixXd(net.b1)), Value(Eigen::MatrixXd(net.b2))})}});
}

// Snapshots of the network for a replay, after the steps the recorder wants: the weights a
// training stopped after that step would give.
struct StepRecorder {
    // The three pointers are borrowed. train keeps the objects behind them alive for the whole
    // fit.
    TrainingRecorder* recorder = nullptr;  // none: nothing is recorded
    const Fitted* layout = nullptr;        // classes, activation and shape
    const std::string* key = nullptr;

    void operator()(std::size_t step, const Eigen::VectorXd& theta, double loss) const {
        // Asking first spares the copy of all weights on steps that the recorder skips.
        if (!recorder || !recorder->wants(step)) return;
        recorder->record({step, {*key, to_value(*layout, &theta)}, loss});
    }
};

// How a fit ended: the steps it took and the loss of the last one.
struct FitEnd {
    std::size_t steps = 0;
    double loss = 0.0;
};

// Row i of x belongs to y[i], which is a position in the class list.
struct Problem {
    Eigen::MatrixXd x;
    std::vector<int> y;
};

// Glorot-uniform weights and biases, as the textbooks initialise them.
Eigen::VectorXd initial_weights(const Shape& s, Act act, std::mt19937_64& rng) {
    Eigen::VectorXd theta(s.size());
    View net(theta.data(), s);
    // The bound is sqrt(factor / (fan_in + fan_out)). With 4 inputs and 8 hidden units it is
    // sqrt(6/12) = 0.707, for logistic sqrt(2/12) = 0.408.
    const double factor = act == Act::Logistic ? 2.0 : 6.0;
    auto fill = [&](auto& block, double fan_in, double fan_out) {
        const double bound = std::sqrt(factor / (fan_in + fan_out));
        std::uniform_real_distribution<double> u(-bound, bound);
        for (Eigen::Index i = 0; i < block.size(); ++i)
            block.data()[i] = u(rng);
    };
    // The order of these four calls fixes which draws each block gets; swapping them changes the
    // outcome for a given seed.
    fill(net.w1, static_cast<double>(s.f), static_cast<double>(s.h));
    fill(net.b1, static_cast<double>(s.f), static_cast<double>(s.h));
    fill(net.w2, static_cast<double>(s.h), static_cast<double>(s.k));
    fill(net.b2, static_cast<double>(s.h), static_cast<double>(s.k));
    return theta;
}

// Draws about validation_fraction of each class for validation, the rest for training.
void split_validation(const Problem& all, double fraction, int classes, std::mt19937_64& rng,
                      Problem& train, Problem& val) {
    // Rows are grouped by class so that the draw is made within each class and the split keeps the
    // class proportions roughly intact.
    std::vector<std::vector<Eigen::Index>> rows(static_cast<std::size_t>(classes));
    for (std::size_t i = 0; i < all.y.size(); ++i)
        rows[static_cast<std::size_t>(all.y[i])].push_back(static_cast<Eigen::Index>(i));
    std::vector<Eigen::Index> train_rows, val_rows;
    for (auto& r : rows) {
        std::shuffle(r.begin(), r.end(), rng);
        // Rounded per class: at 0.1 a class of 46 rows gives 5 and a class of 4 gives none. As the
        // fraction is below 1, n_val cannot exceed the size of the class.
        const auto n_val =
            static_cast<std::size_t>(std::llround(fraction * static_cast<double>(r.size())));
        val_rows.insert(val_rows.end(), r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n_val));
        train_rows.insert(train_rows.end(), r.begin() + static_cast<std::ptrdiff_t>(n_val),
                          r.end());
    }
    // Happens, for example, at 0.1 when no class has 5 rows. Going on would divide by zero rows
    // when the validation score is computed.
    if (val_rows.empty() || train_rows.empty())
        libalg::refuse("early stopping leaves no rows for validation or for training",
                       std::string(MLP_PRM_KEY_VAL) + " = " + format_number(fraction));
    // Back to data order: the rows were collected class by class, and with shuffle off the batches
    // would otherwise run through one class after another.
    std::sort(train_rows.begin(), train_rows.end());
    std::sort(val_rows.begin(), val_rows.end());
    auto take = [&](const std::vector<Eigen::Index>& idx, Problem& out) {
        out.x.resize(static_cast<Eigen::Index>(idx.size()), all.x.cols());
        out.y.resize(idx.size());
        for (std::size_t i = 0; i < idx.size(); ++i) {
            out.x.row(static_cast<Eigen::Index>(i)) = all.x.row(idx[i]);
            out.y[i] = all.y[static_cast<std::size_t>(idx[i])];
        }
    };
    take(train_rows, train);
    take(val_rows, val);
}

// State that both callbacks reach through the solver's void pointer. fit_lbfgs fills it by
// position, so a new or moved field needs a change there too.
struct LbfgsInstance {
    const Shape* shape;
    const Problem* problem;
    Act act;
    int max_iter;
    const StepRecorder* steps;
    Workspace ws;
    int evaluations = 0;
    FitEnd end;
};

// What the progress callback returns to end the solver early.
constexpr int LBFGS_STOP = 1;

// The solver owns x and g, both laid out like theta. The gradient is written straight into g and
// the loss is the return value.
lbfgsfloatval_t lbfgs_evaluate(void* instance, const lbfgsfloatval_t* x, lbfgsfloatval_t* g,
                               const int, const lbfgsfloatval_t) {
    auto* in = static_cast<LbfgsInstance*>(instance);
    ++in->evaluations;
    return loss_and_gradient(x, g, *in->shape, in->problem->x, in->problem->y.data(), in->act,
                             in->ws);
}

// Called once per iteration on the training thread. A cancel cannot be thrown through the C
// solver: it stops the solver, and fit_lbfgs throws once the solver has returned.
int lbfgs_progress(void* instance, const lbfgsfloatval_t* x, const lbfgsfloatval_t*,
                   const lbfgsfloatval_t fx, const lbfgsfloatval_t, const lbfgsfloatval_t,
                   const lbfgsfloatval_t, int n, int k, int) {
    auto* in = static_cast<LbfgsInstance*>(instance);
    // Overwritten at each iteration, so after the solver returns it holds the last one reported.
    // It stays at zero steps if no iteration completes.
    in->end = {static_cast<std::size_t>(k), fx};
    // The solver ends with the point it reported last (a failed line search goes back to
    // it), so the point after iteration k is what max_iter = k gives.
    if (in->steps->recorder && in->steps->recorder->wants(static_cast<std::size_t>(k)))
        (*in->steps)(static_cast<std::size_t>(k), Eigen::Map<const Eigen::VectorXd>(x, n), fx);
    // The solver stops once it converges: max_iter is a bound, not the end.
    report_progress(Progress::bounded(static_cast<std::size_t>(k),
                                      static_cast<std::size_t>(in->max_iter), "iteration",
                                      "loss " + format_fixed(fx, 3)));
    const RunControl* control = current_run_control();
    const bool cancel = control && control->cancel_requested();
    // lbfgs hands a non-zero value back as its status. This one is positive, so fit_lbfgs does not
    // take it for an error.
    return cancel || in->evaluations >= MAX_FUN ? LBFGS_STOP : 0;
}

// Memory from lbfgs_malloc has to go back through lbfgs_free. As a deleter it also runs when a
// cancel or an error throws.
struct LbfgsFree {
    void operator()(lbfgsfloatval_t* p) const { lbfgs_free(p); }
};

// theta is the start and receives the result, but it is written only after the status check, so it
// is unchanged if this throws.
FitEnd fit_lbfgs(Eigen::VectorXd& theta, const Shape& s, const Problem& problem, const Settings& st,
                 const StepRecorder& steps) {
    const int n = static_cast<int>(theta.size());
    const std::unique_ptr<lbfgsfloatval_t, LbfgsFree> x(lbfgs_malloc(n));
    if (!x) throw std::bad_alloc();
    std::copy(theta.data(), theta.data() + n, x.get());
    lbfgs_parameter_t param;
    lbfgs_parameter_init(&param);
    param.max_iterations = st.max_iter;
    param.epsilon = TOL;
    // Compares the loss with that of one iteration earlier. With past at 0 the solver would ignore
    // delta and rely on the gradient test alone.
    param.past = 1;
    param.delta = LBFGS_DELTA;
    LbfgsInstance instance{&s, &problem, st.act, st.max_iter, &steps, {}, 0, {}};
    lbfgsfloatval_t fx = 0.0;
    cancellation_point();
    const int status = lbfgs(n, x.get(), &fx, &lbfgs_evaluate, &lbfgs_progress, &instance, &param);
    // Has to come before the result is used: a cancelled run returns with a positive status and
    // would otherwise pass for a finished fit.
    cancellation_point();
    // Ending on the iteration limit, the evaluation limit or a line search that cannot
    // improve further leaves the best point reached; only a refusal to start is an error.
    if (status == LBFGSERR_OUTOFMEMORY) throw std::bad_alloc();
    // Relies on the order of the liblbfgs error codes: setup errors lie in this range, while the
    // line search and iteration limit codes come after it and fall through to the copy below.
    if (status < 0 && status >= LBFGSERR_UNKNOWNERROR && status <= LBFGSERR_INVALID_ORTHANTWISE_END)
        if (status != LBFGSERR_CANCELED)
            throw std::runtime_error(
                error_text("the L-BFGS solver refused to start", std::to_string(status)));
    std::copy(x.get(), x.get() + n, theta.data());
    return instance.end;
}

// Updates theta in place, batch by batch, and after each epoch decides whether to go on. With
// early stopping the decision rests on the accuracy on held-out rows, otherwise on the mean
// training loss.
FitEnd fit_stochastic(Eigen::VectorXd& theta, const Shape& s, const Problem& all,
                      const Settings& st, std::mt19937_64& rng, const StepRecorder& steps) {
    Problem train;
    Problem val;
    if (st.early_stopping)
        split_validation(all, st.validation_fraction, static_cast<int>(s.k), rng, train, val);
    const Problem& used = st.early_stopping ? train : all;
    const Eigen::Index n = used.x.rows();
    // A batch never exceeds the data: on auto, 150 rows give one batch of 150, and 450 rows give
    // 200, 200 and 50.
    const Eigen::Index batch = st.batch < 0 ? std::min(AUTO_BATCH, n) : std::min(st.batch, n);

    Eigen::VectorXd grad(theta.size());
    Eigen::VectorXd velocity = Eigen::VectorXd::Zero(theta.size());  // sgd
    Eigen::VectorXd m1 = Eigen::VectorXd::Zero(theta.size());        // adam
    Eigen::VectorXd m2 = Eigen::VectorXd::Zero(theta.size());
    std::int64_t adam_t = 0;
    // Only the sgd step reads lr, which the schedules change. Adam computes its step from
    // st.lr_init.
    double lr = st.lr_init;

    Workspace ws;
    // A real copy, because batches are taken as blocks of adjacent rows. With shuffle off it
    // simply keeps the data order.
    Problem shuffled = used;
    std::vector<Eigen::Index> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);

    // The infinite starting values make the first epoch count as an improvement.
    double best_loss = std::numeric_limits<double>::infinity();
    double best_score = -std::numeric_limits<double>::infinity();
    Eigen::VectorXd best_theta = theta;
    int no_improvement = 0;
    std::int64_t seen = 0;
    FitEnd end;

    for (int epoch = 0; epoch < st.max_iter; ++epoch) {
        cancellation_point();
        if (st.shuffle) {
            std::shuffle(order.begin(), order.end(), rng);
            for (Eigen::Index i = 0; i < n; ++i) {
                // order keeps being permuted from epoch to epoch, but its entries are row numbers
                // of used, so rows must be copied from there and not from shuffled.
                const Eigen::Index src = order[static_cast<std::size_t>(i)];
                shuffled.x.row(i) = used.x.row(src);
                shuffled.y[static_cast<std::size_t>(i)] = used.y[static_cast<std::size_t>(src)];
            }
        }
        double epoch_loss = 0.0;
        for (Eigen::Index start = 0; start < n; start += batch) {
            const Eigen::Index len = std::min(batch, n - start);
            const double loss =
                loss_and_gradient(theta.data(), grad.data(), s, shuffled.x.middleRows(start, len),
                                  shuffled.y.data() + start, st.act, ws);
            // Each batch loss is a mean, so it is weighted by its length; a short last batch then
            // counts only for its rows.
            epoch_loss += loss * static_cast<double>(len);
            if (st.solver == Solver::Sgd) {
                // The velocity must be updated before the step that uses it. From rest, with
                // momentum 0.9, rate 0.1 and gradient 1, it becomes -0.1 and the weight moves by
                // -0.09 - 0.1 = -0.19.
                velocity = st.momentum * velocity - lr * grad;
                // Nesterov's look-ahead step.
                theta += st.momentum * velocity - lr * grad;
            } else {
                // Counts steps across epochs and must be at least 1 below, since at 0 the bias
                // correction would divide by zero.
                ++adam_t;
                m1 = BETA_1 * m1 + (1.0 - BETA_1) * grad;
                m2 = BETA_2 * m2 + (1.0 - BETA_2) * grad.cwiseAbs2();
                // Corrects for moments that start at zero. At the first step m1 is 0.1 g and the
                // root of m2 is 0.0316 |g|; the correction cancels both factors, so each weight
                // moves by about lr_init.
                const double step = st.lr_init *
                                    std::sqrt(1.0 - std::pow(BETA_2, static_cast<double>(adam_t))) /
                                    (1.0 - std::pow(BETA_1, static_cast<double>(adam_t)));
                theta.array() -= step * m1.array() / (m2.array().sqrt() + ADAM_EPSILON);
            }
        }
        // Comes before scoring and recording, so weights that are not finite never become the best
        // ones or a snapshot.
        if (!theta.allFinite())
            throw std::runtime_error(
                error_text("the network diverged: lower learning_rate_init",
                           std::string(MLP_PRM_KEY_LRINIT) + " = " + format_number(st.lr_init)));
        epoch_loss /= static_cast<double>(n);
        seen += n;
        // Training stops once it converges: max_iter is a bound, not the end.
        report_progress(Progress::bounded(static_cast<std::size_t>(epoch) + 1,
                                          static_cast<std::size_t>(st.max_iter), "epoch",
                                          "loss " + format_fixed(epoch_loss, 3)));

        if (st.early_stopping) {
            const std::vector<int> p = predict_positions(theta.data(), s, val.x, st.act, ws);
            long right = 0;
            for (std::size_t i = 0; i < p.size(); ++i)
                right += p[i] == val.y[i];
            const double score = static_cast<double>(right) / static_cast<double>(p.size());
            // The counter resets only on a gain of at least TOL, while the weights are kept for
            // any gain: going from 0.9 to 0.90005 updates best_theta and still counts as no
            // improvement.
            no_improvement = score < best_score + TOL ? no_improvement + 1 : 0;
            if (score > best_score) {
                best_score = score;
                best_theta = theta;
            }
        } else {
            // Must be compared before best_loss is lowered. With a best of 0.5, a loss of 0.49995
            // becomes the new best but still raises the counter.
            no_improvement = epoch_loss > best_loss - TOL ? no_improvement + 1 : 0;
            best_loss = std::min(best_loss, epoch_loss);
        }
        end = {static_cast<std::size_t>(epoch) + 1, epoch_loss};
        // What a training of this many epochs keeps: the best weights with early stopping.
        steps(end.steps, st.early_stopping ? best_theta : theta, epoch_loss);
        // Runs after the epoch, so the first one uses lr_init. With a rate of 0.1 and 99 rows the
        // second epoch gets 0.1 / sqrt(100) = 0.01.
        if (st.solver == Solver::Sgd && st.schedule == Schedule::InvScaling)
            lr = st.lr_init / std::pow(static_cast<double>(seen) + 1.0, POWER_T);
        // The counter has to exceed 10, so it takes eleven epochs in a row without improvement to
        // get here.
        if (no_improvement > N_ITER_NO_CHANGE) {
            // The adaptive schedule first lowers the rate; everything else stops.
            if (st.solver == Solver::Sgd && st.schedule == Schedule::Adaptive &&
                lr > ADAPTIVE_FLOOR) {
                // From 0.001 the rate can be cut five times, down to 3.2e-7; the next stall finds
                // it below the floor and ends training.
                lr /= ADAPTIVE_DIVISOR;
                no_improvement = 0;
            } else {
                break;
            }
        }
    }
    // The weights go back to the best epoch, while end still describes the last epoch run.
    if (st.early_stopping) theta = best_theta;
    return end;
}

// A negative rows or cols accepts any size, which from_value uses for the first weight matrix. The
// result refers into the stored model, so it must be copied before content goes away.
const Eigen::MatrixXd& layer(const Value& content, const char* key, std::size_t index,
                             Eigen::Index rows, Eigen::Index cols) {
    const Value& list = model_reader::entry(content, key);
    if (!list.is_list() || list.as_list().size() != 2)
        model_reader::malformed(std::string("entry '") + key + "' does not hold two layers");
    const Value& m = list.as_list()[index];
    if (!m.is_matrix() || (rows >= 0 && m.as_matrix().rows() != rows) ||
        (cols >= 0 && m.as_matrix().cols() != cols))
        model_reader::malformed(std::string("entry '") + key + "' has a layer of the wrong shape");
    if (!m.as_matrix().allFinite())
        model_reader::malformed(std::string("entry '") + key + "' holds a non-finite value");
    return m.as_matrix();
}

// Nothing states the shape: K comes from the classes, F and H from the first matrix, and the other
// layers must fit. A 4 x 3 matrix with 2 classes demands 3 x 2 for the second, and 1 x 3 and 1 x 2
// for the biases.
Fitted from_value(const Value& content) {
    Fitted f;
    f.classes = model_reader::labels_from_value(model_reader::entry(content, KEY_CLASSES));
    const auto act = activation_of(model_reader::text_entry(content, KEY_ACTIVATION));
    if (!act) model_reader::malformed("unknown activation");
    f.act = *act;
    f.shape.k = static_cast<Eigen::Index>(f.classes.size());
    const Eigen::MatrixXd& w1 = layer(content, KEY_COEFS, 0, -1, -1);
    f.shape.f = w1.rows();
    f.shape.h = w1.cols();
    if (f.shape.f == 0 || f.shape.h == 0) model_reader::malformed("a layer is empty");
    const Eigen::MatrixXd& w2 = layer(content, KEY_COEFS, 1, f.shape.h, f.shape.k);
    const Eigen::MatrixXd& b1 = layer(content, KEY_INTERCEPTS, 0, 1, f.shape.h);
    const Eigen::MatrixXd& b2 = layer(content, KEY_INTERCEPTS, 1, 1, f.shape.k);
    // The vector needs its final size before View takes its address.
    f.theta.resize(f.shape.size());
    View net(f.theta.data(), f.shape);
    net.w1 = w1;
    net.b1 = b1;
    net.w2 = w2;
    net.b2 = b2;
    return f;
}

}  // namespace

MLP::MLP() : AlgClone<MLP>(MLP_NAME, Value::list()) {}

std::optional<TrainResult> MLP::train(const MLToolData& data, bool write_train_labels,
                                      const std::string& fname_train_labels) {
    if (dbgl == FULL) print_trace("training a model");
    const Settings st = read_settings(params_d.params);
    libalg::check_training_data(data);
    const libalg::ClassCoding coding = libalg::encode_classes(data.labels);

    Fitted f;
    f.classes = coding.classes;
    f.act = st.act;
    f.shape = Shape{data.data.cols(), st.hidden, static_cast<Eigen::Index>(coding.classes.size())};
    // A negative seed wraps to a large unsigned value, so it is still a valid, repeatable seed.
    std::mt19937_64 rng(static_cast<std::uint64_t>(st.seed));
    f.theta = initial_weights(f.shape, st.act, rng);
    // Coded labels and rows share one order, and both are copied, so the solvers never touch the
    // caller's data.
    const Problem all{data.data, coding.positions};
    TrainingRecorder* recorder = current_training_recorder();
    if (recorder)
        recorder->begin(st.solver == Solver::Lbfgs ? "iteration" : "epoch", "loss",
                        SnapshotSpacing::Logarithmic, static_cast<std::size_t>(st.max_iter));
    const StepRecorder steps{recorder, &f, &class_name()};
    const FitEnd end = st.solver == Solver::Lbfgs
                           ? fit_lbfgs(f.theta, f.shape, all, st, steps)
                           : fit_stochastic(f.theta, f.shape, all, st, rng, steps);
    // The check that covers L-BFGS, since fit_lbfgs does not test its weights; fit_stochastic
    // tests its own after each epoch.
    if (!f.theta.allFinite())
        throw std::runtime_error(error_text("the network diverged: its weights are not finite"));
    Value model = to_value(f);
    // The last step, known only now: the solver stops once it converges. (An L-BFGS run
    // whose first line search fails keeps its start, shown as step 1.)
    if (recorder)
        recorder->finish({std::max<std::size_t>(end.steps, 1), {class_name(), model}, end.loss});

    Workspace ws;
    // Scores all rows given, including those that early stopping held out for validation.
    const std::vector<int> predicted =
        predict_positions(f.theta.data(), f.shape, data.data, f.act, ws);
    // The model is moved away only here, after the recorder has been given its copy.
    return libalg::finish_training(
        *this, std::move(model), macro_f1_score(coding.positions, predicted), data,
        libalg::labels_at(predicted, f.classes), write_train_labels, fname_train_labels);
}

std::optional<PredictResult> MLP::predict(const MLToolData& data, const ModelRecord* model) {
    if (dbgl == FULL) print_trace("entering predict");
    const Fitted f = from_value(model_reader::content_or_throw(*this, model));
    libalg::check_prediction_data(data, f.shape.f);
    // The softmax needs at least one row to work on. The empty result still has one column per
    // class.
    if (data.data.rows() == 0) return PredictResult{{}, Eigen::MatrixXd(0, f.shape.k)};
    Workspace ws;
    forward(ConstView(f.theta.data(), f.shape), data.data, f.act, ws);
    PredictResult out;
    out.posteriors = ws.out;
    // Labels are taken from the same matrix that is returned, so each label fits the largest
    // posterior in its row.
    out.labels = libalg::labels_at(libalg::argmax_rows(out.posteriors), f.classes);
    return out;
}

bool MLP::records_training() const {
    return true;
}

double MLP::training_bytes(const TrainingShape& shape) const {
    const double n = shape.rows, f = shape.features, c = limits::estimated_classes(shape);
    const ParamBlock& p = params_d.params;
    const double h = limits::sizing_param(p, MLP_PRM_KEY_HSIZE, 100.0);
    // The same count as Shape::size: 4 features, 3 hidden units and 2 classes give 5 x 3 + 4 x 2 =
    // 23.
    const double weights = (f + 1.0) * h + (h + 1.0) * c;
    const bool lbfgs = param_text(p, MLP_PRM_KEY_SOLVER) == "lbfgs";
    // Weights, gradient, moments and the best weights; L-BFGS keeps 2 x 6 past vectors.
    const double copies = lbfgs ? 16.0 : 5.0;
    // L-BFGS passes all rows through the network at once. For the other solvers a batch below 200
    // is counted as 200, which makes the estimate err on the high side.
    const double batch =
        lbfgs ? n : std::min(n, std::max(limits::sizing_param(p, MLP_PRM_KEY_BSIZE, 200.0), 200.0));
    // Workspace holds two matrices of batch x h and two of batch x c, so the factor 4 allows twice
    // that. n * f stands for one more copy of the data.
    return limits::data_bytes(shape) +
           limits::DOUBLE_BYTES * (copies * weights + 4.0 * batch * (h + c) + n * f);
}

}  // namespace zarn
