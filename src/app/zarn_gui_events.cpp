// The controller.
#include "app/zarn_gui_events.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QEvent>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "app/zarn_undo.h"
#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_guide.h"
#include "support/tolv_config_dir.h"
#include "support/tolv_file_read.h"
#include "support/tolv_num_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Stands for a number that was not given. It has to be tested with std::isnan, because NaN
// compares unequal even to itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Visible colours handed out once the preset palette is used up.
const std::vector<std::string> EXTRA_COLORS{
    "cyan",      "brown",     "gold",      "navy",       "teal",        "olive",   "maroon",
    "lime",      "pink",      "gray",      "darkorange", "deepskyblue", "crimson", "indigo",
    "chocolate", "darkgreen", "slateblue", "tomato",     "darkcyan",    "orchid"};

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
const char* const RANGE_WARNING =
    "Invalid entry: Maximum bound was less than Minimum bound \n\n"
    "Bounds were reversed to keep Minimum less than Maximum";

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Removes the first match only, so a colour listed twice stays listed once; a missing string is
// ignored.
void erase_one(std::vector<std::string>& v, const std::string& s) {
    const auto it = std::find(v.begin(), v.end(), s);
    if (it != v.end()) v.erase(it);
}

// ['a', 'b']
std::string quoted_list(const std::vector<std::string>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += "'" + v[i] + "'";
    }
    return out + "]";
}

}  // namespace

// Replaces each "{}" from left to right with the next value. Once the values run out, further "{}"
// are copied as they are, and surplus values are ignored: "a {} b {}" with the single value "x"
// gives "a x b {}". Inserted values are not scanned again, so a "{}" inside one of them survives.
std::string fill_message(std::string_view text, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '}' && next < values.size()) {
            out += values[next++];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString fill_text(std::string_view text, const std::vector<std::string>& values) {
    return QString::fromStdString(fill_message(text, values));
}

namespace {

// Widgets show and read numbers with a decimal point whatever the system's locale is: the
// texts of spin boxes and entries travel on as numbers. Set before the window is built.
std::unique_ptr<MainWindow> window_in_c_locale(Controller* controller) {
    QLocale::setDefault(QLocale::c());
    return std::make_unique<MainWindow>(controller);
}

}  // namespace

// The window is built in the initialiser list because the generators and the data reader and
// writer below are handed its parts. The settings are restored last, when these helpers and the
// history exist.
EventHandler::EventHandler() : ui(window_in_c_locale(this)) {
    data_points_t = std::make_unique<DataGenerator>(ui->input_display);
    data_points_e = std::make_unique<DataGenerator>(ui->output_display);
    io = std::make_unique<DataIO>(ui.get());
    history = std::make_unique<UndoHistory>(*this);
    restore_settings();
    // Quitting the program during a run (not merely closing a window of a test).
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                [this] { leave_if_the_run_hangs(); });
}

EventHandler::~EventHandler() {
    // Quitting during a run: the worker stops at its next safe point before anything goes.
    cancel_run_and_wait();
    cancel_live_and_wait();
    try {
        // Saved while the window still exists. An exception leaving a destructor would end the
        // program, so a failed save is only reported.
        save_settings();
    } catch (const std::exception& e) {
        std::cout << "Warning: the settings were not saved: " << e.what() << std::endl;
    }
    // A window that was closed earlier has left a null pointer here, and deleting null does
    // nothing.
    for (auto& w : windows_)
        delete w.data();
}

void EventHandler::log(const std::string& text) {
    ui->process_desc->append(QString::fromStdString(text));
}

// Both displays must carry the same pending colour: retrieve_class_parameters decides by the Train
// display's, but fills each display's entry from that display's own.
void EventHandler::set_pending_color(const PendingColor& color) {
    ui->input_display->color_c = color;
    ui->output_display->color_c = color;
}

// ---------------------------------------------------------------------------------------
// Boxes

