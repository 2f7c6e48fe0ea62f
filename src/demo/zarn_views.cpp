/*
 * Turns a model's predictions and its own description into the layers of a two-dimensional plot
 * and into text for the pointer. predict_confidence samples the axes, has the algorithm label the
 * points block by block and rates each label through confidence_of; the resulting grid, held in a
 * DisplayResult, reaches the canvas by way of render_result. render_result fixes the stacking
 * order: surface, model shapes, error rings, legend. One class number links the steps: it is a
 * posterior's column, a place in result.classes and an index into class_inks. draw_model does no
 * size check itself, so description_refusal has to be asked first and its counts must follow what
 * draw_model draws.
 */
#include "demo/zarn_views.h"

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_display.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Rows of a probability posterior must sum to 1 within this.
constexpr double SUM_SLACK = 1e-6;
constexpr const char* SEPARATOR = " \u00b7 ";  // " · "

// Red, so that marked mistakes never look like the model's dark rings (support vectors).
const QColor MARK_COLOR(210, 0, 0);
constexpr double MARK_WIDTH = 1.2;

// Falls back to the bare class number when there is no data or the mapping has no entry for k, so
// the read-out still has something to print.
std::string class_name(const ZARN_MLToolData* data, Eigen::Index k) {
    if (data) {
        const auto it = data->mapping_label.find(static_cast<int>(k));
        if (it != data->mapping_label.end()) return label_text(it->second);
    }
    return std::to_string(k);
}

}  // namespace

PosteriorKind posterior_kind(const Alg& algorithm) {
    return algorithm.alg_d ? algorithm.alg_d->posterior_kind() : PosteriorKind::Probabilities;
}

// One unusable row rejects the whole matrix, so a caller gets a value for all rows or none. A
// matrix with columns but no rows passes and gives an empty vector.
std::optional<Eigen::VectorXd> confidence_of(const Eigen::MatrixXd& posteriors,
                                             PosteriorKind kind) {
    const Eigen::Index c = posteriors.cols();
    // The column check comes first because minCoeff and maxCoeff below need a non-empty row and
    // the chance level divides by c.
    if (c < 1 || !posteriors.allFinite()) return std::nullopt;
    Eigen::VectorXd out(posteriors.rows());
    for (Eigen::Index r = 0; r < posteriors.rows(); ++r) {
        const auto row = posteriors.row(r);
        if (kind == PosteriorKind::Probabilities) {
            // Small negative entries and sums slightly off 1 are accepted as rounding; anything
            // beyond SUM_SLACK means that the row holds no probabilities.
            if (row.minCoeff() < -SUM_SLACK || std::abs(row.sum() - 1.0) > SUM_SLACK)
                return std::nullopt;
            // With one class the chance level is 1, and the rescaling below would divide by zero.
            if (c == 1) {
                out(r) = 1.0;
                continue;
            }
            const double chance = 1.0 / static_cast<double>(c);
            // Chance level maps to 0 and certainty to 1: with three classes and a largest
            // posterior of 0.6, (0.6 - 0.333) / 0.667 = 0.4. The clamp absorbs what the slack lets
            // through, such as a largest value a hair above 1.
            out(r) = std::clamp((row.maxCoeff() - chance) / (1.0 - chance), 0.0, 1.0);
        } else {
            if (row.minCoeff() < 0.0) return std::nullopt;
            // A single distance has no runner-up: second would stay infinite, so the answer is set
            // directly.
            if (c == 1) {
                out(r) = 1.0;
                continue;
            }
            // Finds the two smallest distances in one pass. A tie for nearest lands in the second
            // branch, which makes both equal and the confidence 0.
            double first = std::numeric_limits<double>::infinity(), second = first;
            for (Eigen::Index k = 0; k < c; ++k) {
                const double d = row(k);
                if (d < first) {
                    second = first;
                    first = d;
                } else if (d < second) {
                    second = d;
                }
            }
            // Distances 1 and 4 give 1 - 1/4 = 0.75. When second is 0, so is first: the point sits
            // on two classes at once, which counts as undecided and avoids 0/0.
            out(r) = second > 0.0 ? std::clamp(1.0 - first / second, 0.0, 1.0) : 0.0;
        }
    }
    return out;
}

