// Shared steps of the library-backed classifiers and their scores.
#include "toolkit/tolv_alg_library.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <stdexcept>

#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_library_detail.h"

namespace zarn {

namespace libalg {

void refuse(std::string_view msg, std::string_view value, const Loc& loc) {
    throw std::invalid_argument(error_text(msg, value, loc));
}

void malformed(std::string_view detail, const Loc& loc) {
    throw std::runtime_error(error_text("malformed model", detail, loc));
}

std::string text_param(const ParamBlock& params, const char* key) {
    const ParamValue* value = params.find(key);
    return value ? param_text(*value) : std::string();
}

namespace {

std::string key_value(const char* key, const std::string& text) {
    return std::string(key) + " = '" + text + "'";
}

}  // namespace

std::int64_t int_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = text_param(params, key);
    const auto value = parse_int(text);
    if (!value) refuse("parameter is not a whole number", key_value(key, text), loc);
    return *value;
}

double real_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = text_param(params, key);
    const auto value = parse_double(text);
    if (!value || !std::isfinite(*value))
        refuse("parameter is not a number", key_value(key, text), loc);
    return *value;
}

bool bool_param(const ParamBlock& params, const char* key, const Loc& loc) {
    const std::string text = text_param(params, key);
    const std::string word = to_lower(trim(text));
    if (word == "true" || word == "yes" || word == "on" || word == "1") return true;
    if (word == "false" || word == "no" || word == "off" || word == "0") return false;
    refuse("parameter is not true or false", key_value(key, text), loc);
}

int int_in_range(std::int64_t value, const char* key, std::int64_t lo, std::int64_t hi,
                 const Loc& loc) {
    if (value < lo || value > hi)
        refuse("parameter out of range",
               std::string(key) + " = " + std::to_string(value) + ", allowed " +
                   std::to_string(lo) + " to " + std::to_string(hi),
               loc);
    return static_cast<int>(value);
}

void check_training_data(const MLToolData& data, const Loc& loc) {
    if (data.data.rows() == 0) refuse("no training data", "0 rows", loc);
    if (static_cast<Eigen::Index>(data.labels.size()) != data.data.rows())
        refuse("the data set holds a different number of labels and rows",
               std::to_string(data.labels.size()) + " labels, " + std::to_string(data.data.rows()) +
                   " rows",
               loc);
    if (data.data.cols() == 0) refuse("the data set has no feature columns", "0 columns", loc);
    if (!data.data.allFinite())
        refuse("the data set holds a value that is not a finite number", data.dir_path, loc);
}

void check_prediction_data(const MLToolData& data, Eigen::Index features, const Loc& loc) {
    if (data.data.rows() > 0 && data.data.cols() != features)
        refuse("the data set does not have the model's number of features",
               std::to_string(data.data.cols()) + " columns, model " + std::to_string(features),
               loc);
    if (!data.data.allFinite())
        refuse("the data set holds a value that is not a finite number", data.dir_path, loc);
}

ClassCoding encode_classes(const std::vector<Label>& labels) {
    ClassCoding coding;
    coding.classes = distinct_labels(labels);
    coding.positions.reserve(labels.size());
    for (const Label& label : labels) {
        const auto it =
            std::lower_bound(coding.classes.begin(), coding.classes.end(), label, LabelLess{});
        coding.positions.push_back(static_cast<int>(it - coding.classes.begin()));
    }
    return coding;
}

std::vector<Label> labels_at(const std::vector<int>& positions, const std::vector<Label>& classes) {
    std::vector<Label> out;
    out.reserve(positions.size());
    for (const int p : positions)
        out.push_back(classes.at(static_cast<std::size_t>(p)));
    return out;
}

std::vector<Label> positions_as_labels(const std::vector<int>& positions) {
    std::vector<Label> out;
    out.reserve(positions.size());
    for (const int p : positions)
        out.emplace_back(static_cast<std::int64_t>(p));
    return out;
}

