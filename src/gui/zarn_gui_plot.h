// The plotting layer: one set of axes on a QCustomPlot canvas, scatter items, filled
// contours of a grid, limits and ticks, a coalesced redraw and mouse events in data
// coordinates.
#pragma once

#include <Eigen/Dense>
#include <QColor>
#include <QImage>
#include <QMetaType>
#include <QPainterPath>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcustomplot.h>

namespace zarn {

class PlotCanvas;

// A mouse event of the canvas. Data coordinates exist only while the pointer is over the axes.
struct PlotMouseEvent {
    bool inaxes = false;
    double xdata = 0.0;
    double ydata = 0.0;
    Qt::MouseButton button = Qt::NoButton;
};

// Marker diameter in pixels for a marker size (area unit: size 1 is a small visible dot).
double marker_pixels(double size);

// A set of points drawn as dots of one colour.
class ScatterItem : public QCPLayerable {
    Q_OBJECT
  public:
    ScatterItem(PlotCanvas* canvas, double size, const QColor& color);

    void set_color(const QColor& color) { color_ = color; }
    const QColor& color() const { return color_; }
    double marker_size() const { return size_; }
    // Replaces the points; x and y are paired by index (the shorter length counts).
    void set_points(const std::vector<double>& x, const std::vector<double>& y);
    std::size_t count() const { return x_.size(); }
    const std::vector<double>& xs() const { return x_; }
    const std::vector<double>& ys() const { return y_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

  private:
    double size_;
    QColor color_;
    std::vector<double> x_, y_;
    std::vector<std::uint8_t> seen_;  // reused per draw: one flag per pixel of the axes
    std::vector<QRect> rects_;        // reused per draw
};

// One filled band of a contour plot: the region where lower <= z <= upper, as polygons in
// data coordinates, all wound the same way (filled with the winding rule).
struct ContourBand {
    double lower = 0.0;
    double upper = 0.0;
    QColor color;
    QPainterPath path;
};

// Filled isobands of a grid by marching squares: each cell whose corners lie in one band is
// part of that band whole; any other cell is split into four triangles around its centre
// value and each triangle is cut at the band levels by linear interpolation, so band
// boundaries are smooth lines between grid points. z has one row per y value and one column
// per x value. Cells with a non-finite corner stay empty. Colours are left unset.
std::vector<ContourBand> isobands(const std::vector<double>& xs, const std::vector<double>& ys,
                                  const Eigen::MatrixXd& z, const std::vector<double>& levels);

// Levels for z: for whole numbers (labels) one band per value, bounded half-way between
// values; otherwise eight equal bands from the smallest to the largest value. Empty when z
// holds no finite value.
std::vector<double> contour_levels(const Eigen::MatrixXd& z);

// The colour that contourf paints the value of z with in the named colour map (unknown names
// use "winter"): its band's place among z's bands. Absent when no band holds the value.
std::optional<QColor> contour_color(const Eigen::MatrixXd& z, double value,
                                    const std::string& cmap);

// Axis limits around lo..hi (lo <= hi) whose `intervals` + 1 evenly spaced ticks, the first
// and the last at the limits, are round numbers: the step is 1, 2, 2.5 or 5 times a power of
// ten and the limits are multiples of it. The data keep a margin of 5% of their span, or of
// a quarter per cent where that makes the frame at least a third smaller.
std::pair<double, double> round_limits(double lo, double hi, int intervals);

// Filled contour bands painted with an opacity, not antialiased, so that neighbouring bands
// meet without seams.
class ContourItem : public QCPLayerable {
    Q_OBJECT
  public:
    ContourItem(PlotCanvas* canvas, std::vector<ContourBand> bands, double alpha);

    const std::vector<ContourBand>& bands() const { return bands_; }
    double alpha() const { return alpha_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

  private:
    void fill_bands(QPainter* painter, const QTransform& to_pixels);

    std::vector<ContourBand> bands_;
    double alpha_;
    QTransform cached_transform_;
    std::vector<QPainterPath> cached_paths_;  // bands mapped by cached_transform_
    QImage image_;                            // the filled bands for the current view
    QTransform image_transform_;
};

// A picture spanning a rectangle of data coordinates (a confidence surface): drawn scaled to
// the axes' pixels with smooth filtering, so a grid of cells looks continuous. The picture's
// first row is the top (the largest y) of the rectangle.
class ImageItem : public QCPLayerable {
    Q_OBJECT
  public:
    ImageItem(PlotCanvas* canvas, QImage image, const QRectF& data_rect);

    const QImage& image() const { return image_; }
    const QRectF& data_rect() const { return rect_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

  private:
    QImage image_;
    QRectF rect_;
};

// A figure drawn over the data: lines and outlines in data coordinates, markers of a fixed
// size in pixels at data points, and short texts.
struct OverlayShape {
    enum class Kind {
        Polyline,  // points joined in order (closed when the last equals the first)
        Arrow,     // from points[0] to points[1], with a head at points[1]
        Cross,     // an x of MARKER pixels at each point
        Ring,      // a circle of RING pixels around each point
        Text       // text beside points[0]
    };
    Kind kind = Kind::Polyline;
    std::vector<QPointF> points;
    QString text;
};

class OverlayItem : public QCPLayerable {
    Q_OBJECT
  public:
    static constexpr double MARKER = 9.0;
    static constexpr double RING = 7.0;

