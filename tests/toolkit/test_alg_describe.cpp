// What a trained algorithm describes of itself (AlgBase::describe): each classifier's
// estimates recomputed independently on small fixtures, model files that describe the same
// as the trained model, earlier model files, and descriptions of damaged models.
#include <gtest/gtest.h>
#include <libsvm/svm.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>

#include "alg_test_support.h"
#include "support/tolv_param_file.h"
#include "toolkit/tolv_alg_euclidean.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_knn.h"
#include "toolkit/tolv_alg_lda.h"
#include "toolkit/tolv_alg_mlp.h"
#include "toolkit/tolv_alg_nb.h"
#include "toolkit/tolv_alg_pca.h"
#include "toolkit/tolv_alg_qda.h"
#include "toolkit/tolv_alg_qlda.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_alg_svm.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_cov_tools.h"
#include "toolkit/tolv_ml_tools.h"
#include "toy_algorithm.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

using alg_test::StdoutCapture;
using Eigen::MatrixXd;
using Eigen::RowVectorXd;
using Eigen::Vector2d;

// Filled before main runs, so before the test further down that registers TOY. The loops over it
// look each key up in ALGS.
const std::vector<std::string> KEYS = alg_test::builtin_keys();

// n points around mean with covariance a a'.
MatrixXd correlated(std::mt19937& gen, Eigen::Index n, const Vector2d& mean,
                    const Eigen::Matrix2d& a) {
    // With z standard normal, mean + a z has covariance a a'. For a = (0.6, 0; 0.4, 0.2) that is
    // (0.36, 0.24; 0.24, 0.20).
    std::normal_distribution<double> z(0.0, 1.0);
    MatrixXd m(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        const Vector2d p = mean + a * Vector2d(z(gen), z(gen));
        m.row(i) = p.transpose();
    }
    return m;
}

// The comma initializer fills row by row, so mat2(a, b, c, d) has a, b in its first row and c, d
// in its second.
Eigen::Matrix2d mat2(double a, double b, double c, double d) {
    return (Eigen::Matrix2d() << a, b, c, d).finished();
}

// Three classes of clearly different shapes and sizes.
std::vector<MatrixXd> three_shapes(unsigned seed = 11) {
    std::mt19937 gen(seed);
    // The first class tilts upwards, the second slightly downwards and the third lies along the
    // axes. One generator serves the three in turn, so changing a count also changes the points of
    // the classes after it. The unequal counts make a weighting by class size differ from an equal
    // one.
    return {correlated(gen, 90, {-1.0, 1.0}, mat2(0.6, 0.0, 0.4, 0.2)),
            correlated(gen, 50, {1.0, -0.5}, mat2(0.2, 0.0, -0.1, 0.5)),
            correlated(gen, 70, {0.5, 1.5}, mat2(0.3, 0.0, 0.0, 0.1))};
}

ParamBlock gauss(const std::string& prior, const std::string& ctype, const std::string& center,
                 const std::string& scale, const std::string& n = "2") {
    // The fixtures have two features, so the default n_components of "2" keeps every direction.
    // The PCA test passes "1" as well.
    return ParamBlock{{"prior", prior},
                      {"ctype", ctype},
                      {"center", center},
                      {"scale", scale},
                      {"n_components", n}};
}

// Trains key on the classes through the facade; the instance in the registry keeps it.
AlgBase& trained(const std::string& key, const ParamBlock& params,
                 const std::vector<MatrixXd>& classes) {
    Alg alg;
    EXPECT_TRUE(alg.set_parameters(ParamSet{key, params}));
    StdoutCapture quiet;
    EXPECT_TRUE(alg.train(MLToolData::from_zarn(classes))) << key;
    // The reference outlives the local facade because the registry holds the instance. The next
    // training of the same key overwrites its model, so callers describe at once or copy what they
    // need before training again.
    return *alg.alg_d;
}

// The parameters the untouched dialog submits (the shipped catalogue's defaults).
ParamBlock quick_defaults(const std::string& key, int classes) {
    // ASSERT_TRUE cannot be used in a function that returns a value. A missing block is therefore
    // recorded as a failure and left through the early return, before it is dereferenced.
    const auto block = load_parameters(ZARN_TEST_DATA_DIR "/../../config/zarn_alg_params.txt", key);
    EXPECT_TRUE(block) << key;
    if (!block) return {};
    ParamBlock params = zarn::catalogue_defaults(key, *block, classes);
    // Small forests and networks keep the test quick.
    if (params.find("estimator")) params.set("estimator", "5");
    if (params.find("hidden_size")) params.set("hidden_size", "4");
    return params;
}

