// The controller's algorithm commands: choosing an algorithm and its parameters, training
// and evaluating.
#include <cxxabi.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QThread>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <typeinfo>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "demo/zarn_compare.h"
#include "demo/zarn_model.h"
#include "demo/zarn_views.h"
#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_compare.h"
#include "gui/zarn_gui_progress.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_catalogue.h"

namespace zarn {

namespace {

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
const char* const NO_ALGO_TRAIN = "Status: No algorithm is currently selected.\n";
const char* const NO_ALGO_EVAL = "No algorithm is currently selected.\n";
const char* const NOT_TRAINED = "Algorithm is not trained. Please train before evaluating.\n";
const char* const PREPARE_EXCEPT = "Failed to prepare data due to exception";
const char* const NO_CONFIDENCE =
    "This algorithm gives no usable posteriors: the surface shows its regions.";
const char* const RUN_LEFT_BEHIND =
    "Warning: the run did not stop when asked; Zarn quits without waiting for it";

// How long quitting waits for a cancelled run to stop, and how often it looks.
constexpr qint64 QUIT_WAIT_MS = 3000;
constexpr unsigned long QUIT_POLL_MS = 10;

// __cxa_demangle returns a buffer from malloc, so the name is copied into out before it is freed.
// When demangling fails the pointer is null: out falls back to the raw typeid name and
// free(nullptr) does nothing.
std::string type_name(const std::exception& e) {
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : typeid(e).name();
    std::free(name);
    return out;
}

// What failed and where: the stage and the algorithm, then the exception and its message.
std::string failure_trace(const std::string& stage, const std::string& alg,
                          const std::exception* e) {
    // For stage "train", algorithm "X" and a std::runtime_error saying "bad", the result is
    // "Stage: train (X)", a line break, then "std::runtime_error: bad". A null e stands for
    // something thrown that is not a std::exception, so there is no type or message to report.
    std::string trace = "Stage: " + stage + " (" + alg + ")\n";
    trace += e ? type_name(*e) + ": " + e->what() : std::string("unknown exception");
    return trace;
}

// A surface that failed on a singular matrix: a classifier of the toolkit that could not
// predict the grid (it printed why), or a failure of the numeric domain that says so. Any
// other failure (text labels, too few of them, a custom algorithm's own exception) says what
// it is rather than blaming a covariance matrix.
bool singular_failure(const std::exception& e) {
    // This type counts as singular whatever its message says, so it is tested before the text
    // search below.
    if (dynamic_cast<const NoSurfaceLabels*>(&e)) return true;
    const bool numeric = dynamic_cast<const std::invalid_argument*>(&e) ||
                         dynamic_cast<const std::domain_error*>(&e) ||
                         dynamic_cast<const std::range_error*>(&e) ||
                         dynamic_cast<const std::overflow_error*>(&e) ||
                         dynamic_cast<const std::underflow_error*>(&e);
    // Both the type and the word are required. A plain std::runtime_error that mentions "singular"
    // is in none of the listed classes and so gets the general message with its trace.
    return numeric && to_lower(e.what()).find("singular") != std::string::npos;
}

// The value a parameter widget submits: a text, or one text per class.
ParamValue widget_value(QObject* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        std::vector<std::string> texts;
        // findChildren searches the group's descendants recursively, and the texts keep the order
        // in which it returns the boxes. text() is what the box displays, with any prefix or
        // suffix, not the bare number.
        for (const QDoubleSpinBox* box : group->findChildren<QDoubleSpinBox*>())
            texts.push_back(box->text().toStdString());
        return texts;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text().toStdString();
    // A null widget ends here too, because qobject_cast turns null into null. A broken entry
    // therefore stops the submission instead of sending an empty value.
    throw std::invalid_argument(error_text("unknown parameter widget"));
}

}  // namespace

// Opens the parameter window for the algorithm stored in the action's data map. The current algo
// and model stay as they are until that window's values are submitted. The class count is taken
// from the Train display at this moment and passed by value, so the window is built for the
// classes that exist when it opens.
void EventHandler::prompt_algo(QAction* sender) {
    if (!sender || refuse_while_running()) return;
    const QVariantMap data = sender->data().toMap();
    const std::string key = data.value(QString::fromLatin1(ALGO_DATA_KEY)).toString().toStdString();
    const ParamBlock block = algorithm_dialog_block(
        key, data.value(QString::fromLatin1(ALGO_DATA_PARAMS)).value<ParamBlock>());
    Second* s = new_second(sender->text());
    s->gen_params_window(key, block, static_cast<int>(ui->input_display->class_info.size()));
    s->show();
}

// Rebuilds the parameter set from two dynamic properties of the button: "abv_name" holds the
// algorithm key and "layouts" a list of pairs, each a parameter name and the widget that edits it.
// Entries that are not pairs are skipped.
void EventHandler::initialize_algo(QPushButton* sender) {
    if (!sender || refuse_while_running()) return;
    const std::string key = sender->property("abv_name").toString().toStdString();
    ParamSet set{key, {}};
    set.params.set(ALG_PRM_KEY_NAME, key);
    for (const QVariant& item : sender->property("layouts").toList()) {
        const QVariantList pair = item.toList();
        if (pair.size() != 2) continue;
        set.params.set(pair[0].toString().toStdString(), widget_value(pair[1].value<QObject*>()));
    }
    // Erased only after the widgets were read: if widget_value throws, the presets for this key
    // are still there and nothing has been submitted.
    dialog_presets.erase(key);
    submit_parameters(set);
}

// Builds a fresh Alg and a fresh Model instead of altering the ones in use. The model must be
// replaced together with algo, because train_complete and eval_complete take the run's name from
// algo but prepare the run from model. data_changed comes last, when both members already point to
// the new objects.
void EventHandler::submit_parameters(const ParamSet& set) {
    const std::string& key = set.name;
    auto alg = std::make_shared<Alg>();
    // An unknown key is reported by the facade; the command goes on.
    alg->set(key);
    alg->set_parameters(set);
    log(fill_message(ALGO_HEADER, {key}));
    algo = alg;
    model = std::make_shared<Model>(algo, ui->input_display, ui->output_display, ui->process_desc,
                                    is_normalized);
    data_changed();
}

namespace {

using Stage = RunJob::Stage;

// Polled through the lambda in start_run to label the progress. The switch has no default, so a
// compiler that checks enum switches can point out a stage added later without a text.
QString stage_name(Stage stage) {
    switch (stage) {
        case Stage::Train:
            return QStringLiteral("train");
        case Stage::Predict:
            return QStringLiteral("predict");
        case Stage::Surface:
            return QStringLiteral("decision surface");
        case Stage::Replay:
            return QStringLiteral("replay");
        case Stage::Errors:
        case Stage::Done:
            break;
    }
    // Errors and Done share this text, so a job that has reached Done still reads "errors" until
    // the progress is stopped.
    return QStringLiteral("errors");
}

}  // namespace

// The trace goes to standard output.
void EventHandler::stage_failure(const std::string& stage, const char* failure,
                                 const std::string& alg, bool surface,
                                 const std::exception_ptr& thrown) {
    std::string trace;
    bool numeric = false;
    try {
        // The exception was caught on the worker and travels as an exception_ptr. Rethrowing it is
        // the way to get its type back for the catch clauses. With a null pointer nothing is
        // thrown and the trace says "unknown exception".
        if (thrown) std::rethrow_exception(thrown);
        trace = failure_trace(stage, alg, nullptr);
    } catch (const std::exception& e) {
        trace = failure_trace(stage, alg, &e);
        // Only a failed surface may be explained by a singular matrix; the same exception in
        // another stage keeps the general message.
        numeric = surface && singular_failure(e);
    } catch (...) {
        trace = failure_trace(stage, alg, nullptr);
    }
    error_log(trace);
    // The singular message takes just the algorithm's name, so in that case the trace is found in
    // the log and not in the box. The general message carries the caller's text and the trace.
    display_error(QString::fromStdString(numeric ? fill_message(SINGULAR_MATRIX, {alg})
                                                 : fill_message(BASE_EXCEPT, {failure, trace})));
    log(DELIM_NEWLINE);
}

// prepare_train or prepare_eval and the run made from it; a failure there is shown like a
// stage failure, before any header was logged.
std::shared_ptr<RunJob> EventHandler::prepare_run(Model& m, const std::string& set,
                                                  const std::string& alg) {
    std::string trace;
    try {
        const bool ready = set == TRAIN ? m.prepare_train() : m.prepare_eval();
        const ViewOptions views = ui->menu_bar->views();
        // Data that is not ready is no exception: the result is null without an error box from
        // here, and the callers start a run only for a non-null job. The view options are read
        // now, on the GUI thread, and passed into the job as plain values.
        return ready ? m.job(set, print_cw, views.confidence, views.training_replay) : nullptr;
    } catch (const std::exception& e) {
        trace = failure_trace("data", alg, &e);
    } catch (...) {
        trace = failure_trace("data", alg, nullptr);
    }
    error_log(trace);
    display_error(QString::fromStdString(fill_message(BASE_EXCEPT, {PREPARE_EXCEPT, trace})));
    return nullptr;
}

// Checks that nothing is running and that an algorithm was submitted, prepares the job on the GUI
// thread and hands it to start_run. It returns while the training is still going on; the results
// are applied later in finish_run.
void EventHandler::train_complete() {
    if (refuse_while_running()) return;
    if (!algo || !model) {
        log(NO_ALGO_TRAIN);
        return;
    }
    const std::string name = algo->get().value_or("");
    if (const auto job = prepare_run(*model, TRAIN, name)) start_run(job, "Training", name);
}

void EventHandler::eval_complete() {
    if (refuse_while_running()) return;
    if (!algo || !model) {
        log(NO_ALGO_EVAL);
        return;
    }
    // finish_run sets this flag as soon as the training stage has succeeded, before it looks at
    // prediction and surface. A model whose surface could not be drawn can therefore still be
    // evaluated.
    if (!trained) {
        log(NOT_TRAINED);
        return;
    }
    const std::string name = algo->get().value_or("");
    if (const auto job = prepare_run(*model, EVAL, name)) start_run(job, "Evaluating", name);
}

// Gathers everything the comparison needs from the displays and the menu into a CompareJob, then
// runs execute_compare on the worker. The temporary Model has no algorithm and serves just to turn
// the two displays into class arrays.
void EventHandler::compare_all() {
    if (refuse_while_running()) return;
    // The data and the parameters as Train would take them, in copies of their own.
    Model data(nullptr, ui->input_display, ui->output_display, nullptr, is_normalized);
    const ClassArrays train_arrays = data.prepare_data(*ui->input_display);
    if (train_arrays.data.empty()) {
        log(TRAIN_ERROR);
        return;
    }
    const ClassArrays eval_arrays = data.prepare_data(*ui->output_display);
    auto job = std::make_shared<CompareJob>();
    job->train = ZARN_MLToolData(train_arrays.data, train_arrays.names);
    // Evaluation data is used only when both displays yield the same number of classes. With three
    // classes in Train and two in Eval, job->eval stays unset and the caption later says "no
    // evaluation".
    if (!eval_arrays.data.empty() && eval_arrays.data.size() == train_arrays.data.size())
        job->eval = ZARN_MLToolData(eval_arrays.data, eval_arrays.names);
    // Computed before the run starts because it reads the Train display, and the worker must not
    // touch a widget.
    job->grid = job->train.prep_decision_surface(*ui->input_display);
    const int class_count = static_cast<int>(train_arrays.data.size());
    for (const auto& [key, item] : ui->menu_bar->WIDGET_KEYS) {
        Alg selected;
        // A key that cannot be selected is skipped before either push_back, which keeps algorithms
        // and names at matching indices; the stage text below relies on that.
        if (!selected.set(key)) continue;
        Alg copy(selected);
        // Never submitted: the values its dialog would preselect.
        if (copy.alg_d->params_d.params.empty()) {
            const ParamBlock block = item->data()
                                         .toMap()
                                         .value(QString::fromLatin1(ALGO_DATA_PARAMS))
                                         .value<ParamBlock>();
            copy.alg_d->params_d = ParamSet{key, catalogue_defaults(key, block, class_count)};
        }
        job->algorithms.push_back(std::move(copy));
        job->names.push_back(item->text().toStdString());
    }
    // Called on the GUI thread while the worker advances current, hence the atomic load. With 12
    // algorithms, index 0 reads "1 of 12". Once current reaches 12 there is no name left, and the
    // bounds check and std::min give an empty name and "12 of 12" instead of reading past the end.
    const auto stage = [job] {
        const std::size_t i = job->current.load();
        const std::size_t n = job->names.size();
        return QString::fromStdString((i < n ? job->names[i] : std::string()) + " (" +
                                      std::to_string(std::min(i + 1, n)) + " of " +
                                      std::to_string(n) + ")");
    };
    // control is a raw pointer into the job. The job outlives it because the lambdas share
    // ownership: the completion lambda is held by the watcher's connection, and run_control is
    // cleared there before the watcher is deleted.
    run_on_worker(
        &job->control, QStringLiteral("Comparing"), stage, [job] { execute_compare(*job); },
        [this, job] { show_comparison(*job); });
}

// Runs on the GUI thread once the worker is finished. A cancelled comparison leaves an earlier
// comparison window open, since that one is closed only when a new one is about to replace it.
void EventHandler::show_comparison(const CompareJob& job) {
    if (job.cancelled) {
        log("Comparison cancelled");
        return;
    }
    std::vector<ComparisonEntry> entries;
    for (const CompareRow& r : job.rows)
        entries.push_back({QString::fromStdString(r.name), r.train_error, r.eval_error, r.train_ms,
                           r.predict_ms, QString::fromStdString(r.failure), r.surface.xx,
                           r.surface.yy, r.surface.z});
    std::vector<ComparisonClass> drawn;
    for (const auto& [name, entry] : ui->input_display->class_info)
        drawn.push_back({entry.x, entry.y, color_or_black(entry.color)});
    const auto [x0, x1] = ui->input_display->canvas->get_xlim();
    const auto [y0, y1] = ui->input_display->canvas->get_ylim();
    // The evaluation part is filled in first and then inserted as %2, giving for instance "40
    // training points, 10 evaluation points".
    const QString caption =
        QStringLiteral("%1 training points%2")
            .arg(job.train.data.rows())
            .arg(job.eval ? QStringLiteral(", %1 evaluation points").arg(job.eval->data.rows())
                          : QStringLiteral(", no evaluation"));
    if (comparison) comparison->close();
    auto* window = new ComparisonWindow(entries, drawn, ui->input_display->surface_color,
                                        QString::fromStdString(compare_table_text(job.rows)),
                                        caption, x0, x1, y0, y1);
    comparison = window;
    windows_.emplace_back(window);
    window->show();
}

void EventHandler::start_run(const std::shared_ptr<RunJob>& job, const std::string& what,
                             const std::string& name) {
    // The completion lambda holds its own reference to the model that prepared this job, so
    // finish_run applies the results to that model even if the member has been given another one
    // by then.
    const std::shared_ptr<Model> m = model;
    run_clock.start();
    run_on_worker(
        &job->control, QString::fromStdString(what + " (" + name + ")"),
        [job] { return stage_name(job->stage.load()); }, [job] { Model::execute(*job); },
        [this, job, m, name] { finish_run(*job, *m, name); });
}

// Common frame of all background runs: work runs on a pool thread, while stage and done run on the
// GUI thread. It does not check busy itself, so callers must make sure that no other run is
// active, because run_control and run_watcher have room for one.
void EventHandler::run_on_worker(RunControl* control, const QString& title,
                                 std::function<QString()> stage, std::function<void()> work,
                                 std::function<void()> done) {
    pause_live();
    set_running(true);
    // Created on first use and then kept. The cancel connection is made once and looks up
    // run_control at the time of the click, so it serves later runs too and does nothing between
    // runs.
    if (!progress) {
        progress = new RunProgress(ui->statusBar(), ui.get());
        connect(progress, &RunProgress::cancel_requested, this, [this] {
            if (run_control) run_control->request_cancel();
        });
    }
    run_control = control;
    ui->notify({});  // the last run's timing would only crowd what this run says
    progress->start(title, control, std::move(stage));
    auto* watcher = new QFutureWatcher<void>(this);
    run_watcher = watcher;
    // Connected before setFuture, as a short job could otherwise finish before anyone listens. In
    // the handler the run's state is cleared and busy reset before done is called: finish_run may
    // start a confidence run from there, and start_confidence gives up while busy is set.
    connect(watcher, &QFutureWatcher<void>::finished, this,
            [this, watcher, done = std::move(done)] {
                watcher->deleteLater();
                run_watcher = nullptr;
                run_control = nullptr;
                progress->stop();
                set_running(false);
                run_guarded(done);
                if (live_pending) run_guarded([this] { schedule_live(); });
            });
    // The worker gets the work alone: it never sees a widget.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void EventHandler::finish_run(RunJob& job, Model& m, const std::string& name) {
    const bool training = job.set == TRAIN;
    // A confidence-only job adds its grid to a result that is already kept, and leaves model,
    // labels and report alone. The result may have gone in the meantime, so it is looked up again
    // before use.
    if (job.confidence_only) {
        if (job.cancelled || !results.count(job.set)) return;
        DisplayResult& kept = results[job.set];
        kept.confidence = job.confidence;
        kept.confidence_unusable = job.confidence_unusable;
        if (job.confidence_unusable) log(NO_CONFIDENCE);
        render(job.set);
        // The other display may wait for its grid too.
        views_changed();
        return;
    }
    if (!job.cancelled)
        ui->notify(QString::fromStdString(name + (training ? " trained in " : " evaluated in ") +
                                          std::to_string(run_clock.elapsed()) + " ms"));
    // Returns before the old results are cleared and before commit_model, so a cancelled run
    // leaves the previous model and plots in place.
    if (job.cancelled) {
        log(training ? "Training cancelled" : "Evaluation cancelled");
        return;
    }
    // A new training leaves the replay of the last one; its timeline stays for the next
    // replay (so that the displays keep their size) and goes if none follows.
    if (training) leave_replay(true);
    // The guard runs at every return below, the failure paths included, so replay_shots is
    // examined only after show_replay had its turn or was skipped.
    const auto hide_timeline = qScopeGuard([this] {
        if (replay_shots.empty()) ui->replay->leave();
    });
    m.clear_results(job.set);
    log(std::string(BREAK2) + (training ? "\nTraining (" : "\nEvaluating (") + name + "):");
    if (training) {
        // Also a failed training changes the model in use (it may have been emptied).
        m.commit_model(job);
        if (job.failed_at(Stage::Train))
            return stage_failure("train", TRAIN_EXCEPT, name, false, job.failure);
        trained = true;
    }
    // From here each stage's output is applied just before the next stage's failure is checked. If
    // the surface failed, the predicted labels are already applied; if prediction failed, no
    // labels are applied.
    if (job.failed_at(Stage::Predict))
        return stage_failure("predict", PREDICT_EXCEPT, name, false, job.failure);
    m.apply_labels(job);
    if (job.failed_at(Stage::Surface))
        return stage_failure("decision surface", PLOT_EXCEPT, name, true, job.failure);
    const ViewOptions views = ui->menu_bar->views();
    // The kept result is what render redraws from, what hovered reads and what start_confidence
    // takes its model and grid from, so changing a view needs no new training.
    results[job.set] = m.apply_surface(job, views);
    if (views.confidence && job.confidence_unusable) log(NO_CONFIDENCE);
    // What the errors stage made before it failed is logged before its box.
    m.apply_report(job);
    if (job.failed_at(Stage::Errors))
        return stage_failure("errors", ERRORS_EXCEPT, name, false, job.failure);
    // A replay that could not be drawn leaves the training as it is, with a word why.
    if (job.failed_at(Stage::Replay)) {
        try {
            std::rethrow_exception(job.failure);
        } catch (const std::exception& e) {
            error_log(failure_trace("replay", name, &e));
        } catch (...) {
            error_log(failure_trace("replay", name, nullptr));
        }
        // Extends the notice set above, so that it reads like "X trained in 12 ms; no training
        // replay". That time runs from start_run and covers all stages, not the training alone.
        ui->notify(ui->notice->text() + QStringLiteral("; no training replay"));
        return;
    }
    if (training) show_replay(job, name);
}

// Redraws a set from its kept result without computing anything. It does nothing when no result is
// kept or the display is not showing one. Both sets take their surface colours from the Train
// display, so that the same class looks the same in both.
void EventHandler::render(const std::string& set) {
    const auto kept = results.find(set);
    PlotDisplay* d = set == TRAIN ? static_cast<PlotDisplay*>(ui->input_display)
                                  : static_cast<PlotDisplay*>(ui->output_display);
    if (kept == results.end() || !d->result_shown) return;
    d->clear_result_plot();
    render_result(*d, kept->second, ui->menu_bar->views(), ui->input_display->surface_color);
}

// Makes a job by hand, without prepare_run, to compute the missing confidence grid. The worker
// gets a copy of the kept model, so the original stays usable for the readout. The region grid's
// coordinates are reused so that both grids cover the same points, and the stage starts at Surface
// since nothing is trained or predicted.
void EventHandler::start_confidence(const std::string& set) {
    const auto kept = results.find(set);
    if (kept == results.end() || !kept->second.model || busy) return;
    auto job = std::make_shared<RunJob>();
    job->set = set;
    job->confidence_only = true;
    job->want_confidence = true;
    job->work = *kept->second.model;
    job->grid.xx = kept->second.regions.xx;
    job->grid.yy = kept->second.regions.yy;
    job->stage = RunJob::Stage::Surface;
    start_run(job, "Confidence", kept->second.model->get().value_or(""));
}

void EventHandler::views_changed() {
    const ViewOptions views = ui->menu_bar->views();
    if (!views.training_replay) leave_replay();
    for (const std::string set : {TRAIN, EVAL}) {
        const auto kept = results.find(set);
        const PlotDisplay* d = set == TRAIN ? static_cast<PlotDisplay*>(ui->input_display)
                                            : static_cast<PlotDisplay*>(ui->output_display);
        if (kept == results.end() || !d->result_shown) continue;
        // A result trained with Regions gets its confidence grid from its kept model.
        if (views.confidence && !kept->second.confidence && !kept->second.confidence_unusable &&
            !busy) {
            // Starting a run sets busy. If both displays lack a grid, Train goes first and Eval is
            // rendered as it stands; finish_run then calls views_changed again, which starts the
            // run for Eval.
            start_confidence(set);
            continue;
        }
        render(set);
    }
}

void EventHandler::hovered(PlotDisplay* display, double x, double y, bool inside) {
    ElidedLabel* readout = ui->readout;
    // Takes the lines off the canvas they are attached to, which need not be the one under the
    // pointer.
    const auto drop_lines = [this] {
        if (!neighbour_lines) return;
        if (auto* canvas = qobject_cast<PlotCanvas*>(neighbour_lines->parentPlot())) {
            canvas->remove(neighbour_lines);
            canvas->draw_idle();
        }
    };
    if (!inside) {
        readout->set_text({});
        drop_lines();
        return;
    }
    const std::string set = display == ui->input_display ? TRAIN : EVAL;
    const auto kept = results.find(set);
    // Without a shown result that has a model, the readout gets null for model and data and is
    // left with the coordinates.
    const bool has = kept != results.end() && display->result_shown && kept->second.model;
    readout->set_text(readout_text(x, y, has ? kept->second.model.get() : nullptr,
                                   has ? &kept->second.data : nullptr));
    if (!has || !ui->menu_bar->views().show_model) return;
    // A description's neighbours follow the pointer while Show Model is on.
    const std::vector<QPointF> near = nearest_points(kept->second.description, x, y);
    if (near.empty()) return;
    std::vector<OverlayShape> lines;
    // One two-point line from the pointer to each neighbour: three neighbours give three lines.
    for (const QPointF& p : near)
        lines.push_back({OverlayShape::Kind::Polyline, {QPointF(x, y), p}, {}});
    // An overlay belongs to one canvas. It is created anew when there is none or the pointer has
    // moved to the other display; otherwise its shapes are replaced, which avoids a new plot item
    // for each mouse move.
    if (!neighbour_lines || neighbour_lines->parentPlot() != display->canvas) {
        drop_lines();
        neighbour_lines = display->canvas->overlay(std::move(lines), QColor(40, 40, 40), 1.0);
    } else {
        neighbour_lines->set_shapes(std::move(lines));
    }
    display->canvas->draw_idle();
}

// A true result means the command was refused and the caller must return at once. Commands call it
// first, before they change anything.
bool EventHandler::refuse_while_running() {
    if (!busy) return false;
    ui->notify(QStringLiteral("A run is in progress: wait for it or cancel it (Esc)"), 3000);
    QApplication::beep();
    return true;
}

// Keeps the busy flag, the menu commands and the locks of both displays in step. run_on_worker
// calls it with true before the work starts and with false before the completion callback.
void EventHandler::set_running(bool running) {
    busy = running;
    ui->menu_bar->set_data_commands_enabled(!running);
    ui->input_display->locked = running;
    ui->output_display->locked = running;
    if (history) history->refresh_menu();
}

// Blocks the GUI thread without a time limit until the worker has returned. The finished handler
// runs only when the event loop continues, so run_control and run_watcher are still set when this
// returns.
void EventHandler::cancel_run_and_wait() {
    if (!run_control || !run_watcher) return;
    run_control->request_cancel();
    run_watcher->waitForFinished();
}

void EventHandler::leave_if_the_run_hangs() {
    if (!run_control || !run_watcher) return;
    run_control->request_cancel();
    // Polled through a copy of the future because waitForFinished has no timeout. With 3000 ms and
    // 10 ms the loop looks about 300 times at most before it gives up.
    const QFuture<void> future = run_watcher->future();
    QElapsedTimer waited;
    waited.start();
    while (!future.isFinished()) {
        if (waited.elapsed() > QUIT_WAIT_MS) {
            // Stuck in foreign code (a custom algorithm that never returns): the process
            // could not end while the worker holds it, so it leaves without it, its settings
            // written first.
            try {
                save_settings();
            } catch (const std::exception& e) {
                std::cout << "Warning: the settings were not saved: " << e.what() << std::endl;
            }
            std::cout << RUN_LEFT_BEHIND << std::endl;
            // _Exit runs no destructors or exit handlers and need not flush open streams, so they
            // are flushed here; otherwise the warning could be lost.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        QThread::msleep(QUIT_POLL_MS);
    }
}

}  // namespace zarn
