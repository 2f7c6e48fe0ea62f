// Scoring: accuracy, confusion matrices and their table, the scoring report, and the
// training scores of the classifiers that throw their errors (macro F1, silhouette).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <numeric>
#include <ostream>
#include <random>
#include <stdexcept>
#include <thread>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "support/tolv_debug_tools.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_score.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

// Both sequences must pair up one to one and hold the same kind of label.
void check_pairs(const std::vector<Label>& ref, const std::vector<Label>& hyp,
                 const std::source_location& loc = std::source_location::current()) {
    if (ref.size() != hyp.size())
        throw std::invalid_argument(
            error_text("reference and hypothesis labels differ in length",
                       std::to_string(ref.size()) + " and " + std::to_string(hyp.size()), loc));
    for (std::size_t i = 0; i < ref.size(); ++i) {
        if (label_is_text(ref[i]) != label_is_text(hyp[i]))
            throw std::invalid_argument(
                error_text("reference and hypothesis labels are of different kinds",
                           label_text(ref[i]) + " and " + label_text(hyp[i]), loc));
    }
}

// The class index a label stands for, or -1 when it names none of 0 .. C-1.
long class_index(const Label& label, int num_classes) {
    if (const auto* i = std::get_if<std::int64_t>(&label))
        return *i >= 0 && *i < num_classes ? static_cast<long>(*i) : -1;
    if (const auto* d = std::get_if<double>(&label)) {
        if (*d >= 0 && *d < num_classes && std::trunc(*d) == *d) return static_cast<long>(*d);
    }
    return -1;
}

// "%06d": zero padded to six places, the sign included.
std::string six_digits(std::int64_t v) {
    const std::string text = std::to_string(v);
    const std::string digits = v < 0 ? text.substr(1) : text;
    const std::size_t width = v < 0 ? 5 : 6;
    const std::string padded = pad_left(digits, width, '0');
    return v < 0 ? "-" + padded : padded;
}

// A class name in the scoring report: integers as "%06d", other labels as their text.
std::string class_header(const Label& label) {
    if (const auto* i = std::get_if<std::int64_t>(&label)) return six_digits(*i);
    return label_text(label);
}

// The date as "YYYY-MM-DD HH:MM:SS[.ffffff]" in local time.
std::string now_text() {
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    const long frac = static_cast<long>(micros % 1000000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    const auto two = [](int v) { return pad_left(std::to_string(v), 2, '0'); };
    std::string out = pad_left(std::to_string(tm.tm_year + 1900), 4, '0') + "-" +
                      two(tm.tm_mon + 1) + "-" + two(tm.tm_mday) + " " + two(tm.tm_hour) + ":" +
                      two(tm.tm_min) + ":" + two(tm.tm_sec);
    if (frac != 0) {
        out += '.';
        out += pad_left(std::to_string(frac), 6, '0');
    }
    return out;
}

double ratio(double num, double den) {
    return den == 0 ? 1.0 : num / den;
}

// Per-class precision, recall, F1 and support, and their averages.
void write_report(int num_classes, const std::vector<Label>& ref, const std::vector<Label>& hyp,
                  std::ostream& fp) {
    const auto c = static_cast<std::size_t>(num_classes);
    std::vector<double> tp(c, 0), refs(c, 0), hyps(c, 0);
    std::size_t correct = 0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        const long r = class_index(ref[k], num_classes);
        const long h = class_index(hyp[k], num_classes);
        if (r >= 0) ++refs[static_cast<std::size_t>(r)];
        if (h >= 0) ++hyps[static_cast<std::size_t>(h)];
        if (r >= 0 && r == h) ++tp[static_cast<std::size_t>(r)];
        if (labels_equal(ref[k], hyp[k])) ++correct;
    }

    constexpr std::size_t NAME = 12;
    constexpr std::size_t COL = 11;
    const auto num = [&](double v) { return format_fixed(v, static_cast<int>(COL), 2); };
    const auto count = [&](double v) {
        return align_right(std::to_string(static_cast<long long>(v)), COL);
    };

    fp << std::string(NAME, ' ') << align_right("precision", COL) << align_right("recall", COL)
       << align_right("f1-score", COL) << align_right("support", COL) << "\n\n";

    double sum_p = 0, sum_r = 0, sum_f = 0, wp = 0, wr = 0, wf = 0, support = 0;
    for (std::size_t i = 0; i < c; ++i) {
        const double p = ratio(tp[i], hyps[i]);
        const double r = ratio(tp[i], refs[i]);
        const double f = ratio(2 * tp[i], refs[i] + hyps[i]);
        fp << align_right(six_digits(static_cast<std::int64_t>(i)), NAME) << num(p) << num(r)
           << num(f) << count(refs[i]) << "\n";
        sum_p += p;
        sum_r += r;
        sum_f += f;
        wp += p * refs[i];
        wr += r * refs[i];
        wf += f * refs[i];
        support += refs[i];
    }
    fp << "\n";
    fp << align_right("accuracy", NAME) << std::string(2 * COL, ' ')
       << num(ratio(static_cast<double>(correct), static_cast<double>(ref.size())))
       << count(static_cast<double>(ref.size())) << "\n";
    const double n = static_cast<double>(c);
    fp << align_right("macro avg", NAME) << num(ratio(sum_p, n)) << num(ratio(sum_r, n))
       << num(ratio(sum_f, n)) << count(support) << "\n";
    fp << align_right("weighted avg", NAME) << num(ratio(wp, support)) << num(ratio(wr, support))
       << num(ratio(wf, support)) << count(support) << "\n";
}

}  // namespace

