// The main window: the Train and Eval displays with mouse drawing, the process log and the
// menu bar, wired to the controller.
#pragma once

#include <Eigen/Dense>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/zarn_gui_plot.h"

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;

namespace zarn {

class Second;
class Settings;

// ---------------------------------------------------------------------------------------
// Constants

inline constexpr int INPUT_DISP_ROW = 0;
inline constexpr int INPUT_DISP_COL = 0;
inline constexpr int OUTPUT_DISP_ROW = 2;
inline constexpr int OUTPUT_DISP_COL = 0;
inline constexpr int PROCES_ROW = 0;
inline constexpr int PROCES_COL = 1;
// A span of 0 reaches the last row of the grid (Qt reads the end row -1 as "to the end").
inline constexpr int PROCES_ROW_SPAN = 0;
inline constexpr int PROCES_COL_SPAN = 2;
inline constexpr int WINDOW_X = 800;
inline constexpr int WINDOW_Y = 768;
inline constexpr const char* SURFACE_COLOR = "winter";
inline constexpr double DEFAULT = 1.0;
inline constexpr const char* PARAMS_FILE = "zarn_alg_params.txt";
inline constexpr const char* CUSTOM_FILE = "custom_algorithms";

// Points one Gaussian brush event may add, and points one class may hold on a display; larger
// requests add nothing rather than exhaust the memory or stall the window.
inline constexpr std::int64_t MAX_BRUSH_POINTS = 100000;
inline constexpr std::size_t MAX_CLASS_POINTS = 10000000;

// The config directory beside the program, and the files in it.
std::string config_dir();
std::string params_path();
std::string custom_path();

// Runs a command so that no exception leaves a Qt slot: a failure is printed as an error line.
void run_guarded(const std::function<void()>& command);

// count evenly spaced values from first to last, both included.
std::vector<double> linspace(double first, double last, int count);

// ---------------------------------------------------------------------------------------
// What the window and the dialogs call: the controller implements it. Commands that the menu
// invokes learn from the sender which item or button it was.

class Controller {
  public:
    virtual ~Controller() = default;

    virtual void about_ZARN() = 0;

    virtual void prompt_for_load_train() = 0;
    virtual void prompt_for_load_eval() = 0;
    virtual void prompt_for_save_train() = 0;
    virtual void prompt_for_save_eval() = 0;
    virtual void prompt_for_load_model() = 0;
    virtual void prompt_for_save_model() = 0;
    virtual void prompt_for_load_params() = 0;
    virtual void prompt_for_save_params() = 0;

    virtual void retrieve_class_parameters(const std::string& name,
                                           const std::optional<std::string>& color) = 0;
    virtual void handled_color(const std::string& name) = 0;
    virtual void handled_color_saver() = 0;
    virtual void reset_color() = 0;
    virtual void handled_surface_color(const std::string& name) = 0;
    virtual void handled_signal(QAction* action) = 0;
    virtual void remove_classes(bool all) = 0;
    virtual void active_class_data() = 0;
    virtual void add_class_show() = 0;
    virtual void surface_color_show() = 0;
    virtual void prompt_set_gauss_prop(QAction* sender) = 0;
    virtual void set_gauss_pattern(Second* form) = 0;
    virtual void set_point() = 0;
    virtual void set_gauss() = 0;

    virtual void two_gauss_show(QAction* sender) = 0;
    virtual void four_gauss_show(QAction* sender) = 0;
    virtual void over_gauss_show(QAction* sender) = 0;
    virtual void two_ellipse_show(QAction* sender) = 0;
    virtual void four_ellipse_show(QAction* sender) = 0;
    virtual void rotated_ellipse_show(QAction* sender) = 0;
    virtual void toroidal_show(QAction* sender) = 0;
    virtual void yin_yang_show(QAction* sender) = 0;
    virtual void plot_two_gaus(const std::string& window, Second* form) = 0;
    virtual void plot_four_gaus(const std::string& window, Second* form) = 0;
    virtual void plot_ovlp_gaussian(const std::string& window, Second* form) = 0;
    virtual void plot_two_ellip(const std::string& window, Second* form) = 0;
    virtual void plot_four_ellip(const std::string& window, Second* form) = 0;
    virtual void plot_rotated_ellips(const std::string& window, Second* form) = 0;
    virtual void plot_toroidal(const std::string& window, Second* form) = 0;
    virtual void plot_yin_yang(const std::string& window, Second* form) = 0;

    virtual void prompt_algo(QAction* sender) = 0;
    virtual void initialize_algo(QPushButton* sender) = 0;
    virtual void train_complete() = 0;
    virtual void eval_complete() = 0;
    virtual void normalize_data() = 0;
    virtual void set_confusion_matrix() = 0;

    virtual void clear_input() = 0;
    virtual void clear_output() = 0;
    virtual void clear_input_result() = 0;
    virtual void clear_output_result() = 0;
    virtual void reset_window() = 0;
    virtual void set_plot_ranges() = 0;
    virtual void change_range(Settings* form) = 0;
};

// ---------------------------------------------------------------------------------------
// Class records of a display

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

// Samples of the bivariate normal distribution, one row per sample; nullopt when the count is
// negative or above MAX_BRUSH_POINTS, or the covariance holds a non-finite value or is not
// positive semi-definite (after symmetrising).
std::optional<Eigen::MatrixX2d> gaussian_samples(double mx, double my, const Eigen::Matrix2d& cov,
                                                 std::int64_t count);

// ---------------------------------------------------------------------------------------
// Displays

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
    std::string draw = "point";
    std::vector<double> x_axis;
    std::vector<double> y_axis;