// Point r belongs to grid row r / CONFIDENCE_GRID and column r % CONFIDENCE_GRID;
// predict_confidence relies on this order to put its answers back. Changing the loops here means
// changing the indexing there.
Eigen::MatrixXd confidence_points(double x_min, double x_max, double y_min, double y_max) {
    const int g = CONFIDENCE_GRID;
    Eigen::MatrixXd points(Eigen::Index(g) * g, 2);
    const double dx = (x_max - x_min) / g, dy = (y_max - y_min) / g;
    Eigen::Index r = 0;
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j, ++r) {
            // The half step puts the point in the middle of its cell: over an x range of 0 to 1
            // with 200 cells, the first centre is 0.0025 and the last 0.9975.
            points(r, 0) = x_min + (j + 0.5) * dx;
            points(r, 1) = y_min + (i + 0.5) * dy;
        }
    return points;
}

std::optional<ConfidenceGrid> predict_confidence(const Alg& algo, double x_min, double x_max,
                                                 double y_min, double y_max) {
    const Eigen::MatrixXd points = confidence_points(x_min, x_max, y_min, y_max);
    const PosteriorKind kind = posterior_kind(algo);
    // Predictions run on a local copy, as algo is the caller's and const.
    Alg copy(algo);
    ConfidenceGrid grid{x_min,
                        x_max,
                        y_min,
                        y_max,
                        Eigen::MatrixXi(CONFIDENCE_GRID, CONFIDENCE_GRID),
                        Eigen::MatrixXd(CONFIDENCE_GRID, CONFIDENCE_GRID)};
    // One block object serves the whole loop; its data and labels are replaced on each pass.
    MLToolData block = MLToolData::from_zarn({Eigen::MatrixXd(0, 2)});
    const Eigen::Index cells = points.rows();
    for (Eigen::Index first = 0; first < cells; first += SURFACE_BLOCK) {
        cancellation_point();
        // Reports the cells finished before this block, so the first report is 0 and the last
        // stays below the total.
        report_progress(Progress::known(static_cast<std::size_t>(first),
                                        static_cast<std::size_t>(cells), "grid point"));
        // The last block shrinks to what is left when SURFACE_BLOCK does not divide the number of
        // cells.
        const Eigen::Index n = std::min<Eigen::Index>(SURFACE_BLOCK, cells - first);
        block.data = points.middleRows(first, n);
        // Grid points have no true class. The zeros just give the block as many labels as rows;
        // the predicted labels are read from the result.
        block.labels.assign(static_cast<std::size_t>(n), Label{std::int64_t{0}});
        const auto result = copy.predict(block);
        // The results are matched to cells by position alone, so a missing or extra row would
        // shift classes to the wrong cells.
        if (!result || result->labels.size() != static_cast<std::size_t>(n) ||
            result->posteriors.rows() != n)
            return std::nullopt;
        const auto strength = confidence_of(result->posteriors, kind);
        if (!strength) return std::nullopt;
        for (Eigen::Index k = 0; k < n; ++k) {
            const Label& l = result->labels[static_cast<std::size_t>(k)];
            // The class of a cell is a posterior's column: other labels have no colour here.
            const auto* i = std::get_if<std::int64_t>(&l);
            if (!i || *i < 0 || *i >= result->posteriors.cols()) return std::nullopt;
            // Undoes the row-by-row numbering of confidence_points: point 401 goes to row 2,
            // column 1.
            grid.label((first + k) / CONFIDENCE_GRID, (first + k) % CONFIDENCE_GRID) =
                static_cast<int>(*i);
            grid.strength((first + k) / CONFIDENCE_GRID, (first + k) % CONFIDENCE_GRID) =
                (*strength)(k);
        }
    }
    return grid;
}