std::vector<int> argmax_rows(const Eigen::MatrixXd& values) {
    std::vector<int> out(static_cast<std::size_t>(values.rows()), 0);
    for (Eigen::Index r = 0; r < values.rows(); ++r) {
        Eigen::Index best = 0;
        for (Eigen::Index c = 1; c < values.cols(); ++c)
            if (values(r, c) > values(r, best)) best = c;
        out[static_cast<std::size_t>(r)] = static_cast<int>(best);
    }
    return out;
}

Value labels_value(const std::vector<Label>& labels) {
    Value::List out;
    out.reserve(labels.size());
    for (const Label& label : labels)
        std::visit([&](const auto& v) { out.emplace_back(v); }, label);
    return Value(std::move(out));
}

std::vector<Label> labels_from_value(const Value& value, const Loc& loc) {
    if (!value.is_list() || value.as_list().empty()) malformed("no list of class labels", loc);
    std::vector<Label> out;
    for (const Value& item : value.as_list()) {
        if (item.is_int())
            out.emplace_back(item.as_int());
        else if (item.is_real())
            out.emplace_back(item.as_real());
        else if (item.is_text())
            out.emplace_back(item.as_text());
        else
            malformed("a class label is neither a number nor a text", loc);
    }
    try {
        for (std::size_t i = 1; i < out.size(); ++i)
            if (compare_labels(out[i - 1], out[i]) >= 0)
                malformed("the class labels are not distinct and ascending", loc);
    } catch (const std::invalid_argument&) {
        malformed("the class labels mix numbers and texts", loc);
    }
    return out;
}

const Value& model_content(const AlgBase& alg, const ModelRecord* model, const Loc& loc) {
    const Value& content = model ? model->model : alg.model_d.model;
    if (content.is_empty())
        throw std::runtime_error(
            error_text("no trained model: train the algorithm or load a model first", loc));
    if (!content.is_map()) malformed("the model content is not a map", loc);
    return content;
}

const Value& entry(const Value& content, const char* key, const Loc& loc) {
    const Value* value = content.find(key);
    if (!value) malformed(std::string("missing entry '") + key + "'", loc);
    return *value;
}

std::int64_t int_entry(const Value& content, const char* key, std::int64_t lo, std::int64_t hi,
                       const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_int()) malformed(std::string("entry '") + key + "' is not an integer", loc);
    const std::int64_t v = value.as_int();
    if (v < lo || v > hi) malformed(std::string("entry '") + key + "' is out of range", loc);
    return v;
}

double real_entry(const Value& content, const char* key, const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_number() || !std::isfinite(value.as_real()))
        malformed(std::string("entry '") + key + "' is not a finite number", loc);
    return value.as_real();
}

const std::string& text_entry(const Value& content, const char* key, const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_text()) malformed(std::string("entry '") + key + "' is not a text", loc);
    return value.as_text();
}

const Eigen::MatrixXd& matrix_entry(const Value& content, const char* key, Eigen::Index rows,
                                    Eigen::Index cols, const Loc& loc) {
    const Value& value = entry(content, key, loc);
    if (!value.is_matrix()) malformed(std::string("entry '") + key + "' is not a matrix", loc);
    const Eigen::MatrixXd& m = value.as_matrix();
    if ((rows >= 0 && m.rows() != rows) || (cols >= 0 && m.cols() != cols))
        malformed(std::string("entry '") + key + "' has the wrong shape", loc);
    if (!m.allFinite()) malformed(std::string("entry '") + key + "' holds a non-finite value", loc);
    return m;
}

TrainResult finish_training(AlgBase& alg, Value model, double score, const MLToolData& written,
                            const std::vector<Label>& written_labels, bool write_train_labels,
                            const std::string& fname_train_labels) {
    // write reports its own failures; training itself has succeeded by then.
    if (write_train_labels) (void)written.write(fname_train_labels, written_labels);
    alg.model_d.model = std::move(model);
    return TrainResult{alg.model_d, score};
}

}  // namespace libalg

