// The controller's table import and the files opened by name (dropped on a display or named
// on the command line).
#include <QFileInfo>
#include <algorithm>
#include <limits>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "demo/zarn_class_data.h"
#include "support/tolv_file_read.h"
#include "support/tolv_run_control.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Columns offered by the import dialog, and classes one import may make: a table beyond
// these is no two-dimensional teaching data set, and the menus could not hold it.
constexpr std::size_t MAX_IMPORT_COLUMNS = 1000;
constexpr std::size_t MAX_IMPORT_CLASSES = 100;
// Preset colours tried for one imported class before one that the display holds is taken.
constexpr int MAX_COLOR_TRIES = 200;

// Shown to users word for word: tests and users rely on them.
constexpr const char* IMPORTED = "Imported {} of {} into {}: {}";
constexpr const char* SKIPPED = "; {} skipped (missing or non-numeric values)";
constexpr const char* NOT_IMPORTED = "The table could not be imported: {}";
constexpr const char* NO_ROWS = "The table could not be imported: {} has no rows below its header.";
constexpr const char* TOO_MANY_COLUMNS =
    "The table could not be imported: {} has {} columns, more than {}.";
constexpr const char* NO_ROW_USED =
    "Nothing was imported: no row of {} has numbers in both chosen columns and a label.";
constexpr const char* TOO_MANY_CLASSES =
    "Nothing was imported: the label column of {} has {} distinct values, more than {} "
    "classes.";
constexpr const char* NO_FILE = "The file {} does not exist.";
constexpr const char* UNSTORABLE_LABEL =
    "Nothing was imported: a label of {} holds a line break, which a class name cannot hold "
    "(\"{}\").";
constexpr const char* IMPORT_CANCELLED = "Import cancelled";

std::string file_name(const QString& path) {
    return QFileInfo(path).fileName().toStdString();
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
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

// A table read on the worker: the file, and what came of it.
struct TableJob {
    std::string path;
    RunControl control;
    std::shared_ptr<const CellTable> table;
    std::string refusal;  // why the table cannot be imported; empty when it was read
    bool cancelled = false;
};

void EventHandler::open_import(const QString& path, bool to_train) {
    if (refuse_while_running()) return;
    // A large or hostile file takes a while to refuse: it is read on the worker, with Cancel.
    auto job = std::make_shared<TableJob>();
    job->path = path.toStdString();
    run_on_worker(
        &job->control, QStringLiteral("Importing ") + QFileInfo(path).fileName(),
        [] { return QStringLiteral("reading"); },
        [job] {
            const RunControlScope scope(&job->control);
            try {
                job->table = std::make_shared<const CellTable>(read_cell_table(job->path));
            } catch (const Cancelled&) {
                job->cancelled = true;
            } catch (const std::bad_alloc&) {
                job->refusal = job->path + " needs more memory than there is";
            } catch (const std::exception& e) {
                job->refusal = e.what();
            }
        },
        [this, job, path, to_train] { show_import(*job, path, to_train); });
}

void EventHandler::show_import(const TableJob& job, const QString& path, bool to_train) {
    if (job.cancelled) {
        ui->notify(QString::fromLatin1(IMPORT_CANCELLED), 3000);
        return;
    }
    if (!job.table) {
        display_warning(fill_text(NOT_IMPORTED, {job.refusal}));
        return;
    }
    const std::shared_ptr<const CellTable>& table = job.table;
    if (table->rows() == 0) {
        display_warning(fill_text(NO_ROWS, {file_name(path)}));
        return;
    }
    if (table->cols() > MAX_IMPORT_COLUMNS) {
        display_warning(fill_text(TOO_MANY_COLUMNS, {file_name(path), std::to_string(table->cols()),
                                                     std::to_string(MAX_IMPORT_COLUMNS)}));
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
    const std::string name = file_name(chooser.file());
    if (got.rows == 0) {
        display_warning(fill_text(NO_ROW_USED, {name}));
        return;
    }
    if (got.classes.size() > MAX_IMPORT_CLASSES) {
        display_warning(fill_text(TOO_MANY_CLASSES, {name, std::to_string(got.classes.size()),
                                                     std::to_string(MAX_IMPORT_CLASSES)}));
        return;
    }
    // Class data files hold one point a line: a name across lines could not be saved.
    for (const auto& [label, label_points] : got.classes) {
        if (storable_class_name(label)) continue;
        std::string shown = label;
        for (char& c : shown)
            if (c == '\n' || c == '\r') c = ' ';
        display_warning(fill_text(UNSTORABLE_LABEL, {name, shown}));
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
    // Round limits, so that the ticks read 10, 11, 12 rather than 10.57, 11.02: the tick rule
    // puts nine ticks evenly from limit to limit.
    const auto limits = [&](bool x) {
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (const auto& [label, p] : got.classes)
            for (const double v : x ? p.x : p.y) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        return round_limits(lo, hi, TICK_COUNT - 1);
    };
    for (const auto& [lo, hi] : {limits(true), limits(false)}) {
        file.limits.push_back(format_number(lo));
        file.limits.push_back(format_number(hi));
    }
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
    const auto& header = chooser.table().header();
    d->x_title = choice.x < header.size() ? header[choice.x] : std::string();
    d->y_title = choice.y < header.size() ? header[choice.y] : std::string();
    d->initUI();
    d->canvas->draw_idle();

    std::string line = fill_message(
        IMPORTED, {counted(got.rows, "row", "rows"), name, choice.to_train ? "Train" : "Eval",
                   counted(got.classes.size(), "class", "classes")});
    if (got.skipped > 0) line += fill_message(SKIPPED, {counted(got.skipped, "row", "rows")});
    log(line);
}

// ---------------------------------------------------------------------------------------
// Files opened by name: dropped, on the command line

void EventHandler::open_file(PlotDisplay* display, const QString& path) {
    if (refuse_while_running()) return;
    const bool to_train = display != ui->output_display;
    const QFileInfo info(path);
    if (!info.exists()) {
        display_warning(fill_text(NO_FILE, {path.toStdString()}));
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

}  // namespace zarn