// Expects a grid with label and strength of the same shape. One cell becomes one pixel, and
// stretching the picture over the axes is left to the canvas.
QImage confidence_image(const ConfidenceGrid& grid, const std::string& cmap, double lo, double hi,
                        double alpha) {
    const ColorMap* map = find_colormap(cmap);
    // An unknown map name falls back to the default surface colours, since map is dereferenced for
    // each pixel.
    if (!map) map = find_colormap(SURFACE_COLOR);
    const int rows = static_cast<int>(grid.label.rows());
    const int cols = static_cast<int>(grid.label.cols());
    QImage image(cols, rows, QImage::Format_ARGB32);
    for (int i = 0; i < rows; ++i) {
        // The picture's first row is the top of the axes: the grid's last row.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(rows - 1 - i));
        for (int j = 0; j < cols; ++j) {
            const double v = grid.label(i, j);
            // The colour Regions gives this label: band k of n over lo..hi.
            const double at = hi > lo ? (std::clamp(v, lo, hi) - lo) / (hi - lo) : 0.0;
            QColor c = map->at(at);
            // The confidence shows as opacity alone, so an undecided cell is fully transparent:
            // alpha 0.6 at strength 0.5 gives 0.3. Format_ARGB32 stores colours without
            // premultiplied alpha, so rgba() can be written as it is.
            c.setAlphaF(std::clamp(alpha * grid.strength(i, j), 0.0, 1.0));
            line[j] = c.rgba();
        }
    }
    return image;
}

void paint_confidence(PlotDisplay& display, const ConfidenceGrid& grid, const std::string& cmap,
                      const Eigen::MatrixXd& regions) {
    // The label range of the regions grid picks the colours, so both surfaces agree.
    double lo = regions.size() ? regions.minCoeff() : grid.label.minCoeff();
    double hi = regions.size() ? regions.maxCoeff() : grid.label.maxCoeff();
    // The rectangle runs between the axis limits, not between the outer cell centres, which lie
    // half a cell further in. With the centres as corners, the picture would be shifted against
    // the points.
    display.canvas->image(confidence_image(grid, cmap, lo, hi, SURFACE_ALPHA),
                          QRectF(QPointF(grid.x_min, grid.y_min), QPointF(grid.x_max, grid.y_max)));
    display.canvas->draw_idle();
}

namespace {

const QColor INK(40, 40, 40);
constexpr double INK_WIDTH = 1.5;
constexpr int ELLIPSE_SEGMENTS = 96;

// Null stands for a missing key, a value that is no matrix, or one holding NaN or infinity, so
// callers need one test. An empty matrix still passes, hence their own size checks. The pointer is
// to the matrix itself, not a copy: the description must outlive it.
const Eigen::MatrixXd* matrix_at(const Value& map, const char* key) {
    const Value* v = map.is_map() ? map.find(key) : nullptr;
    return v && v->is_matrix() && v->as_matrix().allFinite() ? &v->as_matrix() : nullptr;
}

// Dimensions past the second are dropped. With fewer than two columns there is nothing to place,
// and the result is empty.
std::vector<QPointF> rows_2d(const Eigen::MatrixXd& m) {
    std::vector<QPointF> out;
    if (m.cols() < 2) return out;
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        out.emplace_back(m(r, 0), m(r, 1));
    return out;
}

// The outline of {x : (x - c)' S^-1 (x - c) = scale^2}, from the first two dimensions.
std::optional<OverlayShape> ellipse(const Eigen::MatrixXd& centre, const Eigen::MatrixXd& cov,
                                    double scale) {
    if (centre.size() < 2 || cov.rows() < 2 || cov.cols() < 2) return std::nullopt;
    const Eigen::Matrix2d s = cov.topLeftCorner(2, 2);
    // The solver reads one triangle of the matrix. Averaging with the transpose first makes both
    // triangles count when rounding has left them slightly different.
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(0.5 * (s + s.transpose()));
    if (eig.info() != Eigen::Success) return std::nullopt;
    // The roots are the half-axes at scale 1. Rounding can push a zero eigenvalue just below zero,
    // where the square root would be NaN; cut to 0, the ellipse flattens to a line.
    const Eigen::Vector2d root = eig.eigenvalues().cwiseMax(0.0).cwiseSqrt();
    const Eigen::Vector2d c(centre(0), centre(1));
    OverlayShape shape{OverlayShape::Kind::Polyline, {}, {}};
    for (int k = 0; k <= ELLIPSE_SEGMENTS; ++k) {
        // The modulo gives the last point the same angle as the first, so the outline closes
        // exactly. A covariance of diag(4, 1) at scale 2 gives half-axes of 4 and 2.
        const double t = 2.0 * M_PI * (k % ELLIPSE_SEGMENTS) / ELLIPSE_SEGMENTS;
        const Eigen::Vector2d p = c + scale * (root(0) * std::cos(t) * eig.eigenvectors().col(0) +
                                               root(1) * std::sin(t) * eig.eigenvectors().col(1));
        shape.points.emplace_back(p(0), p(1));
    }
    return shape;
}

}  // namespace