// The reference points into the given Value, so the description must be held in a variable for as
// long as the matrix is used. The same goes for list below.
const MatrixXd& matrix(const Value& map, const char* key) {
    return map.at(key).as_matrix();
}

const Value::List& list(const Value& map, const char* key) {
    return map.at(key).as_list();
}

void expect_near(const MatrixXd& got, const MatrixXd& want, double tol, const std::string& what) {
    // The shapes come first because Eigen cannot subtract matrices of different sizes. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_EQ(got.rows(), want.rows()) << what;
    ASSERT_EQ(got.cols(), want.cols()) << what;
    EXPECT_LE((got - want).cwiseAbs().maxCoeff(), tol) << what << "\ngot\n"
                                                       << got << "\nwant\n"
                                                       << want;
}

MatrixXd class_means(const std::vector<MatrixXd>& classes) {
    // Row k belongs to class k. The width comes from the first class, so the list must not be
    // empty.
    MatrixXd m(static_cast<Eigen::Index>(classes.size()), classes.front().cols());
    for (std::size_t k = 0; k < classes.size(); ++k)
        m.row(static_cast<Eigen::Index>(k)) = classes[k].colwise().mean();
    return m;
}

// A description keeps to the vocabulary: known entries, finite matrices of the stated
// shapes for f features (f < 0: as many as the first matrix has, in every entry).
void expect_vocabulary(const Value& d, Eigen::Index f) {
    // An algorithm may have nothing to show, so null passes. Callers that expect a description
    // must check its entries themselves.
    if (d.is_null()) return;
    ASSERT_TRUE(d.is_map());
    // Checks one matrix. It captures f by reference, so with f < 0 the first matrix seen sets the
    // width for the rest of the description. A negative rows leaves the number of rows open.
    const auto rows_of = [&](const Value& v, Eigen::Index rows) {
        ASSERT_TRUE(v.is_matrix());
        EXPECT_TRUE(v.as_matrix().allFinite());
        if (f < 0) f = v.as_matrix().cols();
        EXPECT_EQ(v.as_matrix().cols(), f);
        if (rows >= 0) {
            EXPECT_EQ(v.as_matrix().rows(), rows);
        }
    };
    for (const auto& [key, v] : d.as_map()) {
        SCOPED_TRACE(key);
        if (key == DESC_KEY_MEANS || key == DESC_KEY_CENTRES || key == DESC_KEY_SUPPORT_VECTORS) {
            rows_of(v, -1);
        } else if (key == DESC_KEY_ELLIPSES) {
            ASSERT_TRUE(v.is_list());
            for (const Value& e : v.as_list()) {
                ASSERT_TRUE(e.is_map());
                // The centre must be checked before the covariance. When f starts at -1 the centre
                // sets it, and only then does the next call pass a real row count. The other way
                // round, the covariance would be passed -1 rows and its height would go unchecked.
                rows_of(e.at(DESC_KEY_CENTRE), 1);
                rows_of(e.at(DESC_KEY_COVARIANCE), f);
                // Scales are optional and counted per ellipse, not per feature, so their width is
                // not held to f.
                if (const Value* s = e.find(DESC_KEY_SCALES)) {
                    ASSERT_TRUE(s->is_matrix());
                    EXPECT_EQ(s->as_matrix().rows(), 1);
                    EXPECT_TRUE(s->as_matrix().allFinite());
                }
            }
        } else if (key == DESC_KEY_ARROWS) {
            ASSERT_TRUE(v.is_list());
            for (const Value& a : v.as_list()) {
                rows_of(a.at(DESC_KEY_ORIGIN), 1);
                rows_of(a.at(DESC_KEY_VECTOR), 1);
            }
        } else if (key == DESC_KEY_NEIGHBOURS) {
            ASSERT_TRUE(v.at(DESC_KEY_K).is_int());
            rows_of(v.at(DESC_KEY_POINTS), -1);
        } else {
            // A new kind of entry needs its own branch above, or each description that carries it
            // fails here.
            ADD_FAILURE() << "an entry outside the vocabulary";
        }
    }
}

// ---------------------------------------------------------------------------------------
// The estimates of the Gaussian classifiers

