// What the window and the dialogs call: the controller implements it. Commands that the menu
// invokes learn from the sender which item or button it was.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "patterns/zarn_pattern_table.h"

class QAction;
class QPushButton;

namespace zarn {

class PlotDisplay;
class Second;
class Settings;

class Controller {
  public:
    virtual ~Controller() = default;

    virtual void about_ZARN() = 0;
    // ZARN > User Guide.
    virtual void user_guide() = 0;

    virtual void prompt_for_load_train() = 0;
    virtual void prompt_for_load_eval() = 0;
    virtual void prompt_for_save_train() = 0;
    virtual void prompt_for_save_eval() = 0;
    virtual void prompt_for_load_model() = 0;
    virtual void prompt_for_save_model() = 0;
    virtual void prompt_for_load_params() = 0;
    virtual void prompt_for_save_params() = 0;
    // File > Import Data Set..., Open Recent, Export Picture..., Copy Picture, Save Log As...,
    // Copy Log; a file dropped on a display.
    virtual void import_data_set() = 0;
    virtual void open_recent(const QString& path) = 0;
    virtual void export_picture() = 0;
    virtual void copy_picture() = 0;
    virtual void save_log() = 0;
    virtual void copy_log() = 0;
    virtual void dropped(PlotDisplay* display, const QString& path) = 0;
    // Edit > Undo and Redo.
    virtual void undo() = 0;
    virtual void redo() = 0;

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

    // A Demo entry: the pattern's dialog for the display the entry names ("Train" or "Eval").
    virtual void pattern_show(PatternId pattern, QAction* sender) = 0;
    // A pattern dialog's Submit: generate into the display named window.
    virtual void plot_pattern(PatternId pattern, const std::string& window, Second* form) = 0;

    virtual void prompt_algo(QAction* sender) = 0;
    virtual void initialize_algo(QPushButton* sender) = 0;
    virtual void train_complete() = 0;
    virtual void eval_complete() = 0;
    // Process > Compare All Algorithms.
    virtual void compare_all() = 0;
    virtual void experiment() = 0;
    // Process > Live Training switched on or off.
    virtual void live_training() = 0;
    virtual void normalize_data() = 0;
    virtual void set_confusion_matrix() = 0;
    // View > Surface, Show Model, Mark Errors: draws the displays' results again.
    virtual void views_changed() = 0;
    // The training replay's timeline moved to a step.
    virtual void replay_step(int step) = 0;
    // The pointer over a display (inside its axes, or gone from them).
    virtual void hovered(PlotDisplay* display, double x, double y, bool inside) = 0;

    virtual void clear_input() = 0;
    virtual void clear_output() = 0;
    // Edit > Clear All: the data of both displays, one step to undo (the window clears the
    // log).
    virtual void clear_all() = 0;
    virtual void clear_input_result() = 0;
    virtual void clear_output_result() = 0;
    virtual void reset_window() = 0;
    virtual void set_plot_ranges() = 0;
    virtual void change_range(Settings* form) = 0;
};

}  // namespace zarn