std::string error_rate_line(double rate) {
    return align_right("error rate", 12) + " " + format_fixed(rate, 10, 2) + "%";
}

double Alg::accuracy(const std::vector<Label>& ref_labels, const std::vector<Label>& hyp_labels) {
    if (dbgl == FULL) print_trace("calculating an accuracy score");
    check_pairs(ref_labels, hyp_labels);
    if (ref_labels.empty()) throw std::invalid_argument(error_text("no labels to score"));
    std::size_t equal = 0;
    for (std::size_t i = 0; i < ref_labels.size(); ++i)
        if (labels_equal(ref_labels[i], hyp_labels[i])) ++equal;
    return static_cast<double>(equal) / static_cast<double>(ref_labels.size());
}

Eigen::MatrixXi Alg::confusion_matrix(int num_classes, const std::vector<Label>& ref_labels,
                                      const std::vector<Label>& hyp_labels) {
    if (dbgl == FULL) print_trace("generating a confusion matrix");
    check_pairs(ref_labels, hyp_labels);
    if (num_classes < 0)
        throw std::invalid_argument(
            error_text("invalid number of classes", std::to_string(num_classes)));
    Eigen::MatrixXi cnf = Eigen::MatrixXi::Zero(num_classes, num_classes);
    for (std::size_t k = 0; k < ref_labels.size(); ++k) {
        const long r = class_index(ref_labels[k], num_classes);
        const long h = class_index(hyp_labels[k], num_classes);
        if (r >= 0 && h >= 0) ++cnf(r, h);
    }
    return cnf;
}

std::vector<std::string> confusion_matrix_lines(const Eigen::MatrixXi& cnf,
                                                const std::map<int, Label>& mapping_label,
                                                ConfusionLayout layout) {
    const bool report = layout == ConfusionLayout::Report;
    if (cnf.rows() != cnf.cols())
        throw std::invalid_argument(error_text("confusion matrix is not square"));
    const int c = static_cast<int>(cnf.rows());

    std::vector<std::string> names;
    for (int i = 0; i < c; ++i) {
        const auto it = mapping_label.find(i);
        if (it == mapping_label.end()) {
            if (report)
                throw std::out_of_range(error_text("no label for class", std::to_string(i)));
            throw std::invalid_argument(error_text("no class name for label", std::to_string(i)));
        }
        names.push_back(report ? class_header(it->second) : label_text(it->second));
    }

    const auto label_width = static_cast<std::size_t>(ALG_WIDTH_LABEL);
    const auto cell_width = static_cast<std::size_t>(ALG_WIDTH_CELL);
    std::vector<std::string> lines;
    if (report) {
        const std::string pad(static_cast<std::size_t>(std::max(0, 8 * c - 4)), ' ');
        lines.push_back(pad + "confusion matrix" + pad);
    } else {
        lines.emplace_back("Confusion Matrix:");
    }
    std::string header = align_right("Ref/Hyp:", label_width);
    for (const auto& name : names)
        header += align_centre(name, cell_width);
    lines.push_back(std::move(header));
    for (int i = 0; i < c; ++i) {
        const long long total = cnf.row(i).cast<long long>().sum();
        if (total == 0)
            throw std::domain_error(
                error_text("division by zero: no reference samples of class", names[i]));
        std::string row = align_right(names[i] + ":", label_width);
        for (int j = 0; j < c; ++j) {
            const double pct =
                ALG_SCL_PCT * static_cast<double>(cnf(i, j)) / static_cast<double>(total);
            row += align_right(std::to_string(cnf(i, j)), ALG_WIDTH_COUNT) + " (" +
                   format_fixed(pct, ALG_WIDTH_PCT, 2) + "%)";
        }
        lines.push_back(std::move(row));
    }
    return lines;
}

bool Alg::print_confusion_matrix(const Eigen::MatrixXi& cnf,
                                 const std::map<int, Label>& mapping_label, std::ostream& fp) {
    // The whole table is formed before anything is written: a failure writes nothing.
    std::string out;
    for (const auto& line : confusion_matrix_lines(cnf, mapping_label, ConfusionLayout::Report))
        out += line + "\n";
    fp << out;
    return true;
}