// QDA, QLDA and NB draw each class's own covariance, as their options estimate it.
TEST(Describe, PerClassEllipsesCarryTheClassCovariance) {
    const auto classes = three_shapes();
    const struct {
        const char* key;
        const char* ctype;
        const char* center;
        const char* scale;
    } cases[] = {
        {QDA_NAME, "full", "untied", "unbiased"},  {QDA_NAME, "diagonal", "untied", "biased"},
        {QDA_NAME, "full", "none", "biased"},      {QLDA_NAME, "full", "untied", "unbiased"},
        {QLDA_NAME, "diagonal", "none", "biased"},
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.key) + " " + c.ctype + " " + c.center + " " + c.scale;
        SCOPED_TRACE(what);
        const Value d = trained(c.key, gauss("ml", c.ctype, c.center, c.scale), classes).describe();
        expect_vocabulary(d, 2);
        expect_near(matrix(d, DESC_KEY_MEANS), class_means(classes), 1e-12, "means");
        const Value::List& ellipses = list(d, DESC_KEY_ELLIPSES);
        ASSERT_EQ(ellipses.size(), classes.size());
        for (std::size_t k = 0; k < classes.size(); ++k) {
            // The list holds this one class, so the result is the covariance of the class alone
            // and not a pooled one. The options are the ones the classifier was trained with.
            const auto want = cov_tools::compute({classes[k]}, c.ctype, c.center, c.scale);
            ASSERT_TRUE(want);
            expect_near(matrix(ellipses[k], DESC_KEY_CENTRE), classes[k].colwise().mean(), 1e-12,
                        "centre");
            expect_near(matrix(ellipses[k], DESC_KEY_COVARIANCE), *want, 1e-9, "covariance");
            EXPECT_EQ(ellipses[k].find(DESC_KEY_SCALES), nullptr) << "1 and 2 sigma";
        }
    }

    // NB: the biased variances (plus a floor of 1e-9 of the largest) on the diagonal.
    const Value d = trained(NB_NAME, {{"prior", "map"}}, classes).describe();
    expect_vocabulary(d, 2);
    const Value::List& ellipses = list(d, DESC_KEY_ELLIPSES);
    ASSERT_EQ(ellipses.size(), classes.size());
    for (std::size_t k = 0; k < classes.size(); ++k) {
        const MatrixXd full = *cov_tools::compute({classes[k]}, "full", "untied", "biased");
        // Naive Bayes treats the features as independent, so only the diagonal of the full
        // estimate is expected. The 0.24 or so between the features of the first class must not
        // show up.
        const MatrixXd want = full.diagonal().asDiagonal();
        // The variances here are of the order of 1 at most, so the floor adds about 1e-9, which
        // the tolerance of 1e-8 absorbs.
        expect_near(matrix(ellipses[k], DESC_KEY_COVARIANCE), want, 1e-8, "NB variances");
        EXPECT_EQ(matrix(ellipses[k], DESC_KEY_COVARIANCE)(0, 1), 0.0);
    }
}

// PCA: the pooled covariance at every mean, and the principal axes (largest first) as
// eigenvectors times the square roots of their eigenvalues, from the overall mean.
TEST(Describe, PcaArrowsAreThePooledCovarianceAxes) {
    const auto classes = three_shapes();
    MatrixXd all(0, 2);
    for (const auto& c : classes) {
        // conservativeResize keeps the rows already stacked, where a plain resize could lose them.
        // The matrix grows to 90, 140 and then 210 rows, and each class fills the new ones at the
        // bottom.
        all.conservativeResize(all.rows() + c.rows(), Eigen::NoChange);
        all.bottomRows(c.rows()) = c;
    }
    const MatrixXd pooled = *cov_tools::compute(classes, "full", "untied", "unbiased");
    const Eigen::SelfAdjointEigenSolver<MatrixXd> eig(pooled);
    for (const char* n : {"2", "1"}) {
        SCOPED_TRACE(std::string("n_components ") + n);
        // "map" priors: the overall mean is the mean of all training points.
        const Value d =
            trained(PCA_NAME, gauss("map", "full", "untied", "unbiased", n), classes).describe();
        expect_vocabulary(d, 2);
        // Keeping one component shortens the list of arrows only. The ellipses still carry the
        // whole pooled covariance.
        for (const Value& e : list(d, DESC_KEY_ELLIPSES))
            expect_near(matrix(e, DESC_KEY_COVARIANCE), pooled, 1e-12, "pooled covariance");
        const Value::List& arrows = list(d, DESC_KEY_ARROWS);
        ASSERT_EQ(arrows.size(), std::string(n) == "2" ? 2u : 1u);
        for (std::size_t j = 0; j < arrows.size(); ++j) {
            // SelfAdjointEigenSolver sorts ascending.
            const Eigen::Index k = 1 - static_cast<Eigen::Index>(j);
            // A unit eigenvector times the root of its eigenvalue is one standard deviation long:
            // an eigenvalue of 0.25 gives an arrow of length 0.5.
            const RowVectorXd axis =
                eig.eigenvectors().col(k).transpose() * std::sqrt(eig.eigenvalues()(k));
            const RowVectorXd got = matrix(arrows[j], DESC_KEY_VECTOR);
            // The sign of an eigenvector is arbitrary, so the expected axis is turned to the side
            // of the described one before they are compared.
            const double sign = got.dot(axis) < 0 ? -1.0 : 1.0;
            expect_near(got, sign * axis, 1e-9, "axis " + std::to_string(j));
            expect_near(matrix(arrows[j], DESC_KEY_ORIGIN), all.colwise().mean(), 1e-12, "origin");
        }
    }
}