// Counts without drawing. The tally can exceed what appears: an ellipse or arrow is counted even
// if draw_model skips it for a missing part, and support vectors count whether or not they are
// asked for.
std::string description_refusal(const Value& description) {
    if (!description.is_map()) return {};
    // Shapes as draw_model draws them (a cross, an ellipse at one scale, an arrow, a ring),
    // and the points of their outlines.
    std::size_t shapes = 0, points = 0;
    const auto add = [&](std::size_t n, std::size_t points_each) {
        shapes += n;
        points += n * points_each;
    };
    const auto rows = [](const Eigen::MatrixXd* m) {
        return m ? static_cast<std::size_t>(m->rows()) : std::size_t{0};
    };
    add(rows(matrix_at(description, "means")), 1);
    if (const Value* list = description.find("ellipses"); list && list->is_list()) {
        for (const Value& e : list->as_list()) {
            const Eigen::MatrixXd* given = matrix_at(e, "scales");
            // Two is the number of default scales in draw_model; the two places have to change
            // together.
            const auto scales = given ? static_cast<std::size_t>(given->size()) : std::size_t{2};
            if (scales > MAX_ELLIPSE_SCALES)
                return "an ellipse has " + std::to_string(scales) + " scales, more than " +
                       std::to_string(MAX_ELLIPSE_SCALES);
            // An outline has 97 points, its closing point included. Ellipses alone therefore meet
            // the point limit first: 2577 outlines make 249969 points, and one more passes 250000.
            add(scales, ELLIPSE_SEGMENTS + 1);
        }
    }
    if (const Value* list = description.find("arrows"); list && list->is_list())
        add(list->as_list().size(), 2);
    // Two points for a centre: one for its cross and one for its number.
    add(rows(matrix_at(description, "centres")), 2);
    // Support vectors are rings round training points: points more than shapes.
    points += rows(matrix_at(description, "support_vectors"));
    // The lines to the pointer's neighbours, drawn at every move.
    if (const Value* n = description.find("neighbours"); n && n->is_map()) {
        const Value* k = n->find("k");
        // k is clamped to 0..rows before the cast, since a negative value would turn into a huge
        // unsigned count. Without usable points the upper bound is 0 and nothing is added.
        if (k && k->is_int())
            add(static_cast<std::size_t>(std::clamp<std::int64_t>(
                    k->as_int(), 0, static_cast<std::int64_t>(rows(matrix_at(*n, "points"))))),
                2);
    }
    if (shapes > MAX_DRAWN_SHAPES)
        return std::to_string(shapes) + " shapes, more than " + std::to_string(MAX_DRAWN_SHAPES);
    if (points > MAX_DRAWN_POINTS)
        return std::to_string(points) + " points, more than " + std::to_string(MAX_DRAWN_POINTS);
    return {};
}

QColor model_ink(const QColor& class_color) {
    constexpr double DARK = 0.55;  // the most brightness an estimate keeps
    QColor c = class_color.toHsv();
    // Qt reports a hue of -1 for greys, which fromHsvF does not accept, hence the floor at 0.
    // Brightness is capped, not scaled: 1.0 becomes 0.55 while 0.3 stays.
    return QColor::fromHsvF(std::max(0.0, c.hueF()), c.saturationF(), std::min(c.valueF(), DARK));
}

