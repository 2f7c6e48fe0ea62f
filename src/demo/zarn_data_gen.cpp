/*
 * Samples a demonstration pattern and replaces the points of the display's default classes with
 * it. The named operations only choose a pattern and pack their arguments into a PatternInput;
 * they all end in set_pattern, which generates the points within the current axis limits and
 * passes them to store. NaN values and empty lists travel through unchanged as the sign for "use
 * the default".
 */
#include "demo/zarn_data_gen.h"

#include <limits>
#include <string>
#include <utility>

#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_display.h"
#include "patterns/zarn_constants_datagen.h"

namespace zarn {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One vector per row, in class order. A matrix without exactly two columns gives an empty list,
// which the pattern treats as no means given, so its defaults apply.
std::vector<Eigen::Vector2d> mean_rows(const Eigen::MatrixXd& mean) {
    std::vector<Eigen::Vector2d> rows;
    if (mean.cols() != 2) return rows;
    for (Eigen::Index r = 0; r < mean.rows(); ++r)
        rows.emplace_back(mean(r, 0), mean(r, 1));
    return rows;
}

}  // namespace

DataGenerator::DataGenerator(PlotDisplay* target) : display(target) {}

// Read from the canvas for each pattern, so a zoom or a change of limits affects the next one
// generated.
AxisLimits DataGenerator::axis_limits() const {
    const auto [x_min, x_max] = display->canvas->get_xlim();
    const auto [y_min, y_max] = display->canvas->get_ylim();
    return {x_min, x_max, y_min, y_max};
}

// Stops at the shorter of the two lists: a pattern of two classes replaces the first two default
// names and leaves the records of the others as they were.
void DataGenerator::store(const PatternPoints& points) {
    for (std::size_t k = 0; k < points.size() && k < DEFAULT_CLASSES.size(); ++k) {
        const std::string name(DEFAULT_CLASSES[k]);
        const ClassEntry* old = display->class_info.find(name);
        if (!old) continue;
        // Built as a new entry rather than by changing the old one; only the colour is carried
        // over. The old record is read before set replaces it, and must not be used after that.
        ClassEntry entry;
        entry.color = old->color;
        entry.x = points[k].x;
        entry.y = points[k].y;
        entry.fresh = true;
        entry.item =
            display->canvas->scatter(entry.x, entry.y, MARKER_SIZE, color_or_black(entry.color));
        display->class_info.set(name, std::move(entry));
    }
    // Requested once after the loop, so the classes of a pattern appear together.
    display->canvas->draw_idle();
}

void DataGenerator::set_pattern(PatternId pattern, const PatternInput& input) {
    store(generate_pattern(pattern, input, axis_limits()));
}

void DataGenerator::set_gaussian(PatternId pattern, double npts, const Eigen::MatrixXd& mean,
                                 const std::vector<Eigen::Matrix2d>& cov) {
    set_pattern(pattern, {npts, mean_rows(mean), cov, {}});
}

void DataGenerator::set_two_gaussian(double npts, const Eigen::MatrixXd& mean,
                                     const std::vector<Eigen::Matrix2d>& cov) {
    set_gaussian(PatternId::TwoGaussian, npts, mean, cov);
}

void DataGenerator::set_four_gaussian(double npts, const Eigen::MatrixXd& mean,
                                      const std::vector<Eigen::Matrix2d>& cov) {
    set_gaussian(PatternId::FourGaussian, npts, mean, cov);
}

void DataGenerator::set_ovlp_gaussian(double npts, const Eigen::MatrixXd& mean,
                                      const std::vector<Eigen::Matrix2d>& cov) {
    set_gaussian(PatternId::OverlapGaussian, npts, mean, cov);
}

void DataGenerator::set_two_ellipses(double npts, const Eigen::MatrixXd& mean,
                                     const std::vector<Eigen::Matrix2d>& cov) {
    set_gaussian(PatternId::TwoEllipses, npts, mean, cov);
}

void DataGenerator::set_four_ellipses(double npts, const Eigen::MatrixXd& mean,
                                      const std::vector<Eigen::Matrix2d>& cov) {
    set_gaussian(PatternId::FourEllipses, npts, mean, cov);
}

void DataGenerator::set_rotated_ellipse(double npts, const Eigen::MatrixXd& mean,
                                        const std::vector<Eigen::Matrix2d>& cov) {
    set_gaussian(PatternId::RotatedEllipse, npts, mean, cov);
}

void DataGenerator::set_toroidal(const std::vector<double>& params, const Eigen::MatrixXd& mean,
                                 const Eigen::Matrix2d& cov) {
    // Stays NaN unless the mean has exactly two values; a NaN centre makes the pattern use its
    // default mean and covariance together.
    Eigen::Vector2d centre(NaN, NaN);
    if (mean.size() == 2) centre << mean(0), mean(1);
    // The point count is NaN because this pattern takes its counts from params, as the yin-yang
    // pattern does.
    set_pattern(PatternId::Toroidal, {NaN, {centre}, {cov}, params});
}

void DataGenerator::set_yin_yang(const std::vector<double>& params) {
    set_pattern(PatternId::YinYang, {NaN, {}, {}, params});
}

}  // namespace zarn
