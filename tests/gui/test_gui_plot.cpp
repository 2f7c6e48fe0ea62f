// The plotting layer: colours, colour maps, isobands, limits, ticks, redraws and items.
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>

#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_plot.h"
#include "gui_test_main.h"
#include "support/tolv_num_tools.h"

using namespace zarn;

namespace {

// Signed area by the shoelace sum: the sign follows the winding, so a hole wound the other way is
// subtracted. The loop adds no closing edge, so a polygon has to repeat its first point at the
// end. The unit square (0,0), (1,0), (1,1), (0,1), (0,0) sums to 2 and gives 1.
double area_of(const QPainterPath& path) {
    double total = 0.0;
    for (const QPolygonF& poly : path.toSubpathPolygons()) {
        double s = 0.0;
        for (int i = 0; i + 1 < poly.size(); ++i)
            s += poly[i].x() * poly[i + 1].y() - poly[i + 1].x() * poly[i].y();
        total += s / 2.0;
    }
    return total;
}

// A label grid over [-1, 1]^2 with n points per side.
struct Grid {
    std::vector<double> xs, ys;
    // Rows follow ys and columns follow xs, so z(i, j) is the value at (xs[j], ys[i]). Swapping
    // the two would mirror the picture along the diagonal.
    Eigen::MatrixXd z;
};

template <class F>
Grid label_grid(int n, F label) {
    // Both ends are grid points, so the spacing is 2 / (n - 1): 0.05 for the 41 points of the
    // first isoband test.
    Grid g{linspace(-1, 1, n), linspace(-1, 1, n), Eigen::MatrixXd(n, n)};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            g.z(i, j) = label(g.xs[j], g.ys[i]);
    return g;
}

// The small tolerance absorbs the rounding of interpolated coordinates.
bool on_grid_line(double v, const std::vector<double>& lines) {
    for (double l : lines)
        if (std::abs(v - l) < 1e-12) return true;
    return false;
}

}  // namespace

// Works on the plotting classes directly: the tests that draw create a canvas of their own, and
// the others call free functions, so no program window or menu is involved.
class PlotTest : public QObject {
    Q_OBJECT

  private slots:
    void named_colours() {
        const auto& names = named_color_names();
        QCOMPARE(names.size(), std::size_t(148));
        QVERIFY(std::is_sorted(names.begin(), names.end()));
        // adjacent_find() sees just neighbouring duplicates, which is enough because the line
        // above has shown that the list is sorted.
        QVERIFY(std::adjacent_find(names.begin(), names.end()) == names.end());
        QCOMPARE(names.front(), std::string("aliceblue"));
        QCOMPARE(names.back(), std::string("yellowgreen"));
        QCOMPARE(*named_color("rebeccapurple"), QColor(0x66, 0x33, 0x99));
        // Every name Qt knows as an SVG colour has Qt's value.
        int checked = 0;
        for (const auto& n : names) {
            const QString qn = QString::fromStdString(n);
            if (!QColor::isValidColor(qn)) continue;
            QCOMPARE(named_color(n)->rgb(), QColor(qn).rgb());
            ++checked;
        }
        // The loop skips names that Qt doesn't know. Without this floor the comparison could pass
        // with next to nothing compared.
        QVERIFY(checked >= 140);
        // The lookup minds upper and lower case, and "color" is not a colour either.
        // color_or_black() turns such a miss into black, but takes the "#rrggbb" form.
        QVERIFY(!named_color("Red"));
        QVERIFY(!named_color("color"));
        QCOMPARE(color_or_black("nosuch"), QColor(Qt::black));
        QCOMPARE(color_or_black("#102030"), QColor(0x10, 0x20, 0x30));
    }