double macro_f1_score(const std::vector<int>& truth, const std::vector<int>& predicted) {
    if (truth.size() != predicted.size())
        throw std::invalid_argument(error_text("label sequences of different lengths"));
    if (truth.empty()) return 0.0;
    const int top = std::max(*std::max_element(truth.begin(), truth.end()),
                             *std::max_element(predicted.begin(), predicted.end()));
    const auto n = static_cast<std::size_t>(top) + 1;
    std::vector<long> tp(n, 0), fp(n, 0), fn(n, 0);
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const auto t = static_cast<std::size_t>(truth[i]);
        const auto p = static_cast<std::size_t>(predicted[i]);
        if (t == p) {
            ++tp[t];
        } else {
            ++fn[t];
            ++fp[p];
        }
    }
    double sum = 0.0;
    int present = 0;
    for (std::size_t c = 0; c < n; ++c) {
        const long denom = 2 * tp[c] + fp[c] + fn[c];
        if (denom == 0) continue;  // a class in neither sequence
        ++present;
        sum += 2.0 * static_cast<double>(tp[c]) / static_cast<double>(denom);
    }
    return sum / present;
}

namespace {

// Below this many rows one thread is quicker than two.
constexpr Eigen::Index PARALLEL_MIN_ROWS = 2000;
constexpr Eigen::Index PARALLEL_CHUNK = 64;
// Single-precision sums run over at most this many terms before they are added up in
// double precision.
constexpr int SHORT_RUN = 256;

// One row of the silhouette sums: the distances from the point q to the cluster-sorted
// rows [j0, n) are added to acc[j] (that row's sum for q's cluster) and, per cluster, to
// sums[c]. Coordinates are single precision (the distances agree to about 1e-7), sums
// double precision.
struct PairRow {
    const std::vector<std::vector<float>>* cols;
    const float* q;
    Eigen::Index j0;
    const std::vector<Eigen::Index>* start;  // cluster c holds rows [start[c], start[c+1])
    int first;                               // q's cluster: rows after q lie in it or later
    float* acc;
    double* sums;
};

void pair_row_plain(const PairRow& a) {
    const auto& cols = *a.cols;
    const std::size_t k = a.start->size() - 1;
    for (std::size_t c = static_cast<std::size_t>(a.first); c < k; ++c) {
        const Eigen::Index lo = std::max((*a.start)[c], a.j0);
        const Eigen::Index hi = (*a.start)[c + 1];
        double total = 0.0;
        for (Eigen::Index j = lo; j < hi; ++j) {
            float sq = 0.0f;
            for (std::size_t f = 0; f < cols.size(); ++f) {
                const float v = cols[f][static_cast<std::size_t>(j)] - a.q[f];
                sq += v * v;
            }
            const float d = std::sqrt(sq);
            a.acc[j] += d;
            total += d;
        }
        a.sums[c] += total;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZARN_HAVE_AVX2_KERNEL 1

// Square roots from the reciprocal estimate refined by one Newton step (about 23 bits,
// as good as the single-precision inputs); zero stays zero.
__attribute__((target("avx2,fma"))) inline __m256 fast_sqrt(__m256 sq) {
    const __m256 r = _mm256_rsqrt_ps(sq);
    const __m256 half_sq = _mm256_mul_ps(_mm256_set1_ps(0.5f), sq);
    const __m256 refined =
        _mm256_mul_ps(r, _mm256_fnmadd_ps(half_sq, _mm256_mul_ps(r, r), _mm256_set1_ps(1.5f)));
    const __m256 nonzero = _mm256_cmp_ps(sq, _mm256_setzero_ps(), _CMP_GT_OQ);
    return _mm256_and_ps(_mm256_mul_ps(sq, refined), nonzero);
}

__attribute__((target("avx2,fma"))) void pair_row_avx2(const PairRow& a) {
    const auto& cols = *a.cols;
    const std::size_t nf = cols.size();
    const std::size_t k = a.start->size() - 1;
    const float* x = cols[0].data();
    const float* y = nf > 1 ? cols[1].data() : nullptr;
    const __m256 qx = _mm256_set1_ps(a.q[0]);
    const __m256 qy = _mm256_set1_ps(nf > 1 ? a.q[1] : 0.0f);
    for (std::size_t c = static_cast<std::size_t>(a.first); c < k; ++c) {
        const Eigen::Index lo = std::max((*a.start)[c], a.j0);
        const Eigen::Index hi = (*a.start)[c + 1];
        // Single-precision partial sums over short runs, added up in double precision.
        __m256d sd = _mm256_setzero_pd();
        __m256 s = _mm256_setzero_ps();
        int run = 0;
        Eigen::Index j = lo;
        for (; j + 8 <= hi; j += 8) {
            const __m256 vx = _mm256_sub_ps(_mm256_loadu_ps(x + j), qx);
            __m256 sq = _mm256_mul_ps(vx, vx);
            if (y) {
                const __m256 vy = _mm256_sub_ps(_mm256_loadu_ps(y + j), qy);
                sq = _mm256_fmadd_ps(vy, vy, sq);
            }
            for (std::size_t f = 2; f < nf; ++f) {
                const __m256 v =
                    _mm256_sub_ps(_mm256_loadu_ps(cols[f].data() + j), _mm256_set1_ps(a.q[f]));
                sq = _mm256_fmadd_ps(v, v, sq);
            }
            const __m256 d = fast_sqrt(sq);
            s = _mm256_add_ps(s, d);
            _mm256_storeu_ps(a.acc + j, _mm256_add_ps(_mm256_loadu_ps(a.acc + j), d));
            if (++run == SHORT_RUN) {
                sd = _mm256_add_pd(sd, _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(s)),
                                                     _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1))));
                s = _mm256_setzero_ps();
                run = 0;
            }
        }
        sd = _mm256_add_pd(sd, _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(s)),
                                             _mm256_cvtps_pd(_mm256_extractf128_ps(s, 1))));
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, sd);
        double total = lanes[0] + lanes[1] + lanes[2] + lanes[3];
        for (; j < hi; ++j) {
            float sq = 0.0f;
            for (std::size_t f = 0; f < nf; ++f) {
                const float v = cols[f][static_cast<std::size_t>(j)] - a.q[f];
                sq += v * v;
            }
            const float d = std::sqrt(sq);
            a.acc[j] += d;
            total += d;
        }
        a.sums[c] += total;
    }
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}
#endif

}  // namespace