void draw_model(PlotDisplay& display, const Value& description,
                const std::vector<QColor>& class_inks, bool support_vectors) {
    if (!description.is_map()) return;
    // Shapes of class k (means and ellipses) go in class_inks[k]; the rest in INK.
    std::vector<std::vector<OverlayShape>> of_class(class_inks.size());
    std::vector<OverlayShape> shapes;
    // A class number with no ink of its own falls through to the neutral shapes. With the default
    // empty class_inks, that is where all shapes go.
    const auto add = [&](std::size_t k, OverlayShape shape) {
        (k < of_class.size() ? of_class[k] : shapes).push_back(std::move(shape));
    };
    const Eigen::MatrixXd* means = matrix_at(description, "means");
    if (means) {
        const std::vector<QPointF> points = rows_2d(*means);
        for (std::size_t k = 0; k < points.size(); ++k)
            add(k, {OverlayShape::Kind::Cross, {points[k]}, {}});
    }
    // An ellipse belongs to the class whose mean is its centre; without means, to the class
    // of its place in the list.
    const auto class_of = [&](const Eigen::MatrixXd& centre, std::size_t place) {
        if (!means || means->cols() < 2) return place;
        for (Eigen::Index k = 0; k < means->rows(); ++k)
            if ((*means)(k, 0) == centre(0) && (*means)(k, 1) == centre(1))
                return static_cast<std::size_t>(k);
        return class_inks.size();  // no class's: the neutral ink
    };
    if (const Value* list = description.find("ellipses"); list && list->is_list()) {
        std::size_t place = 0;
        for (const Value& e : list->as_list()) {
            const Eigen::MatrixXd* centre = matrix_at(e, "centre");
            const Eigen::MatrixXd* cov = matrix_at(e, "covariance");
            // The place advances before the skip below, so an incomplete ellipse still uses up its
            // slot and the ones after it keep their class.
            const std::size_t k = place++;
            if (!centre || !cov || centre->size() < 2) continue;
            std::vector<double> scales{1.0, 2.0};
            if (const Eigen::MatrixXd* given = matrix_at(e, "scales"))
                scales.assign(given->data(), given->data() + given->size());
            for (const double scale : scales)
                if (auto outline = ellipse(*centre, *cov, scale))
                    add(class_of(*centre, k), std::move(*outline));
        }
    }
    if (const Value* list = description.find("arrows"); list && list->is_list()) {
        for (const Value& a : list->as_list()) {
            const Eigen::MatrixXd* origin = matrix_at(a, "origin");
            const Eigen::MatrixXd* vector = matrix_at(a, "vector");
            if (!origin || !vector || origin->size() < 2 || vector->size() < 2) continue;
            const QPointF o((*origin)(0), (*origin)(1));
            shapes.push_back(
                {OverlayShape::Kind::Arrow, {o, o + QPointF((*vector)(0), (*vector)(1))}, {}});
        }
    }
    // All crosses share one shape, while each number needs a Text shape of its own. Numbering
    // starts at 1.
    if (const Eigen::MatrixXd* centres = matrix_at(description, "centres")) {
        const std::vector<QPointF> points = rows_2d(*centres);
        shapes.push_back({OverlayShape::Kind::Cross, points, {}});
        for (std::size_t k = 0; k < points.size(); ++k)
            shapes.push_back({OverlayShape::Kind::Text, {points[k]}, QString::number(k + 1)});
    }
    if (const Eigen::MatrixXd* sv = matrix_at(description, "support_vectors");
        sv && support_vectors)
        shapes.push_back({OverlayShape::Kind::Ring, rows_2d(*sv), {}});
    bool drawn = false;
    // Each overlay call takes one ink, so shapes go to the canvas class by class. Classes with
    // nothing to draw are passed over.
    for (std::size_t k = 0; k < of_class.size(); ++k) {
        if (of_class[k].empty()) continue;
        display.canvas->overlay(std::move(of_class[k]), class_inks[k], INK_WIDTH);
        drawn = true;
    }
    if (!shapes.empty()) {
        display.canvas->overlay(std::move(shapes), INK, INK_WIDTH);
        drawn = true;
    }
    if (drawn) display.canvas->draw_idle();
}

