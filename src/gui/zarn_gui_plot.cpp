// The plotting layer on QCustomPlot.
#include "gui/zarn_gui_plot.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "gui/zarn_gui_colors.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Draws points, filled contours, pictures, overlay marks and a legend on a QCustomPlot canvas.
// Methods of PlotCanvas create the items and keep them in items_; each item places itself from the
// current axes at every draw, so a change of range needs no rebuilding. For a surface,
// contour_levels chooses the limits, isobands cuts the grid into one path per band, and
// ContourItem caches the filled result. contour_color repeats the same choice of level and colour,
// so that a legend can match the surface. Changes show at the next replot, which draw_idle queues.
constexpr const char* FALLBACK_COLORMAP = "winter";

const ColorMap& colormap_or_fallback(const std::string& name) {
    const ColorMap* map = find_colormap(name);
    // The fallback must be a name that find_colormap knows, because its result is dereferenced
    // without a test.
    return map ? *map : *find_colormap(FALLBACK_COLORMAP);
}

// Band k of n takes its place along the colour map.
QColor band_color(const ColorMap& map, std::size_t k, std::size_t n) {
    // With eight bands, band 0 lies at 0.0 and band 7 at 1.0, so both ends of the map are used. A
    // single band takes the start and avoids a division by zero.
    return map.at(n > 1 ? double(k) / double(n - 1) : 0.0);
}

// Ticks at given places, labelled without the locale (the system's decimal comma must not
// reach the plot).
class FixedTicker final : public QCPAxisTicker {
  public:
    // Empty means automatic ticks; otherwise these are the places, in data coordinates.
    std::vector<double> fixed;

    void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                  QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override {
        if (fixed.empty()) {
            QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks,
                                    tickLabels);
            // The base class picks the places, but its labels follow the locale and are replaced.
            if (tickLabels) *tickLabels = labels_for(ticks);
            return;
        }
        ticks.clear();
        // The slack keeps a tick at the very end of the range from being lost to rounding; for a
        // range of 0 to 10 it is 1e-8.
        const double eps = 1e-9 * std::max(1.0, range.size());
        for (double t : fixed)
            if (t >= range.lower - eps && t <= range.upper + eps) ticks.push_back(t);
        if (subTicks) subTicks->clear();
        if (tickLabels) *tickLabels = labels_for(ticks);
    }

  private:
    // One number of decimals for all labels of an axis, the fewest that show every tick
    // exactly, or else enough for the spacing.
    static QVector<QString> labels_for(const QVector<double>& ticks) {
        QVector<QString> out;
        if (ticks.isEmpty()) return out;
        // The smallest gap between neighbouring ticks; equal neighbours are ignored, and a single
        // tick leaves it at 0.
        double step = 0.0;
        for (int i = 1; i < ticks.size(); ++i) {
            const double d = std::abs(ticks[i] - ticks[i - 1]);
            if (d > 0 && (step == 0.0 || d < step)) step = d;
        }
        int decimals = -1;
        // Tries 0 to 3 decimals and keeps the first that fits all ticks. For 0, 0.25 and 0.5, one
        // decimal fails because 2.5 is not whole, and two succeed, giving 0.00, 0.25 and 0.50.
        for (int d = 0; d <= 3 && decimals < 0; ++d) {
            const double scale = std::pow(10.0, d);
            bool exact = true;
            for (double t : ticks) {
                const double s = t * scale;
                if (std::abs(s - std::round(s)) > 1e-6 * std::max(1.0, std::abs(s))) exact = false;
            }
            if (exact) decimals = d;
        }
        // No short form was exact, so the spacing decides: a step of 0.0005 gives ceil(3.3) + 1 =
        // 5 decimals. Without a step there are three.
        if (decimals < 0)
            decimals = step > 0 ? std::clamp(int(std::ceil(-std::log10(step))) + 1, 0, 10) : 3;
        for (double t : ticks) {
            if (step > 0 && std::abs(t) < step * 1e-9) t = 0.0;  // no "-0.00"
            std::string s = format_fixed(t, decimals);
            // A small negative tick can still round to nothing but zeros; its minus sign is then
            // removed.
            if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos)
                s.erase(0, 1);
            out.push_back(QString::fromStdString(s));
        }
        return out;
    }
};

FixedTicker* fixed_ticker(const QCPAxis* axis) {
    // Gives null for an axis with another kind of ticker, which the callers test. FixedTicker has
    // no Q_OBJECT macro, so qobject_cast could not tell it apart.
    return dynamic_cast<FixedTicker*>(axis->ticker().data());
}

// Linear map of one axis from data to pixels: pixel = a * value + b.
std::pair<double, double> axis_map(const QCPAxis* axis) {
    // Two samples are enough because the axis scale is linear. If the range 0 to 1 covers pixels
    // 100 to 300, the result is a = 200 and b = 100. For an upright y axis a is negative, as
    // pixels count downwards.
    const double b = axis->coordToPixel(0.0);
    return {axis->coordToPixel(1.0) - b, b};
}

QRect axes_rect(const QCustomPlot* plot) {
    return plot->axisRect()->rect();
}

// The plot's buffers ask for the old high-quality antialiasing hint (0x08), which sends even
// aliased fills of the raster engine down a path ten times slower; our fills do without.
void plain_fills(QPainter* painter) {
    painter->setRenderHint(static_cast<QPainter::RenderHint>(0x08), false);
}

// --- isobands -------------------------------------------------------------------------

struct Vertex {
    double x, y, v;
};

