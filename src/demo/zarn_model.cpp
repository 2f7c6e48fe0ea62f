// The model runner.
#include "demo/zarn_model.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <span>
#include <stdexcept>

#include "demo/zarn_views.h"
#include "gui/zarn_gui_display.h"
#include "gui/zarn_gui_log.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_num_tools.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_ml_score.h"

namespace zarn {

// Turns the points of the displays into labelled matrices, runs an algorithm over them and hands
// the outcome back for drawing and logging. The prepare methods must fill the data sets first; job
// then copies algorithm, data and grid into a RunJob, and execute works on that job without
// touching the Model's members. Errors and cancellation end up in the job instead of leaving
// execute. Afterwards commit_model stores the trained record and the apply methods pass on labels,
// surface and report; apply_labels has to come before apply_surface, which reads the stored
// labels. Throughout, a class is known by its position, 0 upwards, and by its name through
// mapping_label.
static const Dbgl dbgl;

namespace {

// A label as a grid value; labels that are no numbers cannot be painted.
double grid_value(const Label& label) {
    // Whole numbers beyond 2^53 may lose their last digits here: 9007199254740993 becomes
    // 9007199254740992, so two such labels can end up as one region.
    if (const auto* i = std::get_if<std::int64_t>(&label)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&label)) return *d;
    throw std::invalid_argument(error_text("a predicted label is not a number", label_text(label)));
}

// Class positions stay as they are: whole numbers from 0 up, as the toolkit's classifiers
// predict them (at most this many: no training makes more classes).
constexpr double MAX_CLASS_POSITION = 4096;

// Regions are drawn from class positions, never from the labels' own values: labels of other
// values (a custom algorithm's 1e17 and 1e17 + 16, say, which a unit step cannot tell apart)
// are numbered 0, 1, ... in ascending order, so that the bands are one per label and as many
// as there are distinct labels.
void as_class_positions(Eigen::MatrixXd& z) {
    // NaN and the infinities fail these comparisons, so a single such cell sends the whole surface
    // through the renumbering below.
    const auto is_position = [](double v) {
        return v >= 0 && v < MAX_CLASS_POSITION && v == std::floor(v);
    };
    // It is all or nothing: cells 0 and 2 stay 0 and 2, so class 2 keeps its number even where
    // class 1 has no cell, while 0, 2 and 2.5 become 0, 1 and 2. An empty matrix returns here as
    // well.
    if (std::all_of(z.data(), z.data() + z.size(), is_position)) return;
    std::vector<double> values;
    // Values that are not finite are left out before sorting, because NaN has no place in the
    // order that std::sort and std::lower_bound rely on.
    std::copy_if(z.data(), z.data() + z.size(), std::back_inserter(values),
                 [](double v) { return std::isfinite(v); });
    // std::unique drops only neighbouring duplicates, so the sort must come first. Cells 7, 3, 7
    // give the values {3, 7}, and the search below then turns the cells into 1, 0, 1.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // A label that is no number on the plane (NaN, infinite) stays unpainted.
    for (double& v : std::span(z.data(), static_cast<std::size_t>(z.size())))
        v = std::isfinite(v)
                ? static_cast<double>(std::lower_bound(values.begin(), values.end(), v) -
                                      values.begin())
                : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ZARN_MLToolData

ZARN_MLToolData::ZARN_MLToolData(const std::vector<Eigen::MatrixXd>& classes,
                                 const std::vector<std::string>& names)
    : MLToolData(NoLoad{}) {
    // Stacks the class arrays in the order given and labels each row with the position of its
    // class: arrays of 3 and 2 rows give the labels 0, 0, 0, 1, 1. The names must run in the same
    // order, since names[i] becomes the name of label i.
    if (classes.size() != names.size())
        throw std::invalid_argument(error_text("class arrays and names differ in number"));
    // This first pass checks each shape and adds up the rows, so that the matrix gets its full
    // size once, before any block is copied into it.
    Eigen::Index rows = 0;
    for (const auto& m : classes) {
        if (m.cols() != 2) throw std::invalid_argument(error_text("class array is not N x 2"));
        rows += m.rows();
    }
    data.resize(rows, 2);
    labels.reserve(static_cast<std::size_t>(rows));
    Eigen::Index at = 0;
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const auto& m = classes[i];
        data.middleRows(at, m.rows()) = m;
        at += m.rows();
        labels.insert(labels.end(), static_cast<std::size_t>(m.rows()),
                      Label{static_cast<std::int64_t>(i)});
        mapping_label[static_cast<int>(i)] = Label{names[i]};
    }
    // An array without rows still counts as a class and keeps its label and name.
    num_of_classes = static_cast<int>(classes.size());
}

// Samples the area the display shows at this moment; a later zoom or pan does not change a grid
// already made.
ZARN_MLToolData::Grid ZARN_MLToolData::prep_decision_surface(const PlotDisplay& display) const {
    const auto [x_min, x_max] = display.canvas->get_xlim();
    const auto [y_min, y_max] = display.canvas->get_ylim();
    Grid grid;
    grid.xx = linspace(x_min, x_max, SURFACE_GRID);
    grid.yy = linspace(y_min, y_max, SURFACE_GRID);
    // The copy brings the class count and names along. Only its points are replaced below, so its
    // labels still belong to the original points and must not be matched with grid rows.
    grid.data = *this;
    Eigen::MatrixXd& points = grid.data.data;
    points.resize(Eigen::Index(SURFACE_GRID) * SURFACE_GRID, 2);
    Eigen::Index r = 0;
    // With y outside and x inside, point r lies at yy[r / SURFACE_GRID] and xx[r % SURFACE_GRID];
    // with a side of 100, point 250 is yy[2], xx[50]. The code that fills a surface's z uses the
    // same division, so the two must change together.
    for (const double y : grid.yy) {
        for (const double x : grid.xx) {
            points(r, 0) = x;
            points(r, 1) = y;
            ++r;
        }
    }
    return grid;
}

// ---------------------------------------------------------------------------------------
// Model

Model::Model(std::shared_ptr<Alg> algo_in, InputDisplay* input, OutputDisplay* output,
             ProcessDescription* log_panel, bool normalize_in)
    : algo(std::move(algo_in)),
      input_d(input),
      output_d(output),
      log_d(log_panel),
      normalize(normalize_in) {
    info[TRAIN] = input_d;
    info[EVAL] = output_d;
}

// Without a log panel the text is dropped, so callers need no check of their own.
void Model::log(const std::string& text) {
    if (log_d) log_d->append(QString::fromStdString(text));
}

// A known set whose display pointer is null ends in the same exception as an unknown name, so the
// reference returned always has an object behind it.
PlotDisplay& Model::display_of(const std::string& set) const {
    PlotDisplay* d = set == TRAIN  ? static_cast<PlotDisplay*>(input_d)
                     : set == EVAL ? static_cast<PlotDisplay*>(output_d)
                                   : nullptr;
    if (!d) throw std::invalid_argument(error_text("unknown data set", set));
    return *d;
}

const ZARN_MLToolData& Model::data_of(const std::string& set) const {
    const auto& d = set == TRAIN ? ml_train : ml_eval;
    // An unknown name has picked ml_eval by now, so this test must come before the optional is
    // looked at. std::invalid_argument derives from std::logic_error: a handler for the latter
    // catches both throws of this method.
    if (set != TRAIN && set != EVAL)
        throw std::invalid_argument(error_text("unknown data set", set));
    if (!d) throw std::logic_error(error_text("data set has not been prepared", set));
    return *d;
}

Eigen::MatrixXd Model::normalizer(const Eigen::MatrixXd& data, const std::string& norm) {
    if (norm != NORM_L2) throw std::invalid_argument(error_text("unknown norm", norm));
    Eigen::MatrixXd out = data;
    for (Eigen::Index r = 0; r < out.rows(); ++r) {
        // The point (3, 4) has length 5 and becomes (0.6, 0.8). A row with a NaN or infinite
        // coordinate has no finite length and is left as it is, like the origin.
        const double length = out.row(r).norm();
        // A point at the origin has no direction; it stays where it is.
        if (length > 0.0 && std::isfinite(length)) out.row(r) /= length;
    }
    return out;
}

ClassArrays Model::prepare_data(const PlotDisplay& display) const {
    ClassArrays out;
    for (const auto& [name, entry] : display.class_info) {
        // If a class has more x than y values, or the reverse, the surplus is ignored.
        const std::size_t n = std::min(entry.x.size(), entry.y.size());
        // Skipping an empty class moves the later ones down: with A empty, B and C get labels 0
        // and 1. Labels of two data sets therefore mean the same class only if the same names have
        // points in both.
        if (n == 0) continue;
        Eigen::MatrixXd points(static_cast<Eigen::Index>(n), 2);
        for (std::size_t i = 0; i < n; ++i) {
            points(static_cast<Eigen::Index>(i), 0) = entry.x[i];
            points(static_cast<Eigen::Index>(i), 1) = entry.y[i];
        }
        out.data.push_back(normalize ? normalizer(points, NORM_L2) : std::move(points));
        out.names.push_back(name);
    }
    return out;
}

bool Model::prepare_train() {
    // Both members are replaced even when there are no points, so after a false return data_of
    // still hands out a set, one without rows. Callers must go by the return value.
    train_data = prepare_data(*input_d);
    ml_train = ZARN_MLToolData(train_data->data, train_data->names);
    if (train_data->data.empty()) {
        clear_results(TRAIN);
        log(TRAIN_ERROR);
        return false;
    }
    return true;
}

bool Model::prepare_eval() {
    eval_data = prepare_data(*output_d);
    ml_eval = ZARN_MLToolData(eval_data->data, eval_data->names);
    const bool has_points = !eval_data->data.empty();
    // Only the numbers of classes with points are compared, not their names; differing names are
    // left to unknown_classes_line. Without training points there is nothing to compare with, and
    // the check is passed over.
    const bool mismatch = has_points && train_data && !train_data->data.empty() &&
                          train_data->data.size() != eval_data->data.size();
    if (mismatch || !has_points) {
        clear_results(EVAL);
        // A mismatch requires Eval points, so an empty Eval display gets EVAL_ERROR and never
        // CLASS_ERROR.
        log(mismatch ? CLASS_ERROR : EVAL_ERROR);
        return false;
    }
    return true;
}

// Gathers everything a run needs from the displays and the Model now, because execute sees nothing
// but the job.
std::shared_ptr<RunJob> Model::job(const std::string& set, bool print_cw, bool want_confidence,
                                   bool want_replay) const {
    if (!algo) throw std::logic_error(error_text("no algorithm"));
    auto run = std::make_shared<RunJob>();
    run->set = set;
    run->print_cw = print_cw;
    run->work = *algo;  // a deep copy
    // Throws when the set has not been prepared, so prepare_train or prepare_eval has to come
    // first.
    run->data = data_of(set);
    // An Eval job takes the names stored by the last commit_model. In a live run they are replaced
    // by those of the training job once that is done.
    run->model_classes = set == TRAIN ? class_names(run->data) : trained_classes;
    run->grid = run->data.prep_decision_surface(display_of(set));
    run->want_confidence = want_confidence;
    // The starting stage is what decides the work: execute trains only when it finds Train here.
    run->stage = set == TRAIN ? RunJob::Stage::Train : RunJob::Stage::Predict;
    run->want_replay =
        want_replay && set == TRAIN && run->work.alg_d && run->work.alg_d->records_training();
    if (run->want_replay) {
        // The Eval points are read straight from the display and not through prepare_eval, so that
        // a replay neither logs a message, clears results nor replaces ml_eval. With a differing
        // number of classes the replay goes without Eval errors.
        const ClassArrays eval_arrays = prepare_data(*output_d);
        if (!eval_arrays.data.empty() &&
            eval_arrays.data.size() == static_cast<std::size_t>(run->data.num_of_classes))
            run->replay_eval = ZARN_MLToolData(eval_arrays.data, eval_arrays.names);
    }
    return run;
}

// Runs the stages in a fixed order, since each uses what the earlier ones left in the job: labels
// need the trained model, the report needs the labels, and the replay needs labels and surface.
void Model::execute(RunJob& job) {
    using Stage = RunJob::Stage;
    RunControlScope scope(&job.control);
    try {
        // This short path computes the confidence with the model the job already holds and leaves
        // labels, surface and report alone. It reads the corners of the grid, so xx and yy must
        // not be empty.
        if (job.confidence_only) {
            job.confidence = predict_confidence(job.work, job.grid.xx.front(), job.grid.xx.back(),
                                                job.grid.yy.front(), job.grid.yy.back());
            // Tells a confidence that was tried without result from one that was never asked for;
            // both leave the optional empty.
            job.confidence_unusable = !job.confidence;
            job.stage = Stage::Done;
            return;
        }
        if (job.stage == Stage::Train) {
            if (dbgl == FULL) print_trace("training");
            TrainingRecorder recorder;
            std::optional<TrainResult> trained;
            {
                // The recording scope ends with this block, before the recorder is emptied below,
                // and so covers the training alone.
                const TrainingRecorderScope recording(job.want_replay ? &recorder : nullptr);
                // A failed training is a failure of the stage, not a trained model.
                trained = job.work.train(job.data);
                if (!trained)
                    throw std::runtime_error(error_text("the algorithm could not be trained"));
            }
            // The history must be in its final place before the loop below, since replay_models
            // holds pointers into job.history.snapshots. Changing that vector later would leave
            // them dangling.
            if (recorder.started()) job.history = recorder.take();
            // The final model's labels and surface are the run's own; the others are drawn too.
            for (const TrainingSnapshot& snapshot : job.history.snapshots)
                if (!(snapshot.model == job.work.alg_d->model_d))
                    job.replay_models.push_back(&snapshot.model);
            cancellation_point();
            // A score not over every row (k-means scores a sample of many); the log says so.
            const std::string note =
                job.work.alg_d ? job.work.alg_d->score_note(job.data.labels.size()) : "";
            if (!note.empty())
                job.report.push_back("Training score: " + format_number(trained->score) + " (" +
                                     note + ")");
        }
        job.stage = Stage::Predict;
        report_progress(0, 0);
        // The snapshots that a forest predicts with the final model, at the cost of that one.
        std::vector<const ModelRecord*> together;
        // The first test also guards the second: replay_models has entries only if the loop above
        // has already used alg_d.
        if (!job.replay_models.empty() && predicts_snapshots_together(*job.work.alg_d)) {
            together = job.replay_models;
            // The null pointer stands for the final model and must stay last. With 4 snapshots
            // that differ from it, the list has 5 entries: the last result is the run's own and
            // the first 4 belong to the replay.
            together.push_back(nullptr);
        }
        std::optional<PredictResult> result;
        if (together.empty()) {
            result = job.work.predict(job.data);
        } else {
            std::vector<PredictResult> all =
                predict_snapshots(*job.work.alg_d, job.data, together, 1);
            result = std::move(all.back());
            // Writing i + 1 on the left avoids all.size() - 1, which would wrap around for an
            // empty vector.
            for (std::size_t i = 0; i + 1 < all.size(); ++i)
                job.replay_labels.push_back(std::move(all[i].labels));
        }
        if (!result)
            throw std::runtime_error(error_text("the algorithm could not predict", job.set));
        // Later steps pair labels with points by index, so a wrong number of them is refused here.
        if (result->labels.size() != static_cast<std::size_t>(job.data.data.rows()))
            throw std::runtime_error(error_text("the algorithm predicted a wrong number of labels",
                                                std::to_string(result->labels.size())));
        job.labels = std::move(result->labels);
        cancellation_point();

        job.stage = Stage::Surface;
        if (together.empty()) {
            job.surface = predict_decision_surface(job.work, job.grid);
        } else {
            std::vector<Surface> all = predict_decision_surfaces(job.work, job.grid, together);
            // The surfaces come in the order of the list, so the last is again that of the final
            // model; the rest stay aligned with replay_models.
            job.surface = std::move(all.back());
            all.pop_back();
            job.replay_surfaces = std::move(all);
        }
        if (job.want_confidence && !job.grid.xx.empty() && !job.grid.yy.empty()) {
            job.confidence = predict_confidence(job.work, job.grid.xx.front(), job.grid.xx.back(),
                                                job.grid.yy.front(), job.grid.yy.back());
            job.confidence_unusable = !job.confidence;
        }
        // A description that fails does not stop the run, as describe handles exceptions of the
        // standard kind itself.
        describe(job);

        job.stage = Stage::Errors;
        report_progress(0, 0);
        report_lines(job.set, job.data, job.labels, job.print_cw, job.report, job.model_classes);
        // The replay comes last because it takes the labels and surface of the final model from
        // the job and uses up replay_labels and replay_surfaces.
        if (!job.history.empty()) {
            job.stage = Stage::Replay;
            job.replay = replay_shots(job);
        }
        // Set only when everything went through; a failed or cancelled run keeps the stage it
        // stopped in. execute_live relies on this.
        job.stage = Stage::Done;
    } catch (const Cancelled&) {
        job.cancelled = true;
    } catch (...) {
        // An algorithm that turns the cancel into a failure of its own is cancelled all the same.
        job.cancelled = job.control.cancel_requested();
        // The exception is kept for whoever takes up the job. An error that arrives after a cancel
        // request is not stored, as the line above counts it as a cancellation.
        if (!job.cancelled) job.failure = std::current_exception();
    }
}

void LiveRun::cancel() noexcept {
    // The request goes to both jobs, since it is not known here which of them is running; either
    // pointer may be null.
    for (RunJob* job : {train.get(), eval.get()})
        if (job) job->control.request_cancel();
}

bool LiveRun::cancelled() const {
    // Tells what execute has recorded, not what was requested: between cancel and the end of the
    // running job this can still be false.
    return (train && train->cancelled) || (eval && eval->cancelled);
}

// The training job must be there, while the Eval job is optional.
void Model::execute_live(LiveRun& run) {
    const auto start = std::chrono::steady_clock::now();
    execute(*run.train);
    // Evaluation goes ahead only after a training that reached Done, so a failed or cancelled one
    // never leads to Eval results.
    if (run.eval && run.train->stage.load() == RunJob::Stage::Done) {
        // The Eval job was filled before this training, so it needs the trained algorithm and the
        // class names that go with it.
        run.eval->work = run.train->work;
        run.eval->model_classes = run.train->model_classes;
        execute(*run.eval);
    }
    // The time spans both jobs with their surfaces, reports and replay, not just the training.
    run.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void Model::describe(RunJob& job) {
    // For View > Show Model. A model that predicts but cannot be described (a crafted file)
    // only leaves nothing to draw; a custom algorithm's may take long, and be too large.
    try {
        if (job.work.alg_d) job.description = job.work.alg_d->describe();
    } catch (const std::exception& e) {
        diagnostic_stream() << e.what() << std::endl;
    }
    job.description_refusal = description_refusal(job.description);
    // The refusal text outlives the description it is about, so that apply_surface can still log
    // the reason.
    if (!job.description_refusal.empty()) job.description = Value();
}

void Model::clear_results(const std::string& set) {
    // Clearing the training results clears the Eval ones too, since those come from the same
    // model. Clearing Eval leaves the Train display as it is.
    if (set == TRAIN) input_d->clear_result_plot();
    output_d->clear_result_plot();
}

void Model::commit_model(const RunJob& job) {
    // Only the model record is taken over, so parameters changed in algo since the job was made
    // are kept.
    if (algo && algo->alg_d && job.work.alg_d) algo->alg_d->model_d = job.work.alg_d->model_d;
    trained_classes = job.model_classes;
}

void Model::apply_labels(RunJob& job) {
    (job.set == TRAIN ? train_labels : eval_labels) = std::move(job.labels);
}

DisplayResult Model::apply_surface(const RunJob& job, const ViewOptions& views) {
    DisplayResult result;
    // The result owns a copy of the algorithm, so a later training does not change what is already
    // on display.
    result.model = std::make_shared<const Alg>(job.work);
    result.classes = job.model_classes;
    result.training = job.set == TRAIN;
    result.data = job.data;
    // Taken from the Model and not from the job, whose labels apply_labels has moved away by now.
    result.predicted = job.set == TRAIN ? train_labels : eval_labels;
    result.regions = job.surface;
    result.confidence = job.confidence;
    result.confidence_unusable = job.confidence_unusable;
    result.description = job.description;
    if (!job.description_refusal.empty())
        log("The model's description is too large to draw: " + job.description_refusal + ".");
    // Both displays are painted with the colours of the Train display, so that a class position
    // looks the same in each.
    render_result(display_of(job.set), result, views, input_d->surface_color);
    return result;
}

void Model::apply_report(const RunJob& job) {
    for (const auto& line : job.report)
        log(line);
}

namespace {

// The surface of labels predicted for the cells of the grid, in the grid's order.
Model::Surface surface_of(const ZARN_MLToolData::Grid& grid, const std::vector<Label>& labels) {
    Model::Surface s{grid.xx, grid.yy, Eigen::MatrixXd(SURFACE_GRID, SURFACE_GRID)};
    // Each cell is addressed by row and column, so the storage order of the matrix does not
    // matter. There must be one label per cell, in the order prep_decision_surface lays the points
    // out.
    for (Eigen::Index c = 0; c < s.z.size(); ++c)
        s.z(c / SURFACE_GRID, c % SURFACE_GRID) = grid_value(labels[static_cast<std::size_t>(c)]);
    as_class_positions(s.z);
    return s;
}

}  // namespace

// Builds one shot per snapshot, in the order of training. It uses the predictions execute made
// together with the final model if there are any, and otherwise makes them here.
std::vector<ReplayShot> Model::replay_shots(RunJob& job) {
    const std::vector<TrainingSnapshot>& snapshots = job.history.snapshots;
    if (!job.work.alg_d || snapshots.empty()) return {};
    // Each snapshot is drawn as the final model is drawn: its labels of the training points,
    // the display grid and the Eval points. The final model's labels and surface the run has
    // already; the others were predicted with it (an algorithm that predicts them together),
    // or are predicted now, shared out between this thread and a helper.
    const std::vector<const ModelRecord*>& models = job.replay_models;
    std::vector<std::vector<Label>> labels = std::move(job.replay_labels);
    std::vector<Surface> surfaces = std::move(job.replay_surfaces);
    Alg copy(job.work);
    // Both lists must match the models, or both are made anew. If every snapshot equals the final
    // model, all three are empty and nothing is predicted.
    if (labels.size() != models.size() || surfaces.size() != models.size()) {
        labels.clear();
        for (PredictResult& result : predict_snapshots(*copy.alg_d, job.data, models))
            labels.push_back(std::move(result.labels));
        report_progress(Progress::known(1, 3, "part"));
        surfaces.clear();
        for (const PredictResult& result : predict_snapshots(*copy.alg_d, job.grid.data, models))
            surfaces.push_back(surface_of(job.grid, result.labels));
        report_progress(Progress::known(2, 3, "part"));
    }
    // One slot per snapshot; a slot stays empty without Eval points or when scoring fails.
    std::vector<std::optional<double>> eval_errors(snapshots.size());
    if (job.replay_eval) {
        // Unlike replay_models, this list holds every snapshot, including those equal to the final
        // model, so that result i belongs to snapshot i.
        std::vector<const ModelRecord*> all;
        for (const TrainingSnapshot& snapshot : snapshots)
            all.push_back(&snapshot.model);
        // Eval points that a snapshot cannot score leave its Eval error out, not the replay.
        try {
            const std::vector<PredictResult> eval =
                predict_snapshots(*copy.alg_d, *job.replay_eval, all);
            for (std::size_t i = 0; i < eval.size(); ++i)
                eval_errors[i] = error_percent(*job.replay_eval, eval[i].labels);
        } catch (const Cancelled&) {
            // Passed on before the general handler can take it for a scoring error, so that a
            // cancel still ends the run.
            throw;
        } catch (const std::exception& e) {
            diagnostic_stream() << e.what() << std::endl;
        }
    }
    report_progress(Progress::known(3, 3, "part"));
    // The copy without the final model, so that each step's copy holds only its own.
    copy.alg_d->model_d = ModelRecord{};
    std::vector<ReplayShot> shots(snapshots.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        cancellation_point();
        ReplayShot& shot = shots[i];
        // The models are the snapshots minus those equal to the final one, in the same order, so
        // one counter is enough to pair them. With snapshots 0, 1, 2 and 1 equal to the final
        // model, shots 0 and 2 take entries 0 and 1 and shot 1 takes the run's own results.
        if (next < models.size() && models[next] == &snapshots[i].model) {
            shot.labels = std::move(labels[next]);
            shot.surface = std::move(surfaces[next]);
            ++next;
        } else {
            // Copied and not moved: several shots may need them, and so does the job afterwards.
            shot.labels = job.labels;
            shot.surface = job.surface;
        }
        shot.train_error = error_percent(job.data, shot.labels);
        shot.eval_error = eval_errors[i];
        auto model = std::make_shared<Alg>(copy);
        model->alg_d->model_d = snapshots[i].model;
        try {
            // A snapshot that cannot be described keeps its labels, surface and errors and only
            // lacks the description.
            shot.description = model->alg_d->describe();
        } catch (const std::exception& e) {
            diagnostic_stream() << e.what() << std::endl;
        }
        shot.model = std::move(model);
    }
    return shots;
}

Model::Surface Model::predict_decision_surface(const Alg& algo, const ZARN_MLToolData::Grid& grid) {
    // The single null pointer asks for the algorithm's own model, so exactly one surface comes
    // back.
    return std::move(predict_decision_surfaces(algo, grid, {nullptr}).front());
}

std::vector<Model::Surface> Model::predict_decision_surfaces(
    const Alg& algo, const ZARN_MLToolData::Grid& grid,
    const std::vector<const ModelRecord*>& models) {
    const Eigen::Index cells = Eigen::Index(SURFACE_GRID) * SURFACE_GRID;
    if (grid.data.data.rows() != cells)
        throw std::invalid_argument(error_text("the grid is not 100 x 100"));
    // A copy predicts the grid, so that the trained algorithm stays as it is.
    Alg copy(algo);
    // Only this case goes through Alg::predict and can do without alg_d. Any other list, even one
    // with a single snapshot, needs alg_d to predict from.
    const bool own = models.size() == 1 && models.front() == nullptr;
    if (!own && !copy.alg_d) throw NoSurfaceLabels(error_text("no algorithm predicts the grid"));
    std::vector<Surface> out(
        models.size(), Surface{grid.xx, grid.yy, Eigen::MatrixXd(SURFACE_GRID, SURFACE_GRID)});
    ZARN_MLToolData block = grid.data;
    // Working in blocks gives a cancel and the progress display a chance in between. With 10000
    // cells and blocks of 3000, they start at 0, 3000, 6000 and 9000, and the last has 1000
    // points.
    for (Eigen::Index first = 0; first < cells; first += SURFACE_BLOCK) {
        cancellation_point();
        report_progress(Progress::known(static_cast<std::size_t>(first),
                                        static_cast<std::size_t>(cells), "grid point"));
        const Eigen::Index n = std::min<Eigen::Index>(SURFACE_BLOCK, cells - first);
        block.data = grid.data.data.middleRows(first, n);
        std::vector<PredictResult> results;
        if (own) {
            auto result = copy.predict(block);
            if (!result)
                throw NoSurfaceLabels(error_text("the algorithm could not predict the grid"));
            results.push_back(std::move(*result));
        } else {
            results = predict_snapshots(*copy.alg_d, block, models, 1);
        }
        for (std::size_t m = 0; m < results.size(); ++m) {
            const std::vector<Label>& labels = results[m].labels;
            // Checked before the labels are indexed, since the loop below reads n of them.
            if (labels.size() != static_cast<std::size_t>(n))
                throw std::invalid_argument(error_text("the predicted labels cannot form the grid",
                                                       std::to_string(labels.size()) +
                                                           " labels for " + std::to_string(n) +
                                                           " grid points"));
            // The offset of the block is added before dividing: with a side of 100, k = 250 in the
            // block at 3000 is cell 3250, row 32 and column 50.
            for (Eigen::Index k = 0; k < n; ++k)
                out[m].z((first + k) / SURFACE_GRID, (first + k) % SURFACE_GRID) =
                    grid_value(labels[static_cast<std::size_t>(k)]);
        }
    }
    // Numbering waits until every block is in, because a block that lacks some labels would number
    // the others differently from its neighbours.
    for (Surface& s : out)
        as_class_positions(s.z);
    return out;
}

void Model::decision_surface(PlotDisplay& display, const std::vector<double>& xx,
                             const std::vector<double>& yy, const Eigen::MatrixXd& z) {
    display.canvas->contourf(xx, yy, z, input_d->surface_color, SURFACE_ALPHA);
    display.canvas->draw_idle();
}

void Model::report_lines(const std::string& set, const ZARN_MLToolData& data,
                         const std::vector<Label>& hyp, bool cw, std::vector<std::string>& lines,
                         const std::vector<std::string>& model_classes) {
    // Lines are appended in the order they are to be read. The labels in hyp must follow the rows
    // of data, as both are compared by index.
    lines.push_back(error_rate_text(set, error_percent(data, hyp)));
    const Eigen::MatrixXi cnf = Alg::confusion_matrix(data.num_of_classes, data.labels, hyp);
    if (cw) {
        for (auto& line : confusion_matrix_lines(cnf, data.mapping_label))
            lines.push_back(std::move(line));
    }
    // The block above scores by position; classes the model never saw would pass as right.
    if (auto unknown = unknown_classes_line(data, hyp, model_classes))
        lines.push_back(std::move(*unknown));
    lines.push_back(DELIM_NEWLINE);
}

// ---------------------------------------------------------------------------------------
// Report lines

std::string error_rate_text(const std::string& set, double error) {
    // An error of 12.5 reads "12.50%" after the name of the set.
    return set + " Error Rate = " + format_fixed(error, 2) + "%";
}

double error_percent(const MLToolData& data, const std::vector<Label>& hyp) {
    // The accuracy is a fraction: 0.75 gives an error of 25 percent.
    return (1.0 - Alg::accuracy(data.labels, hyp)) * 100.0;
}

// The place of a name in this list is used as the model's label for it, so mapping_label has to
// run through the labels 0, 1, ... in order.
std::vector<std::string> class_names(const ZARN_MLToolData& data) {
    std::vector<std::string> names;
    for (const auto& [label, name] : data.mapping_label)
        names.push_back(label_text(name));
    return names;
}

// Matches the classes of data with those of the model by name and scores only the points of
// classes found in both. Nothing is returned if the model's names are not known or every class of
// data is among them.
std::optional<std::string> unknown_classes_line(const ZARN_MLToolData& data,
                                                const std::vector<Label>& predicted,
                                                const std::vector<std::string>& model_classes) {
    if (model_classes.empty()) return std::nullopt;
    const auto listed = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names)
            out += (out.empty() ? "" : ", ") + n;
        return out;
    };
    // A class of data by its label to the model's label of the same name.
    std::map<std::int64_t, std::int64_t> to_model;
    std::vector<std::string> known, unknown;
    for (const auto& [label, value] : data.mapping_label) {
        const std::string name = label_text(value);
        const auto at = std::find(model_classes.begin(), model_classes.end(), name);
        if (at == model_classes.end()) {
            unknown.push_back(name);
        } else {
            known.push_back(name);
            // If the model knows A, B, C and the data has A, C, D as labels 0, 1, 2, the map is 0
            // to 0 and 1 to 2. A point of C predicted as 2 then counts as right, though its own
            // label is 1.
            to_model[label] = at - model_classes.begin();
        }
    }
    if (unknown.empty()) return std::nullopt;
    std::string line = std::string("Warning: the model was not trained on the Eval class") +
                       (unknown.size() > 1 ? "es " : " ") + listed(unknown) + " (it knows " +
                       listed(model_classes) + ")";
    std::size_t counted = 0, wrong = 0;
    const std::size_t n = std::min(data.labels.size(), predicted.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto* own = std::get_if<std::int64_t>(&data.labels[i]);
        const auto model_label = own ? to_model.find(*own) : to_model.end();
        // Points of an unknown class, or with a label that is not a whole number, count neither as
        // right nor as wrong.
        if (model_label == to_model.end()) continue;
        ++counted;
        if (!labels_equal(predicted[i], Label{model_label->second})) ++wrong;
    }
    // Also keeps the division below from dividing by zero.
    if (counted == 0)
        return line + ": no Eval point is of a class it knows, so there is no error rate to give.";
    // With 8 points counted and 2 of them wrong, the rate given is 25.00%.
    return line + ". Over the classes it knows (" + listed(known) +
           "): " + error_rate_text(EVAL, 100.0 * double(wrong) / double(counted));
}

}  // namespace zarn
