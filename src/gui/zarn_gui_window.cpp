// The main window, its displays, the process log and the menu bar.
#include "gui/zarn_gui_window.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>
#include <exception>
#include <random>

#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_colors.h"
#include "demo/zarn_pattern_math.h"
#include "support/tolv_debug_tools.h"

namespace zarn {

namespace {

constexpr double MARKER_SIZE = 1.0;
constexpr int TICK_COUNT = 9;
constexpr int TICK_LABEL_SIZE = 8;

template <class T>
void erase_one(std::vector<T>& v, const T& value) {
    const auto it = std::find(v.begin(), v.end(), value);
    if (it != v.end()) v.erase(it);
}

}  // namespace

std::string config_dir() {
    if (!QCoreApplication::instance()) return "config";
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/config")).toStdString();
}

std::string params_path() {
    return config_dir() + "/" + PARAMS_FILE;
}
std::string custom_path() {
    return config_dir() + "/" + CUSTOM_FILE;
}

void run_guarded(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& e) {
        print_error("command failed", e.what());
    } catch (...) {
        print_error("command failed with an unknown exception");
    }
}

std::vector<double> linspace(double first, double last, int count) {
    std::vector<double> out;
    if (count <= 0) return out;
    if (count == 1) return {first};
    out.reserve(static_cast<std::size_t>(count));
    const double step = (last - first) / (count - 1);
    for (int i = 0; i < count - 1; ++i)
        out.push_back(first + step * i);
    out.push_back(last);
    return out;
}

// ---------------------------------------------------------------------------------------
// ClassInfo

ClassEntry* ClassInfo::find(const std::string& name) {
    for (auto& [key, entry] : items_)
        if (key == name) return &entry;
    return nullptr;
}

const ClassEntry* ClassInfo::find(const std::string& name) const {
    for (const auto& [key, entry] : items_)
        if (key == name) return &entry;
    return nullptr;
}

ClassEntry& ClassInfo::set(const std::string& name, ClassEntry entry) {
    if (ClassEntry* e = find(name)) {
        *e = std::move(entry);
        return *e;
    }
    items_.emplace_back(name, std::move(entry));
    return items_.back().second;
}

bool ClassInfo::erase(const std::string& name) {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& item) { return item.first == name; });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

std::vector<std::string> ClassInfo::names() const {
    std::vector<std::string> out;
    for (const auto& item : items_)
        out.push_back(item.first);
    return out;
}

// ---------------------------------------------------------------------------------------
// Sampling

std::optional<Eigen::MatrixX2d> gaussian_samples(double mx, double my, const Eigen::Matrix2d& cov,
                                                 std::int64_t count) {
    if (count < 0 || count > MAX_BRUSH_POINTS) return std::nullopt;
    if (!std::isfinite(mx) || !std::isfinite(my) || !cov.allFinite()) return std::nullopt;
    const Eigen::Matrix2d sym = (cov + cov.transpose()) / 2.0;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(sym);
    if (solver.info() != Eigen::Success) return std::nullopt;
    const Eigen::Vector2d values = solver.eigenvalues();
    const double scale = std::max(1.0, values.cwiseAbs().maxCoeff());
    if (values.minCoeff() < -1e-12 * scale) return std::nullopt;
    const Eigen::Matrix2d factor =
        solver.eigenvectors() * values.cwiseMax(0.0).cwiseSqrt().asDiagonal();
    if (!factor.allFinite()) return std::nullopt;

    Eigen::MatrixX2d out(count, 2);
    std::normal_distribution<double> normal;
    // The patterns' engine: one random stream for the whole program.
    auto& engine = pattern_engine();
    for (std::int64_t i = 0; i < count; ++i) {
        const Eigen::Vector2d z(normal(engine), normal(engine));
        const Eigen::Vector2d p = Eigen::Vector2d(mx, my) + factor * z;
        out.row(i) = p.transpose();
    }
    if (!out.allFinite()) return std::nullopt;
    return out;
}