// The point at level along the edge a-b, computed from the endpoints in a fixed order so
// that the cells and bands on both sides of an edge get exactly the same point.
QPointF crossing(const Vertex& a, const Vertex& b, double level) {
    // The endpoint with the smaller x, or the smaller y at equal x, comes first. Neighbouring
    // triangles walk their shared edge in opposite directions, and without the swap rounding could
    // leave hairline gaps.
    const bool swap = (b.x < a.x) || (b.x == a.x && b.y < a.y);
    const Vertex& p = swap ? b : a;
    const Vertex& q = swap ? a : b;
    // The values at the two ends must differ. clip_to_band ensures it by asking just for levels
    // strictly between them. With values 1 and 3 and level 2.5, t is 0.75.
    const double t = (level - p.v) / (q.v - p.v);
    return {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
}

// The part of a triangle where lo <= v <= hi (v linear over the triangle), vertices in the
// triangle's winding.
QPolygonF clip_to_band(const std::array<Vertex, 3>& tri, double lo, double hi) {
    QPolygonF out;
    for (int e = 0; e < 3; ++e) {
        const Vertex& a = tri[e];
        const Vertex& b = tri[(e + 1) % 3];
        // Corners are tested inclusively and crossings strictly, so a corner lying exactly on a
        // limit enters the outline once, not twice.
        if (a.v >= lo && a.v <= hi) out << QPointF(a.x, a.y);
        if (a.v < b.v) {
            // Along a rising edge the lower limit is met first, along a falling edge the upper
            // one, which keeps the points in order around the outline. An edge from 0 to 10 with
            // the band 2 to 4 adds the points at 2 and 4 and neither corner.
            if (a.v < lo && lo < b.v) out << crossing(a, b, lo);
            if (a.v < hi && hi < b.v) out << crossing(a, b, hi);
        } else if (a.v > b.v) {
            if (b.v < hi && hi < a.v) out << crossing(a, b, hi);
            if (b.v < lo && lo < a.v) out << crossing(a, b, lo);
        }
    }
    return out;
}

// The shoelace sum: its sign follows the winding, so the caller compares the absolute value. An
// empty polygon gives 0.
double polygon_area(const QPolygonF& p) {
    double s = 0.0;
    for (int i = 0; i < p.size(); ++i) {
        const QPointF& a = p[i];
        const QPointF& b = p[(i + 1) % p.size()];
        s += a.x() * b.y() - b.x() * a.y();
    }
    return s / 2.0;
}

}  // namespace

double marker_pixels(double size) {
    // Size acts like an area, so the width grows with its root: 25 gives 10 pixels. The negated
    // test sends NaN as well as zero and negative sizes to the minimum of 2.
    if (!(size > 0)) return 2.0;
    return std::max(2.0, 2.0 * std::sqrt(size));
}

// ---------------------------------------------------------------------------------------
// ScatterItem

ScatterItem::ScatterItem(PlotCanvas* canvas, double size, const QColor& color)
    : QCPLayerable(canvas), size_(size), color_(color) {
    setAntialiased(false);
}

void ScatterItem::set_points(const std::vector<double>& x, const std::vector<double>& y) {
    // When the lengths differ, the surplus of the longer list is dropped, so x_ and y_ stay
    // equally long, which draw relies on.
    const std::size_t n = std::min(x.size(), y.size());
    x_.assign(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n));
    y_.assign(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n));
}

void ScatterItem::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeScatters);
}

QRect ScatterItem::clipRect() const {
    return axes_rect(mParentPlot);
}

void ScatterItem::draw(QCPPainter* painter) {
    if (x_.empty()) return;
    const QRect clip = clipRect();
    const int w = clip.width();
    const int h = clip.height();
    if (w <= 0 || h <= 0) return;
    // The axis maps are taken once per draw, so each point costs two multiplications and additions
    // instead of two calls into the axes.
    const auto [ax, bx] = axis_map(mParentPlot->xAxis);
    const auto [ay, by] = axis_map(mParentPlot->yAxis);
    const int d = static_cast<int>(std::lround(marker_pixels(size_)));
    const int half = d / 2;

    // Dense clouds put many points on one pixel; one dot per pixel looks the same.
    seen_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    rects_.clear();
    for (std::size_t i = 0; i < x_.size(); ++i) {
        const double px = ax * x_[i] + bx - clip.left();
        const double py = ay * y_[i] + by - clip.top();
        // Has to come before the casts, as converting NaN or a value beyond int is undefined. A
        // point whose centre is outside is dropped even if its square would reach into the axes.
        if (!(px >= 0.0 && px < w && py >= 0.0 && py < h)) continue;  // also NaN
        const int ix = static_cast<int>(px);
        const int iy = static_cast<int>(py);
        std::uint8_t& s = seen_[static_cast<std::size_t>(iy) * static_cast<std::size_t>(w) +
                                static_cast<std::size_t>(ix)];
        if (s) continue;
        s = 1;
        // The square is centred on the pixel: with d = 10 and a centre at 100 it covers 95 to 104.
        rects_.emplace_back(clip.left() + ix - half, clip.top() + iy - half, d, d);
    }
    if (rects_.empty()) return;
    plain_fills(painter);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    // All squares share one colour, so they go out in a single call.
    painter->drawRects(rects_.data(), static_cast<int>(rects_.size()));
}

// ---------------------------------------------------------------------------------------
// Isobands