// The point where the label changes from first to second along a segment (bisection).
Vector2d boundary_on(Alg& alg, Vector2d a, Vector2d b) {
    // Classifies a single point through the facade, so the search sees the boundary that
    // predictions really follow.
    const auto label = [&](const Vector2d& p) {
        const auto r = alg.predict(alg_test::points(p.transpose()));
        return std::get<std::int64_t>(r->labels.front());
    };
    const std::int64_t first = label(a);
    EXPECT_NE(first, label(b)) << "the segment does not cross the boundary";
    // Throughout, a keeps the first label and b another one. Each round halves the segment, and 80
    // rounds take it below the resolution of a double. Both ends are copies, so the caller's
    // points stay as they are.
    for (int i = 0; i < 80; ++i) {
        const Vector2d mid = (a + b) / 2;
        (label(mid) == first ? a : b) = mid;
    }
    return (a + b) / 2;
}

// The absolute value makes opposite directions count as the same: 1 means parallel and 0
// perpendicular. Neither vector may be zero.
double cosine(const Vector2d& a, const Vector2d& b) {
    return std::abs(a.dot(b)) / (a.norm() * b.norm());
}

// LDA: a direction is the normal of the boundary it draws between two classes (not the line
// between their means, which a correlated covariance tilts away), reaches as far as the
// farthest mean along it, and several directions are orthogonal in the pooled covariance.
TEST(Describe, LdaDirectionsAreNormalToTheBoundary) {
    std::mt19937 gen(5);
    // This gives covariance (0.25, 0.225; 0.225, 0.225), a correlation of about 0.95. For the mean
    // difference (1.2, 0.3) the boundary normal, the inverse covariance times that difference, is
    // roughly along (1, -0.96), far from the line between the means.
    const Eigen::Matrix2d shared = mat2(0.5, 0.0, 0.45, 0.15);
    // Equal counts: "map" priors then weigh the classes alike, and the overall mean is that
    // of the points.
    const std::vector<MatrixXd> two{correlated(gen, 100, {-0.6, 0.0}, shared),
                                    correlated(gen, 100, {0.6, 0.3}, shared)};
    Alg alg;
    // The facade is kept here instead of calling trained, because the boundary search below needs
    // its predictions.
    ASSERT_TRUE(alg.set_parameters(ParamSet{LDA_NAME, gauss("map", "full", "untied", "biased")}));
    {
        StdoutCapture quiet;
        ASSERT_TRUE(alg.train(MLToolData::from_zarn(two)));
    }
    const Value d = alg.alg_d->describe();
    expect_vocabulary(d, 2);
    const Value::List& arrows = list(d, DESC_KEY_ARROWS);
    ASSERT_EQ(arrows.size(), 1u);
    const Vector2d g = matrix(arrows[0], DESC_KEY_ORIGIN).row(0).transpose();
    const Vector2d v = matrix(arrows[0], DESC_KEY_VECTOR).row(0).transpose();
    const MatrixXd means = class_means(two);
    const Vector2d delta = (means.row(1) - means.row(0)).transpose();
    // At right angles to delta and of the same length, as their dot product is zero.
    const Vector2d across(-delta(1), delta(0));
    // Two segments parallel to delta, shifted to either side, meet the boundary at two separate
    // points, so p - q runs along it. With the nominal means, the first goes from about (-2.52,
    // 0.03) to (2.28, 1.23).
    const Vector2d p = boundary_on(alg, g - 2 * delta + 0.4 * across, g + 2 * delta + 0.4 * across);
    const Vector2d q = boundary_on(alg, g - 2 * delta - 0.4 * across, g + 2 * delta - 0.4 * across);
    EXPECT_LT(cosine(v, p - q), 1e-6);
    // If delta were perpendicular to the boundary too, an arrow from mean to mean would pass the
    // check above. The nominal fixture gives a cosine of about 0.85.
    EXPECT_GT(cosine(delta, p - q), 0.2) << "the fixture must tell the two apart";
    // From the overall mean to where the farthest mean projects onto the direction.
    expect_near(g.transpose(), MatrixXd(MLToolData::from_zarn(two).data.colwise().mean()), 1e-12,
                "origin");
    // The expected length is the larger distance from g to a class mean, measured along the
    // arrow's direction.
    double far = 0.0;
    for (Eigen::Index k = 0; k < 2; ++k)
        far = std::max(far, std::abs((means.row(k).transpose() - g).dot(v.normalized())));
    EXPECT_NEAR(v.norm(), far, 1e-12);
    // The pooled covariance: the classes' covariances weighted by the priors.
    const MatrixXd pooled =
        0.5 * *cov_tools::compute({two[0]}) + 0.5 * *cov_tools::compute({two[1]});
    expect_near(matrix(list(d, DESC_KEY_ELLIPSES)[0], DESC_KEY_COVARIANCE), pooled, 1e-12,
                "pooled");

    const Value three =
        trained(LDA_NAME, gauss("ml", "full", "untied", "biased"), three_shapes()).describe();
    expect_vocabulary(three, 2);
    const Value::List& both = list(three, DESC_KEY_ARROWS);
    // Three classes span at most two discriminant directions, and two features leave room for
    // both.
    ASSERT_EQ(both.size(), 2u);
    const MatrixXd sw = matrix(list(three, DESC_KEY_ELLIPSES)[0], DESC_KEY_COVARIANCE);
    const RowVectorXd a = matrix(both[0], DESC_KEY_VECTOR);
    const RowVectorXd b = matrix(both[1], DESC_KEY_VECTOR);
    // The product a sw b', divided by the lengths of both vectors in the same metric, is a cosine
    // under the pooled covariance. It does not depend on how long the arrows are.
    EXPECT_LT(std::abs((a * sw * b.transpose())(0)) /
                  std::sqrt((a * sw * a.transpose())(0) * (b * sw * b.transpose())(0)),
              1e-9);
    // The ordinary cosine must differ from zero, or the fixture could not tell orthogonality under
    // the covariance from plain orthogonality.
    EXPECT_GT(cosine(a.transpose(), b.transpose()), 0.05) << "not merely orthogonal";
}

