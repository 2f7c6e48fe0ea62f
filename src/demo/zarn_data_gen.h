// The pattern generators of one display: each operation samples a demonstration pattern and
// files its points under the fixed class names "Class0".."Class3" of the display, with one new
// scatter item per class and one redraw request.
#pragma once

#include <Eigen/Dense>
#include <vector>

#include "patterns/zarn_pattern_math.h"

namespace zarn {

class PlotDisplay;

class DataGenerator {
  public:
    // The display is not owned; it must outlive the generator.
    explicit DataGenerator(PlotDisplay* display);

    // The Gaussian family. npts is a whole number or NaN (the default count); mean holds one
    // row (x, y) per class and cov one matrix per class, in class order; a class with a NaN in
    // its mean or covariance, or without a row or matrix, uses the pattern's defaults for both.
    void set_two_gaussian(double npts, const Eigen::MatrixXd& mean,
                          const std::vector<Eigen::Matrix2d>& cov);
    void set_four_gaussian(double npts, const Eigen::MatrixXd& mean,
                           const std::vector<Eigen::Matrix2d>& cov);
    void set_ovlp_gaussian(double npts, const Eigen::MatrixXd& mean,
                           const std::vector<Eigen::Matrix2d>& cov);
    void set_two_ellipses(double npts, const Eigen::MatrixXd& mean,
                          const std::vector<Eigen::Matrix2d>& cov);
    void set_four_ellipses(double npts, const Eigen::MatrixXd& mean,
                           const std::vector<Eigen::Matrix2d>& cov);
    void set_rotated_ellipse(double npts, const Eigen::MatrixXd& mean,
                             const std::vector<Eigen::Matrix2d>& cov);

    // params = (inner-cluster points, ring points, inner radius, outer radius); mean is a 2 x 1
    // column (any other shape counts as absent). Class0 is the ring, Class1 the cluster.
    void set_toroidal(const std::vector<double>& params, const Eigen::MatrixXd& mean,
                      const Eigen::Matrix2d& cov);
    // params = (yin points, yang points). Class0 is yang, Class1 yin.
    void set_yin_yang(const std::vector<double>& params);

    // Any pattern of the table into the display; the named operations above delegate here.
    void set_pattern(PatternId pattern, const PatternInput& input);
    // A Gaussian-family pattern of the table, with the values as set_two_gaussian takes them.
    void set_gaussian(PatternId pattern, double npts, const Eigen::MatrixXd& mean,
                      const std::vector<Eigen::Matrix2d>& cov);

    // The display filled, fixed at construction.
    PlotDisplay* const display;

  private:
    AxisLimits axis_limits() const;
    // Class k of the pattern goes to DEFAULT_CLASSES[k], in order. A class the display holds
    // no record of is skipped: its colour is unknown, and the records of other names are
    // never touched.
    void store(const PatternPoints& points);
};

}  // namespace zarn