std::vector<double> contour_levels(const Eigen::MatrixXd& z) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    bool whole = true;
    for (Eigen::Index i = 0; i < z.size(); ++i) {
        const double v = z.data()[i];
        // Gaps in the surface do not influence the limits. If no value is finite, lo stays above
        // hi and the result is empty.
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        if (v != std::floor(v)) whole = false;
    }
    if (lo > hi) return {};
    // Whole values get a band each while they are few and a unit step is exact at their size
    // (from 2^52 on, adding one to a double may leave it as it was). The loops count bands,
    // never values.
    constexpr double MAX_UNIT_BANDS = 4096;
    constexpr double EXACT_UNITS = 4503599627370496.0;  // 2^52
    std::vector<double> levels;
    if (whole && hi - lo <= MAX_UNIT_BANDS && std::abs(lo) < EXACT_UNITS &&
        std::abs(hi) < EXACT_UNITS) {
        // Limits lie halfway between whole values. For classes 0, 1 and 2 there are 3 bands with
        // the levels -0.5, 0.5, 1.5 and 2.5, so each class sits in the middle of its own band.
        const auto bands = static_cast<int>(hi - lo) + 1;
        for (int k = 0; k <= bands; ++k)
            levels.push_back(lo - 0.5 + k);
    } else if (lo == hi) {
        // A constant surface needs a band of some width. 0.3 gets -0.2 to 0.8; for very large
        // values the relative part takes over, since 0.5 might vanish in rounding: 1e12 gets a pad
        // of 1000.
        const double pad = std::max(0.5, std::abs(lo) * 1e-9);
        levels = {lo - pad, hi + pad};
    } else {
        constexpr int BANDS = 8;
        // Nine limits for eight equal bands: a surface from 0 to 1 gets steps of 0.125.
        for (int k = 0; k <= BANDS; ++k)
            levels.push_back(lo + (hi - lo) * k / BANDS);
    }
    return levels;
}

std::optional<QColor> contour_color(const Eigen::MatrixXd& z, double value,
                                    const std::string& cmap) {
    const std::vector<double> levels = contour_levels(z);
    // Only a value the surface holds has a region to show.
    if (levels.size() < 2 || !(z.array() == value).any()) return std::nullopt;
    const auto n = static_cast<std::ptrdiff_t>(levels.size()) - 1;
    // Counts the levels not above the value; one less is its band. Value 1 among -0.5, 0.5, 1.5
    // and 2.5 has two, so it is band 1 of 3 and takes the middle of the map. The clamp puts a
    // value on the top limit into the last band, as band_of does in isobands.
    const auto above = std::upper_bound(levels.begin(), levels.end(), value) - levels.begin();
    const std::ptrdiff_t k = std::clamp<std::ptrdiff_t>(above - 1, 0, n - 1);
    return band_color(colormap_or_fallback(cmap), static_cast<std::size_t>(k),
                      static_cast<std::size_t>(n));
}

namespace {

// The round limits around lo..hi (lo <= hi, both finite) with a margin of the given share of
// the span on each side; lo..hi itself when there are none.
std::pair<double, double> round_limits_with(double lo, double hi, int intervals, double margin) {
    // Equal limits have no span to take a share of, so they are widened by at least 0.5 instead.
    const double pad = hi > lo ? margin * (hi - lo) : std::max(0.5, margin * std::abs(lo));
    const double from = lo - pad, to = hi + pad;
    const double raw = (to - from) / intervals;
    // Catches a span that overflowed to infinity or came out as zero.
    if (!(raw > 0) || !std::isfinite(raw)) return {lo, hi};
    // Starts at the power of ten at or below the raw step, so the first candidate is never far too
    // coarse; the loop moves up through 1, 2, 2.5 and 5 times each power.
    int power = static_cast<int>(std::floor(std::log10(raw)));
    for (int tries = 0; tries < 4; ++tries, ++power) {
        for (const double m : {1.0, 2.0, 2.5, 5.0}) {
            const double step = m * std::pow(10.0, power);
            // A smaller step could not cover the span with the given number of intervals. The tiny
            // allowance accepts a step that equals the raw one but for rounding.
            if (step < raw * (1 - 1e-12)) continue;
            const double first = std::floor(from / step);
            // Rounding the start down to a multiple of the step can leave the end short, and then
            // the next larger step is tried. For 10.84 to 15.02 in 4 intervals, step 2 starts at
            // 10 and reaches 18.
            if ((first + intervals) * step < to) continue;
            // Through text, so that the limits are the round decimals themselves (0.3, not
            // 0.30000000000000004).
            const int decimals = std::max(0, -power + (m == 2.5 ? 1 : 0));
            const auto a = parse_double(format_fixed(first * step, decimals));
            const auto b = parse_double(format_fixed((first + intervals) * step, decimals));
            // If rounding to text made both limits equal, the search goes on.
            if (a && b && *a < *b) return {*a, *b};
        }
    }
    return {lo, hi};
}

}  // namespace

std::pair<double, double> round_limits(double lo, double hi, int intervals) {
    // Unusable input comes back unchanged, so a caller that passes NaN gets NaN. Limits in the
    // wrong order are swapped, and the result is then ascending.
    if (!std::isfinite(lo) || !std::isfinite(hi) || intervals < 1) return {lo, hi};
    if (lo > hi) std::swap(lo, hi);
    // A margin of 5%, unless a thin one saves at least a third of the frame: 11.03..14.83
    // gets 11..15 rather than 10..18, half of it empty.
    const auto wide = round_limits_with(lo, hi, intervals, 0.05);
    const auto thin = round_limits_with(lo, hi, intervals, 0.0025);
    // In that example with 4 intervals, the thin frame is 4 wide and the other 8: 3 * 4 = 12 is
    // not above 2 * 8 = 16, so the thin one is used.
    return 3 * (thin.second - thin.first) <= 2 * (wide.second - wide.first) ? thin : wide;
}