    OverlayItem(PlotCanvas* canvas, std::vector<OverlayShape> shapes, const QColor& color,
                double width);

    const std::vector<OverlayShape>& shapes() const { return shapes_; }
    void set_shapes(std::vector<OverlayShape> shapes) { shapes_ = std::move(shapes); }
    const QColor& color() const { return color_; }

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

  private:
    std::vector<OverlayShape> shapes_;
    QColor color_;
    double width_;
};

// One row of a legend: the class's name, the colour of its points (none: it has no points
// here) and the colour of its region (none: the model has no region for it).
struct LegendEntry {
    QString name;
    std::optional<QColor> point;
    std::optional<QColor> region;
};

// A legend in the top right corner of the axes, above everything: a row per class with a dot
// of its points' colour and a swatch of its region's colour as the surface paints it (its
// opacity alpha). With a confidence surface each swatch fades from no confidence (left) to
// full (right), and a last row reads the bar from 0 to 1.
class LegendItem : public QCPLayerable {
    Q_OBJECT
  public:
    LegendItem(PlotCanvas* canvas, std::vector<LegendEntry> entries, bool confidence, double alpha);

    const std::vector<LegendEntry>& entries() const { return entries_; }
    bool confidence() const { return confidence_; }
    // Where the legend is drawn, in the canvas's pixels.
    QRectF box() const;

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

  private:
    std::vector<LegendEntry> entries_;
    bool confidence_;
    double alpha_;
};

// The canvas with its one set of axes.
class PlotCanvas : public QCustomPlot {
    Q_OBJECT
  public:
    explicit PlotCanvas(QWidget* parent = nullptr);
    ~PlotCanvas() override;

    // A new scatter item on the axes (drawn above what is already there).
    ScatterItem* scatter(const std::vector<double>& x, const std::vector<double>& y, double size,
                         const QColor& color);
    // Filled contours of z over the grid xs by ys in the named colour map (unknown names use
    // "winter") with the given opacity. Returns nullptr and draws nothing when the grid and z
    // do not fit together or z holds no finite value.
    ContourItem* contourf(const std::vector<double>& xs, const std::vector<double>& ys,
                          const Eigen::MatrixXd& z, const std::string& cmap, double alpha);

    // A picture over the data rectangle (see ImageItem), above what is already there.
    ImageItem* image(QImage picture, const QRectF& data_rect);
    // Figures over the data (see OverlayItem), above what is already there.
    OverlayItem* overlay(std::vector<OverlayShape> shapes, const QColor& color, double width);
    // A legend of the classes (see LegendItem), above what is already there; named apart from
    // the plot's own legend, which the experiment charts use.
    LegendItem* class_legend(std::vector<LegendEntry> entries, bool confidence, double alpha);
    // Removes one item made by this canvas.
    void remove(QCPLayerable* item);

    // Discards every item (scatter and contour) and resets the axes' limits, ticks and style.
    void clear_axes();

    // Limits as given: a pair from high to low shows the axis reversed. Equal values are
    // widened a little so the axis keeps a width. Non-finite or unplottable limits change
    // nothing and give false.
    bool set_xlim(double first, double last);
    bool set_ylim(double first, double last);
    std::pair<double, double> get_xlim() const;
    std::pair<double, double> get_ylim() const;

    void set_xticks(const std::vector<double>& ticks);
    void set_yticks(const std::vector<double>& ticks);
    std::vector<double> get_xticks() const;
    void set_tick_label_size(int points);
    // Major grid lines beneath the data.
    void set_grid(const QColor& color, double width, double alpha);
    // The titles under the x axis and beside the y axis; empty: none (and no room taken).
    void set_axis_titles(const QString& x, const QString& y);

    // Redraw at the next idle moment of the event loop, once however often it is asked.
    void draw_idle();

    std::vector<ScatterItem*> scatter_items() const;
    std::vector<ContourItem*> contour_items() const;
    std::vector<ImageItem*> image_items() const;
    std::vector<OverlayItem*> overlay_items() const;
    std::vector<LegendItem*> legend_items() const;

  signals:
    void press_event(const zarn::PlotMouseEvent& event);
    void move_event(const zarn::PlotMouseEvent& event);
    void release_event(const zarn::PlotMouseEvent& event);

  private:
    PlotMouseEvent to_plot_event(const QMouseEvent* event) const;
    void reset_axes();

    std::vector<QPointer<QCPLayerable>> items_;
};

}  // namespace zarn

Q_DECLARE_METATYPE(zarn::PlotMouseEvent)
