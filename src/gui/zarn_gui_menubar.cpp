/*
 * Builds all the menus in one constructor and afterwards reads or sets parts of their state. As
 * items are made, those that must rest during a run also join one action group, so a single call
 * can grey them along with the Demo and Algorithms menus. The view check marks are tied to the
 * fields of ViewOptions by a table of member pointers, which the signal wiring, reading, setting
 * and lookup all walk. Demo submenus are stored in the order of the pattern table and found again
 * by the pattern's numeric value.
 */
#include "gui/zarn_gui_menubar.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QWidgetAction>

#include "gui/zarn_gui_algorithms.h"

namespace zarn {

namespace {

// The text may lack a closing null character, so its length is passed explicitly.
QString text_of(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

MenuBar::MenuBar(QWidget* parent) : QMenuBar(parent) {
    // An action group is exclusive by default, which would let only one checkable member be
    // checked. This one serves just to enable and disable its members together, and must exist
    // before the first use of data_command.
    data_commands = new QActionGroup(this);
    data_commands->setExclusive(false);
    // The group hands back the action it was given, so the call can wrap the creation of an item
    // and still yield the pointer to store.
    const auto data_command = [this](QAction* command) {
        return data_commands->addAction(command);
    };

    // Menu texts are word for word what users and tests know.
    zarn_menu = addMenu(QStringLiteral("ZARN"));
    file_menu = addMenu(QStringLiteral("File"));
    edit_menu = addMenu(QStringLiteral("Edit"));
    view_menu = addMenu(QStringLiteral("View"));
    class_menu = addMenu(QStringLiteral("Classes"));
    pattern_menu = addMenu(QStringLiteral("Patterns"));
    demo_menu = addMenu(QStringLiteral("Demo"));
    algo_menu = addMenu(QStringLiteral("Algorithms"));
    process_menu = addMenu(QStringLiteral("Process"));

    // Many members whose names end in _menu hold a single action, like this one; those made with
    // addMenu are real menus.
    about_menu = zarn_menu->addAction(QStringLiteral("About"));
    quit = zarn_menu->addAction(QStringLiteral("Quit"));
    zarn_menu->addSeparator();
    guide_menu = zarn_menu->addAction(QStringLiteral("User Guide"));
    // Takes the platform's own keys for help instead of a fixed one.
    guide_menu->setShortcuts(QKeySequence::HelpContents);

    load_train_menu = data_command(file_menu->addAction(QStringLiteral("Load Train Data")));
    load_eval_menu = data_command(file_menu->addAction(QStringLiteral("Load Eval Data")));
    file_menu->addSeparator();
    // The save items stay out of data_commands, so they remain usable while the load items around
    // them are greyed.
    save_train_menu = file_menu->addAction(QStringLiteral("Save Train As..."));
    save_eval_menu = file_menu->addAction(QStringLiteral("Save Eval As..."));
    file_menu->addSeparator();
    save_model_menu = file_menu->addAction(QStringLiteral("Save Model As..."));
    load_model_menu = data_command(file_menu->addAction(QStringLiteral("Load Model")));
    file_menu->addSeparator();
    save_params_menu = file_menu->addAction(QStringLiteral("Save Parameters As..."));
    load_params_menu = data_command(file_menu->addAction(QStringLiteral("Load Parameters")));
    file_menu->addSeparator();
    import_menu = data_command(file_menu->addAction(QStringLiteral("Import Data Set...")));
    import_menu->setToolTip(
        QStringLiteral("A table (comma-separated or .xlsx): choose the x, y "
                       "and label columns"));
    recent_menu = file_menu->addMenu(QStringLiteral("Open Recent"));
    file_menu->addSeparator();
    export_menu = file_menu->addAction(QStringLiteral("Export Picture..."));
    copy_picture_menu = file_menu->addAction(QStringLiteral("Copy Picture"));
    save_log_menu = file_menu->addAction(QStringLiteral("Save Log As..."));
    copy_log_menu = file_menu->addAction(QStringLiteral("Copy Log"));

    undo_menu = edit_menu->addAction(QStringLiteral("Undo"));
    undo_menu->setShortcuts(QKeySequence::Undo);
    // Undo and Redo start greyed. They are kept out of data_commands, because enabling that group
    // would also enable them, whether or not there is a step to take.
    undo_menu->setEnabled(false);
    redo_menu = edit_menu->addAction(QStringLiteral("Redo"));
    // Both key combinations are given outright, since the standard Redo keys differ between
    // platforms.
    redo_menu->setShortcuts(
        {QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y"))});
    redo_menu->setEnabled(false);
    edit_menu->addSeparator();
    settings_menu = edit_menu->addMenu(QStringLiteral("Settings"));
    set_range_menu = data_command(settings_menu->addAction(QStringLiteral("Set Ranges")));
    // Set Gaussian and Set Color are not data commands and stay available when Set Ranges and
    // Normalize Data are greyed.
    set_gaussian_menu = settings_menu->addAction(QStringLiteral("Set Gaussian"));
    set_scolor_menu = settings_menu->addAction(QStringLiteral("Set Color"));
    set_normalize_menu = data_command(settings_menu->addAction(QStringLiteral("Normalize Data")));
    set_normalize_menu->setCheckable(true);
    set_normalize_menu->setChecked(false);
    edit_menu->addSeparator();
    clear_des_menu = edit_menu->addAction(QStringLiteral("Clear Process Log"));
    clear_train = edit_menu->addMenu(QStringLiteral("Clear Train"));
    clear_train_data = data_command(clear_train->addAction(QStringLiteral("Clear Data")));
    clear_train_result = data_command(clear_train->addAction(QStringLiteral("Clear Results")));
    clear_train_all = data_command(clear_train->addAction(QStringLiteral("Clear All")));
    clear_eval = edit_menu->addMenu(QStringLiteral("Clear Eval"));
    clear_eval_data = data_command(clear_eval->addAction(QStringLiteral("Clear Data")));
    clear_eval_result = data_command(clear_eval->addAction(QStringLiteral("Clear Results")));
    clear_eval_all = data_command(clear_eval->addAction(QStringLiteral("Clear All")));
    // Three items read "Clear All": one in each Clear submenu and this one in Edit itself. Tell
    // them apart by pointer, not by text.
    clear_all_menu = data_command(edit_menu->addAction(QStringLiteral("Clear All")));
    reset_menu = data_command(edit_menu->addAction(QStringLiteral("Reset")));

    // This check mark has no row in view_items_, so views() and show_views() pass it by and
    // choosing it does not emit views_changed.
    set_confusion_matrix = view_menu->addAction(QStringLiteral("Print Confusion Matrix"));
    set_confusion_matrix->setCheckable(true);
    set_confusion_matrix->setChecked(true);
    view_menu->addSeparator();
    surface_menu = view_menu->addMenu(QStringLiteral("Surface"));
    // Being exclusive, this group unchecks one surface when the other is checked. show_views()
    // depends on that to switch between them.
    auto* surfaces = new QActionGroup(surface_menu);
    surfaces->setExclusive(true);
    surface_regions = surface_menu->addAction(QStringLiteral("Regions"));
    surface_confidence = surface_menu->addAction(QStringLiteral("Confidence"));
    for (QAction* a : {surface_regions, surface_confidence}) {
        a->setCheckable(true);
        surfaces->addAction(a);
    }
    surface_regions->setChecked(true);
    surface_confidence->setToolTip(
        QStringLiteral("Each class's colour, strong where the model is sure and fading where "
                       "it hesitates"));
    show_model = view_menu->addAction(QStringLiteral("Show Model"));
    show_model->setCheckable(true);
    show_model->setToolTip(
        QStringLiteral("What the trained algorithm estimated, drawn over the "
                       "points"));
    mark_errors = view_menu->addAction(QStringLiteral("Mark Errors"));
    mark_errors->setCheckable(true);
    mark_errors->setToolTip(QStringLiteral("A ring on every point the model gets wrong"));
    legend = view_menu->addAction(QStringLiteral("Legend"));
    legend->setCheckable(true);
    legend->setToolTip(
        QStringLiteral("Each class's name with the colours of its points and of its region"));
    training_replay = view_menu->addAction(QStringLiteral("Training Replay"));
    training_replay->setCheckable(true);
    training_replay->setToolTip(
        QStringLiteral("Train records the training's steps: a timeline under the Train display "
                       "plays them back"));
    // One row per view: the field, the item checked when it is on and, for a pair, the item
    // checked when it is off. Regions has no field of its own; it stands for confidence being
    // false. A further view needs a row here to be read, set, found and signalled.
    view_items_ = {{&ViewOptions::confidence, surface_confidence, surface_regions},
                   {&ViewOptions::show_model, show_model, nullptr},
                   {&ViewOptions::mark_errors, mark_errors, nullptr},
                   {&ViewOptions::legend, legend, nullptr},
                   {&ViewOptions::training_replay, training_replay, nullptr}};
    // Uses triggered, which Qt emits when an item is chosen but not on setChecked, so show_views()
    // can set the marks without emitting views_changed. The off item is connected too, because
    // choosing Regions triggers Regions and not Confidence.
    for (const ViewItem& item : view_items_)
        for (QAction* a : {item.on, item.off})
            if (a) connect(a, &QAction::triggered, this, &MenuBar::views_changed);

    add_class_menu = data_command(class_menu->addAction(QStringLiteral("Add Class")));
    delete_class_menu = data_command(class_menu->addAction(QStringLiteral("Delete Class")));
    class_menu->addSeparator();

    // The two drawing items share no action group here, so checking one does not by itself uncheck
    // the other.
    draw_points_menu = pattern_menu->addAction(QStringLiteral("Draw Points"));
    draw_points_menu->setCheckable(true);
    draw_points_menu->setChecked(true);
    draw_gauss_menu = pattern_menu->addAction(QStringLiteral("Draw Gaussian"));
    draw_gauss_menu->setCheckable(true);
    draw_gauss_menu->setChecked(false);

    // The order of this loop fixes each submenu's place in demo_menus, which demo() uses as an
    // index. Skipping or reordering a pattern would make it return the wrong entry.
    for (const PatternInfo& info : PATTERNS) {
        DemoMenu entry{info.id};
        entry.menu = demo_menu->addMenu(text_of(info.title));
        // A widget action lets a label stand inside the menu as a heading above Train and Eval.
        auto* heading = new QWidgetAction(entry.menu);
        auto* text = new QLabel(QStringLiteral("Set Parameters"));  // owned by the action
        text->setContentsMargins(8, 4, 8, 4);
        heading->setDefaultWidget(text);
        entry.menu->addAction(heading);
        entry.train = entry.menu->addAction(QStringLiteral("Train"));
        entry.eval = entry.menu->addAction(QStringLiteral("Eval"));
        // Stores a copy that holds plain pointers; the menu and its actions belong to their Qt
        // parents, so copying or moving entries is harmless.
        demo_menus.push_back(entry);
    }

    // Both groups are created and made exclusive before the bar is handed to fill_algorithm_menu,
    // so that function finds them ready. Each allows at most one checked item.
    class_group = new QActionGroup(class_menu);
    algo_group = new QActionGroup(algo_menu);
    class_group->setExclusive(true);
    algo_group->setExclusive(true);

    // Receives the whole bar, since this constructor itself adds nothing to algo_menu, algo_group
    // or WIDGET_KEYS.
    fill_algorithm_menu(*this);

    train_menu = data_command(process_menu->addAction(QStringLiteral("Train ...")));
    train_menu->setShortcut(QKeySequence(QStringLiteral("Ctrl+T")));
    eval_menu = data_command(process_menu->addAction(QStringLiteral("Evaluate ...")));
    eval_menu->setShortcut(QKeySequence(QStringLiteral("Ctrl+E")));
    // Compare All Algorithms and Live Training are left out of data_commands, unlike Train,
    // Evaluate and Experiment, so greying the group does not touch them.
    compare_menu = process_menu->addAction(QStringLiteral("Compare All Algorithms..."));
    compare_menu->setToolTip(
        QStringLiteral("Every algorithm trained on the Train display, "
                       "side by side"));
    experiment_menu = data_command(process_menu->addAction(QStringLiteral("Experiment...")));
    experiment_menu->setToolTip(
        QStringLiteral("The selected algorithm trained over a range of one parameter, or of the "
                       "training set size, with its training and evaluation errors"));
    process_menu->addSeparator();
    live_training_menu = process_menu->addAction(QStringLiteral("Live Training"));
    live_training_menu->setCheckable(true);
    live_training_menu->setToolTip(
        QStringLiteral("The selected algorithm trained again after every change of the Train "
                       "data, its surface following the pen"));

    // The selector names QMenuBar alone, so the style is for the bar and not for the menus that
    // drop from it.
    setStyleSheet(
        QStringLiteral("QMenuBar { color: rgb(255, 255, 255);"
                       " background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                       " stop: 0 lightgray, stop: 1 darkgray);"
                       " border-radius: 5px; padding: 2px 10px 2px 10px; spacing: 3px; }"));
}

// Only the on item is read; for the surface pair the exclusive group keeps the other in step. With
// Confidence and Legend checked, those two fields are true and the other fields in the table
// false.
ViewOptions MenuBar::views() const {
    ViewOptions views;
    for (const ViewItem& item : view_items_)
        views.*item.flag = item.on->isChecked();
    return views;
}

void MenuBar::show_views(const ViewOptions& views) {
    for (const ViewItem& item : view_items_) {
        const bool on = views.*item.flag;
        // A paired view is turned off by checking its partner, and the group then unchecks the
        // first. Unchecking the on item alone would leave the pair with no mark. With confidence
        // false, Regions is checked.
        if (item.off)
            (on ? item.on : item.off)->setChecked(true);
        else
            item.on->setChecked(on);
    }
}

// Compares member pointers, so it finds the row by field and not by state. A field without a row
// gives null, which the caller must be ready for.
QAction* MenuBar::view_item(bool ViewOptions::*flag) const {
    for (const ViewItem& item : view_items_)
        if (item.flag == flag) return item.on;
    return nullptr;
}

// Enabling the group reaches every action in it; the two menus are not members and are set on
// their own. Calls do not nest: after two calls with false, one with true enables everything
// again.
void MenuBar::set_data_commands_enabled(bool enabled) {
    data_commands->setEnabled(enabled);
    demo_menu->setEnabled(enabled);
    algo_menu->setEnabled(enabled);
}

const MenuBar::DemoMenu& MenuBar::demo(PatternId pattern) const {
    // Requires the PatternId values to count from 0 in the order of PATTERNS. A value past the end
    // makes at() throw std::out_of_range.
    return demo_menus.at(static_cast<std::size_t>(pattern));
}

}  // namespace zarn