// ---------------------------------------------------------------------------------------
// Displays

PlotDisplay::PlotDisplay(const QString& caption, QWidget* parent) : QWidget(parent) {
    canvas = new PlotCanvas(this);
    label = new QLabel(this);
    cov << 0.05, 0.0, 0.0, 0.05;
    colors = named_color_names();

    label->setText(caption);
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->setMaximumSize(35, 10);
    // The caption's box is small; a font that fits it keeps the word whole on every system.
    QFont caption_font = label->font();
    caption_font.setPixelSize(10);
    label->setFont(caption_font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(label);
    box->addWidget(canvas);

    x_axis = {-DEFAULT, DEFAULT};
    y_axis = {-DEFAULT, DEFAULT};
    initUI();

    connect(canvas, &PlotCanvas::press_event, this,
            [this](const PlotMouseEvent& e) { run_guarded([&] { on_press(e); }); });
    connect(canvas, &PlotCanvas::release_event, this,
            [this](const PlotMouseEvent& e) { run_guarded([&] { on_release(e); }); });
    connect(canvas, &PlotCanvas::move_event, this,
            [this](const PlotMouseEvent& e) { run_guarded([&] { on_move(e); }); });
}

void PlotDisplay::initUI() {
    if (!x_axis.empty()) canvas->set_xlim(x_axis.front(), x_axis.back());
    if (!y_axis.empty()) canvas->set_ylim(y_axis.front(), y_axis.back());
    canvas->set_grid(QColor(QStringLiteral("grey")), 0.25, 0.5);
    canvas->set_tick_label_size(TICK_LABEL_SIZE);
    const auto [x0, x1] = canvas->get_xlim();
    const auto [y0, y1] = canvas->get_ylim();
    x_axis = linspace(x0, x1, TICK_COUNT);
    y_axis = linspace(y0, y1, TICK_COUNT);
    canvas->set_xticks(x_axis);
    canvas->set_yticks(y_axis);
}

void PlotDisplay::replot_classes() {
    canvas->clear_axes();
    initUI();
    for (auto& [name, entry] : class_info)
        entry.item = canvas->scatter(entry.x, entry.y, MARKER_SIZE, color_or_black(entry.color));
    canvas->draw_idle();
}

void PlotDisplay::clear_plot() {
    for (auto& [name, entry] : class_info) {
        entry.x.clear();
        entry.y.clear();
    }
    replot_classes();
}

void PlotDisplay::clear_result_plot() {
    replot_classes();
}

bool PlotDisplay::remove_entry(const std::string& name) {
    const ClassEntry* entry = class_info.find(name);
    if (!entry) return false;
    const std::string color = entry->color;
    if (std::find(colors_used.begin(), colors_used.end(), color) != colors_used.end())
        erase_one(colors_used, color);
    else
        colors.push_back(color);
    class_info.erase(name);
    replot_classes();
    return true;
}

void PlotDisplay::remove_class(const std::string& name) {
    remove_entry(name);
}

bool PlotDisplay::within_axes(const PlotMouseEvent& event) const {
    if (!event.inaxes || x_axis.empty() || y_axis.empty()) return false;
    return event.xdata >= x_axis.front() && event.xdata <= x_axis.back() &&
           event.ydata >= y_axis.front() && event.ydata <= y_axis.back();
}

bool PlotDisplay::add_at(ClassEntry& entry, double px, double py) {
    if (draw == "gauss") {
        if (!num_points) return false;
        const auto samples = gaussian_samples(px, py, cov, *num_points);
        if (!samples || samples->rows() == 0) return false;
        const auto n = static_cast<std::size_t>(samples->rows());
        if (entry.x.size() + n > MAX_CLASS_POINTS) return false;
        for (Eigen::Index i = 0; i < samples->rows(); ++i) {
            entry.x.push_back((*samples)(i, 0));
            entry.y.push_back((*samples)(i, 1));
        }
        return true;
    }
    if (entry.x.size() + 1 > MAX_CLASS_POINTS) return false;
    entry.x.push_back(px);
    entry.y.push_back(py);
    return true;
}

void PlotDisplay::on_press(const PlotMouseEvent& event) {
    if (!current_class || !t_current_class) return;
    if (std::find(t_current_class->begin(), t_current_class->end(), *current_class) ==
        t_current_class->end())
        return;
    // A class this display holds no record for (its map was replaced) cannot be drawn here.
    ClassEntry* entry = class_info.find(*current_class);
    if (!entry) return;
    if (!within_axes(event)) return;
    pressed = true;
    if (entry->fresh || !entry->item) {
        entry->item = canvas->scatter({}, {}, MARKER_SIZE, color_or_black(entry->color));
        entry->fresh = false;
    }
    add_at(*entry, event.xdata, event.ydata);
    entry->item->set_color(color_or_black(entry->color));
    entry->item->set_points(entry->x, entry->y);
    canvas->draw_idle();
}

void PlotDisplay::on_move(const PlotMouseEvent& event) {
    if (!pressed) return;
    if (!current_class) return;
    // The class may have been deleted during the stroke.
    ClassEntry* entry = class_info.find(*current_class);
    if (!entry || !within_axes(event)) return;
    if (!entry->item) entry->item = canvas->scatter({}, {}, MARKER_SIZE, QColor());
    add_at(*entry, event.xdata, event.ydata);
    entry->item->set_color(color_or_black(entry->color));
    entry->item->set_points(entry->x, entry->y);
    canvas->draw_idle();
}

void PlotDisplay::on_release(const PlotMouseEvent&) {
    pressed = false;
}

InputDisplay::InputDisplay(QWidget* parent) : PlotDisplay(QStringLiteral("Train:"), parent) {}

void InputDisplay::remove_class(const std::string& name) {
    if (remove_entry(name) && t_current_class) erase_one(*t_current_class, name);
}

OutputDisplay::OutputDisplay(QWidget* parent) : PlotDisplay(QStringLiteral("Eval:"), parent) {}

// ---------------------------------------------------------------------------------------
// Process log

ProcessDescription::ProcessDescription(QWidget* parent) : QWidget(parent) {
    output = new QTextEdit(this);
    label = new QLabel(this);

    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"),
                      QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    // Small enough that a two-class confusion matrix fits the default window's log.
    font.setPointSize(9);
    output->setFont(font);
    output->setReadOnly(true);
    // The confusion-matrix tables are laid out in columns: scroll rather than wrap them.
    output->setLineWrapMode(QTextEdit::NoWrap);
    output->setStyleSheet(QStringLiteral("color: black;"));
    label->setText(QStringLiteral("Process Log:"));
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->setMaximumSize(124, 17);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(label);
    box->addWidget(output);
}

void ProcessDescription::append(const QString& text) {
    QScrollBar* bar = output->verticalScrollBar();
    const bool at_end = bar->value() == bar->maximum();
    QTextCursor cursor(output->document());
    cursor.movePosition(QTextCursor::End);
    if (!output->document()->isEmpty()) cursor.insertBlock();
    // Plain text: a class name like "<b>" must not turn into markup.
    cursor.insertText(text);
    if (at_end) bar->setValue(bar->maximum());
}

void ProcessDescription::clear() {
    output->clear();
}

// ---------------------------------------------------------------------------------------
// Menu bar

MenuBar::MenuBar(QWidget* parent) : QMenuBar(parent) {
    zarn_menu = addMenu(QStringLiteral("ZARN"));
    file_menu = addMenu(QStringLiteral("File"));
    edit_menu = addMenu(QStringLiteral("Edit"));
    view_menu = addMenu(QStringLiteral("View"));
    class_menu = addMenu(QStringLiteral("Classes"));
    pattern_menu = addMenu(QStringLiteral("Patterns"));
    demo_menu = addMenu(QStringLiteral("Demo"));
    algo_menu = addMenu(QStringLiteral("Algorithms"));
    process_menu = addMenu(QStringLiteral("Process"));

    about_menu = zarn_menu->addAction(QStringLiteral("About"));
    quit = zarn_menu->addAction(QStringLiteral("Quit"));

    load_train_menu = file_menu->addAction(QStringLiteral("Load Train Data"));
    load_eval_menu = file_menu->addAction(QStringLiteral("Load Eval Data"));
    file_menu->addSeparator();
    save_train_menu = file_menu->addAction(QStringLiteral("Save Train As..."));
    save_eval_menu = file_menu->addAction(QStringLiteral("Save Eval As..."));
    file_menu->addSeparator();
    save_model_menu = file_menu->addAction(QStringLiteral("Save Model As..."));
    load_model_menu = file_menu->addAction(QStringLiteral("Load Model"));
    file_menu->addSeparator();
    save_params_menu = file_menu->addAction(QStringLiteral("Save Parameters As..."));
    load_params_menu = file_menu->addAction(QStringLiteral("Load Parameters"));

    settings_menu = edit_menu->addMenu(QStringLiteral("Settings"));
    set_range_menu = settings_menu->addAction(QStringLiteral("Set Ranges"));
    set_gaussian_menu = settings_menu->addAction(QStringLiteral("Set Gaussian"));
    set_scolor_menu = settings_menu->addAction(QStringLiteral("Set Color"));
    set_normalize_menu = settings_menu->addAction(QStringLiteral("Normalize Data"));
    set_normalize_menu->setCheckable(true);
    set_normalize_menu->setChecked(false);
    edit_menu->addSeparator();
    clear_des_menu = edit_menu->addAction(QStringLiteral("Clear Process Log"));
    clear_train = edit_menu->addMenu(QStringLiteral("Clear Train"));
    clear_train_data = clear_train->addAction(QStringLiteral("Clear Data"));
    clear_train_result = clear_train->addAction(QStringLiteral("Clear Results"));
    clear_train_all = clear_train->addAction(QStringLiteral("Clear All"));
    clear_eval = edit_menu->addMenu(QStringLiteral("Clear Eval"));
    clear_eval_data = clear_eval->addAction(QStringLiteral("Clear Data"));
    clear_eval_result = clear_eval->addAction(QStringLiteral("Clear Results"));
    clear_eval_all = clear_eval->addAction(QStringLiteral("Clear All"));
    clear_all_menu = edit_menu->addAction(QStringLiteral("Clear All"));
    reset_menu = edit_menu->addAction(QStringLiteral("Reset"));

    set_confusion_matrix = view_menu->addAction(QStringLiteral("Print Confusion Matrix"));
    set_confusion_matrix->setCheckable(true);
    set_confusion_matrix->setChecked(true);

    add_class_menu = class_menu->addAction(QStringLiteral("Add Class"));
    delete_class_menu = class_menu->addAction(QStringLiteral("Delete Class"));
    class_menu->addSeparator();

    draw_points_menu = pattern_menu->addAction(QStringLiteral("Draw Points"));
    draw_points_menu->setCheckable(true);
    draw_points_menu->setChecked(true);
    draw_gauss_menu = pattern_menu->addAction(QStringLiteral("Draw Gaussian"));
    draw_gauss_menu->setCheckable(true);
    draw_gauss_menu->setChecked(false);

    two_gauss_menu =
        demo_submenu(QStringLiteral("Two Gaussian"), two_gauss_menu_t, two_gauss_menu_e);
    four_gauss_menu =
        demo_submenu(QStringLiteral("Four Gaussian"), four_gauss_menu_t, four_gauss_menu_e);
    over_gauss_menu =
        demo_submenu(QStringLiteral("Overlapping Gaussian"), over_gauss_menu_t, over_gauss_menu_e);
    two_ellipse_menu =
        demo_submenu(QStringLiteral("Two Ellipses"), two_ellipse_menu_t, two_ellipse_menu_e);
    four_ellipse_menu =
        demo_submenu(QStringLiteral("Four Ellipses"), four_ellipse_menu_t, four_ellipse_menu_e);
    rotated_ellipse_menu = demo_submenu(QStringLiteral("Rotated Ellipses"), rotated_ellipse_menu_t,
                                        rotated_ellipse_menu_e);
    toroidal_menu = demo_submenu(QStringLiteral("Toroidal"), toroidal_menu_t, toroidal_menu_e);
    yin_yang_menu = demo_submenu(QStringLiteral("Yin-Yang"), yin_yang_menu_t, yin_yang_menu_e);

    class_group = new QActionGroup(class_menu);
    algo_group = new QActionGroup(algo_menu);
    class_group->setExclusive(true);
    algo_group->setExclusive(true);

    fill_algorithm_menu(*this);

    train_menu = process_menu->addAction(QStringLiteral("Train ..."));
    train_menu->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    eval_menu = process_menu->addAction(QStringLiteral("Evaluate ..."));
    eval_menu->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));

    setStyleSheet(
        QStringLiteral("QMenuBar { color: rgb(255, 255, 255);"
                       " background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                       " stop: 0 lightgray, stop: 1 darkgray);"
                       " border-radius: 5px; padding: 2px 10px 2px 10px; spacing: 3px; }"));
}

