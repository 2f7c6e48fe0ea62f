// The controller's remembered settings: the window, the views and the colour map taken over
// at the start and written when the controller goes, and File > Open Recent.
#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>

#include "app/zarn_gui_events.h"

namespace zarn {

namespace {

// Shown to users word for word: tests and users rely on them.
constexpr const char* SETTINGS_IGNORED = "Remembered settings ignored: {}";
constexpr const char* RECENT_GONE = "{} no longer exists; it was taken off the recent files.";
constexpr const char* RECENT_ITEM = "&{} {} ({})";

}  // namespace

// ---------------------------------------------------------------------------------------
// Open Recent

void EventHandler::open_recent(const QString& path) {
    if (refuse_while_running()) return;
    const auto files = recent_files();
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const RecentFile& f) { return f.path == path; });
    if (it == files.end()) return;
    if (!QFileInfo(path).isFile()) {
        forget_recent(path);
        fill_recent_menu();
        display_warning(fill_text(RECENT_GONE, {path.toStdString()}));
        return;
    }
    if (it->kind == RecentFile::Kind::Model) {
        load_model_file(path.toStdString());
    } else {
        load_data(it->kind == RecentFile::Kind::Train, path.toStdString());
    }
}

void EventHandler::add_recent(RecentFile::Kind kind, const std::string& path) {
    remember_recent({kind, QString::fromStdString(path)});
    fill_recent_menu();
}

void EventHandler::fill_recent_menu() {
    QMenu* menu = ui->menu_bar->recent_menu;
    // An item may be the one whose command runs now: it goes once that has returned.
    for (QAction* a : menu->actions()) {
        menu->removeAction(a);
        a->deleteLater();
    }
    const auto files = recent_files();
    int n = 0;
    for (const RecentFile& f : files) {
        const char* where = f.kind == RecentFile::Kind::Train  ? "Train"
                            : f.kind == RecentFile::Kind::Eval ? "Eval"
                                                               : "Model";
        QAction* item = menu->addAction(fill_text(
            RECENT_ITEM, {std::to_string(++n), QFileInfo(f.path).fileName().toStdString(), where}));
        item->setData(f.path);
        item->setStatusTip(f.path);
        item->setToolTip(f.path);
        const QString path = f.path;
        connect(item, &QAction::triggered, this,
                [this, path] { run_guarded([&] { open_recent(path); }); });
    }
    if (!files.empty()) menu->addSeparator();
    QAction* clear = menu->addAction(QStringLiteral("Clear Recent"));
    clear->setEnabled(!files.empty());
    connect(clear, &QAction::triggered, this, [this] {
        run_guarded([this] {
            clear_recent();
            fill_recent_menu();
        });
    });
}

// ---------------------------------------------------------------------------------------
// Remembered settings

void EventHandler::restore_settings() {
    QString problem;
    const Remembered r = read_remembered(problem);
    if (!problem.isEmpty()) log(fill_message(SETTINGS_IGNORED, {problem.toStdString()}));
    if (r.geometry) {
        // A place on no screen (one taken away since) keeps the size only. A window is no
        // larger than the room its screen offers (or its first size, where that is more): a
        // huge one took long and much memory to show.
        const QScreen* on = QGuiApplication::screenAt(r.geometry->center());
        const QScreen* room = on ? on : QGuiApplication::primaryScreen();
        QRect g = *r.geometry;
        if (room)
            g.setSize(g.size().boundedTo(
                room->availableGeometry().size().expandedTo(QSize(WINDOW_X, WINDOW_Y))));
        if (on) {
            ui->setGeometry(g);
        } else {
            ui->resize(g.size());
        }
    }
    if (r.maximized) ui->showMaximized();
    ui->menu_bar->show_views(r.views);
    views_changed();
    if (r.color_map) handled_surface_color(r.color_map->toStdString());
    fill_recent_menu();
}

void EventHandler::save_settings() {
    Remembered r;
    const bool full = ui->isMaximized() || ui->isFullScreen();
    r.geometry = full ? ui->normalGeometry() : ui->geometry();
    r.maximized = ui->isMaximized();
    r.views = ui->menu_bar->views();
    r.color_map = QString::fromStdString(ui->input_display->surface_color);
    save_remembered(r);
}

}  // namespace zarn