QMessageBox* EventHandler::show_box(QPointer<QMessageBox>& slot, const QString& text,
                                    const QString& informative, const QString& style) {
    // Each slot shows one box at a time: a new warning closes the previous warning but leaves an
    // error box open.
    if (slot) slot->close();
    auto* box = new QMessageBox();  // deletes itself when closed; also closed on exit
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Qt quits when the last window with this attribute closes; a box that kept it would hold the
    // program open after the main window is gone.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    box->setWindowModality(Qt::NonModal);
    box->setText(text);
    box->setInformativeText(informative);
    box->setStyleSheet(style);
    slot = box;
    windows_.emplace_back(box);
    box->show();
    return box;
}

void EventHandler::display_warning(const QString& message) {
    show_box(warning, QStringLiteral("Warning:"), message,
             QStringLiteral("QLabel{min-width:200 px;min-height:30 px;}"));
}

void EventHandler::display_error(const QString& message) {
    show_box(error, QStringLiteral("Error:"), message,
             QStringLiteral("QLabel{min-width:200 px; min-height:30 px;}"));
}

void EventHandler::about_ZARN() {
    QMessageBox* box = show_box(
        dialog, QStringLiteral("Zarn"),
        QString::fromStdString(std::string("Version: ") + ZARN_VERSION + "\n\n" + ABOUT_TEXT),
        QStringLiteral("QLabel{min-width:500 px; min-height:60 px;}"));
    box->setWindowTitle(QStringLiteral("About ZARN"));
}

void EventHandler::user_guide() {
    // The installed guide, else the source tree's.
    open_guide(QString::fromStdString(user_guide_path()));
}

void EventHandler::open_guide(const QString& path) {
    // A guide that is already open is brought to the front, and the path is not looked at.
    if (guide) {
        guide->show();
        guide->raise();
        guide->activateWindow();
        return;
    }
    // The pointer is stored only after the constructor has succeeded, so a guide that fails to
    // open leaves guide null and the next call tries again.
    try {
        auto* window = new GuideWindow(path);  // deletes itself when closed; also closed on exit
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        guide = window;
        windows_.emplace_back(window);
        window->show();
    } catch (const FileError& e) {
        display_warning(QStringLiteral("The user guide could not be opened: %1")
                            .arg(QString::fromStdString(e.what())));
    }
}

void EventHandler::error_log(const std::string& trace) {
    std::cout << "ERROR:\n\n" << trace << std::endl;
}

// ---------------------------------------------------------------------------------------
// Undo and Redo

void EventHandler::undo() {
    if (refuse_while_running()) return;
    history->undo();
}

void EventHandler::redo() {
    if (refuse_while_running()) return;
    history->redo();
}

// ---------------------------------------------------------------------------------------
// Classes and colours

Second* EventHandler::new_second(const QString& title) {
    // second points to the latest form only; earlier forms are not closed. The caller fills the
    // form and shows it.
    auto* s = new Second(this);  // deletes itself when closed; also closed on exit
    s->set_title(title);
    second = s;
    windows_.emplace_back(s);
    return s;
}

void EventHandler::add_class_show() {
    Second* s = new_second(QStringLiteral("Add Class"));
    s->add_classes(QStringLiteral("Add Class"));
    s->show();
}

void EventHandler::reset_color() {
    set_pending_color(PendingColor::unset());
}

// First half of picking a colour: checks the name and keeps it in saved_color until
// handled_color_saver commits it. The entry "color" is the list's placeholder, not a colour. A
// rejected pick marks the pending colour as rejected, which makes retrieve_class_parameters return
// without adding a class.
void EventHandler::handled_color(const std::string& name) {
    InputDisplay* in = ui->input_display;
    if (name == "color") {
        log("Please choose a color");
        set_pending_color(PendingColor::rejected());
        return;
    }
    if (contains(in->colors_used, name)) {
        log("Choose a color that has not been picked yet");
        log("Colors already picked" + quoted_list(in->colors_used));
        set_pending_color(PendingColor::rejected());
        return;
    }
    saved_color = name;
}