    void colour_maps() {
        const auto& names = colormap_names();
        for (const char* n :
             {"viridis", "plasma",  "inferno",  "magma",  "cividis", "cool",   "hot",
              "spring",  "summer",  "autumn",   "winter", "bone",    "copper", "gray",
              "jet",     "rainbow", "coolwarm", "turbo",  "Blues",   "tab10",  "winter_r"})
            QVERIFY2(std::find(names.begin(), names.end(), n) != names.end(), n);
        QVERIFY(!find_colormap("nosuch"));
        QVERIFY(!find_colormap(""));

        // Dereferences the result without a check, so it is meant for maps that exist; unknown
        // names are tested above on the pointer-like result itself.
        const auto rgb = [](const char* map, double x) { return find_colormap(map)->at(x); };
        QCOMPARE(rgb("winter", 0.0), QColor(0, 0, 255));
        QCOMPARE(rgb("winter", 1.0), QColor(0, 255, 128));
        QCOMPARE(rgb("winter_r", 0.0), QColor(0, 255, 128));
        QCOMPARE(rgb("viridis", 0.0), QColor(0x44, 0x01, 0x54));
        QCOMPARE(rgb("viridis", 1.0), QColor(0xfd, 0xe7, 0x25));
        QCOMPARE(rgb("magma", 1.0), QColor(0xfc, 0xfd, 0xbf));
        QCOMPARE(rgb("jet", 0.0), QColor(0, 0, 128));
        QCOMPARE(rgb("jet", 1.0), QColor(128, 0, 0));
        QCOMPARE(rgb("hot", 1.0), QColor(255, 255, 255));
        QCOMPARE(rgb("gray", 0.5), QColor(128, 128, 128));
        QCOMPARE(rgb("cool", 0.0), QColor(0, 255, 255));
        QCOMPARE(rgb("tab10", 0.0), QColor(0x1f, 0x77, 0xb4));
        QCOMPARE(rgb("rainbow", 0.0), QColor(128, 0, 255));
        // Out of range and NaN stay on the map's ends.
        QCOMPARE(rgb("winter", -3.0), rgb("winter", 0.0));
        QCOMPARE(rgb("winter", 7.0), rgb("winter", 1.0));
        QCOMPARE(rgb("winter", std::nan("")), rgb("winter", 0.0));
    }