    void initUI();
    void clear_plot();
    void clear_result_plot();
    virtual void remove_class(const std::string& name);
    void on_press(const PlotMouseEvent& event);
    void on_move(const PlotMouseEvent& event);
    void on_release(const PlotMouseEvent& event);
    void set_point() { draw = "point"; }
    void set_gauss() { draw = "gauss"; }

  protected:
    PlotDisplay(const QString& caption, QWidget* parent);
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

// ---------------------------------------------------------------------------------------
// Process log

class ProcessDescription : public QWidget {
    Q_OBJECT
  public:
    explicit ProcessDescription(QWidget* parent = nullptr);
    // One paragraph at the end, as plain text (a line break inside starts a new line).
    void append(const QString& text);
    void clear();

    QTextEdit* output = nullptr;
    QLabel* label = nullptr;
};

// ---------------------------------------------------------------------------------------
// Menu bar

class MenuBar : public QMenuBar {
    Q_OBJECT
  public:
    explicit MenuBar(QWidget* parent = nullptr);

    QMenu* zarn_menu = nullptr;
    QAction* about_menu = nullptr;
    QAction* quit = nullptr;

    QMenu* file_menu = nullptr;
    QAction* load_train_menu = nullptr;
    QAction* load_eval_menu = nullptr;
    QAction* save_train_menu = nullptr;
    QAction* save_eval_menu = nullptr;
    QAction* save_model_menu = nullptr;
    QAction* load_model_menu = nullptr;
    QAction* save_params_menu = nullptr;
    QAction* load_params_menu = nullptr;

    QMenu* edit_menu = nullptr;
    QMenu* settings_menu = nullptr;
    QAction* set_range_menu = nullptr;
    QAction* set_gaussian_menu = nullptr;
    QAction* set_scolor_menu = nullptr;
    QAction* set_normalize_menu = nullptr;
    QAction* clear_des_menu = nullptr;
    QMenu* clear_train = nullptr;
    QAction* clear_train_data = nullptr;
    QAction* clear_train_result = nullptr;
    QAction* clear_train_all = nullptr;
    QMenu* clear_eval = nullptr;
    QAction* clear_eval_data = nullptr;
    QAction* clear_eval_result = nullptr;
    QAction* clear_eval_all = nullptr;
    QAction* clear_all_menu = nullptr;
    QAction* reset_menu = nullptr;

    QMenu* view_menu = nullptr;
    QAction* set_confusion_matrix = nullptr;

    QMenu* class_menu = nullptr;
    QAction* add_class_menu = nullptr;
    QAction* delete_class_menu = nullptr;
    QActionGroup* class_group = nullptr;

    QMenu* pattern_menu = nullptr;
    QAction* draw_points_menu = nullptr;
    QAction* draw_gauss_menu = nullptr;

    QMenu* demo_menu = nullptr;
    QMenu* two_gauss_menu = nullptr;
    QAction* two_gauss_menu_t = nullptr;
    QAction* two_gauss_menu_e = nullptr;
    QMenu* four_gauss_menu = nullptr;
    QAction* four_gauss_menu_t = nullptr;
    QAction* four_gauss_menu_e = nullptr;
    QMenu* over_gauss_menu = nullptr;
    QAction* over_gauss_menu_t = nullptr;
    QAction* over_gauss_menu_e = nullptr;
    QMenu* two_ellipse_menu = nullptr;
    QAction* two_ellipse_menu_t = nullptr;
    QAction* two_ellipse_menu_e = nullptr;
    QMenu* four_ellipse_menu = nullptr;
    QAction* four_ellipse_menu_t = nullptr;
    QAction* four_ellipse_menu_e = nullptr;
    QMenu* rotated_ellipse_menu = nullptr;
    QAction* rotated_ellipse_menu_t = nullptr;
    QAction* rotated_ellipse_menu_e = nullptr;
    QMenu* toroidal_menu = nullptr;
    QAction* toroidal_menu_t = nullptr;
    QAction* toroidal_menu_e = nullptr;
    QMenu* yin_yang_menu = nullptr;
    QAction* yin_yang_menu_t = nullptr;
    QAction* yin_yang_menu_e = nullptr;

    QMenu* algo_menu = nullptr;
    QActionGroup* algo_group = nullptr;
    // Algorithm key to its item, in menu order.
    std::vector<std::pair<std::string, QAction*>> WIDGET_KEYS;

    QMenu* process_menu = nullptr;
    QAction* train_menu = nullptr;
    QAction* eval_menu = nullptr;

  private:
    // A Demo submenu: the "Set Parameters" heading, then "Train" and "Eval".
    QMenu* demo_submenu(const QString& title, QAction*& train, QAction*& eval);
};

// ---------------------------------------------------------------------------------------
// Main window

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the displays, the log and the menus, wires them to the controller and shows
    // itself.
    explicit MainWindow(Controller* event_loop);

    Controller* parent_loop = nullptr;
    InputDisplay* input_display = nullptr;
    OutputDisplay* output_display = nullptr;
    ProcessDescription* process_desc = nullptr;
    MenuBar* menu_bar = nullptr;
    QFrame* central_widget = nullptr;
    QGridLayout* layout = nullptr;

  private:
    void wire();
};

}  // namespace zarn