// Second half of the pick: marks the kept colour as used on both displays and makes it pending.
// Setting saved_color back to the placeholder makes a repeated call do nothing.
void EventHandler::handled_color_saver() {
    if (saved_color == "color") return;
    ui->input_display->colors_used.push_back(saved_color);
    ui->output_display->colors_used.push_back(saved_color);
    set_pending_color(PendingColor::named(saved_color));
    saved_color = "color";
}

// Hands out a colour for a class that was given none: first from the back of standard_colors, then
// from EXTRA_COLORS, then from all named colours. Black is the last resort, even if a class
// already has it. Whatever is returned has been entered in color_bank and in both displays' used
// colours.
std::string EventHandler::preset_color() {
    const auto hand_out = [this](const std::string& c) {
        color_bank.push_back(c);
        ui->input_display->colors_used.push_back(c);
        ui->output_display->colors_used.push_back(c);
        return c;
    };
    while (!standard_colors.empty()) {
        const std::string c = standard_colors.back();
        // Taken off the palette even when it is skipped as already in the bank, so the loop ends
        // after at most one pass over the palette.
        standard_colors.pop_back();
        if (!contains(color_bank, c)) return hand_out(c);
    }
    // The palette is used up: take a visible colour that no class holds.
    const auto free = [this](const std::string& c) {
        return !contains(color_bank, c) && !contains(ui->input_display->colors_used, c);
    };
    for (const auto& c : EXTRA_COLORS)
        if (free(c)) return hand_out(c);
    for (const auto& c : named_color_names())
        if (free(c)) return hand_out(c);
    return hand_out("black");
}

// Adds a class to both displays, with the given colour or else the pending or a preset one. An
// empty or known name, or a rejected colour, changes nothing; these tests come before the undo
// step, so a refused call opens none.
void EventHandler::retrieve_class_parameters(const std::string& name,
                                             const std::optional<std::string>& color) {
    if (refuse_while_running()) return;
    if (name.empty() || contains(TOTAL_NAMES, name)) return;
    InputDisplay* in = ui->input_display;
    OutputDisplay* out = ui->output_display;
    if (in->color_c.is_rejected()) return;
    const UndoStep step(*this, QStringLiteral("Add Class"));

    TOTAL_NAMES.push_back(name);
    for (PlotDisplay* d : {static_cast<PlotDisplay*>(in), static_cast<PlotDisplay*>(out)}) {
        // The displays get a pointer to the controller's list, not a copy, so names added or
        // erased later show there without another call.
        d->t_current_class = &TOTAL_NAMES;
        d->current_class = name;
        // An empty placeholder, so that both displays know the name before its menu action is
        // triggered; the entry with points and colour replaces it below.
        d->class_info.set(name, ClassEntry{});
    }
    // Triggering the new action also runs active_class_data, through the connection made in
    // add_class_action.
    add_class_action(name)->trigger();

    if (!color) {
        // A pending colour serves one class only. If "red" was picked for class A, the bank holds
        // red once A is added; adding B without a new pick finds red there and asks preset_color
        // instead.
        const PendingColor& pending = in->color_c;
        if (pending.is_unset() || (pending.is_named() && contains(color_bank, pending.name)))
            set_pending_color(PendingColor::named(preset_color()));
    } else {
        color_bank.push_back(*color);
        in->colors_used.push_back(*color);
        out->colors_used.push_back(*color);
    }
    for (PlotDisplay* d : {static_cast<PlotDisplay*>(in), static_cast<PlotDisplay*>(out)}) {
        ClassEntry entry;
        entry.x = d->x;
        entry.y = d->y;
        entry.fresh = d->once_c;
        entry.color = color ? *color : (d->color_c.is_named() ? d->color_c.name : "black");
        d->class_info.set(name, std::move(entry));
    }
    // Rebuilds the bank from the Train display's classes. This is how a picked colour gets into
    // it, since only preset and explicitly given colours are entered directly.
    if (!color) {
        color_bank.clear();
        for (const auto& [n, entry] : in->class_info)
            color_bank.push_back(entry.color);
    }
    log("Classes: added class '" + name + "'");
}