std::vector<ContourBand> isobands(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const Eigen::MatrixXd& z, const std::vector<double>& levels) {
    std::vector<ContourBand> bands;
    if (levels.size() < 2) return bands;
    const int nb = static_cast<int>(levels.size()) - 1;
    bands.resize(static_cast<std::size_t>(nb));
    for (int k = 0; k < nb; ++k) {
        bands[k].lower = levels[k];
        bands[k].upper = levels[k + 1];
        // Many pieces end up in one path. Winding fill keeps the area solid even if pieces
        // overlap, where the odd-even rule would cut holes; the pieces are all added with the same
        // orientation.
        bands[k].path.setFillRule(Qt::WindingFill);
    }
    const Eigen::Index ny = static_cast<Eigen::Index>(ys.size());
    const Eigen::Index nx = static_cast<Eigen::Index>(xs.size());
    // Rows of z go with ys and columns with xs. On a mismatch, or with fewer than two points per
    // axis, the bands keep their limits but have empty paths.
    if (z.rows() != ny || z.cols() != nx || nx < 2 || ny < 2) return bands;

    const auto band_of = [&](double v) {
        // NaN fails this test too, so -1 means that the value belongs to no band.
        if (!(v >= levels.front() && v <= levels.back())) return -1;
        const auto it = std::upper_bound(levels.begin(), levels.end(), v);
        // A value equal to the top level would fall one past the end, so it is put into the last
        // band.
        return std::min(nb - 1, static_cast<int>(it - levels.begin()) - 1);
    };
    const auto add = [&](int k, const QPolygonF& poly) {
        bands[k].path.addPolygon(poly);
        bands[k].path.closeSubpath();
    };

    for (Eigen::Index i = 0; i + 1 < ny; ++i) {
        // Whole cells of one band are merged along the row into one rectangle.
        int run_band = -1;
        Eigen::Index run_start = 0;
        const auto flush = [&](Eigen::Index end) {
            // Writes the pending run of cells, if there is one, as a rectangle from column
            // run_start to end. It runs before a cell that cannot join, whether of another band,
            // mixed or with a gap, and at the end of the row.
            if (run_band >= 0) {
                add(run_band,
                    QPolygonF({QPointF(xs[run_start], ys[i]), QPointF(xs[end], ys[i]),
                               QPointF(xs[end], ys[i + 1]), QPointF(xs[run_start], ys[i + 1])}));
            }
            run_band = -1;
        };
        for (Eigen::Index j = 0; j + 1 < nx; ++j) {
            const Vertex p00{xs[j], ys[i], z(i, j)};
            const Vertex p10{xs[j + 1], ys[i], z(i, j + 1)};
            const Vertex p11{xs[j + 1], ys[i + 1], z(i + 1, j + 1)};
            const Vertex p01{xs[j], ys[i + 1], z(i + 1, j)};
            // One value that is not finite leaves the whole cell unpainted, since nothing can be
            // interpolated from it.
            if (!std::isfinite(p00.v) || !std::isfinite(p10.v) || !std::isfinite(p11.v) ||
                !std::isfinite(p01.v)) {
                flush(j);
                continue;
            }
            const int b = band_of(p00.v);
            // With all four corners in one band, interpolated values between them stay in it too,
            // so no cutting is needed.
            if (b >= 0 && band_of(p10.v) == b && band_of(p11.v) == b && band_of(p01.v) == b) {
                if (run_band != b) {
                    flush(j);
                    run_band = b;
                    run_start = j;
                }
                continue;
            }
            flush(j);
            // The cell is split into four triangles around its centre, which has the mean value.
            // This favours neither diagonal when opposite corners are high and low: corners 0, 1,
            // 0, 1 give 0.5 in the middle.
            const Vertex c{(p00.x + p10.x) / 2, (p00.y + p01.y) / 2,
                           (p00.v + p10.v + p11.v + p01.v) / 4};
            const std::array<std::array<Vertex, 3>, 4> tris{
                {{p00, p10, c}, {p10, p11, c}, {p11, p01, c}, {p01, p00, c}}};
            for (const auto& tri : tris) {
                const double vmin = std::min({tri[0].v, tri[1].v, tri[2].v});
                const double vmax = std::max({tri[0].v, tri[1].v, tri[2].v});
                for (int k = 0; k < nb; ++k) {
                    // Skips bands that do not touch the values of the triangle.
                    if (levels[k] > vmax || levels[k + 1] < vmin) continue;
                    const QPolygonF poly = clip_to_band(tri, levels[k], levels[k + 1]);
                    // A triangle that touches a limit at a corner or along an edge yields an
                    // outline without area, which would add nothing but path elements.
                    if (poly.size() >= 3 && std::abs(polygon_area(poly)) > 0.0) add(k, poly);
                }
            }
        }
        // nx - 1 is the last grid point and thus the right edge of the last cell, which closes a
        // run that reaches the border.
        flush(nx - 1);
    }
    return bands;
}

// ---------------------------------------------------------------------------------------
// ContourItem

ContourItem::ContourItem(PlotCanvas* canvas, std::vector<ContourBand> bands, double alpha)
    : QCPLayerable(canvas), bands_(std::move(bands)), alpha_(std::clamp(alpha, 0.0, 1.0)) {
    setAntialiased(false);
}

void ContourItem::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeFills);
}

QRect ContourItem::clipRect() const {
    return axes_rect(mParentPlot);
}

void ContourItem::fill_bands(QPainter* painter, const QTransform& to_pixels) {
    // The mapped paths of one transform are kept. The size test forces the first fill even when
    // the requested transform equals the initial cached one.
    if (to_pixels != cached_transform_ || cached_paths_.size() != bands_.size()) {
        cached_paths_.clear();
        for (const auto& band : bands_)
            cached_paths_.push_back(to_pixels.map(band.path));
        cached_transform_ = to_pixels;
    }
    painter->setPen(Qt::NoPen);
    plain_fills(painter);
    for (std::size_t k = 0; k < bands_.size(); ++k) {
        if (cached_paths_[k].isEmpty()) continue;
        QColor c = bands_[k].color;
        // The item's opacity multiplies the one that the band's colour already has.
        c.setAlphaF(c.alphaF() * alpha_);
        painter->fillPath(cached_paths_[k], c);
    }
}