    void isobands_of_a_label_grid_tile_the_grid() {
        const Grid g = label_grid(41, [](double x, double y) { return x + y > 0.3 ? 2.0 : 0.0; });
        const auto levels = contour_levels(g.z);
        // The labels are 0 and 2, and the levels lie half a unit to either side of the whole
        // numbers between them. Label 1 gets a band of its own although no grid point has it.
        QCOMPARE(levels, (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
        const auto bands = isobands(g.xs, g.ys, g.z, levels);
        QCOMPARE(bands.size(), std::size_t(3));
        double total = 0.0;
        for (const auto& b : bands) {
            const double a = area_of(b.path);
            QVERIFY(a >= 0.0);  // all wound the same way
            total += a;
        }
        // The square measures 2 by 2. Together with the winding check, a total of 4 shows that the
        // bands leave no area out and count none twice.
        QVERIFY(std::abs(total - 4.0) < 1e-9);
        // Between 0 and 2 a thin band of 1 follows the boundary; the regions split the square
        // along the line x + y = 0.3.
        const double lower = area_of(bands[0].path) + area_of(bands[1].path) / 2;
        // The part above the line is a right triangle at the corner (1, 1) with legs of 2 - 0.3 =
        // 1.7 and an area of 1.445, which leaves 2.555. The thin band straddles the line, so half
        // of it is counted to the lower side.
        const double expected = 4.0 - (2.0 - 0.3) * (2.0 - 0.3) / 2;  // below the line
        QVERIFY2(std::abs(lower - expected) < 0.05, qPrintable(QString::number(lower)));
    }

    void isoband_boundaries_are_interpolated() {
        const double r = 0.6;
        const Grid g =
            label_grid(50, [&](double x, double y) { return x * x + y * y < r * r ? 1.0 : 0.0; });
        const auto bands = isobands(g.xs, g.ys, g.z, contour_levels(g.z));
        QCOMPARE(bands.size(), std::size_t(2));
        // Band 1 lies between 0.5 and 1.5 and so holds the disc. Its area should be near pi * 0.36
        // = 1.131.
        QVERIFY(std::abs(area_of(bands[1].path) - M_PI * r * r) < 0.03);
        // The boundary runs through points between grid nodes, close to the circle; a map of
        // whole cells would only have corners on the grid.
        const double h = g.xs[1] - g.xs[0];
        int between = 0;
        for (const QPolygonF& poly : bands[1].path.toSubpathPolygons()) {
            for (const QPointF& p : poly) {
                // A point on both a vertical and a horizontal grid line is a grid node. An
                // interpolated point lies on one of them at most: between a 0 and a 1 the level
                // 0.5 is crossed halfway.
                if (on_grid_line(p.x(), g.xs) && on_grid_line(p.y(), g.ys)) continue;
                ++between;
                QVERIFY(std::abs(std::hypot(p.x(), p.y()) - r) < h);
            }
        }
        QVERIFY(between > 50);
    }

    void contour_levels_for_other_grids() {
        Eigen::MatrixXd z(2, 2);
        z << 0.0, 0.5, 1.0, 2.0;
        // 0.5 is not a whole number, so the values don't count as labels and the range is split by
        // nine levels instead.
        QCOMPARE(contour_levels(z).size(), std::size_t(9));
        z.setConstant(std::nan(""));
        QVERIFY(contour_levels(z).empty());
        // NaN is left out when the levels are chosen: the single label 3 gives 2.5 and 3.5. The
        // grid has just one cell, and with its missing corner that cell adds no area.
        z << 3, 3, 3, std::nan("");
        QCOMPARE(contour_levels(z), (std::vector<double>{2.5, 3.5}));
        // Cells with a missing corner stay empty.
        const auto bands = isobands({0, 1}, {0, 1}, z, contour_levels(z));
        QCOMPARE(area_of(bands[0].path), 0.0);
        // Whole values of 2^53 and more, where adding one changes nothing: a few levels, in
        // order, never one a unit.
        for (const double big : {1e17, 9007199254740992.0, -1e17}) {
            // Near 1e17 neighbouring doubles are 16 apart, so big + 16 and big + 32 are distinct
            // values while big + 0.5 is big again. Levels at half units can't be formed here.
            z << big, big + 16, big, big + 32;
            const auto levels = contour_levels(z);
            QVERIFY(levels.size() >= 2 && levels.size() <= 9);
            QVERIFY(std::is_sorted(levels.begin(), levels.end()));
            z.setConstant(big);
            QCOMPARE(contour_levels(z).size(), std::size_t(2));
            // A constant grid still needs a level strictly below and one strictly above its value,
            // or the band between them would be empty.
            QVERIFY(contour_levels(z).front() < big && big < contour_levels(z).back());
        }
    }

    void contour_fill_has_no_seams() {
        PlotCanvas canvas;
        canvas.resize(300, 300);
        canvas.set_xlim(-1, 1);
        canvas.set_ylim(-1, 1);
        const Grid g = label_grid(100, [](double x, double y) {
            // Cuts the plane into five sectors labelled 0 to 4 by angle. The angle pi gives
            // exactly 5, which % 5 folds back to 0.
            return double(int(std::floor((std::atan2(y, x) + M_PI) / (2 * M_PI) * 5)) % 5);
        });
        ContourItem* item = canvas.contourf(g.xs, g.ys, g.z, "viridis", 0.4);
        QVERIFY(item);
        QCOMPARE(item->alpha(), 0.4);
        QCOMPARE(item->bands().size(), std::size_t(5));
        QCOMPARE(item->bands().front().color, find_colormap("viridis")->at(0.0));
        QCOMPARE(item->bands().back().color, find_colormap("viridis")->at(1.0));
        canvas.replot();
        const QImage img = canvas.toPixmap(300, 300).toImage();
        // Pulled in by two pixels, so that the frame lines at the edge stay out of the count.
        const QRect r = canvas.axisRect()->rect().adjusted(2, 2, -2, -2);
        // The five bands cover the whole axes. A gap between neighbours would let the plain
        // background through, so a single pure white pixel marks a seam.
        int white = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (QColor(img.pixel(x, y)) == QColor(Qt::white)) ++white;
        QCOMPARE(white, 0);
        // Translucent: the white background shows through.
        const QColor c(img.pixel(r.center()));
        // At alpha 0.4 the white background adds 0.6 * 255 = 153 to each channel, so even the dark
        // end of viridis stays well above 100. Drawn opaque, that end has a lightness of about 42.
        QVERIFY(c.lightness() > 100);
    }

    void contourf_rejects_mismatched_grids() {
        PlotCanvas canvas;
        // Three ys don't fit a matrix of two rows. The next call has matching sizes, but a single
        // grid point spans no cell.
        QVERIFY(!canvas.contourf({0, 1}, {0, 1, 2}, Eigen::MatrixXd::Zero(2, 2), "winter", 0.4));
        QVERIFY(!canvas.contourf({0}, {0}, Eigen::MatrixXd::Zero(1, 1), "winter", 0.4));
        ContourItem* item =
            canvas.contourf({0, 1}, {0, 1}, Eigen::MatrixXd::Zero(2, 2), "no such map", 0.4);
        QVERIFY(item);
        QCOMPARE(item->bands().front().color, find_colormap("winter")->at(0.0));
    }

    void scatter_items_show_small_dots() {
        PlotCanvas canvas;
        canvas.resize(200, 200);
        canvas.set_xlim(-1, 1);
        canvas.set_ylim(-1, 1);
        ScatterItem* item = canvas.scatter({0.0, 0.5}, {0.0}, 1.0, QColor(Qt::red));
        QCOMPARE(item->count(), std::size_t(1));  // pairs only
        // Replaces the earlier points. A point outside the limits and one with a NaN must not keep
        // the valid one at the origin from being drawn.
        item->set_points({0.0, 2.0, std::nan("")}, {0.0, 0.0, 0.0});
        item->set_color(QColor(Qt::blue));
        canvas.replot();
        const QImage img = canvas.toPixmap(200, 200).toImage();
        const QPoint p(int(canvas.xAxis->coordToPixel(0.0)), int(canvas.yAxis->coordToPixel(0.0)));
        QCOMPARE(QColor(img.pixel(p)), QColor(Qt::blue));
        QVERIFY(marker_pixels(1.0) >= 2.0);
        QCOMPARE(canvas.scatter_items().size(), std::size_t(1));
        canvas.clear_axes();
        QVERIFY(canvas.scatter_items().empty());
    }

    void limits_and_ticks() {
        PlotCanvas canvas;
        QVERIFY(canvas.set_xlim(5, -5));
        // Reversed limits come back as they were given, while the axis itself stores an ordered
        // range and a reversed flag.
        QCOMPARE(canvas.get_xlim(), std::make_pair(5.0, -5.0));
        QVERIFY(canvas.xAxis->rangeReversed());
        QVERIFY(canvas.set_xlim(-2, 3));
        QCOMPARE(canvas.get_xlim(), std::make_pair(-2.0, 3.0));
        QVERIFY(!canvas.set_ylim(std::nan(""), 1));
        QVERIFY(!canvas.set_ylim(0, std::numeric_limits<double>::infinity()));
        QVERIFY(canvas.set_ylim(2, 2));  // widened
        const auto [lo, hi] = canvas.get_ylim();
        QVERIFY(lo < 2 && hi > 2);

        canvas.resize(300, 200);
        canvas.set_xlim(-1, 1);
        canvas.set_xticks(linspace(-1, 1, 9));
        canvas.set_ylim(0, 1e-3);
        canvas.set_yticks(linspace(0, 1e-3, 9));
        // The tick labels are made during a replot, so they can't be read before it. The decimals
        // follow the tick spacing: two for 0.25, five for 0.000125.
        canvas.replot();
        QCOMPARE(canvas.xAxis->tickVectorLabels(),
                 QVector<QString>(
                     {"-1.00", "-0.75", "-0.50", "-0.25", "0.00", "0.25", "0.50", "0.75", "1.00"}));
        QCOMPARE(canvas.yAxis->tickVectorLabels().front(), QString("0.00000"));
        QCOMPARE(canvas.yAxis->tickVectorLabels()[2], QString("0.00025"));
        canvas.clear_axes();
        QVERIFY(canvas.get_xticks().empty());
    }

    // Round limits: the data inside with a margin (thin where a wide one would leave much of
    // the frame empty), the step (span / intervals) 1, 2, 2.5 or 5
    // times a power of ten, both limits whole multiples of it.
    void round_limits_give_round_ticks() {
        // In the first row the limits 0.5 and 4.5 span 4, and over 8 intervals that is a step of
        // 0.5; both are multiples of it. A single value such as 5 also gets a span: 4.4 to 6.0
        // with a step of 0.2.
        const struct {
            double lo, hi, want_lo, want_hi;
        } cases[] = {
            {0.99, 2.96, 0.5, 4.5},       {11.03, 14.83, 11.0, 15.0}, {-3.2, -0.1, -3.5, 0.5},
            {1e6, 1.2e6, 0.95e6, 1.35e6}, {5.0, 5.0, 4.4, 6.0},       {0.0, 1.0, -0.2, 1.4},
        };
        for (const auto& c : cases) {
            const auto [lo, hi] = round_limits(c.lo, c.hi, 8);
            // Compared exactly, so a limit has to be the double nearest to its decimal form,
            // without rounding error from adding up steps.
            QVERIFY2(lo == c.want_lo && hi == c.want_hi,
                     qPrintable(QString("%1..%2 -> %3..%4").arg(c.lo).arg(c.hi).arg(lo).arg(hi)));
        }
        // What has no span to round keeps its limits.
        const double inf = std::numeric_limits<double>::infinity();
        QCOMPARE(round_limits(-inf, 1.0, 8), std::make_pair(-inf, 1.0));
    }

    void redraw_requests_coalesce() {
        PlotCanvas canvas;
        QSignalSpy spy(&canvas, &QCustomPlot::afterReplot);
        for (int i = 0; i < 100; ++i)
            canvas.draw_idle();
        // A request just schedules a redraw. Nothing is drawn until the event loop runs, and then
        // the hundred requests end in a single replot.
        QCOMPARE(spy.count(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
    }

    void mouse_events_carry_data_coordinates() {
        // The signal spy stores the arguments as QVariant, which needs the event type to be
        // registered.
        qRegisterMetaType<PlotMouseEvent>();
        PlotCanvas canvas;
        canvas.resize(300, 300);
        canvas.set_xlim(0, 10);
        canvas.set_ylim(0, 10);
        // The axis rectangle is laid out during a replot, and coordToPixel() below depends on it.
        canvas.replot();
        QSignalSpy press(&canvas, &PlotCanvas::press_event);
        QSignalSpy moved(&canvas, &PlotCanvas::move_event);
        const QPoint inside(int(canvas.xAxis->coordToPixel(2.5)),
                            int(canvas.yAxis->coordToPixel(7.5)));
        QMouseEvent down(QEvent::MouseButtonPress, inside, Qt::RightButton, Qt::RightButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &down);
        QCOMPARE(press.count(), 1);
        const auto e = press.at(0).at(0).value<PlotMouseEvent>();
        QVERIFY(e.inaxes);
        // The cast to int shifts the position by less than a pixel. With 10 units on an axis
        // narrower than 300 pixels, a pixel is a little over 0.033 units, so 0.1 covers the loss.
        QVERIFY(std::abs(e.xdata - 2.5) < 0.1 && std::abs(e.ydata - 7.5) < 0.1);
        QCOMPARE(e.button, Qt::RightButton);
        QMouseEvent out(QEvent::MouseMove, QPoint(1, 1), Qt::NoButton, Qt::LeftButton,
                        Qt::NoModifier);
        QCoreApplication::sendEvent(&canvas, &out);
        QCOMPARE(moved.count(), 1);
        // The point (1, 1) lies in the margin outside the axes. The event is still reported,
        // marked as outside, so a handler has to test inaxes before it uses the coordinates.
        QVERIFY(!moved.at(0).at(0).value<PlotMouseEvent>().inaxes);
    }
};

ZARN_GUI_TEST_MAIN(PlotTest)
#include "test_gui_plot.moc"
