// The main window.
#include "gui/zarn_gui_window.h"

#include <QCoreApplication>
#include <QFile>
#include <QIcon>
#include <QStatusBar>
#include <functional>

#include "gui/zarn_gui_common.h"
#include "support/tolv_config_dir.h"

namespace zarn {

// The child widgets get this window as their Qt parent, so Qt deletes them with it and the raw
// pointers in the class own nothing. The controller pointer is only borrowed: the connections made
// in wire() keep copies of it, so the controller has to outlive their last use.
MainWindow::MainWindow(Controller* event_loop) : parent_loop(event_loop) {
    input_display = new InputDisplay(this);
    output_display = new OutputDisplay(this);
    process_desc = new ProcessDescription(this);
    replay = new ReplayTimeline(this);
    menu_bar = new MenuBar(this);
    central_widget = new QFrame(this);
    central_widget->setFrameShape(QFrame::StyledPanel);
    central_widget->setStyleSheet(QStringLiteral("background-color: white;"));
    layout = new QGridLayout(central_widget);

    // Only now, because wire() dereferences the displays, the replay, the menu bar and the layout;
    // a widget created after this call would still be null there.
    wire();
    build_status_bar();
    resize(WINDOW_X, WINDOW_Y);
    show();
}

void MainWindow::build_status_bar() {
    // The read-out takes the room that notices leave; during a run only a thirteenth of it,
    // so that the run's progress text reads in full where it can (zarn_gui_progress).
    readout = new ElidedLabel(this);
    notice = new ElidedLabel(this);
    notice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Permanent widgets: a temporary message of the status bar could not hide them either.
    statusBar()->addPermanentWidget(readout, 1);
    statusBar()->addPermanentWidget(notice);
    // Fires once per start; a repeating timer would keep clearing the label, and with it later
    // notices that were meant to stay.
    notice_timer_.setSingleShot(true);
    connect(&notice_timer_, &QTimer::timeout, this, [this] { notice->set_text({}); });
}

// Stopping the timer first keeps an older countdown from wiping a newer text: after notify("A",
// 3000) and then notify("B"), B stays, as no timer is running any more. A negative timeout counts
// like 0.
void MainWindow::notify(const QString& text, int timeout_ms) {
    notice->set_text(text);
    notice_timer_.stop();
    if (timeout_ms > 0) notice_timer_.start(timeout_ms);
}

void MainWindow::wire() {
    setWindowTitle(QStringLiteral("Zarn"));
    QIcon icon;
    // Each size has its own picture so that Qt need not scale one for every use. Missing files are
    // skipped, and with none present the icon is simply empty.
    for (const int size : {16, 24, 32, 48, 256}) {
        const QString path =
            QString::fromStdString(config_dir()) + QStringLiteral("/logo_%1.png").arg(size);
        if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
    }
    setWindowIcon(icon);

    setCentralWidget(central_widget);
    layout->addWidget(input_display, INPUT_DISP_ROW, INPUT_DISP_COL);
    layout->addWidget(output_display, OUTPUT_DISP_ROW, OUTPUT_DISP_COL);
    layout->addWidget(replay, REPLAY_ROW, INPUT_DISP_COL);
    layout->addWidget(process_desc, PROCES_ROW, PROCES_COL, PROCES_ROW_SPAN, PROCES_COL_SPAN);
    // Columns 0 and 1 share the width equally. The log starts in column 1 and also spans column 2,
    // which gets no stretch of its own.
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
    // Keeps the menu bar inside the window on platforms such as macOS, which would otherwise move
    // it to the system's bar.
    menu_bar->setNativeMenuBar(false);
    setMenuBar(menu_bar);

    Controller* c = parent_loop;
    MenuBar* m = menu_bar;
    // Ties a menu action to a command, dropping the checked flag that triggered() carries. The
    // command is stored in the connection and so must capture by value: locals of wire() are gone
    // when it runs.
    const auto on = [this](QAction* action, std::function<void()> command) {
        connect(action, &QAction::triggered, this,
                [command = std::move(command)] { run_guarded(command); });
    };

    on(m->about_menu, [c] { c->about_ZARN(); });
    on(m->quit, [] { QCoreApplication::quit(); });
    on(m->guide_menu, [c] { c->user_guide(); });

    on(m->load_train_menu, [c] { c->prompt_for_load_train(); });
    on(m->load_eval_menu, [c] { c->prompt_for_load_eval(); });
    on(m->save_train_menu, [c] { c->prompt_for_save_train(); });
    on(m->save_eval_menu, [c] { c->prompt_for_save_eval(); });
    on(m->save_model_menu, [c] { c->prompt_for_save_model(); });
    on(m->load_model_menu, [c] { c->prompt_for_load_model(); });
    on(m->save_params_menu, [c] { c->prompt_for_save_params(); });
    on(m->load_params_menu, [c] { c->prompt_for_load_params(); });
    on(m->import_menu, [c] { c->import_data_set(); });
    on(m->export_menu, [c] { c->export_picture(); });
    on(m->copy_picture_menu, [c] { c->copy_picture(); });
    on(m->save_log_menu, [c] { c->save_log(); });
    on(m->copy_log_menu, [c] { c->copy_log(); });
    on(m->undo_menu, [c] { c->undo(); });
    on(m->redo_menu, [c] { c->redo(); });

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
    on(m->clear_all_menu, [c] { c->clear_all(); });
    // A second connection on the same action. Qt calls slots in the order they were connected, so
    // the log is emptied after clear_all() and loses what that call may have written to it.
    on(m->clear_all_menu, [this] { process_desc->clear(); });
    on(m->reset_menu, [c] { c->reset_window(); });

    on(m->set_confusion_matrix, [c] { c->set_confusion_matrix(); });
    connect(m, &MenuBar::views_changed, this, [c] { run_guarded([c] { c->views_changed(); }); });
    connect(replay, &ReplayTimeline::step_changed, this,
            [c](int step) { run_guarded([&] { c->replay_step(step); }); });
    // The casts give both displays one element type, which the braced list needs. Each connection
    // captures its own d, by which the controller tells the two apart.
    for (PlotDisplay* d :
         {static_cast<PlotDisplay*>(input_display), static_cast<PlotDisplay*>(output_display)})
        connect(d, &PlotDisplay::hovered, this, [c, d](double x, double y, bool inside) {
            // Captures by reference the slot's own parameters, so run_guarded has to finish the
            // command before it returns; a deferred call would need copies.
            run_guarded([&] { c->hovered(d, x, y, inside); });
        });
    for (PlotDisplay* d :
         {static_cast<PlotDisplay*>(input_display), static_cast<PlotDisplay*>(output_display)})
        connect(d, &PlotDisplay::file_dropped, this,
                [c, d](const QString& path) { run_guarded([&] { c->dropped(d, path); }); });

    on(m->add_class_menu, [c] { c->add_class_show(); });
    // Connected after add_class_show() and therefore run after it on the same click.
    on(m->add_class_menu, [c] { c->reset_color(); });
    on(m->delete_class_menu, [c] { c->remove_classes(false); });
    // The group reports whichever of its actions was triggered, so actions that join the group
    // later need no connection of their own.
    connect(m->class_group, &QActionGroup::triggered, this,
            [c](QAction* action) { run_guarded([&] { c->handled_signal(action); }); });

    on(m->draw_points_menu, [c] { c->set_point(); });
    on(m->draw_gauss_menu, [c] { c->set_gauss(); });

    for (const MenuBar::DemoMenu& d : m->demo_menus) {
        for (QAction* entry : {d.train, d.eval}) {
            const PatternId pattern = d.pattern;
            // Both entries of a demo pass the same pattern; the action is the only thing that
            // distinguishes the Train call from the Eval call.
            on(entry, [c, pattern, entry] { c->pattern_show(pattern, entry); });
        }
    }

    for (const auto& [key, item] : m->WIDGET_KEYS) {
        // An ordinary pointer for the lambda to copy, in place of the structured binding, which
        // ends with each pass of the loop.
        QAction* action = item;
        on(action, [c, action] { c->prompt_algo(action); });
    }

    on(m->train_menu, [c] { c->train_complete(); });
    on(m->eval_menu, [c] { c->eval_complete(); });
    on(m->compare_menu, [c] { c->compare_all(); });
    on(m->experiment_menu, [c] { c->experiment(); });
    on(m->live_training_menu, [c] { c->live_training(); });
}

}  // namespace zarn