void ContourItem::draw(QCPPainter* painter) {
    const auto [ax, bx] = axis_map(mParentPlot->xAxis);
    const auto [ay, by] = axis_map(mParentPlot->yAxis);
    // The arguments are laid out so that x' = ax * x + bx and y' = ay * y + by, with no shear.
    const QTransform to_pixels(ax, 0.0, 0.0, ay, bx, by);
    const int type = painter->device() ? painter->device()->devType() : 0;
    if (painter->modes().testFlag(QCPPainter::pmVectorized) ||
        (type != QInternal::Pixmap && type != QInternal::Image)) {
        fill_bands(painter, to_pixels);  // vector output keeps the polygons
        return;
    }
    // On screen the bands are filled once per view into an image of the axes' pixels, and
    // every further redraw only copies that image: a surface of many small cells would
    // otherwise cost most of each redraw.
    const qreal dpr = painter->device()->devicePixelRatioF();
    // Qt transforms apply from left to right: first the painter's own transform, then the scale
    // from logical to device pixels. At a ratio of 2, axes of 100 by 50 need an image of 200 by
    // 100.
    const QTransform to_device = painter->combinedTransform() * QTransform::fromScale(dpr, dpr);
    const QRect area = to_device.mapRect(QRectF(clipRect())).toAlignedRect();
    if (area.isEmpty()) return;
    // Data to pixels, to device pixels, and then shifted so that the top left corner of the axes
    // becomes the image's origin.
    const QTransform to_image =
        to_pixels * to_device * QTransform::fromTranslate(-area.left(), -area.top());
    // Any pan, zoom or resize changes the transform or the size and so refills the image; other
    // redraws keep it.
    if (image_.size() != area.size() || to_image != image_transform_) {
        image_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        // A new image has undefined contents, and places without a band must let the grid beneath
        // show through.
        image_.fill(Qt::transparent);
        QPainter image_painter(&image_);
        fill_bands(&image_painter, to_image);
        image_transform_ = to_image;
    }
    painter->save();
    // The image is already in device pixels, so the painter's transform is dropped and the device
    // ratio undone; one image pixel then lands on one device pixel without resampling.
    painter->resetTransform();
    painter->scale(1.0 / dpr, 1.0 / dpr);
    painter->drawImage(area.topLeft(), image_);
    painter->restore();
}

// ---------------------------------------------------------------------------------------
// ImageItem

ImageItem::ImageItem(PlotCanvas* canvas, QImage image, const QRectF& data_rect)
    : QCPLayerable(canvas), image_(std::move(image)), rect_(data_rect) {
    setAntialiased(false);
}

void ImageItem::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeFills);
}

QRect ImageItem::clipRect() const {
    return axes_rect(mParentPlot);
}

void ImageItem::draw(QCPPainter* painter) {
    if (image_.isNull()) return;
    const QCPAxis* x = mParentPlot->xAxis;
    const QCPAxis* y = mParentPlot->yAxis;
    // The corner with the largest y goes first, so on an upright axis the top row of the picture
    // lies at the upper end of the data. normalized removes the negative width or height that a
    // reversed axis gives; the mirroring is done on the picture instead.
    const QRectF target =
        QRectF(QPointF(x->coordToPixel(rect_.left()), y->coordToPixel(rect_.bottom())),
               QPointF(x->coordToPixel(rect_.right()), y->coordToPixel(rect_.top())))
            .normalized();
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // A reversed axis shows the picture mirrored, as it shows the data.
    const bool flip_x = x->rangeReversed();
    const bool flip_y = y->rangeReversed();
    painter->drawImage(target, flip_x || flip_y ? image_.mirrored(flip_x, flip_y) : image_);
    painter->restore();
}

// ---------------------------------------------------------------------------------------
// OverlayItem

OverlayItem::OverlayItem(PlotCanvas* canvas, std::vector<OverlayShape> shapes, const QColor& color,
                         double width)
    : QCPLayerable(canvas), shapes_(std::move(shapes)), color_(color), width_(width) {
    setAntialiased(true);
}

void OverlayItem::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeOther);
}

QRect OverlayItem::clipRect() const {
    return axes_rect(mParentPlot);
}

