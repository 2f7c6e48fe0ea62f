// What a display shows of a result besides the regions: the confidence surface, the marks on
// misclassified points, the trained model's estimates, and the read-out under the pointer.
// Each view draws from a kept result; none of them trains or changes anything.
#pragma once

#include <Eigen/Dense>
#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "demo/zarn_model.h"
#include "gui/zarn_gui_plot.h"
#include "toolkit/tolv_ml_tools.h"

class QImage;

namespace zarn {

class PlotDisplay;

// Grid points per side of the confidence surface. At the default window a display's axes are
// about 330 pixels wide: 200 cells give one cell for about 1.6 pixels, which the smooth
// scaling between cell centres makes look continuous, while the 100 x 100 regions grid looks
// blocky; it costs four times the regions grid's predictions.
inline constexpr int CONFIDENCE_GRID = 200;

// How sure a model is of each row's predicted class, from 0 (undecided) to 1 (certain):
// probabilities: the predicted class's posterior rescaled from 1/C..1 to 0..1; distances:
// 1 - nearest / second nearest. nullopt when the posteriors are neither (a plug-in without
// usable posteriors): no row count, a NaN, or rows that are no probabilities.
// The kind is the selected algorithm's answer (AlgBase::posterior_kind); probabilities when
// none is selected.
PosteriorKind posterior_kind(const Alg& algorithm);
std::optional<Eigen::VectorXd> confidence_of(const Eigen::MatrixXd& posteriors, PosteriorKind kind);

// The cell centres of a confidence grid over the axes, row by row from y_min.
Eigen::MatrixXd confidence_points(double x_min, double x_max, double y_min, double y_max);

// Predicts the confidence grid with the algorithm (block by block, cancellation points
// between blocks); nullopt when its posteriors are unusable.
std::optional<ConfidenceGrid> predict_confidence(const Alg& algo, double x_min, double x_max,
                                                 double y_min, double y_max);

// The picture of a confidence grid: each cell in its class's colour of the regions' colour
// map (lo..hi are the label values the regions span), its opacity alpha times the confidence.
QImage confidence_image(const ConfidenceGrid& grid, const std::string& cmap, double lo, double hi,
                        double alpha);

// Paints the confidence surface on the display, above what is there.
void paint_confidence(PlotDisplay& display, const ConfidenceGrid& grid, const std::string& cmap,
                      const Eigen::MatrixXd& regions);

// Draws a kept result on its display: the regions, or the confidence surface when that view
// is on and the result has one, then the model's estimates, the marks and the legend when
// they are on.
void render_result(PlotDisplay& display, const DisplayResult& result, const ViewOptions& views,
                   const std::string& cmap);

// The most of a model's description that View > Show Model draws: shapes (a mean, an
// ellipse at one of its scales, an arrow, a centre), the points of their outlines and the
// support vectors' rings, and the scales of one ellipse. The toolkit's classifiers stay far
// below them; a custom algorithm's description may not.
inline constexpr std::size_t MAX_DRAWN_SHAPES = 5000;
inline constexpr std::size_t MAX_DRAWN_POINTS = 250000;
inline constexpr std::size_t MAX_ELLIPSE_SCALES = 32;

// Why the description is too large to draw ("an ellipse has 10000000 scales, more than 32"),
// or empty when draw_model may draw it.
std::string description_refusal(const Value& description);

// The dark shade of a class's colour that its estimates are drawn in.
QColor model_ink(const QColor& class_color);

// What the algorithm estimated (its description): a class's means and ellipses in
// class_inks[k] for the model's class k (its mean's row), anything else in a neutral dark
// ink. Support vectors only when asked: they are training points.
void draw_model(PlotDisplay& display, const Value& description,
                const std::vector<QColor>& class_inks = {}, bool support_vectors = true);

// The legend's rows of a result: the display's classes that have points or a region (name,
// point colour, region colour in the colour map), then the model's classes the display does
// not hold.
std::vector<LegendEntry> legend_entries(const PlotDisplay& display, const DisplayResult& result,
                                        const std::string& cmap);

// Lines from (x, y) to the k nearest training points of a description that names them
// ("neighbours"); none otherwise.
std::vector<QPointF> nearest_points(const Value& description, double x, double y);

// A red ring on every row whose predicted class differs from its own.
void mark_errors(PlotDisplay& display, const ZARN_MLToolData& data,
                 const std::vector<Label>& predicted);

// "x 0.312  y -0.420" and, with a model, " · Class1 93% · Class0 7%": the predicted class
// first, then the others by falling confidence. Probabilities show as percentages; distances
// as the distance to each class.
QString readout_text(double x, double y, const Alg* model, const ZARN_MLToolData* data);

}  // namespace zarn
