// The controller's table import, recent files, dropped files and remembered settings.
#include <unistd.h>

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <algorithm>
#include <iostream>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "support/tolv_file_read.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// A class data file is told from a table by its start alone, read up to this far.
constexpr std::size_t SNIFF_BYTES = 65536;
// Columns offered by the import dialog, and classes one import may make: a table beyond
// these is no two-dimensional teaching data set, and the menus could not hold it.
constexpr std::size_t MAX_IMPORT_COLUMNS = 1000;
constexpr std::size_t MAX_IMPORT_CLASSES = 100;
// Preset colours tried for one imported class before one that the display holds is taken.
constexpr int MAX_COLOR_TRIES = 200;

// Shown to users word for word: tests and users rely on them.
constexpr const char* IMPORTED = "Imported {} of {} into {}: {}";
constexpr const char* SKIPPED = "; {} skipped (missing or non-numeric values)";
constexpr const char* SETTINGS_IGNORED = "Remembered settings ignored: {}";

QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A class data file has a "# classes:", "# colors:" or "# limits:" line before its first
// row, or that row is a point: a class name that is no number, then two numbers. Anything
// else is a table.
bool looks_like_class_data(const std::string& path) {
    std::string head;
    try {
        const UniqueFd fd = open_regular_file(path);
        head.resize(SNIFF_BYTES);
        const ssize_t got = ::read(fd.get(), head.data(), head.size());
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    } catch (const FileError&) {
        return true;  // the class data reader names what is wrong with it
    }
    std::string_view rest(head);
    if (starts_with(rest, "\xEF\xBB\xBF")) rest.remove_prefix(3);
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        std::string line;
        for (const char c : rest.substr(0, feed))
            if (c != ' ' && c != '\r' && c != '\t') line += c;
        rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
        if (line.empty()) continue;
        if (line.front() == '#') {
            for (const char* key : FILE_HEADER_INFO)
                if (starts_with(std::string_view(line).substr(1), key)) return true;
            continue;
        }
        const auto fields = split(line, ',');
        return fields.size() >= 3 && !fields[0].empty() && !parse_double(fields[0]) &&
               parse_double(fields[1]) && parse_double(fields[2]);
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Import Data Set

void EventHandler::import_data_set() {
    if (refuse_while_running()) return;
    const auto name = io->load_table();
    if (!name) return;
    open_import(QString::fromStdString(*name), true);
}

void EventHandler::open_import(const QString& path, bool to_train) {
    if (refuse_while_running()) return;
    std::shared_ptr<const CellTable> table;
    try {
        table = std::make_shared<const CellTable>(read_cell_table(path.toStdString()));
    } catch (const std::runtime_error& e) {
        display_warning(QStringLiteral("The table could not be imported: ") +
                        QString::fromStdString(e.what()));
        return;
    }
    if (table->rows() == 0) {
        display_warning(QStringLiteral("The table could not be imported: %1 has no rows below "
                                       "its header.")
                            .arg(file_name(path)));
        return;
    }
    if (table->cols() > MAX_IMPORT_COLUMNS) {
        display_warning(QStringLiteral("The table could not be imported: %1 has %2 columns, "
                                       "more than %3.")
                            .arg(file_name(path))
                            .arg(table->cols())
                            .arg(MAX_IMPORT_COLUMNS));
        return;
    }
    if (import_dialog) import_dialog->close();
    auto* chooser = new ImportDialog(table, path, to_train, ui.get());  // deleted when closed
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    import_dialog = chooser;
    connect(chooser, &QDialog::accepted, this,
            [this, chooser] { run_guarded([&] { apply_import(*chooser); }); });
    chooser->show();
}

void EventHandler::apply_import(const ImportDialog& chooser) {
    if (refuse_while_running()) return;
    const UndoStep step(*this, QStringLiteral("Import Data Set"));
    const ImportChoice choice = chooser.choice();
    const ImportedPoints got = imported_points(chooser.table(), choice);
    const QString name = file_name(chooser.file());
    if (got.rows == 0) {
        display_warning(QStringLiteral("Nothing was imported: no row of %1 has numbers in both "
                                       "chosen columns and a label.")
                            .arg(name));
        return;
    }
    if (got.classes.size() > MAX_IMPORT_CLASSES) {
        display_warning(QStringLiteral("Nothing was imported: the label column of %1 has %2 "
                                       "distinct values, more than %3 classes.")
                            .arg(name)
                            .arg(got.classes.size())
                            .arg(MAX_IMPORT_CLASSES));
        return;
    }

    // A free colour per new class: one that no class staying on the display has.
    PlotDisplay* d = choice.to_train ? static_cast<PlotDisplay*>(ui->input_display)
                                     : static_cast<PlotDisplay*>(ui->output_display);
    const PlotDisplay* o = choice.to_train ? static_cast<PlotDisplay*>(ui->output_display)
                                           : static_cast<PlotDisplay*>(ui->input_display);
    const bool replaced = std::any_of(d->class_info.begin(), d->class_info.end(),
                                      [](const auto& item) { return !item.second.x.empty(); });
    std::vector<std::string> taken;
    if (!replaced)
        for (const auto& [n, entry] : d->class_info)
            taken.push_back(entry.color);
    ClassDataFile file;
    for (const auto& [label, label_points] : got.classes) {
        std::string color;
        if (const ClassEntry* same = o->class_info.find(label)) {
            color = same->color;
        } else {
            color = preset_color();
            for (int tries = 0; std::find(taken.begin(), taken.end(), color) != taken.end() &&
                                tries < MAX_COLOR_TRIES;
                 ++tries)
                color = preset_color();
        }
        taken.push_back(color);
        file.classes.push_back(label);
        file.colors.push_back(color);
        file.points.emplace_back(label, label_points);
    }
    if (!apply_class_data(choice.to_train, file)) return;

    std::string line = fill_message(IMPORTED, {counted(got.rows, "row", "rows"), name.toStdString(),
                                               choice.to_train ? "Train" : "Eval",
                                               counted(got.classes.size(), "class", "classes")});
    if (got.skipped > 0) line += fill_message(SKIPPED, {counted(got.skipped, "row", "rows")});
    log(line);
}

// ---------------------------------------------------------------------------------------
// Files opened by name: dropped, on the command line, recent

void EventHandler::open_file(PlotDisplay* display, const QString& path) {
    if (refuse_while_running()) return;
    const bool to_train = display != ui->output_display;
    const QFileInfo info(path);
    if (!info.exists()) {
        display_warning(QStringLiteral("The file %1 does not exist.").arg(path));
        return;
    }
    const QString ext = info.suffix().toLower();
    const std::string name = path.toStdString();
    if (ext == QLatin1String("pkl")) {
        load_model_file(name);
    } else if (ext == QLatin1String("xlsx") || !looks_like_class_data(name)) {
        open_import(path, to_train);
    } else {
        load_data(to_train, name);
    }
}

void EventHandler::dropped(PlotDisplay* display, const QString& path) {
    open_file(display, path);
}

void EventHandler::open_recent(const QString& path) {
    if (refuse_while_running()) return;
    const auto files = recent_files();
    const auto it = std::find_if(files.begin(), files.end(),
                                 [&](const RecentFile& f) { return f.path == path; });
    if (it == files.end()) return;
    if (!QFileInfo(path).isFile()) {
        forget_recent(path);
        fill_recent_menu();
        display_warning(
            QStringLiteral("%1 no longer exists; it was taken off the recent files.").arg(path));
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
        const QString where = f.kind == RecentFile::Kind::Train  ? QStringLiteral("Train")
                              : f.kind == RecentFile::Kind::Eval ? QStringLiteral("Eval")
                                                                 : QStringLiteral("Model");
        QAction* item =
            menu->addAction(QStringLiteral("&%1 %2 (%3)").arg(++n).arg(file_name(f.path), where));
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
        // A place on no screen (one taken away since) keeps the size only.
        if (QGuiApplication::screenAt(r.geometry->center())) {
            ui->setGeometry(*r.geometry);
        } else {
            ui->resize(r.geometry->size());
        }
    }
    if (r.maximized) ui->showMaximized();
    MenuBar* m = ui->menu_bar;
    if (r.confidence)
        (*r.confidence ? m->surface_confidence : m->surface_regions)->setChecked(true);
    if (r.show_model) m->show_model->setChecked(*r.show_model);
    if (r.mark_errors) m->mark_errors->setChecked(*r.mark_errors);
    views_changed();
    if (r.color_map) handled_surface_color(r.color_map->toStdString());
    fill_recent_menu();
}

void EventHandler::save_settings() {
    Remembered r;
    const bool full = ui->isMaximized() || ui->isFullScreen();
    r.geometry = full ? ui->normalGeometry() : ui->geometry();
    r.maximized = ui->isMaximized();
    const MenuBar* m = ui->menu_bar;
    r.confidence = m->surface_confidence->isChecked();
    r.show_model = m->show_model->isChecked();
    r.mark_errors = m->mark_errors->isChecked();
    r.color_map = QString::fromStdString(ui->input_display->surface_color);
    save_remembered(r);
}

}  // namespace zarn