// Records the chosen class for remove_classes in item_now and makes it current on both displays.
// The name is read from the object name that add_class_action sets.
void EventHandler::handled_signal(QAction* action) {
    if (!action) return;
    const std::string name = action->objectName().toStdString();
    item_now = {action, name};
    ui->input_display->current_class = name;
    ui->output_display->current_class = name;
}

void EventHandler::active_class_data() {
    classes = true;
}

// The object name carries the class name for handled_signal. The action is neither checked nor
// triggered here; the caller decides that.
QAction* EventHandler::add_class_action(const std::string& name) {
    MenuBar* m = ui->menu_bar;
    auto* action = new QAction(QString::fromStdString(name), m->class_menu);
    action->setCheckable(true);
    action->setObjectName(QString::fromStdString(name));
    m->class_group->addAction(action);
    m->class_menu->addAction(action);
    connect(action, &QAction::triggered, this,
            [this] { run_guarded([this] { active_class_data(); }); });
    return action;
}

// Leaves the menu and group at once, but the deletion waits for the event loop, so this may be
// called while the action's own signal is still being handled.
void EventHandler::drop_class_action(QAction* action) {
    ui->menu_bar->class_menu->removeAction(action);
    ui->menu_bar->class_group->removeAction(action);
    action->deleteLater();
}

// Deletes the class recorded in item_now from both displays, the menu and the name list. Nothing
// happens when no class is chosen or when either display has no classes. With all set, no other
// class is selected afterwards; reset_window uses this because it triggers the classes itself.
void EventHandler::remove_classes(bool all) {
    if (refuse_while_running()) return;
    InputDisplay* in = ui->input_display;
    OutputDisplay* out = ui->output_display;
    if (in->class_info.empty() || out->class_info.empty()) return;
    QAction* action = item_now.first;
    if (!action || !item_now.second) return;
    const std::string name = *item_now.second;
    const UndoStep step(*this, QStringLiteral("Delete Class"));

    drop_class_action(action);
    log("Classes: deleted class '" + name + "'");
    const ClassEntry* entry = in->class_info.find(name);
    if (!entry) entry = out->class_info.find(name);
    if (entry) {
        // Copied now, because entry points into a display's class_info and the class is removed
        // below.
        const std::string c = entry->color;
        // Goes to the back of the palette, where preset_color looks first, so a deleted class's
        // colour is the next preset offered unless color_bank still lists it for another class. A
        // palette at full length takes nothing back.
        if (standard_colors.size() != STANDARD_COLORS.size()) standard_colors.push_back(c);
        erase_one(color_bank, c);
    }
    in->remove_class(name);
    out->remove_class(name);
    // Also when the Train display no longer held the class, its name leaves the list.
    erase_one(TOTAL_NAMES, name);
    // Cleared before the next class is triggered; afterwards it would wipe the new choice.
    item_now = {nullptr, std::nullopt};

    if (!all) {
        const auto remaining = ui->menu_bar->class_group->actions();
        if (!remaining.isEmpty()) remaining.front()->trigger();
    }
}

void EventHandler::surface_color_show() {
    Second* s = new_second(QStringLiteral("Pick a Surface Color Map"));
    s->set_surface_color(QStringLiteral("Set Color"));
    s->show();
}

// An unknown map name falls back to SURFACE_COLOR. The name is set on the Train display only.
void EventHandler::handled_surface_color(const std::string& name) {
    ui->input_display->surface_color = find_colormap(name) ? name : SURFACE_COLOR;
}

void EventHandler::prompt_set_gauss_prop(QAction* sender) {
    const QString text = sender ? sender->text() : QStringLiteral("Set Gaussian");
    Second* s = new_second(QStringLiteral("Gaussian Pattern(") + text + QStringLiteral(")"));
    s->gauss_pattern(text);
    s->show();
}