void OverlayItem::draw(QCPPainter* painter) {
    const QCPAxis* xa = mParentPlot->xAxis;
    const QCPAxis* ya = mParentPlot->yAxis;
    const auto px = [&](const QPointF& p) {
        return QPointF(xa->coordToPixel(p.x()), ya->coordToPixel(p.y()));
    };
    painter->save();
    // The canvas lists overlay elements as not antialiased, and that list outranks the item's own
    // setting, so smoothing is switched on here.
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color_, width_);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    for (const OverlayShape& shape : shapes_) {
        switch (shape.kind) {
            case OverlayShape::Kind::Polyline: {
                QPolygonF line;
                for (const QPointF& p : shape.points)
                    line << px(p);
                painter->drawPolyline(line);
                break;
            }
            case OverlayShape::Kind::Arrow: {
                if (shape.points.size() < 2) break;
                const QPointF a = px(shape.points[0]);
                const QPointF b = px(shape.points[1]);
                painter->drawLine(a, b);
                const QLineF back(b, a);
                // A shaft shorter than a pixel has no clear direction, so it gets no head.
                if (back.length() < 1.0) break;
                for (const double turn : {25.0, -25.0}) {
                    QLineF head = back;
                    // Each stroke of the head starts at the tip and is 10 pixels long, or half the
                    // shaft if that is less: a 12 pixel arrow gets strokes of 6. They open 25
                    // degrees to either side of the shaft.
                    head.setLength(std::min(10.0, back.length() / 2));
                    head.setAngle(back.angle() + turn);
                    painter->drawLine(head);
                }
                break;
            }
            case OverlayShape::Kind::Cross: {
                // The offsets are added after mapping to pixels, so a cross keeps its size when
                // the axes are zoomed.
                const double h = MARKER / 2;
                for (const QPointF& p : shape.points) {
                    const QPointF c = px(p);
                    painter->drawLine(c + QPointF(-h, -h), c + QPointF(h, h));
                    painter->drawLine(c + QPointF(-h, h), c + QPointF(h, -h));
                }
                break;
            }
            case OverlayShape::Kind::Ring:
                // RING is a diameter in pixels, since drawEllipse takes radii.
                for (const QPointF& p : shape.points)
                    painter->drawEllipse(px(p), RING / 2, RING / 2);
                break;
            case OverlayShape::Kind::Text:
                // The first point anchors the text, which starts 6 pixels to its right and 6 above
                // it.
                if (!shape.points.empty())
                    painter->drawText(px(shape.points[0]) + QPointF(6, -6), shape.text);
                break;
        }
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------
// LegendItem

namespace {

constexpr int LEGEND_MARGIN = 6;   // from the axes' corner
constexpr int LEGEND_PADDING = 5;  // inside the box
constexpr int LEGEND_GAP = 5;
constexpr int LEGEND_DOT = 7;
constexpr int LEGEND_SWATCH = 18;
constexpr int LEGEND_BAR = 40;  // a confidence swatch: a bar from 0 to 1
// Also the size of the axis titles.
constexpr int SMALL_TEXT_POINTS = 8;

QFont legend_font(const QCustomPlot* plot) {
    QFont f = plot->font();
    f.setPointSize(SMALL_TEXT_POINTS);
    return f;
}

}  // namespace

LegendItem::LegendItem(PlotCanvas* canvas, std::vector<LegendEntry> entries, bool confidence,
                       double alpha)
    : QCPLayerable(canvas),
      entries_(std::move(entries)),
      confidence_(confidence),
      alpha_(std::clamp(alpha, 0.0, 1.0)) {
    setAntialiased(true);
}

void LegendItem::applyDefaultAntialiasingHint(QCPPainter* painter) const {
    applyAntialiasingHint(painter, mAntialiased, QCP::aeLegend);
}

QRect LegendItem::clipRect() const {
    return axes_rect(mParentPlot);
}

// The swatch width, row height and number of rows must be worked out exactly as in draw, or the
// entries would run out of the frame. With a font height of 13, three entries and the confidence
// row, the height is 2 * 5 + 4 * 13 = 62.
QRectF LegendItem::box() const {
    const QFontMetricsF fm(legend_font(mParentPlot));
    const double swatch = confidence_ ? LEGEND_BAR : LEGEND_SWATCH;
    double names = confidence_ ? fm.horizontalAdvance(QStringLiteral("confidence")) : 0.0;
    for (const LegendEntry& e : entries_)
        names = std::max(names, fm.horizontalAdvance(e.name));
    const double row = std::max<double>(fm.height(), LEGEND_DOT + 3);
    const auto rows = static_cast<double>(entries_.size() + (confidence_ ? 1 : 0));
    const double w = 2 * LEGEND_PADDING + LEGEND_DOT + swatch + names + 2 * LEGEND_GAP;
    const double h = 2 * LEGEND_PADDING + rows * row;
    const QRect axes = axes_rect(mParentPlot);
    // Anchored at the upper right corner of the axes, so a longer name makes the box grow to the
    // left.
    return {axes.right() - LEGEND_MARGIN - w, axes.top() + LEGEND_MARGIN + 1.0, w, h};
}

void LegendItem::draw(QCPPainter* painter) {
    if (entries_.empty()) return;
    const QFont font = legend_font(mParentPlot);
    const QFontMetricsF fm(font);
    const QRectF frame = box();
    const double swatch = confidence_ ? LEGEND_BAR : LEGEND_SWATCH;
    const double row = std::max<double>(fm.height(), LEGEND_DOT + 3);
    painter->save();
    painter->setFont(font);
    painter->setPen(QPen(QColor(150, 150, 150), 0.8));
    painter->setBrush(QColor(255, 255, 255, 235));
    painter->drawRect(frame);
    // Swatches as the surface paints them: the colour at the surface's opacity over white.
    const auto painted = [this](QColor c, double confidence) {
        // An opacity of 0.4 at a confidence of 0.5 gives 0.2.
        c.setAlphaF(std::clamp(alpha_ * confidence, 0.0, 1.0));
        return c;
    };
    double y = frame.top() + LEGEND_PADDING;
    const double dot_x = frame.left() + LEGEND_PADDING;
    const double swatch_x = dot_x + LEGEND_DOT + LEGEND_GAP;
    const double name_x = swatch_x + swatch + LEGEND_GAP;
    for (const LegendEntry& e : entries_) {
        const double mid = y + row / 2;
        // An entry may lack a point colour or a region; the place stays blank, so that the names
        // remain aligned.
        if (e.point) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(*e.point);
            painter->drawRect(QRectF(dot_x, mid - LEGEND_DOT / 2.0, LEGEND_DOT, LEGEND_DOT));
        }
        const QRectF patch(swatch_x, mid - 5, swatch, 10);
        if (e.region) {
            painter->setPen(Qt::NoPen);
            if (confidence_) {
                // The ramp runs from fully transparent to the surface's opacity, matching a scale
                // from 0 to 1.
                QLinearGradient ramp(patch.topLeft(), patch.topRight());
                ramp.setColorAt(0.0, painted(*e.region, 0.0));
                ramp.setColorAt(1.0, painted(*e.region, 1.0));
                painter->setBrush(ramp);
            } else {
                painter->setBrush(painted(*e.region, 1.0));
            }
            painter->drawRect(patch);
        }
        painter->setPen(QPen(QColor(190, 190, 190), 0.6));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(patch);
        painter->setPen(Qt::black);
        painter->drawText(QRectF(name_x, y, frame.right() - name_x, row),
                          Qt::AlignLeft | Qt::AlignVCenter, e.name);
        y += row;
    }
    // y now stands below the last entry, on the extra row that box added for the scale.
    if (confidence_) {
        // The bar's scale: no confidence at its left end, full at its right.
        painter->setPen(QColor(60, 60, 60));
        const QRectF scale(swatch_x, y, swatch, row);
        painter->drawText(scale, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("0"));
        painter->drawText(scale, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("1"));
        painter->drawText(QRectF(name_x, y, frame.right() - name_x, row),
                          Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("confidence"));
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------
// PlotCanvas

PlotCanvas::PlotCanvas(QWidget* parent) : QCustomPlot(parent) {
    setBackground(Qt::white);
    setPlottingHint(QCP::phFastPolylines, true);
    setNotAntialiasedElements(QCP::aeAll);
    setAntialiasedElements(QCP::aeAxes);
    axisRect()->setAutoMargins(QCP::msAll);

    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        // Each axis gets a ticker of its own, because a shared one would give x and y the same
        // fixed ticks.
        axis->setTicker(QSharedPointer<QCPAxisTicker>(new FixedTicker));
        axis->setSubTicks(false);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(4);
        axis->grid()->setSubGridVisible(false);
        axis->grid()->setZeroLinePen(Qt::NoPen);
    }
    // A closed box around the data, as plots usually have.
    for (QCPAxis* axis : {xAxis2, yAxis2}) {
        // The opposite axes are shown for their lines alone; apply_limits still keeps their ranges
        // equal to those of the main axes.
        axis->setVisible(true);
        axis->setTickLabels(false);
        axis->setTicks(false);
        axis->grid()->setVisible(false);
    }
    reset_axes();

    connect(this, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* e) { emit press_event(to_plot_event(e)); });
    connect(this, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* e) { emit move_event(to_plot_event(e)); });
    connect(this, &QCustomPlot::mouseRelease, this,
            [this](QMouseEvent* e) { emit release_event(to_plot_event(e)); });
}