const std::vector<Label>& Alg::get_ref_labels(const LabelSets& data) {
    const auto it = data.find(DATA_LABELS);
    if (it == data.end())
        throw std::invalid_argument(error_text("no reference labels", DATA_LABELS));
    return it->second;
}

const std::vector<Label>& Alg::get_hyp_labels(const LabelSets& data) {
    const auto it = data.find(DATA_LABELS);
    if (it == data.end())
        throw std::invalid_argument(error_text("no hypothesis labels", DATA_LABELS));
    return it->second;
}

bool Alg::score(int num_classes, const LabelSets& data, const LabelSets& hyp_labels,
                std::ostream& fp) {
    if (dbgl > BRIEF) print_trace("scoring the results");
    fp << "Date: " << now_text() << "\n"
       << "\n";

    const auto& ref = get_ref_labels(data);
    const auto& hyp = get_hyp_labels(hyp_labels);
    const Eigen::MatrixXi cnf = confusion_matrix(num_classes, ref, hyp);
    std::map<int, Label> self;
    for (int i = 0; i < num_classes; ++i)
        self[i] = Label{static_cast<std::int64_t>(i)};
    print_confusion_matrix(cnf, self, fp);
    fp << "\n";
    write_report(num_classes, ref, hyp, fp);
    fp << "\n";

    const double rate = ALG_SCL_PCT * (1.0 - accuracy(ref, hyp));
    std::cout << error_rate_line(rate) << std::endl;
    return true;
}

// ---------------------------------------------------------------------------------------
// Training scores of the classifiers that throw their errors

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

// The seed of the silhouette's sample: a score must not change from run to run.
constexpr std::uint64_t SAMPLE_SEED = 20000;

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
    // The helper thread has no control of its own: both threads watch the caller's, and
    // stop at the next chunk once a cancel is asked for; the caller then throws.
    const RunControl* control = current_run_control();
    std::atomic<bool> stop{false};
    const auto cancelled = [&] {
        if (control && control->cancel_requested()) stop = true;
        return stop.load();
    };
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
            if (cancelled()) return;
            // The caller's thread tells how far it is; its rows stand for both threads'.
            if (part == 0)
                report_progress(static_cast<std::size_t>(first), static_cast<std::size_t>(n));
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
    cancellation_point(control);
    report_progress(static_cast<std::size_t>(n), static_cast<std::size_t>(n));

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

std::vector<Eigen::Index> silhouette_sample(const std::vector<int>& cluster, std::size_t max_rows) {
    const std::size_t n = cluster.size();
    std::vector<Eigen::Index> out;
    if (n <= max_rows) {
        out.resize(n);
        std::iota(out.begin(), out.end(), Eigen::Index{0});
        return out;
    }
    std::map<int, std::vector<Eigen::Index>> members;
    for (std::size_t i = 0; i < n; ++i)
        members[cluster[i]].push_back(static_cast<Eigen::Index>(i));
    // The generator's output is fixed by the standard; the draw below uses it directly, so
    // the sample is the same with every library.
    std::mt19937_64 rng(SAMPLE_SEED);
    for (auto& [id, rows] : members) {
        const std::size_t share =
            static_cast<std::size_t>(static_cast<double>(max_rows) *
                                     static_cast<double>(rows.size()) / static_cast<double>(n));
        const std::size_t take = std::min(rows.size(), std::max<std::size_t>(share, 2));
        // The first `take` places of a partial shuffle.
        for (std::size_t i = 0; i < take; ++i)
            std::swap(rows[i], rows[i + static_cast<std::size_t>(rng() % (rows.size() - i))]);
        out.insert(out.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(take));
    }
    std::sort(out.begin(), out.end());
    return out;
}

SampledScore sampled_silhouette_score(const Eigen::MatrixXd& data, const std::vector<int>& cluster,
                                      std::size_t max_rows) {
    if (static_cast<Eigen::Index>(cluster.size()) != data.rows())
        throw std::invalid_argument(error_text("one cluster index per row is needed"));
    if (cluster.size() <= max_rows) return {silhouette_score(data, cluster), cluster.size()};
    const std::vector<Eigen::Index> rows = silhouette_sample(cluster, max_rows);
    Eigen::MatrixXd sample(static_cast<Eigen::Index>(rows.size()), data.cols());
    std::vector<int> sample_cluster(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        sample.row(static_cast<Eigen::Index>(i)) = data.row(rows[i]);
        sample_cluster[i] = cluster[static_cast<std::size_t>(rows[i])];
    }
    return {silhouette_score(sample, sample_cluster), rows.size()};
}

}  // namespace zarn