// Returns the neighbours nearest first. A missing or malformed "neighbours" entry gives an empty
// list, and a k beyond the number of points gives them all.
std::vector<QPointF> nearest_points(const Value& description, double x, double y) {
    const Value* n = description.is_map() ? description.find("neighbours") : nullptr;
    if (!n || !n->is_map()) return {};
    const Eigen::MatrixXd* points = matrix_at(*n, "points");
    const Value* k_value = n->find("k");
    if (!points || points->cols() < 2 || !k_value || !k_value->is_int()) return {};
    const auto k =
        static_cast<Eigen::Index>(std::clamp<std::int64_t>(k_value->as_int(), 0, points->rows()));
    std::vector<std::pair<double, Eigen::Index>> d;
    d.reserve(static_cast<std::size_t>(points->rows()));
    for (Eigen::Index r = 0; r < points->rows(); ++r)
        d.emplace_back(std::hypot((*points)(r, 0) - x, (*points)(r, 1) - y), r);
    // Orders just the first k pairs, which is cheaper than a full sort at each pointer move. Pairs
    // compare by distance and then by row, so equal distances resolve to the lower row and the
    // choice stays stable.
    std::partial_sort(d.begin(), d.begin() + k, d.end());
    std::vector<QPointF> out;
    for (Eigen::Index i = 0; i < k; ++i) {
        const Eigen::Index r = d[static_cast<std::size_t>(i)].second;
        out.emplace_back((*points)(r, 0), (*points)(r, 1));
    }
    return out;
}

namespace {

// The colour of a class's points on the display, by name.
std::optional<QColor> point_color(const PlotDisplay& display, const std::string& name) {
    const ClassEntry* entry = display.class_info.find(name);
    if (!entry) return std::nullopt;
    return color_or_black(entry->color);
}

// The ink of each of the model's classes (by label): a dark shade of the class's colour on
// the display, or the neutral ink for a class the display does not hold.
std::vector<QColor> class_inks(const PlotDisplay& display, const DisplayResult& result) {
    std::vector<QColor> inks;
    for (const std::string& name : result.classes) {
        const auto color = point_color(display, name);
        inks.push_back(color ? model_ink(*color) : INK);
    }
    return inks;
}

}  // namespace

std::vector<LegendEntry> legend_entries(const PlotDisplay& display, const DisplayResult& result,
                                        const std::string& cmap) {
    // A class's place in result.classes is its label value in the regions grid, and that value
    // picks the colour. A name that the model does not know has no region.
    const auto region = [&](const std::string& name) -> std::optional<QColor> {
        const auto at = std::find(result.classes.begin(), result.classes.end(), name);
        if (at == result.classes.end()) return std::nullopt;
        return contour_color(result.regions.z, double(at - result.classes.begin()), cmap);
    };
    std::vector<LegendEntry> entries;
    std::vector<std::string> listed;
    // The display's classes with points or a region, in its order; then the model's classes
    // it does not hold.
    for (const auto& [name, entry] : display.class_info) {
        const auto painted = region(name);
        // A class without points keeps its row as long as the model gives it a region; with
        // neither there is nothing to explain.
        if (entry.x.empty() && !painted) continue;
        entries.push_back({QString::fromStdString(name),
                           entry.x.empty() ? std::nullopt : point_color(display, name), painted});
        listed.push_back(name);
    }
    for (const std::string& name : result.classes) {
        // A display class skipped above is not in listed, but it was skipped for having no region,
        // so the test below leaves it out again.
        if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
        if (const auto painted = region(name))
            entries.push_back({QString::fromStdString(name), std::nullopt, painted});
    }
    return entries;
}