PlotCanvas::~PlotCanvas() {
    // Our items live in the plot's layers; let them go before the layers do.
    for (auto& item : items_)
        delete item.data();
}

ScatterItem* PlotCanvas::scatter(const std::vector<double>& x, const std::vector<double>& y,
                                 double size, const QColor& color) {
    // Items land on the current layer and are painted in the order they were made, so later ones
    // cover earlier ones. The pointer returned stays valid until remove, clear_axes or the end of
    // the canvas deletes the item.
    auto* item = new ScatterItem(this, size, color);  // owned by the plot (QObject parent)
    item->set_points(x, y);
    items_.emplace_back(item);
    return item;
}

ContourItem* PlotCanvas::contourf(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const Eigen::MatrixXd& z, const std::string& cmap, double alpha) {
    // Null comes back for a grid that does not fit its axes and, below, for a surface without a
    // finite value, so callers have to test the result.
    if (z.rows() != static_cast<Eigen::Index>(ys.size()) ||
        z.cols() != static_cast<Eigen::Index>(xs.size()) || xs.size() < 2 || ys.size() < 2)
        return nullptr;
    const std::vector<double> levels = contour_levels(z);
    if (levels.size() < 2) return nullptr;
    std::vector<ContourBand> bands = isobands(xs, ys, z, levels);
    const ColorMap& map = colormap_or_fallback(cmap);
    const std::size_t n = bands.size();
    for (std::size_t k = 0; k < n; ++k)
        bands[k].color = band_color(map, k, n);
    auto* item = new ContourItem(this, std::move(bands), alpha);  // owned by the plot
    items_.emplace_back(item);
    return item;
}

ImageItem* PlotCanvas::image(QImage picture, const QRectF& data_rect) {
    auto* item = new ImageItem(this, std::move(picture), data_rect);  // owned by the plot
    items_.emplace_back(item);
    return item;
}

OverlayItem* PlotCanvas::overlay(std::vector<OverlayShape> shapes, const QColor& color,
                                 double width) {
    auto* item = new OverlayItem(this, std::move(shapes), color, width);  // owned by the plot
    items_.emplace_back(item);
    return item;
}

LegendItem* PlotCanvas::class_legend(std::vector<LegendEntry> entries, bool confidence,
                                     double alpha) {
    auto* item = new LegendItem(this, std::move(entries), confidence, alpha);  // owned by the plot
    items_.emplace_back(item);
    return item;
}

void PlotCanvas::remove(QCPLayerable* item) {
    // The pointer is compared, never followed, so an item this canvas does not hold, or has
    // already removed, is ignored.
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [item](const auto& p) { return p.data() == item; });
    if (it == items_.end()) return;
    delete it->data();
    items_.erase(it);
}

void PlotCanvas::clear_axes() {
    for (auto& item : items_)
        delete item.data();
    // The list is emptied as soon as the items are deleted, so that no later lookup meets them.
    items_.clear();
    reset_axes();
}

void PlotCanvas::reset_axes() {
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        // Undoes limits, reversal, fixed ticks, label size and grid pen. Axis titles and the
        // visibility of the grid stay as they were.
        axis->setRangeReversed(false);
        axis->setRange(0.0, 1.0);
        if (auto* t = fixed_ticker(axis)) t->fixed.clear();
        axis->setTickLabelFont(font());
        // A pen of width 0 is cosmetic: one pixel at any scale.
        axis->grid()->setPen(QPen(QColor(200, 200, 200), 0, Qt::DotLine));
    }
}