double silhouette_score(const Eigen::MatrixXd& data, const std::vector<int>& cluster) {
    const Eigen::Index n = data.rows();
    if (static_cast<Eigen::Index>(cluster.size()) != n)
        throw std::invalid_argument(error_text("one cluster index per row is needed"));
    // Clusters that occur, numbered densely.
    std::vector<int> ids(cluster);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const auto k = static_cast<Eigen::Index>(ids.size());
    if (k < 2 || k > n - 1)
        throw std::invalid_argument(
            error_text("the silhouette score needs from 2 to (rows - 1) clusters",
                       std::to_string(k) + " clusters, " + std::to_string(n) + " rows"));

    // Rows sorted by cluster, feature by feature, so that each cluster is one contiguous
    // block and the distance sums vectorise.
    std::vector<std::pair<int, Eigen::Index>> order(static_cast<std::size_t>(n));
    for (Eigen::Index i = 0; i < n; ++i) {
        const int dense = static_cast<int>(
            std::lower_bound(ids.begin(), ids.end(), cluster[static_cast<std::size_t>(i)]) -
            ids.begin());
        order[static_cast<std::size_t>(i)] = {dense, i};
    }
    std::sort(order.begin(), order.end());
    const auto f = static_cast<std::size_t>(data.cols());
    std::vector<std::vector<float>> cols(f, std::vector<float>(static_cast<std::size_t>(n)));
    std::vector<Eigen::Index> start(static_cast<std::size_t>(k) + 1, 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t c = 0; c < f; ++c)
            cols[c][i] = static_cast<float>(data(order[i].second, static_cast<Eigen::Index>(c)));
        ++start[static_cast<std::size_t>(order[i].first) + 1];
    }
    for (std::size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];

    // sums(c, i): the sum of distances from row i to the rows of cluster c. Each pair is
    // measured once and credited to both rows: to row i directly, to the later row j
    // through the column of i's cluster.
    // Rows are dealt to two threads in interleaved chunks; each thread keeps its own
    // sums and the results are added at the end. Buffers are made before the threads
    // start, so nothing inside them can throw.
    const int parts = n >= PARALLEL_MIN_ROWS && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    std::vector<Eigen::MatrixXd> sums(static_cast<std::size_t>(parts), Eigen::MatrixXd::Zero(k, n));
    std::vector<std::vector<float>> accs(static_cast<std::size_t>(parts),
                                         std::vector<float>(static_cast<std::size_t>(n), 0.0f));
    std::vector<std::vector<float>> qs(static_cast<std::size_t>(parts), std::vector<float>(f));
    auto work = [&](int part) noexcept {
        Eigen::MatrixXd& own_sums = sums[static_cast<std::size_t>(part)];
        std::vector<float>& acc = accs[static_cast<std::size_t>(part)];
        std::vector<float>& q = qs[static_cast<std::size_t>(part)];
        int current = 0;
        int pending = 0;  // rows added to acc since its last flush
        auto flush = [&](int c) {
            for (Eigen::Index j = 0; j < n; ++j) {
                own_sums(c, j) += acc[static_cast<std::size_t>(j)];
                acc[static_cast<std::size_t>(j)] = 0.0f;
            }
            pending = 0;
        };
        for (Eigen::Index first = part * PARALLEL_CHUNK; first + 1 < n;
             first += parts * PARALLEL_CHUNK) {
            const Eigen::Index last = std::min(first + PARALLEL_CHUNK, n - 1);
            for (Eigen::Index i = first; i < last; ++i) {
                const int own = order[static_cast<std::size_t>(i)].first;
                // acc holds single-precision sums: flush them often enough to stay exact
                // to about 1e-6.
                if (own != current || pending == SHORT_RUN) {
                    flush(current);
                    current = own;
                }
                ++pending;
                for (std::size_t c = 0; c < f; ++c)
                    q[c] = cols[c][static_cast<std::size_t>(i)];
                const PairRow row{&cols, q.data(), i + 1, &start, own, acc.data(), &own_sums(0, i)};
#ifdef ZARN_HAVE_AVX2_KERNEL
                if (have_avx2())
                    pair_row_avx2(row);
                else
                    pair_row_plain(row);
#else
                pair_row_plain(row);
#endif
            }
        }
        flush(current);
    };
    if (parts == 2) {
        std::thread helper(work, 1);
        work(0);
        helper.join();
        sums[0] += sums[1];
    } else {
        work(0);
    }

    double total = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const int own = order[static_cast<std::size_t>(i)].first;
        const auto size_of = [&](Eigen::Index c) {
            return static_cast<double>(start[static_cast<std::size_t>(c) + 1] -
                                       start[static_cast<std::size_t>(c)]);
        };
        if (size_of(own) < 2) continue;  // a lone point scores 0
        const double a = sums[0](own, i) / (size_of(own) - 1);
        double b = std::numeric_limits<double>::infinity();
        for (Eigen::Index c = 0; c < k; ++c)
            if (c != own) b = std::min(b, sums[0](c, i) / size_of(c));
        const double top = std::max(a, b);
        if (top > 0.0) total += (b - a) / top;
    }
    return total / static_cast<double>(n);
}

}  // namespace zarn
