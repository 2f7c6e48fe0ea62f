// The Train and Eval displays: a plot canvas with the classes' points, mouse drawing of single
// points or Gaussian brush clouds, and each display's class records.
#pragma once

#include <Eigen/Dense>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/zarn_gui_plot.h"

class QMimeData;

namespace zarn {

inline constexpr const char* SURFACE_COLOR = "winter";
// The axes run from -DEFAULT to DEFAULT until the user sets ranges.
inline constexpr double DEFAULT = 1.0;
// Ticks per axis, and the marker size of every class's points.
inline constexpr int TICK_COUNT = 9;
inline constexpr double MARKER_SIZE = 1.0;

// Points one Gaussian brush event may add, and points one class may hold on a display; larger
// requests add nothing rather than exhaust the memory or stall the window.
inline constexpr std::int64_t MAX_BRUSH_POINTS = 100000;
inline constexpr std::size_t MAX_CLASS_POINTS = 10000000;

// The colour waiting for the next class: none, refused, or a colour name.
struct PendingColor {
    enum class Kind { Unset, Rejected, Named };
    Kind kind = Kind::Unset;
    std::string name;

    static PendingColor unset() { return {}; }
    static PendingColor rejected() { return {Kind::Rejected, {}}; }
    static PendingColor named(std::string n) { return {Kind::Named, std::move(n)}; }
    bool is_unset() const { return kind == Kind::Unset; }
    bool is_rejected() const { return kind == Kind::Rejected; }
    bool is_named() const { return kind == Kind::Named; }
    bool operator==(const PendingColor&) const = default;
};

// The one local file that a drag carries, or an empty text (several files, a link on the web).
QString dropped_file(const QMimeData* mime);

struct ClassEntry {
    QPointer<ScatterItem> item;  // null while the class has no plot item yet
    std::vector<double> x;
    std::vector<double> y;
    bool fresh = true;
    std::string color;
};

// Class name to record, in insertion order.
class ClassInfo {
  public:
    using Item = std::pair<std::string, ClassEntry>;

    ClassEntry* find(const std::string& name);
    const ClassEntry* find(const std::string& name) const;
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    // Replaces the record in its place, or appends it.
    ClassEntry& set(const std::string& name, ClassEntry entry);
    bool erase(const std::string& name);
    void clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    std::vector<std::string> names() const;

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

  private:
    std::vector<Item> items_;
};

class PlotDisplay : public QWidget {
    Q_OBJECT
  public:
    PlotCanvas* canvas = nullptr;
    QLabel* label = nullptr;
    std::vector<double> x;  // the empty sequences given to new records
    std::vector<double> y;
    Eigen::Matrix2d cov;
    std::optional<std::int64_t> num_points = 25;
    std::vector<std::string> colors;
    std::vector<std::string> colors_used;
    PendingColor color_c;
    std::optional<std::string> current_class;
    std::vector<std::string>* t_current_class = nullptr;  // the controller's class-name list
    bool once_c = true;
    ClassInfo class_info;
    bool pressed = false;
    // While a run works on the displays' data, the mouse draws nothing.
    bool locked = false;
    // True while the display shows a result (a surface), until its plot items are cleared.
    bool result_shown = false;
    std::string draw = "point";
    std::vector<double> x_axis;
    std::vector<double> y_axis;
    // The axes' titles: the column names of an imported table, empty otherwise.
    std::string x_title;
    std::string y_title;

    void initUI();
    void clear_plot();
    void clear_result_plot();
    virtual void remove_class(const std::string& name);
    void on_press(const PlotMouseEvent& event);
    void on_move(const PlotMouseEvent& event);
    void on_release(const PlotMouseEvent& event);
    void set_point() { draw = "point"; }
    void set_gauss() { draw = "gauss"; }

  signals:
    // The pointer moved over the canvas: its data coordinates, and whether it is inside the
    // axes (false also when it left the canvas).
    void hovered(double x, double y, bool inside);
    // One local file was dropped on the display.
    void file_dropped(const QString& path);

  protected:
    PlotDisplay(const QString& caption, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Only one local file is taken, and nothing while a run works on the displays.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void replot_classes();
    // Removes the record and redraws the rest; false when there was no record.
    bool remove_entry(const std::string& name);

  private:
    bool within_axes(const PlotMouseEvent& event) const;
    // Adds the point, or a brush cloud, to the entry; false when nothing could be added.
    bool add_at(ClassEntry& entry, double px, double py);
};

// The Train display; it also holds the colour map of decision surfaces.
class InputDisplay : public PlotDisplay {
    Q_OBJECT
  public:
    explicit InputDisplay(QWidget* parent = nullptr);
    std::string surface_color = SURFACE_COLOR;
    void remove_class(const std::string& name) override;
};

// The Eval display.
class OutputDisplay : public PlotDisplay {
    Q_OBJECT
  public:
    explicit OutputDisplay(QWidget* parent = nullptr);
};

}  // namespace zarn
