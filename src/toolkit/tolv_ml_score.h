// Scoring beyond the facade's accuracy and confusion matrix: pieces of the scoring report
// that other reports reuse, the confusion-matrix table, and the training scores of the
// classifiers that throw their errors (tolv_alg_library.h).
#pragma once

#include <Eigen/Dense>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

// The error-rate line of the scoring report without its line end: "error rate" right-aligned
// in 12 columns, a blank, the rate in 10 columns with two decimals and "%".
std::string error_rate_line(double rate);

// The two layouts of the confusion-matrix table. Both have the header "Ref/Hyp:"
// right-aligned in ALG_WIDTH_LABEL characters followed by each class name centred in
// ALG_WIDTH_CELL, and one row per class: the name and ":" right-aligned in ALG_WIDTH_LABEL,
// then per class the count in ALG_WIDTH_COUNT, " (", the row percentage with two decimals in
// ALG_WIDTH_PCT and "%)". Widths count characters, not bytes. They differ in:
enum class ConfusionLayout {
    // The process log's (and the GUI's): the title "Confusion Matrix:"; class names are the
    // labels' texts; a class without a name throws std::invalid_argument.
    Log,
    // The scoring report's (Alg::print_confusion_matrix, zarn-ml): the title "confusion
    // matrix" with 8 * C - 4 blanks on each side; integer labels as six digits ("%06d"),
    // others as their texts; a class without a name throws std::out_of_range.
    Report,
};

// The lines of a confusion-matrix table, without line ends: the title, the header, one row
// per class (class i is named by mapping_label[i]). Throws std::invalid_argument for a
// matrix that is not square and std::domain_error for a row without points (its
// percentages would divide by zero); a missing class name throws as the layout says.
std::vector<std::string> confusion_matrix_lines(const Eigen::MatrixXi& cnf,
                                                const std::map<int, Label>& mapping_label,
                                                ConfusionLayout layout = ConfusionLayout::Log);

// The unweighted mean of the per-class F1 scores over the classes that occur in either
// sequence (class positions).
double macro_f1_score(const std::vector<int>& truth, const std::vector<int>& predicted);

// The mean silhouette coefficient of the rows under the cluster assignment (Euclidean
// distance). Throws std::invalid_argument unless 2 <= distinct clusters <= rows - 1. Its time
// grows with the square of the rows: it reports progress in rows and has cancellation points
// (support/tolv_run_control.h) every few dozen rows.
double silhouette_score(const Eigen::MatrixXd& data, const std::vector<int>& cluster);

// Above this many rows the k-means training score is the silhouette of a sample.
inline constexpr std::size_t SILHOUETTE_EXACT_ROWS = 20000;

// True when the k-means training score of this many rows is that of a sample (KMEANS's
// score_note says so). (Not kept in TrainResult: custom algorithms share its layout.)
inline bool silhouette_sampled(std::size_t rows) {
    return rows > SILHOUETTE_EXACT_ROWS;
}

// The rows of a stratified sample of about max_rows of the rows (ascending), drawn with a
// fixed seed: each cluster gives its share of max_rows (rounded down), and at least 2 rows
// (or all it has) so that it keeps a silhouette of its own. All rows when there are no more
// than max_rows.
std::vector<Eigen::Index> silhouette_sample(const std::vector<int>& cluster,
                                            std::size_t max_rows = SILHOUETTE_EXACT_ROWS);

// The silhouette score of the rows of silhouette_sample, and how many they were.
struct SampledScore {
    double score = 0.0;
    std::size_t rows = 0;  // the rows scored: all of them, or the sample's
};
SampledScore sampled_silhouette_score(const Eigen::MatrixXd& data, const std::vector<int>& cluster,
                                      std::size_t max_rows = SILHOUETTE_EXACT_ROWS);

}  // namespace zarn
