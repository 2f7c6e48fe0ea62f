// Scoring: accuracy, confusion matrices and the scoring report.
#include <chrono>
#include <cmath>
#include <ctime>
#include <iostream>
#include <ostream>
#include <stdexcept>

#include "support/tolv_debug_tools.h"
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

// Characters, not bytes, decide the widths of a UTF-8 text.
std::size_t text_width(std::string_view s) {
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string right(std::string_view s, std::size_t width) {
    const std::size_t w = text_width(s);
    return w >= width ? std::string(s) : std::string(width - w, ' ') + std::string(s);
}

// "%06d": zero padded to six places, the sign included.
std::string six_digits(std::int64_t v) {
    const std::string text = std::to_string(v);
    const std::string digits = v < 0 ? text.substr(1) : text;
    const std::size_t width = v < 0 ? 5 : 6;
    const std::string padded = pad_left(digits, width, '0');
    return v < 0 ? "-" + padded : padded;
}

std::string class_header(const Label& label) {
    if (const auto* i = std::get_if<std::int64_t>(&label)) return six_digits(*i);
    return label_text(label);
}

// Header h centred in a cell: the smaller half of the spare room before it.
std::string centred(const std::string& h, int width) {
    const long spare = width - static_cast<long>(text_width(h));
    if (spare <= 0) return h;
    const long before = spare / 2;
    return std::string(static_cast<std::size_t>(before), ' ') + h +
           std::string(static_cast<std::size_t>(spare - before), ' ');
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
        return right(std::to_string(static_cast<long long>(v)), COL);
    };

    fp << std::string(NAME, ' ') << right("precision", COL) << right("recall", COL)
       << right("f1-score", COL) << right("support", COL) << "\n\n";

    double sum_p = 0, sum_r = 0, sum_f = 0, wp = 0, wr = 0, wf = 0, support = 0;
    for (std::size_t i = 0; i < c; ++i) {
        const double p = ratio(tp[i], hyps[i]);
        const double r = ratio(tp[i], refs[i]);
        const double f = ratio(2 * tp[i], refs[i] + hyps[i]);
        fp << right(six_digits(static_cast<std::int64_t>(i)), NAME) << num(p) << num(r) << num(f)
           << count(refs[i]) << "\n";
        sum_p += p;
        sum_r += r;
        sum_f += f;
        wp += p * refs[i];
        wr += r * refs[i];
        wf += f * refs[i];
        support += refs[i];
    }
    fp << "\n";
    fp << right("accuracy", NAME) << std::string(2 * COL, ' ')
       << num(ratio(static_cast<double>(correct), static_cast<double>(ref.size())))
       << count(static_cast<double>(ref.size())) << "\n";
    const double n = static_cast<double>(c);
    fp << right("macro avg", NAME) << num(ratio(sum_p, n)) << num(ratio(sum_r, n))
       << num(ratio(sum_f, n)) << count(support) << "\n";
    fp << right("weighted avg", NAME) << num(ratio(wp, support)) << num(ratio(wr, support))
       << num(ratio(wf, support)) << count(support) << "\n";
}

}  // namespace

std::string error_rate_line(double rate) {
    return right("error rate", 12) + " " + format_fixed(rate, 10, 2) + "%";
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

bool Alg::print_confusion_matrix(const Eigen::MatrixXi& cnf,
                                 const std::map<int, Label>& mapping_label, std::ostream& fp) {
    if (cnf.rows() != cnf.cols())
        throw std::invalid_argument(error_text("confusion matrix is not square"));
    const int c = static_cast<int>(cnf.rows());

    std::vector<std::string> headers;
    for (int i = 0; i < c; ++i) {
        const auto it = mapping_label.find(i);
        if (it == mapping_label.end())
            throw std::out_of_range(error_text("no label for class", std::to_string(i)));
        headers.push_back(class_header(it->second));
    }
    // All percentages first: a class without reference samples fails before any output.
    Eigen::MatrixXd pct(c, c);
    for (int i = 0; i < c; ++i) {
        const long long sum = cnf.row(i).cast<long long>().sum();
        if (sum == 0)
            throw std::domain_error(
                error_text("division by zero: no reference samples of class", headers[i]));
        for (int j = 0; j < c; ++j)
            pct(i, j) = ALG_SCL_PCT * static_cast<double>(cnf(i, j)) / static_cast<double>(sum);
    }

    const std::string pad(static_cast<std::size_t>(std::max(0, 8 * c - 4)), ' ');
    std::string out = pad + "confusion matrix" + pad + "\n";
    out += right("Ref/Hyp:", ALG_WIDTH_LABEL);
    for (const auto& h : headers)
        out += centred(h, ALG_WIDTH_CELL);
    out += "\n";
    for (int i = 0; i < c; ++i) {
        out += right(headers[i] + ":", ALG_WIDTH_LABEL);
        for (int j = 0; j < c; ++j) {
            out += right(std::to_string(cnf(i, j)), ALG_WIDTH_COUNT) + " (" +
                   format_fixed(pct(i, j), ALG_WIDTH_PCT, 2) + "%)";
        }
        out += "\n";
    }
    fp << out;
    return true;
}

bool Alg::print_confusion_matrix(const Eigen::MatrixXi& cnf,
                                 const std::map<int, Label>& mapping_label) {
    return print_confusion_matrix(cnf, mapping_label, std::cout);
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

bool Alg::score(int num_classes, const LabelSets& data, const LabelSets& hyp_labels) {
    return score(num_classes, data, hyp_labels, std::cout);
}

}  // namespace zarn