QMenu* MenuBar::demo_submenu(const QString& title, QAction*& train, QAction*& eval) {
    QMenu* menu = demo_menu->addMenu(title);
    auto* heading = new QWidgetAction(menu);
    auto* text = new QLabel(QStringLiteral("Set Parameters"));  // owned by the action
    text->setContentsMargins(8, 4, 8, 4);
    heading->setDefaultWidget(text);
    menu->addAction(heading);
    train = menu->addAction(QStringLiteral("Train"));
    eval = menu->addAction(QStringLiteral("Eval"));
    return menu;
}

// ---------------------------------------------------------------------------------------
// Main window

MainWindow::MainWindow(Controller* event_loop) : parent_loop(event_loop) {
    input_display = new InputDisplay(this);
    output_display = new OutputDisplay(this);
    process_desc = new ProcessDescription(this);
    menu_bar = new MenuBar(this);
    central_widget = new QFrame(this);
    central_widget->setFrameShape(QFrame::StyledPanel);
    central_widget->setStyleSheet(QStringLiteral("background-color: white;"));
    layout = new QGridLayout(central_widget);

    wire();
    resize(WINDOW_X, WINDOW_Y);
    show();
}

void MainWindow::wire() {
    setWindowTitle(QStringLiteral("Zarn"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 256}) {
        const QString path =
            QString::fromStdString(config_dir()) + QStringLiteral("/logo_%1.png").arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    setWindowIcon(icon);

    setCentralWidget(central_widget);
    layout->addWidget(input_display, INPUT_DISP_ROW, INPUT_DISP_COL);
    layout->addWidget(output_display, OUTPUT_DISP_ROW, OUTPUT_DISP_COL);
    layout->addWidget(process_desc, PROCES_ROW, PROCES_COL, PROCES_ROW_SPAN, PROCES_COL_SPAN);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    menu_bar->setNativeMenuBar(false);
    setMenuBar(menu_bar);

    Controller* c = parent_loop;
    MenuBar* m = menu_bar;
    const auto on = [this](QAction* action, std::function<void()> command) {
        connect(action, &QAction::triggered, this,
                [command = std::move(command)] { run_guarded(command); });
    };

    on(m->about_menu, [c] { c->about_ZARN(); });
    on(m->quit, [] { QCoreApplication::quit(); });

    on(m->load_train_menu, [c] { c->prompt_for_load_train(); });
    on(m->load_eval_menu, [c] { c->prompt_for_load_eval(); });
    on(m->save_train_menu, [c] { c->prompt_for_save_train(); });
    on(m->save_eval_menu, [c] { c->prompt_for_save_eval(); });
    on(m->save_model_menu, [c] { c->prompt_for_save_model(); });
    on(m->load_model_menu, [c] { c->prompt_for_load_model(); });
    on(m->save_params_menu, [c] { c->prompt_for_save_params(); });
    on(m->load_params_menu, [c] { c->prompt_for_load_params(); });

    on(m->set_range_menu, [c] { c->set_plot_ranges(); });
    on(m->set_gaussian_menu, [c, m] { c->prompt_set_gauss_prop(m->set_gaussian_menu); });
    on(m->set_scolor_menu, [c] { c->surface_color_show(); });
    on(m->set_normalize_menu, [c] { c->normalize_data(); });
    on(m->clear_des_menu, [this] { process_desc->clear(); });
    on(m->clear_train_data, [c] { c->clear_input(); });
    on(m->clear_train_result, [c] { c->clear_input_result(); });
    on(m->clear_train_all, [c] { c->clear_input(); });
    on(m->clear_eval_data, [c] { c->clear_output(); });
    on(m->clear_eval_result, [c] { c->clear_output_result(); });
    on(m->clear_eval_all, [c] { c->clear_output(); });
    on(m->clear_all_menu, [c] { c->clear_input(); });
    on(m->clear_all_menu, [c] { c->clear_output(); });
    on(m->clear_all_menu, [this] { process_desc->clear(); });
    on(m->reset_menu, [c] { c->reset_window(); });

    on(m->set_confusion_matrix, [c] { c->set_confusion_matrix(); });

    on(m->add_class_menu, [c] { c->add_class_show(); });
    on(m->add_class_menu, [c] { c->reset_color(); });
    on(m->delete_class_menu, [c] { c->remove_classes(false); });
    connect(m->class_group, &QActionGroup::triggered, this,
            [c](QAction* action) { run_guarded([&] { c->handled_signal(action); }); });

    on(m->draw_points_menu, [c] { c->set_point(); });
    on(m->draw_gauss_menu, [c] { c->set_gauss(); });

    using Show = void (Controller::*)(QAction*);
    const auto demo = [&](QAction* train, QAction* eval, Show show) {
        on(train, [c, train, show] { (c->*show)(train); });
        on(eval, [c, eval, show] { (c->*show)(eval); });
    };
    demo(m->two_gauss_menu_t, m->two_gauss_menu_e, &Controller::two_gauss_show);
    demo(m->four_gauss_menu_t, m->four_gauss_menu_e, &Controller::four_gauss_show);
    demo(m->over_gauss_menu_t, m->over_gauss_menu_e, &Controller::over_gauss_show);
    demo(m->two_ellipse_menu_t, m->two_ellipse_menu_e, &Controller::two_ellipse_show);
    demo(m->four_ellipse_menu_t, m->four_ellipse_menu_e, &Controller::four_ellipse_show);
    demo(m->rotated_ellipse_menu_t, m->rotated_ellipse_menu_e, &Controller::rotated_ellipse_show);
    demo(m->toroidal_menu_t, m->toroidal_menu_e, &Controller::toroidal_show);
    demo(m->yin_yang_menu_t, m->yin_yang_menu_e, &Controller::yin_yang_show);

    for (const auto& [key, item] : m->WIDGET_KEYS) {
        QAction* action = item;
        on(action, [c, action] { c->prompt_algo(action); });
    }

    on(m->train_menu, [c] { c->train_complete(); });
    on(m->eval_menu, [c] { c->eval_complete(); });
}

}  // namespace zarn