namespace {

bool apply_limits(QCPAxis* axis, QCPAxis* twin, double first, double last) {
    if (!std::isfinite(first) || !std::isfinite(last)) return false;
    double lo = std::min(first, last);
    double hi = std::max(first, last);
    // An axis needs a span, so equal limits are widened by 5% to each side: 2 becomes 1.9 to 2.1,
    // and 0, which has no size to take a share of, becomes -0.05 to 0.05.
    if (lo == hi) {
        const double delta = lo == 0.0 ? 0.05 : 0.05 * std::abs(lo);
        lo -= delta;
        hi += delta;
    }
    // QCustomPlot refuses ranges that are too narrow or too large for its arithmetic. Every false
    // return leaves both axes as they were.
    if (!QCPRange::validRange(lo, hi)) return false;
    for (QCPAxis* a : {axis, twin}) {
        a->setRange(lo, hi);
        // The range itself is stored in ascending order; limits given as 10, 0 become 0 to 10 with
        // the axis reversed.
        a->setRangeReversed(first > last);
    }
    return true;
}

std::pair<double, double> limits_of(const QCPAxis* axis) {
    const QCPRange r = axis->range();
    // The reverse of apply_limits: a reversed axis gives its upper end first, so the result can be
    // passed back to the setter and keeps the direction.
    return axis->rangeReversed() ? std::pair{r.upper, r.lower} : std::pair{r.lower, r.upper};
}

void apply_ticks(QCPAxis* axis, const std::vector<double>& ticks) {
    // An empty list returns the axis to automatic ticks.
    if (auto* t = fixed_ticker(axis)) t->fixed = ticks;
}

}  // namespace

bool PlotCanvas::set_xlim(double first, double last) {
    return apply_limits(xAxis, xAxis2, first, last);
}
bool PlotCanvas::set_ylim(double first, double last) {
    return apply_limits(yAxis, yAxis2, first, last);
}
std::pair<double, double> PlotCanvas::get_xlim() const {
    return limits_of(xAxis);
}
std::pair<double, double> PlotCanvas::get_ylim() const {
    return limits_of(yAxis);
}

void PlotCanvas::set_xticks(const std::vector<double>& ticks) {
    apply_ticks(xAxis, ticks);
}
void PlotCanvas::set_yticks(const std::vector<double>& ticks) {
    apply_ticks(yAxis, ticks);
}

std::vector<double> PlotCanvas::get_xticks() const {
    const auto* t = fixed_ticker(xAxis);
    // An empty result means automatic ticks, not an axis without ticks.
    return t ? t->fixed : std::vector<double>{};
}

void PlotCanvas::set_tick_label_size(int points) {
    for (QCPAxis* axis : {xAxis, yAxis}) {
        QFont f = axis->tickLabelFont();
        f.setPointSize(points);
        axis->setTickLabelFont(f);
    }
}

void PlotCanvas::set_grid(const QColor& color, double width, double alpha) {
    QColor c = color;
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->grid()->setVisible(true);
        // This pen lasts until reset_axes, and so also clear_axes, puts the dotted one back.
        axis->grid()->setPen(QPen(c, width, Qt::SolidLine));
        axis->grid()->setLayer(QStringLiteral("grid"));  // beneath the data
    }
}

void PlotCanvas::set_axis_titles(const QString& x, const QString& y) {
    xAxis->setLabel(x);
    yAxis->setLabel(y);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        QFont f = axis->labelFont();
        f.setPointSize(SMALL_TEXT_POINTS);
        axis->setLabelFont(f);
        axis->setLabelPadding(2);
    }
}

void PlotCanvas::draw_idle() {
    // Queued, so several calls before control returns to the event loop end in one repaint.
    replot(QCustomPlot::rpQueuedReplot);
}

std::vector<ScatterItem*> PlotCanvas::scatter_items() const {
    std::vector<ScatterItem*> out;
    for (const auto& item : items_)
        if (auto* s = qobject_cast<ScatterItem*>(item.data())) out.push_back(s);
    return out;
}

std::vector<ContourItem*> PlotCanvas::contour_items() const {
    std::vector<ContourItem*> out;
    for (const auto& item : items_)
        if (auto* c = qobject_cast<ContourItem*>(item.data())) out.push_back(c);
    return out;
}

std::vector<ImageItem*> PlotCanvas::image_items() const {
    std::vector<ImageItem*> out;
    for (const auto& item : items_)
        if (auto* c = qobject_cast<ImageItem*>(item.data())) out.push_back(c);
    return out;
}

std::vector<OverlayItem*> PlotCanvas::overlay_items() const {
    std::vector<OverlayItem*> out;
    for (const auto& item : items_)
        if (auto* c = qobject_cast<OverlayItem*>(item.data())) out.push_back(c);
    return out;
}

std::vector<LegendItem*> PlotCanvas::legend_items() const {
    std::vector<LegendItem*> out;
    for (const auto& item : items_)
        if (auto* c = qobject_cast<LegendItem*>(item.data())) out.push_back(c);
    return out;
}

PlotMouseEvent PlotCanvas::to_plot_event(const QMouseEvent* event) const {
    PlotMouseEvent out;
    out.button = event->button();
    // Outside the axes inaxes and the coordinates keep their defaults, so a receiver has to check
    // inaxes before it uses xdata or ydata.
    if (axes_rect(this).contains(event->pos())) {
        out.inaxes = true;
        out.xdata = xAxis->pixelToCoord(event->pos().x());
        out.ydata = yAxis->pixelToCoord(event->pos().y());
    }
    return out;
}

}  // namespace zarn