// ---------------------------------------------------------------------------------------
// The other built-in classifiers

TEST(Describe, SvmShowsTheSupportVectorsLibsvmKeeps) {
    const auto classes = three_shapes(4);
    const MLToolData data = MLToolData::from_zarn(classes);
    const Value d =
        trained(SVM_NAME, {{"c", "1"}, {"gamma", "0.5"}, {"kernel", "rbf"}}, classes).describe();
    expect_vocabulary(d, 2);

    // The same problem straight to libsvm.
    const auto n = static_cast<std::size_t>(data.data.rows());
    // libsvm reads each row as a run of index and value pairs with indices from 1, ended by index
    // -1. Two features thus take three nodes, and row 2 starts at nodes[6]. The vector has its
    // full size from the start, so the pointers in x stay valid.
    std::vector<svm_node> nodes(n * 3);
    std::vector<svm_node*> x(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto r = static_cast<Eigen::Index>(i);
        nodes[i * 3] = {1, data.data(r, 0)};
        nodes[i * 3 + 1] = {2, data.data(r, 1)};
        nodes[i * 3 + 2] = {-1, 0.0};
        x[i] = &nodes[i * 3];
        y[i] = static_cast<double>(std::get<std::int64_t>(data.labels[i]));
    }
    // The problem only points to y and x, and the trained model's support vectors point into
    // nodes. These vectors must live until the model has been read.
    const svm_problem problem{static_cast<int>(n), y.data(), x.data()};
    // Zeroing the struct leaves no class weights set. C, gamma and the kernel repeat what the
    // classifier was given above, and must change together with it.
    svm_parameter param{};
    param.svm_type = C_SVC;
    param.kernel_type = RBF;
    param.degree = 3;
    param.gamma = 0.5;
    param.cache_size = 100;
    param.eps = 1e-3;
    param.C = 1;
    param.shrinking = 1;
    param.probability = 1;
    svm_set_print_string_function([](const char*) {});
    // With probability on, libsvm shuffles the data for an internal cross-validation using rand(),
    // so the seed makes the run repeatable.
    std::srand(1);
    svm_model* model = svm_train(&problem, &param);
    ASSERT_NE(model, nullptr);
    MatrixXd want(model->l, 2);
    for (int i = 0; i < model->l; ++i)
        want.row(i) << model->SV[i][0].value, model->SV[i][1].value;
    // The rows were copied into want beforehand, as the model is gone after this call.
    svm_free_and_destroy_model(&model);

    const MatrixXd& got = matrix(d, DESC_KEY_SUPPORT_VECTORS);
    ASSERT_EQ(got.rows(), want.rows());
    // A description that simply returned the training data would fail here.
    ASSERT_LT(got.rows(), data.data.rows()) << "not every point";
    // Exact equality is right because support vectors are training rows copied, not computed. It
    // also fixes their order.
    EXPECT_EQ(got, want);
}