// Gives both displays the covariance and point count of the form. retrieve_parameters must run
// first, as it fills cov and points. Only the first covariance is used; without one the matrix is
// all NaN, meaning not given.
void EventHandler::set_gauss_pattern(Second* form) {
    retrieve_parameters(form);
    Eigen::Matrix2d c = Eigen::Matrix2d::Constant(NaN);
    if (!cov.empty()) c = cov.front();
    for (PlotDisplay* d : {static_cast<PlotDisplay*>(ui->input_display),
                           static_cast<PlotDisplay*>(ui->output_display)}) {
        d->cov = c;
        d->num_points = points;
    }
}

// Keeps the two drawing menu items exclusive by hand and switches both displays. The mode changes
// even when no class has been chosen; the user is only warned.
void EventHandler::set_point() {
    ui->menu_bar->draw_points_menu->setChecked(true);
    ui->menu_bar->draw_gauss_menu->setChecked(false);
    ui->input_display->set_point();
    ui->output_display->set_point();
    // classes is an optional, so this asks whether a class was ever activated, not what the flag's
    // value is.
    if (!classes) display_warning(QStringLiteral("Warning: Please select an input class."));
}

void EventHandler::set_gauss() {
    ui->menu_bar->draw_points_menu->setChecked(false);
    ui->menu_bar->draw_gauss_menu->setChecked(true);
    ui->input_display->set_gauss();
    ui->output_display->set_gauss();
    if (!classes) display_warning(QStringLiteral("Warning: Please select an input class."));
}

// ---------------------------------------------------------------------------------------
// Algorithm options; choosing, training and evaluating are in zarn_gui_events_algo.cpp.

void EventHandler::normalize_data() {
    if (refuse_while_running()) return;
    const UndoStep step(*this, QStringLiteral("Normalize Data"));
    // The menu item holds the choice, so the flag is copied from it rather than flipped; the two
    // cannot drift apart here.
    is_normalized = ui->menu_bar->set_normalize_menu->isChecked();
    log(is_normalized ? "Select Normalize Data" : "Unselect Normalize Data");
}

void EventHandler::set_confusion_matrix() {
    print_cw = !print_cw;
}

// ---------------------------------------------------------------------------------------
// Ranges, clearing and reset

void EventHandler::clear_axis_titles(PlotDisplay* d) {
    // Without titles there is nothing to remove, and the axes are not set up and drawn again for
    // nothing.
    if (d->x_title.empty() && d->y_title.empty()) return;
    d->x_title.clear();
    d->y_title.clear();
    d->initUI();
    d->canvas->draw_idle();
}

void EventHandler::clear_input() {
    if (refuse_while_running()) return;
    const UndoStep step(*this, QStringLiteral("Clear Train Data"));
    clear_axis_titles(ui->input_display);
    ui->input_display->clear_plot();
}
void EventHandler::clear_output() {
    if (refuse_while_running()) return;
    const UndoStep step(*this, QStringLiteral("Clear Eval Data"));
    clear_axis_titles(ui->output_display);
    ui->output_display->clear_plot();
}
void EventHandler::clear_all() {
    if (refuse_while_running()) return;
    // Stays alive during both calls, so the steps that clear_input and clear_output open are
    // nested in this one.
    const UndoStep step(*this, QStringLiteral("Clear All"));
    clear_input();
    clear_output();
}
void EventHandler::clear_input_result() {
    if (refuse_while_running()) return;
    // Only the Train side has to leave the training replay; clear_output_result has no such call.
    leave_replay();
    ui->input_display->clear_result_plot();
}
void EventHandler::clear_output_result() {
    if (refuse_while_running()) return;
    ui->output_display->clear_result_plot();
}