void render_result(PlotDisplay& display, const DisplayResult& result, const ViewOptions& views,
                   const std::string& cmap) {
    // The option alone is not enough: a result without a confidence grid falls back to plain
    // regions. The legend gets this combined answer too, so it matches the surface that was
    // painted.
    const bool confidence = views.confidence && result.confidence;
    if (confidence)
        paint_confidence(display, *result.confidence, cmap, result.regions.z);
    else
        display.canvas->contourf(result.regions.xx, result.regions.yy, result.regions.z, cmap,
                                 SURFACE_ALPHA);
    // Support vectors are training points: the Eval display has none under them. The marks
    // of errors go above the model's, which would hide them otherwise.
    if (views.show_model)
        draw_model(display, result.description, class_inks(display, result), result.training);
    if (views.mark_errors) mark_errors(display, result.data, result.predicted);
    if (views.legend)
        display.canvas->class_legend(legend_entries(display, result, cmap), confidence,
                                     SURFACE_ALPHA);
    display.result_shown = true;
    display.canvas->draw_idle();
}

void mark_errors(PlotDisplay& display, const ZARN_MLToolData& data,
                 const std::vector<Label>& predicted) {
    OverlayShape rings{OverlayShape::Kind::Ring, {}, {}};
    // Compares just the rows that have both labels; any surplus on either side goes unmarked. The
    // data matrix must have at least that many rows and two columns.
    const std::size_t n = std::min(predicted.size(), data.labels.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (labels_equal(data.labels[i], predicted[i])) continue;
        const auto r = static_cast<Eigen::Index>(i);
        rings.points.emplace_back(data.data(r, 0), data.data(r, 1));
    }
    if (rings.points.empty()) return;
    display.canvas->overlay({std::move(rings)}, MARK_COLOR, MARK_WIDTH);
    display.canvas->draw_idle();
}

// Adds as much as the model supports: coordinates alone without a usable prediction, the predicted
// class's name when the posteriors cannot be used, and otherwise a figure for each class.
QString readout_text(double x, double y, const Alg* model, const ZARN_MLToolData* data) {
    std::string text = "x " + format_fixed(x, 3) + "  y " + format_fixed(y, 3);
    if (!model || !model->alg_d) return QString::fromStdString(text);
    MLToolData point = MLToolData::from_zarn({(Eigen::MatrixXd(1, 2) << x, y).finished()});
    Alg copy(*model);
    const auto result = copy.predict(point);
    if (!result || result->labels.size() != 1) return QString::fromStdString(text);
    const Eigen::MatrixXd& post = result->posteriors;
    const PosteriorKind kind = posterior_kind(*model);
    const auto* predicted = std::get_if<std::int64_t>(&result->labels.front());
    // confidence_of serves here purely as a check that the row holds probabilities; its value is
    // dropped.
    if (post.rows() != 1 || post.cols() < 1 || !post.allFinite() || !predicted ||
        (kind == PosteriorKind::Probabilities && !confidence_of(post, kind))) {
        if (predicted) text += SEPARATOR + class_name(data, *predicted);
        return QString::fromStdString(text);
    }
    std::vector<Eigen::Index> order(static_cast<std::size_t>(post.cols()));
    std::iota(order.begin(), order.end(), Eigen::Index{0});
    const bool distances = kind == PosteriorKind::Distances;
    std::stable_sort(order.begin(), order.end(), [&](Eigen::Index a, Eigen::Index b) {
        // Puts the predicted class first even where its figure is not the best. When both sides
        // are the predicted class the answer is false, as a sort's ordering requires.
        if (a == *predicted || b == *predicted) return a == *predicted && b != *predicted;
        return distances ? post(0, a) < post(0, b) : post(0, a) > post(0, b);
    });
    for (const Eigen::Index k : order) {
        text += SEPARATOR + class_name(data, k) + " ";
        // Percentages are rounded one by one and need not add up to 100: three classes at 1/3 read
        // 33% each.
        text += distances ? "d " + format_fixed(post(0, k), 3)
                          : format_fixed(100.0 * post(0, k), 0) + "%";
    }
    return QString::fromStdString(text);
}

}  // namespace zarn