TEST(Describe, KnnGivesKAndItsPointsKmeansItsCentres) {
    const auto classes = three_shapes(6);
    const MLToolData data = MLToolData::from_zarn(classes);
    const Value knn = trained(KNN_NAME, {{"neighbor", "3"}}, classes).describe();
    expect_vocabulary(knn, 2);
    // The neighbours entry must stand alone, with no means or ellipses beside it.
    ASSERT_EQ(knn.as_map().size(), 1u);
    EXPECT_EQ(knn.at(DESC_KEY_NEIGHBOURS).at(DESC_KEY_K).as_int(), 3);
    EXPECT_EQ(matrix(knn.at(DESC_KEY_NEIGHBOURS), DESC_KEY_POINTS), data.data);

    // Converged centres are the means of the points nearest to them.
    const Value km =
        trained(KMEANS_NAME,
                {{"n_cluster", "3"}, {"random_state", "1"}, {"n_init", "3"}, {"max_iter", "300"}},
                classes)
            .describe();
    expect_vocabulary(km, 2);
    const MatrixXd& centres = matrix(km, DESC_KEY_CENTRES);
    ASSERT_EQ(centres.rows(), 3);
    MatrixXd sums = MatrixXd::Zero(3, 2);
    Eigen::VectorXd counts = Eigen::VectorXd::Zero(3);
    // Assigns each point to its nearest centre and averages the groups, one more round of k-means.
    // Converged centres hardly move under it, which the tolerance of 0.02 below allows for. Each
    // centre needs at least one point, or its mean would divide by zero.
    for (Eigen::Index r = 0; r < data.data.rows(); ++r) {
        Eigen::Index best;
        (centres.rowwise() - data.data.row(r)).rowwise().squaredNorm().minCoeff(&best);
        sums.row(best) += data.data.row(r);
        counts(best) += 1;
    }
    for (Eigen::Index k = 0; k < 3; ++k)
        expect_near(centres.row(k), sums.row(k) / counts(k), 0.02, "centre " + std::to_string(k));
}