// Deletes the classes one by one through remove_classes, then sweeps up what is left, and finally
// restores the colours. The steps opened by remove_classes are nested in the one opened here.
void EventHandler::reset_window() {
    if (refuse_while_running()) return;
    const UndoStep step(*this, QStringLiteral("Reset"));
    MenuBar* m = ui->menu_bar;
    InputDisplay* in = ui->input_display;
    OutputDisplay* out = ui->output_display;
    // A copy of the list, because each deletion takes an action out of the group being walked. The
    // guarded pointers become null if an action is destroyed in the meantime.
    std::vector<QPointer<QAction>> actions;
    for (QAction* a : m->class_group->actions())
        actions.emplace_back(a);
    for (const auto& a : actions) {
        if (!a) continue;
        a->trigger();  // selects the class
        remove_classes(true);
    }
    // When the displays held different classes some deletions stop early; Reset still ends
    // with no class anywhere.
    for (QAction* a : m->class_group->actions())
        drop_class_action(a);
    TOTAL_NAMES.clear();
    item_now = {nullptr, std::nullopt};
    // Titles are cleared before the test, so a display without classes loses them too.
    for (PlotDisplay* d : {static_cast<PlotDisplay*>(in), static_cast<PlotDisplay*>(out)}) {
        clear_axis_titles(d);
        if (d->class_info.empty()) continue;
        d->class_info.clear();
        d->clear_result_plot();
    }
    // Done after the deletions, because remove_classes itself changes color_bank and pushes
    // colours back onto standard_colors.
    color_bank.clear();
    reset_color();
    standard_colors = STANDARD_COLORS;
}

void EventHandler::set_plot_ranges() {
    // Only one range form is open at a time, unlike the forms made by new_second.
    if (settings) settings->close();
    auto* s = new Settings(this);  // deletes itself when closed; also closed on exit
    settings = s;
    windows_.emplace_back(s);
    s->plot_ranges();
    s->show();
}

// Meant for bounds already found to be reversed: it swaps whatever it gets without comparing, so
// (5, 1) comes back as (1, 5), and (1, 5) would come back reversed.
std::pair<double, double> EventHandler::change_ranges_inverted_bound(double min, double max) {
    display_warning(QString::fromLatin1(RANGE_WARNING));
    return {max, min};
}

// Applies the form's limits to both displays. The values are read in form order as four per
// display, Train first: x minimum, x maximum, y minimum, y maximum. The Eval display's y axis is d
// = 1, axis = 1, thus values 4 + 2 = 6 and 7.
void EventHandler::change_range(Settings* form) {
    if (refuse_while_running()) return;
    if (!form) return;
    std::vector<double> values;
    for (const auto& row : form_rows(form->windowLayout))
        for (const auto& box : row)
            for (const QLineEdit* edit : box)
                values.push_back(form_number(edit));
    // Guarantees the eight values indexed below; missing ones become NaN and are skipped like
    // empty entries.
    values.resize(8, NaN);

    PlotDisplay* displays[2] = {ui->input_display, ui->output_display};
    for (int d = 0; d < 2; ++d) {
        for (int axis = 0; axis < 2; ++axis) {
            double lo = values[static_cast<std::size_t>(d * 4 + axis * 2)];
            double hi = values[static_cast<std::size_t>(d * 4 + axis * 2 + 1)];
            // An axis needs both bounds; if one is missing, that axis keeps its present range
            // while the others are still applied.
            if (std::isnan(lo) || std::isnan(hi)) continue;
            if (lo > hi) std::tie(lo, hi) = change_ranges_inverted_bound(lo, hi);
            PlotCanvas* canvas = displays[d]->canvas;
            const bool applied = axis == 0 ? canvas->set_xlim(lo, hi) : canvas->set_ylim(lo, hi);
            // When the canvas does not take the limits, the ticks stay as they were, so that
            // limits and ticks keep matching.
            if (!applied) continue;
            std::vector<double> ticks = linspace(lo, hi, TICK_COUNT);
            if (axis == 0) {
                displays[d]->x_axis = ticks;
                canvas->set_xticks(ticks);
            } else {
                displays[d]->y_axis = ticks;
                canvas->set_yticks(ticks);
            }
        }
    }
    // Drawn once after all axes are set, rather than after each change.
    for (PlotDisplay* d : displays)
        d->canvas->draw_idle();
}

}  // namespace zarn
