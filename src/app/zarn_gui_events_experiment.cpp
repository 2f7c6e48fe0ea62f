// The controller's Process > Experiment...: the dialog, the run on the worker, the result
// windows and their Use This Value.
#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QStatusBar>
#include <QVariantMap>
#include <algorithm>

#include "app/zarn_gui_events.h"
#include "demo/zarn_experiment.h"
#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_experiment.h"
#include "gui/zarn_gui_experiment_dialog.h"
#include "gui/zarn_gui_export.h"
#include "gui/zarn_gui_settings.h"
#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_catalogue.h"

namespace zarn {

namespace {

const char* const NO_ALGO_EXPERIMENT =
    "Experiment: no algorithm is selected. Choose one in the Algorithms menu first.\n";
const char* const EXPERIMENT_CANCELLED = "Experiment cancelled";

// The Algorithms menu's item of a key.
QAction* algorithm_item(const MenuBar& bar, const std::string& key) {
    for (const auto& [k, item] : bar.WIDGET_KEYS)
        if (k == key) return item;
    return nullptr;
}

// Reads the block kept in the menu action's data map. A missing entry, or one of another type,
// gives a default-constructed ParamBlock, because QVariant's value() falls back to that instead of
// failing.
ParamBlock catalogue_block(const QAction* item) {
    return item->data().toMap().value(QString::fromLatin1(ALGO_DATA_PARAMS)).value<ParamBlock>();
}

// The block with the value form of `key` preselecting `text` instead: a range keeps its
// bounds, anything else becomes the text.
void preselect(ParamBlock& block, const std::string& key, const std::string& text) {
    const ParamValue* form = block.find(key);
    // A parameter that the block does not have is skipped, so a preset can change a value form but
    // not add one.
    if (!form) return;
    std::vector<std::string> items = param_items(*form);
    // Three strings mean lower bound, upper bound and preselected value. With text "7", the form
    // {"0", "10", "5"} becomes {"0", "10", "7"}. A string list of another length is replaced by
    // the plain text.
    if (std::holds_alternative<std::vector<std::string>>(*form) && items.size() == 3) {
        items[2] = text;
        block.set(key, items);
    } else {
        block.set(key, text);
    }
}

// A save dialog's default: the name in the folder last used for this kind of file.
QString default_path(const char* kind, const QString& name) {
    const QString folder = last_folder(QString::fromLatin1(kind));
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

}  // namespace

// Takes the block by value, so the presets are laid over a copy and the catalogue keeps its own
// values. The presets include those that use_experiment_value() records. An algorithm without
// presets gets its block back unchanged.
ParamBlock EventHandler::algorithm_dialog_block(const std::string& key, ParamBlock block) const {
    const auto presets = dialog_presets.find(key);
    if (presets != dialog_presets.end())
        for (const auto& [name, value] : presets->second)
            preselect(block, name, param_text(value));
    return block;
}

ParamBlock EventHandler::current_parameters(const std::string& key, const ParamBlock& catalogue,
                                            int class_count) const {
    // A local Alg serves only to look up the parameters of the key. set() has to succeed before
    // alg_d is read, so the order of the conditions below matters.
    Alg selected;
    // The instance keeps what was submitted (or loaded) for it; never submitted: the values its
    // dialog would preselect.
    if (selected.set(key) && !selected.alg_d->params_d.params.empty())
        return selected.alg_d->params_d.params;
    return catalogue_defaults(key, catalogue, class_count);
}

// Gathers what the dialog needs to offer choices and opens it. Nothing is trained here: accepting
// the dialog calls start_experiment(), which hands the job to the worker, and show_experiment()
// then presents the result.
void EventHandler::experiment() {
    if (refuse_while_running()) return;
    QAction* item = ui->menu_bar->algo_group->checkedAction();
    // With no item checked, the algorithm in use decides. That happens after load_model_file(),
    // which sets algo without checking a menu item.
    if (!item && algo && algo->get()) item = algorithm_item(*ui->menu_bar, *algo->get());
    if (!item) {
        log(NO_ALGO_EXPERIMENT);
        return;
    }
    // This Model has no algorithm and no output panel; it is used only to turn the displays into
    // one matrix per class.
    const Model data(nullptr, ui->input_display, ui->output_display, nullptr, is_normalized);
    const ClassArrays train_arrays = data.prepare_data(*ui->input_display);
    if (train_arrays.data.empty()) {
        log(TRAIN_ERROR);
        return;
    }
    const ClassArrays eval_arrays = data.prepare_data(*ui->output_display);
    ExperimentOffer offer;
    offer.name = item->text();
    offer.key =
        item->data().toMap().value(QString::fromLatin1(ALGO_DATA_KEY)).toString().toStdString();
    offer.catalogue = catalogue_block(item);
    offer.classes = static_cast<int>(train_arrays.data.size());
    // Eval points are counted only when both displays have the same number of classes. Two Train
    // classes against Eval classes of 30 and 20 rows add 50; against three Eval classes nothing is
    // added.
    if (eval_arrays.data.size() == train_arrays.data.size())
        for (const Eigen::MatrixXd& m : eval_arrays.data)
            offer.eval_points += static_cast<int>(m.rows());
    if (auto* open = ui->findChild<ExperimentDialog*>()) open->close();
    auto* form = new ExperimentDialog(offer, ui.get());  // deletes itself when closed
    windows_.emplace_back(form);
    // The offer is captured by copy because show() returns at once and this function's locals are
    // gone by the time the dialog is accepted.
    connect(form, &QDialog::accepted, this, [this, form, offer] {
        const ExperimentChoice choice = form->choice();
        run_guarded([&] { start_experiment(offer, choice); });
    });
    form->show();
}

// Rechecks everything experiment() checked, fills the setup on this thread and starts the worker
// only when the whole setup holds. Each early return leaves nothing running.
void EventHandler::start_experiment(const ExperimentOffer& offer, const ExperimentChoice& choice) {
    if (refuse_while_running()) return;
    // The displays as they are now: the dialog may have been open while they changed.
    const Model data(nullptr, ui->input_display, ui->output_display, nullptr, is_normalized);
    const ClassArrays train_arrays = data.prepare_data(*ui->input_display);
    if (train_arrays.data.empty()) {
        log(TRAIN_ERROR);
        return;
    }
    const ClassArrays eval_arrays = data.prepare_data(*ui->output_display);
    // The job is shared by the lambdas below, so it lives as long as any of them does, which also
    // keeps the pointer to its control valid.
    auto job = std::make_shared<ExperimentJob>();
    ExperimentSetup& s = job->setup;
    Alg selected;
    if (!selected.set(offer.key)) return;  // the facade said why
    s.algorithm = selected;
    const int class_count = static_cast<int>(train_arrays.data.size());
    // The starting parameters are looked up now, not when the dialog opened, so a Submit made in
    // between counts.
    s.params = current_parameters(offer.key, offer.catalogue, class_count);
    s.vary = choice.vary;
    s.field = choice.field;
    const ZARN_MLToolData train_set(train_arrays.data, train_arrays.names);
    s.train = train_set;
    // Whether s.eval is set selects the method: with it the steps are measured on Eval, without it
    // by cross-validation. show_experiment() tells the two apart in the same way.
    if (choice.on_eval) {
        if (eval_arrays.data.empty() || eval_arrays.data.size() != train_arrays.data.size()) {
            log(eval_arrays.data.empty() ? EVAL_ERROR : CLASS_ERROR);
            return;
        }
        s.eval = ZARN_MLToolData(eval_arrays.data, eval_arrays.names);
    }
    s.folds = choice.folds;
    s.repeats = choice.repeats;
    std::string why;
    try {
        // An unusable range arrives as std::invalid_argument, whose text goes to the log through
        // `why`, like the fold check's.
        s.values = sweep_values(choice.range, s.field ? &*s.field : nullptr);
        // Applies to cross-validation only: 4 Train points with 5 folds are refused, 5 points
        // pass.
        if (!s.eval && s.train.labels.size() < static_cast<std::size_t>(s.folds))
            why = "fewer Train points than folds";
    } catch (const std::invalid_argument& e) {
        why = e.what();
    }
    if (!why.empty()) {
        log("Experiment: " + why);
        return;
    }
    // Besides carrying the grid for the surfaces, job->grid supplies the result window's axis
    // ranges through its first and last coordinates.
    job->grid = train_set.prep_decision_surface(*ui->input_display);
    job->logarithmic = choice.range.logarithmic;
    const std::string key = offer.key;
    run_on_worker(
        &job->control, QString::fromStdString("Experiment (" + key + ")"),
        [job] { return QString::fromStdString(experiment_stage(*job)); },
        [job] { execute_experiment(*job); }, [this, job] { show_experiment(*job); });
}

// Takes the job by non-const reference because it moves the result out into the window.
// Cancellation is tested before failure, so a cancelled run is reported only as cancelled.
void EventHandler::show_experiment(ExperimentJob& job) {
    if (job.cancelled) {
        log(EXPERIMENT_CANCELLED);
        return;
    }
    if (!job.failure.empty()) {
        log("Experiment: " + job.failure);
        display_error(QString::fromStdString(job.failure));
        return;
    }
    // Has to come before the move of job.result further down, as the summary reads it.
    log(experiment_summary(job.setup, job.result));

    ExperimentView view;
    view.algorithm = QString::fromStdString(job.setup.algorithm.alg_d->class_name());
    view.vary = job.setup.vary;
    view.logarithmic = job.logarithmic;
    view.cross_validation = !job.setup.eval;
    view.measure = QString::fromStdString(experiment_measure_text(job.setup));
    for (std::size_t k = 0; k < job.result.pictured.size(); ++k) {
        ExperimentPicture p;
        p.step = job.result.pictured[k].step;
        // Surfaces match the pictured steps by index and may be fewer. A step beyond them keeps
        // its number but has no surface. surface_failures must have an entry for each surface.
        if (k < job.surfaces.size()) {
            p.xx = job.surfaces[k].xx;
            p.yy = job.surfaces[k].yy;
            p.z = job.surfaces[k].z;
            p.failure = QString::fromStdString(job.surface_failures[k]);
        }
        view.pictures.push_back(std::move(p));
    }
    job.result.pictured.clear();  // the trained copies are drawn; the window needs none
    view.result = std::move(job.result);
    for (const auto& [cls, entry] : ui->input_display->class_info)
        view.classes.push_back({entry.x, entry.y, color_or_black(entry.color)});
    view.cmap = ui->input_display->surface_color;
    // The grid vectors can be empty, and front() and back() on an empty vector are undefined; the
    // view then keeps its default limits.
    if (!job.grid.xx.empty() && !job.grid.yy.empty()) {
        view.x_min = job.grid.xx.front();
        view.x_max = job.grid.xx.back();
        view.y_min = job.grid.yy.front();
        view.y_max = job.grid.yy.back();
    }
    auto* window = new ExperimentWindow(std::move(view));
    windows_.emplace_back(window);
    // Copied into a string because the handler below can run long after the job is gone.
    // use_experiment_value() looks up the menu item by it.
    const std::string key = job.setup.algorithm.alg_d->class_name();
    connect(
        window, &ExperimentWindow::use_value_requested, this,
        [this, key](const QString& vary, const QString& text) {
            run_guarded([&] { use_experiment_value(key, vary.toStdString(), text.toStdString()); });
        });
    connect(window, &ExperimentWindow::save_table_requested, this, [this](const QString& csv) {
        run_guarded([&] {
            const QString chosen =
                io->ask({true,
                         QStringLiteral("Save Table As"),
                         default_path("table", QStringLiteral("zarn_experiment.csv")),
                         QStringLiteral("Comma-separated Files (*.csv)"),
                         QStringLiteral("table"),
                         {}});
            if (chosen.isEmpty()) return;
            // "results" becomes "results.csv", while "results.CSV" stays as typed.
            const QString path = chosen.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)
                                     ? chosen
                                     : chosen + ".csv";
            const std::string bytes = csv.toStdString();
            write_and_report(path, bytes, "table",
                             QStringLiteral("The table could not be written to %1.%2"),
                             QStringLiteral("Table written to %1"));
        });
    });
    // The pointer turns null when the window is destroyed, and export_experiment() returns at once
    // on null.
    QPointer<ExperimentWindow> target(window);
    connect(window, &ExperimentWindow::export_requested, this,
            [this, target] { run_guarded([&] { export_experiment(target); }); });
    window->show();
}

void EventHandler::export_experiment(ExperimentWindow* window) {
    if (!window) return;
    // ExportDialog takes one size for each source (Train, Eval, Both). Here all three are the
    // same, so the hidden source field cannot affect the size.
    const QSize size = picture_size(window->picture_rows());
    auto* form = new ExportDialog({size, size, size}, window);  // deletes itself when closed
    // The picture is the window's: no display to choose.
    if (auto* rows = qobject_cast<QFormLayout*>(form->layout()->itemAt(0)->layout()))
        if (QWidget* label = rows->labelForField(form->source)) label->hide();
    form->source->hide();
    QPointer<ExperimentWindow> target(window);
    connect(form, &QDialog::accepted, this, [this, form, target] {
        // The choices are copied out before the save dialog opens, because the accepted form
        // deletes itself.
        const PictureFormat format = form->chosen_format();
        const QSize chosen_size = form->chosen_size();
        const int scale = form->chosen_scale();
        run_guarded([&] {
            if (!target) return;
            const QString chosen =
                io->ask({true,
                         QStringLiteral("Export Picture"),
                         default_path("picture", QStringLiteral("zarn_experiment") +
                                                     picture_extension(format)),
                         picture_filters(format),
                         QStringLiteral("picture"),
                         {}});
            // The window is tested again because it may have been closed while the save dialog was
            // open, and picture_rows() needs it alive.
            if (chosen.isEmpty() || !target) return;
            export_picture_to(chosen, format, target->picture_rows(), chosen_size, scale);
        });
    });
    form->show();
}

// Takes one value from a result window into the main program: the algorithm's current parameters
// with only `vary` replaced are submitted, and then it is trained.
void EventHandler::use_experiment_value(const std::string& key, const std::string& vary,
                                        const std::string& text) {
    if (refuse_while_running()) return;
    QAction* item = algorithm_item(*ui->menu_bar, key);
    if (!item) return;
    // Counted from the Train display as it is now, which may have changed since the experiment
    // ran. It matters only when current_parameters() falls back to the catalogue defaults.
    const int class_count = static_cast<int>(ui->input_display->class_info.size());
    ParamSet set{key, current_parameters(key, catalogue_block(item), class_count)};
    set.params.set(vary, text);
    // As a Submit of the algorithm's dialog with this value, which the dialog then shows.
    submit_parameters(set);
    dialog_presets[key].set(vary, text);
    // Checked before training so that the menu shows the algorithm being trained; experiment()
    // also looks at the checked item first.
    item->setChecked(true);
    train_complete();
}

}  // namespace zarn