// EUCLIDEAN: circles of one weighted distance d, radius d / sqrt(w), fitted to the spreads.
TEST(Describe, EuclideanCirclesFollowTheWeights) {
    std::mt19937 gen(9);
    const std::vector<MatrixXd> classes{correlated(gen, 80, {-1, 0}, mat2(0.3, 0, 0, 0.3)),
                                        correlated(gen, 60, {1, 0.5}, mat2(0.1, 0, 0, 0.1))};
    // A class's spread is the root mean square distance of its points from their mean. For a
    // deviation of 0.3 in both features that is about 0.3 * sqrt(2) = 0.42, and for 0.1 about
    // 0.14.
    std::vector<double> spreads;
    for (const auto& c : classes)
        spreads.push_back(
            std::sqrt((c.rowwise() - c.colwise().mean()).rowwise().squaredNorm().mean()));
    const struct {
        std::vector<std::string> weights;
        std::vector<double> w;
    } cases[] = {{{"1", "4"}, {1, 4}}, {{"2.5", "0.5"}, {2.5, 0.5}}, {{"1", "0"}, {1, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.weights[0] + ", " + c.weights[1]);
        AlgBase& alg = trained(EUCLIDEAN_NAME, {{"weights", c.weights}}, classes);
        const Value d = alg.describe();
        expect_vocabulary(d, 2);
        const Value::List& circles = list(d, DESC_KEY_ELLIPSES);
        // A class of weight 0 is at distance 0 everywhere: no circle.
        ASSERT_EQ(circles.size(), c.w[1] > 0 ? 2u : 1u);
        // Example for weights 1 and 4 with spreads 0.42 and 0.14: the radii are d and d / 2, and
        // (d - 0.42) + (d / 2 - 0.14) / 2 = 0 gives d = 0.392, so radii 0.392 and 0.196. The -1
        // marks that no circle has set the common distance yet.
        double d_common = -1, normal = 0;
        // Circle k can be matched with class k because the only class of weight 0 in the cases is
        // the last one.
        for (std::size_t k = 0; k < circles.size(); ++k) {
            const MatrixXd& cov = matrix(circles[k], DESC_KEY_COVARIANCE);
            // The single scale of 1 means one circle at exactly the radius, not the usual 1 and 2
            // sigma.
            EXPECT_EQ(matrix(circles[k], DESC_KEY_SCALES), MatrixXd::Ones(1, 1));
            EXPECT_EQ(cov(0, 1), 0.0);
            EXPECT_EQ(cov(0, 0), cov(1, 1));
            const double r = std::sqrt(cov(0, 0));
            // The same weighted distance on every circle.
            const RowVectorXd centre = matrix(circles[k], DESC_KEY_CENTRE);
            // A point on the circle, one radius from the centre along the first feature.
            const RowVectorXd on = centre + RowVectorXd::Unit(2, 0) * r;
            const double dist = EUCLIDEAN::weightedDistance(on, centre, c.w[k]);
            if (d_common < 0) d_common = dist;
            EXPECT_NEAR(dist, d_common, 1e-12);
            // Least squares on the radii: sum((r_k - s_k) / sqrt(w_k)) = 0.
            normal += (r - spreads[k]) / std::sqrt(c.w[k]);
        }
        EXPECT_NEAR(normal, 0.0, 1e-12);
        // One circle has just one radius to fit, so least squares meets its spread exactly.
        if (circles.size() == 1) {
            EXPECT_NEAR(std::sqrt(matrix(circles[0], DESC_KEY_COVARIANCE)(0, 0)), spreads[0],
                        1e-12);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Model files and what the description relies on

// A model file describes itself as the trained model did.
TEST(Describe, ALoadedModelDescribesAsTheTrainedOne) {
    const test::TempDir dir("zarn_describe");
    const auto classes = three_shapes(21);
    const auto other = three_shapes(22);
    for (const std::string& key : KEYS) {
        SCOPED_TRACE(key);
        const ParamBlock params = quick_defaults(key, 3);
        const Value first = trained(key, params, classes).describe();
        expect_vocabulary(first, 2);
        EXPECT_EQ(first.is_null(), key == RNF_NAME || key == MLP_NAME);
        Alg alg;
        // Selecting the key picks up the registry's instance, which trained has just filled, so
        // the first model is what gets saved.
        ASSERT_TRUE(alg.set(key));
        ASSERT_TRUE(alg.save_model(dir.path(key + ".pkl")));
        // Training on other data overwrites the instance. The match after loading can then only
        // come from the file, and the check that the two descriptions differ makes sure of that.
        const Value second = trained(key, params, other).describe();
        if (!first.is_null()) {
            EXPECT_NE(first, second);
        }
        ASSERT_TRUE(alg.load_model(dir.path(key + ".pkl")));
        EXPECT_EQ(alg.alg_d->describe(), first);
        // The record given describes itself, not the instance's own model.
        const ModelRecord record = alg.alg_d->model_d;
        (void)trained(key, params, other);
        EXPECT_EQ(alg.alg_d->describe(&record), first);
    }
}

// Model files of earlier versions lack what only the description reads: they predict as
// before and describe what they hold.
TEST(Describe, EarlierModelFilesPredictAsBeforeAndDescribeLess) {
    const test::TempDir dir("zarn_describe_old");
    const auto classes = three_shapes(31);
    const MLToolData probe = MLToolData::from_zarn(three_shapes(32));
    // For each algorithm: the stored entry to take out of the model, and the description entries
    // that must be left without it.
    const struct {
        const char* key;
        ParamBlock params;
        const char* entry;
        std::set<std::string> left;
    } cases[] = {
        {EUCLIDEAN_NAME,
         {{"weights", std::vector<std::string>{"1", "2", "3"}}},
         "spreads",
         {DESC_KEY_MEANS}},
        {LDA_NAME,
         gauss("ml", "full", "untied", "biased"),
         "covariance",
         {DESC_KEY_MEANS, DESC_KEY_ARROWS}},
        {QLDA_NAME, gauss("ml", "full", "untied", "biased"), "covariance", {DESC_KEY_MEANS}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        AlgBase& alg = trained(c.key, c.params, classes);
        Alg facade;
        ASSERT_TRUE(facade.set(c.key));
        const auto before = facade.predict(probe);
        ASSERT_TRUE(before);
        // alg and the facade share the registry's instance, so removing the entry here changes
        // what save_model writes.
        Value::Map& entries = alg.model_d.model.as_map();
        const auto n = entries.size();
        std::erase_if(entries, [&](const Value::Entry& e) { return e.first == c.entry; });
        // Exactly one entry must go. If the stored name ever changed, the test would otherwise
        // pass without having removed anything.
        ASSERT_EQ(entries.size(), n - 1) << "the entry is stored";
        ASSERT_TRUE(facade.save_model(dir.path("old.pkl")));
        (void)trained(c.key, c.params, three_shapes(33));

        // The instance was trained on a third data set in between, so equal predictions below show
        // that the file was read.
        ASSERT_TRUE(facade.load_model(dir.path("old.pkl")));
        const auto after = facade.predict(probe);
        ASSERT_TRUE(after);
        // Labels and posteriors must match exactly: the removed entry may take no part in
        // predicting.
        EXPECT_EQ(after->labels, before->labels);
        EXPECT_EQ(after->posteriors, before->posteriors);
        const Value d = alg.describe();
        expect_vocabulary(d, 2);
        std::set<std::string> keys;
        for (const auto& e : d.as_map())
            keys.insert(e.first);
        EXPECT_EQ(keys, c.left);
    }
}

TEST(Describe, UntrainedForeignAndCustomModels) {
    for (const std::string& key : KEYS) {
        SCOPED_TRACE(key);
        // Works on a clone so that emptying the model leaves the registry's instance alone.
        const auto fresh = ALGS.find(key)->clone();
        fresh->model_d.model = Value();
        EXPECT_TRUE(fresh->describe().is_null());
        // PCA is given an LDA record and the others a PCA record, so the name is foreign in each
        // round.
        const ModelRecord foreign{key == PCA_NAME ? LDA_NAME : PCA_NAME, Value::map()};
        EXPECT_THROW((void)fresh->describe(&foreign), std::invalid_argument);
    }
    // An algorithm that does not describe itself (as a custom one built before) shows nothing.
    testing::register_toy();
    Alg toy;
    ASSERT_TRUE(toy.set_parameters(ParamSet{"TOY", {{"shift", "0"}}}));
    ASSERT_TRUE(toy.train(MLToolData::from_zarn(three_shapes())));
    // Shows that training did store a model, so the null description below comes from the
    // algorithm and not from an empty model.
    ASSERT_FALSE(toy.alg_d->model_d.model.is_empty());
    EXPECT_TRUE(toy.alg_d->describe().is_null());
}

// Whatever a model file holds, a description is an error or keeps to the vocabulary.
TEST(Describe, DamagedModelsFailOrStayWithinTheVocabulary) {
    const auto classes = three_shapes(41);
    const MatrixXd nan = MatrixXd::Constant(3, 2, std::nan(""));
    // Wrong types, an empty matrix, wrong shapes, a plausible shape with other numbers, NaN, and
    // values of 1e300, whose squares overflow to infinity.
    const Value damage[] = {Value("x"),
                            Value(MatrixXd(0, 0)),
                            Value(MatrixXd::Ones(2, 5)),
                            Value(MatrixXd::Ones(3, 2)),
                            Value(nan),
                            Value(MatrixXd::Constant(3, 2, 1e300)),
                            Value(Value::List{Value(MatrixXd::Ones(2, 2))}),
                            Value(std::int64_t{-1})};
    int described = 0;
    for (const std::string& key : KEYS) {
        const Value good = trained(key, quick_defaults(key, 3), classes).model_d.model;
        if (!good.is_map()) continue;
        // The index goes one past the last entry: that extra round describes the undamaged model
        // once, with j = 0, and then breaks off. With 8 kinds of damage and the removal, a model
        // of n entries gives 9n + 1 descriptions, so 28 for three.
        for (std::size_t i = 0; i <= good.as_map().size(); ++i) {
            for (std::size_t j = 0; j < std::size(damage) + 1; ++j) {
                // Each round starts from the good model, so exactly one entry is damaged at a
                // time.
                Value bad = good;
                if (i < good.as_map().size()) {
                    if (j < std::size(damage))
                        bad.as_map()[i].second = damage[j];
                    else
                        bad.as_map().erase(bad.as_map().begin() + static_cast<std::ptrdiff_t>(i));
                } else if (j > 0) {
                    break;
                }
                SCOPED_TRACE(key + " entry " + std::to_string(i) + " damage " + std::to_string(j));
                const ModelRecord record{key, bad};
                try {
                    // The width is left open with -1, because damage may change the number of
                    // features. The description need only agree with itself.
                    expect_vocabulary(ALGS.find(key)->describe(&record), -1);
                    // Reached only when describe did not throw. The final check on the count keeps
                    // the test from passing when every description is refused.
                    ++described;
                } catch (const std::runtime_error&) {
                } catch (const std::invalid_argument&) {
                }
            }
        }
    }
    EXPECT_GT(described, 0);
}

}  // namespace
}  // namespace zarn
