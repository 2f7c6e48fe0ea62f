// Live Training: the algorithm in use trained again on the worker after every change of the
// Train data, its surface repainted without a log block.
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>

#include "app/zarn_gui_events.h"
#include "demo/zarn_model.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// A live training that takes longer switches live training off: drawing must stay fluent.
constexpr int LIVE_LIMIT_MS = 1000;

QString what_failed(const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown exception");
}

}  // namespace

void EventHandler::live_training() {
    live_pending = false;
    if (ui->menu_bar->live_training_menu->isChecked()) {
        schedule_live();
        return;
    }
    if (live) live->cancel();
    ui->notify({});
}

void EventHandler::data_changed() {
    // The replay showed the training of the data as they were.
    leave_replay();
    if (ui->menu_bar->live_training_menu->isChecked()) schedule_live();
}

void EventHandler::schedule_live() {
    // One training at a time: a newer change cancels the one running and follows it, so a
    // burst of changes ends in one training on the final data.
    if (busy || live_watcher) {
        live_pending = true;
        if (live_watcher && live) live->cancel();
        return;
    }
    live_pending = false;
    start_live();
}

void EventHandler::start_live() {
    if (!algo || !model) {
        ui->notify(QStringLiteral("Live: no algorithm is selected"));
        return;
    }
    const std::string name = algo->get().value_or("");
    const QString head = QString::fromStdString("Live: " + name);
    const std::shared_ptr<Model> m = model;
    const ClassArrays train_arrays = m->prepare_data(*ui->input_display);
    if (train_arrays.data.empty()) {
        ui->notify(head + QStringLiteral(", no training data"));
        return;
    }
    auto run = std::make_shared<LiveRun>();
    try {
        const bool confidence = ui->menu_bar->views().confidence;
        m->prepare_train();
        run->train = m->job(TRAIN, print_cw, confidence);
        // The Eval display follows when it shows an evaluation of classes that still match.
        const auto kept = results.find(EVAL);
        if (kept != results.end() && ui->output_display->result_shown &&
            m->prepare_data(*ui->output_display).data.size() == train_arrays.data.size() &&
            m->prepare_eval())
            run->eval = m->job(EVAL, print_cw, confidence);
    } catch (const std::exception& e) {
        ui->notify(head + QStringLiteral(" could not start: ") + QString::fromStdString(e.what()));
        return;
    }
    live = run;
    live_name = name;
    ++live_started;
    if (!live_limit) {
        live_limit = new QTimer(this);
        live_limit->setSingleShot(true);
        connect(live_limit, &QTimer::timeout, this, [this] {
            if (live_watcher)
                switch_off_live(QString::fromStdString("Live training switched off: " + live_name +
                                                       " took longer than 1 s"));
        });
    }
    live_limit->start(LIVE_LIMIT_MS);
    auto* watcher = new QFutureWatcher<void>(this);
    live_watcher = watcher;
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, run, m, name] {
        watcher->deleteLater();
        live_watcher = nullptr;
        live_limit->stop();
        if (live == run) live = nullptr;
        run_guarded([&] { finish_live(*run, *m, name); });
        if (live_pending && !busy) run_guarded([this] { schedule_live(); });
    });
    // The worker gets the run alone: it never sees a widget.
    watcher->setFuture(QtConcurrent::run([run] { Model::execute_live(*run); }));
}

void EventHandler::finish_live(const LiveRun& run, Model& m, const std::string& name) {
    // A training overtaken by a change, a run, another algorithm or the switch-off shows
    // nothing: its data are no longer what the window holds.
    if (run.cancelled() || live_pending || busy || &m != model.get() ||
        !ui->menu_bar->live_training_menu->isChecked())
        return;
    const QString head = QString::fromStdString("Live: " + name);
    RunJob& job = *run.train;
    if (job.failure) {
        ui->notify(head + QStringLiteral(" could not be trained: ") + what_failed(job.failure));
        return;
    }
    const ViewOptions views = ui->menu_bar->views();
    leave_replay();
    m.commit_model(job);
    trained = true;
    m.apply_labels(job);
    ui->input_display->clear_result_plot();
    results[TRAIN] = m.apply_surface(job, views);
    QString text =
        head + QStringLiteral(", training error ") +
        QString::fromStdString(format_fixed(error_percent(job.data, m.train_labels), 2)) +
        QStringLiteral("%");
    if (run.eval && !run.eval->failure) {
        RunJob& eval_job = *run.eval;
        m.apply_labels(eval_job);
        ui->output_display->clear_result_plot();
        results[EVAL] = m.apply_surface(eval_job, views);
        text +=
            QStringLiteral(", eval error ") +
            QString::fromStdString(format_fixed(error_percent(eval_job.data, m.eval_labels), 2)) +
            QStringLiteral("%");
    }
    const auto ms = static_cast<long long>(run.milliseconds + 0.5);
    ui->notify(text + QStringLiteral(" (%1 ms)").arg(ms));
    if (run.milliseconds > LIVE_LIMIT_MS)
        switch_off_live(QString::fromStdString("Live training switched off: " + name + " took " +
                                               std::to_string(ms) + " ms"));
}

void EventHandler::pause_live() {
    if (!live_watcher || !live) return;
    live->cancel();
    // The run may not be the training the live one would have been: it follows the run.
    live_pending = true;
}

void EventHandler::switch_off_live(const QString& reason) {
    ui->menu_bar->live_training_menu->setChecked(false);
    live_pending = false;
    if (live) live->cancel();
    ui->notify(reason);
}

void EventHandler::cancel_live_and_wait() {
    live_pending = false;
    if (!live_watcher) return;
    if (live) live->cancel();
    live_watcher->waitForFinished();
}

}  // namespace zarn
