// The menu bar: every menu and item of the window. The window connects the items to the
// controller.
#pragma once

#include <QMenuBar>
#include <string>
#include <utility>
#include <vector>

#include "gui/zarn_gui_view_options.h"
#include "patterns/zarn_pattern_table.h"

class QAction;
class QActionGroup;
class QMenu;

namespace zarn {

class MenuBar : public QMenuBar {
    Q_OBJECT
  public:
    explicit MenuBar(QWidget* parent = nullptr);

    // The views as the View menu's check marks show them, and the marks set to views.
    ViewOptions views() const;
    void show_views(const ViewOptions& views);
    // The item whose check mark is the view's flag.
    QAction* view_item(bool ViewOptions::*flag) const;

    // The commands that change the data, the algorithm in use or the displays' results:
    // greyed, with the Demo and Algorithms menus, while a run goes on.
    QActionGroup* data_commands = nullptr;
    void set_data_commands_enabled(bool enabled);

    QMenu* zarn_menu = nullptr;
    QAction* about_menu = nullptr;
    QAction* quit = nullptr;
    // After the items above.
    QAction* guide_menu = nullptr;

    QMenu* file_menu = nullptr;
    QAction* load_train_menu = nullptr;
    QAction* load_eval_menu = nullptr;
    QAction* save_train_menu = nullptr;
    QAction* save_eval_menu = nullptr;
    QAction* save_model_menu = nullptr;
    QAction* load_model_menu = nullptr;
    QAction* save_params_menu = nullptr;
    QAction* load_params_menu = nullptr;
    // After the items above: tables, recent files, pictures and the log.
    QAction* import_menu = nullptr;
    QMenu* recent_menu = nullptr;  // filled by the controller
    QAction* export_menu = nullptr;
    QAction* copy_picture_menu = nullptr;
    QAction* save_log_menu = nullptr;
    QAction* copy_log_menu = nullptr;

    QMenu* edit_menu = nullptr;
    // First in Edit; the controller names them after the step ("Undo Gaussian Stroke").
    QAction* undo_menu = nullptr;
    QAction* redo_menu = nullptr;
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
    // Views of a result, after a separator; all off by default.
    QMenu* surface_menu = nullptr;
    QAction* surface_regions = nullptr;
    QAction* surface_confidence = nullptr;
    QAction* show_model = nullptr;
    QAction* mark_errors = nullptr;
    QAction* legend = nullptr;
    // After the items above.
    QAction* training_replay = nullptr;

    QMenu* class_menu = nullptr;
    QAction* add_class_menu = nullptr;
    QAction* delete_class_menu = nullptr;
    QActionGroup* class_group = nullptr;

    QMenu* pattern_menu = nullptr;
    QAction* draw_points_menu = nullptr;
    QAction* draw_gauss_menu = nullptr;

    // One Demo submenu per pattern, in the pattern table's order: the "Set Parameters"
    // heading, then "Train" and "Eval".
    struct DemoMenu {
        PatternId pattern;
        QMenu* menu = nullptr;
        QAction* train = nullptr;
        QAction* eval = nullptr;
    };
    QMenu* demo_menu = nullptr;
    std::vector<DemoMenu> demo_menus;
    const DemoMenu& demo(PatternId pattern) const;

    QMenu* algo_menu = nullptr;
    QActionGroup* algo_group = nullptr;
    // Algorithm key to its item, in menu order.
    std::vector<std::pair<std::string, QAction*>> WIDGET_KEYS;

    QMenu* process_menu = nullptr;
    QAction* train_menu = nullptr;
    QAction* eval_menu = nullptr;
    QAction* compare_menu = nullptr;
    QAction* experiment_menu = nullptr;
    // After the items above; off by default.
    QAction* live_training_menu = nullptr;

  signals:
    // An item of the views was chosen.
    void views_changed();

  private:
    // A view's item, checked when the view is on, and the item checked when it is off (the
    // other choice of a submenu), if any.
    struct ViewItem {
        bool ViewOptions::*flag;
        QAction* on;
        QAction* off;
    };
    std::vector<ViewItem> view_items_;
};

}  // namespace zarn
