// The controller's algorithm commands: choosing an algorithm and its parameters, training
// and evaluating.
#include <cxxabi.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVariantMap>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <typeinfo>

#include "app/zarn_gui_events.h"
#include "demo/zarn_model.h"
#include "gui/zarn_gui_algorithms.h"
#include "support/tolv_debug_tools.h"

namespace zarn {

namespace {

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
const char* const NO_ALGO_TRAIN = "Status: No algorithm is currently selected.\n";
const char* const NO_ALGO_EVAL = "No algorithm is currently selected.\n";
const char* const NOT_TRAINED = "Algorithm is not trained. Please train before evaluating.\n";
const char* const PREPARE_EXCEPT = "Failed to prepare data due to exception";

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
    std::string trace = "Stage: " + stage + " (" + alg + ")\n";
    trace += e ? type_name(*e) + ": " + e->what() : std::string("unknown exception");
    return trace;
}

// Failures of the numeric domain: an invalid value such as a singular matrix, or labels that
// cannot form the grid.
bool numeric_failure(const std::exception& e) {
    return dynamic_cast<const std::invalid_argument*>(&e) ||
           dynamic_cast<const std::domain_error*>(&e) ||
           dynamic_cast<const std::range_error*>(&e) ||
           dynamic_cast<const std::overflow_error*>(&e) ||
           dynamic_cast<const std::underflow_error*>(&e);
}

// The value a parameter widget submits: a text, or one text per class.
ParamValue widget_value(QObject* widget) {
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText().toStdString();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        std::vector<std::string> texts;
        for (const QDoubleSpinBox* box : group->findChildren<QDoubleSpinBox*>())
            texts.push_back(box->text().toStdString());
        return texts;
    }
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return spin->text().toStdString();
    throw std::invalid_argument(error_text("unknown parameter widget"));
}

}  // namespace

// While a command runs: the busy cursor, the stage in the status bar and no other command.
class RunScope {
  public:
    RunScope(EventHandler& h, std::string what) : h_(h), what_(std::move(what)) {
        h_.busy = true;
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~RunScope() {
        h_.ui->statusBar()->clearMessage();
        QApplication::restoreOverrideCursor();
        h_.busy = false;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    void show(const std::string& stage) {
        h_.ui->statusBar()->showMessage(QString::fromStdString(what_ + ": " + stage + " ..."));
    }

  private:
    EventHandler& h_;
    std::string what_;
};

void EventHandler::prompt_algo(QAction* sender) {
    if (!sender || busy) return;
    const QVariantMap data = sender->data().toMap();
    const std::string key = data.value(QString::fromLatin1(ALGO_DATA_KEY)).toString().toStdString();
    const ParamBlock block = data.value(QString::fromLatin1(ALGO_DATA_PARAMS)).value<ParamBlock>();
    Second* s = new_second(sender->text());
    s->gen_params_window(key, block, static_cast<int>(ui->input_display->class_info.size()));
    s->show();
}

void EventHandler::initialize_algo(QPushButton* sender) {
    if (!sender || busy) return;
    const std::string key = sender->property("abv_name").toString().toStdString();
    ParamSet set{key, {}};
    set.params.set(ALG_PRM_KEY_NAME, key);
    for (const QVariant& item : sender->property("layouts").toList()) {
        const QVariantList pair = item.toList();
        if (pair.size() != 2) continue;
        set.params.set(pair[0].toString().toStdString(), widget_value(pair[1].value<QObject*>()));
    }

    auto alg = std::make_shared<Alg>();
    // An unknown key is reported by the facade; the command goes on.
    alg->set(key);
    alg->set_parameters(set);
    log(fill_message(ALGO_HEADER, {key}));
    algo = alg;
    model = std::make_shared<Model>(algo, ui->input_display, ui->output_display, ui->process_desc,
                                    is_normalized, [this] { pump_events(); });
}

namespace {

// Runs one stage; a failure shows its error box, closes the run in the log and gives false.
bool run_stage(EventHandler& h, RunScope& scope, const std::string& stage, const char* failure,
               const std::string& alg, bool surface, const std::function<void()>& body) {
    scope.show(stage);
    std::string trace;
    bool numeric = false;
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        trace = failure_trace(stage, alg, &e);
        numeric = surface && numeric_failure(e);
    } catch (...) {
        trace = failure_trace(stage, alg, nullptr);
    }
    h.error_log(trace);
    h.display_error(QString::fromStdString(numeric ? fill_message(SINGULAR_MATRIX, {alg})
                                                   : fill_message(BASE_EXCEPT, {failure, trace})));
    h.ui->process_desc->append(QString::fromLatin1(DELIM_NEWLINE));
    return false;
}

// prepare_train or prepare_eval; a failure there is shown like a stage failure, before any
// header was logged.
bool prepare(EventHandler& h, RunScope& scope, const std::string& alg,
             const std::function<bool()>& body) {
    bool ready = false;
    scope.show("data");
    std::string trace;
    try {
        ready = body();
        return ready;
    } catch (const std::exception& e) {
        trace = failure_trace("data", alg, &e);
    } catch (...) {
        trace = failure_trace("data", alg, nullptr);
    }
    h.error_log(trace);
    h.display_error(QString::fromStdString(fill_message(BASE_EXCEPT, {PREPARE_EXCEPT, trace})));
    return false;
}

}  // namespace

void EventHandler::train_complete() {
    if (busy) return;
    if (!algo || !model) {
        log(NO_ALGO_TRAIN);
        return;
    }
    const std::shared_ptr<Model> m = model;
    const std::string name = algo->get().value_or("");
    RunScope scope(*this, "Training (" + name + ")");
    if (!prepare(*this, scope, name, [&] { return m->prepare_train(); })) return;
    log(std::string(BREAK2) + "\nTraining (" + name + "):");
    if (!run_stage(*this, scope, "train", TRAIN_EXCEPT, name, false, [&] {
            m->process_train();
            trained = true;
        }))
        return;
    if (!run_stage(*this, scope, "predict", PREDICT_EXCEPT, name, false,
                   [&] { m->predict_labels(TRAIN); }))
        return;
    if (!run_stage(*this, scope, "decision surface", PLOT_EXCEPT, name, true,
                   [&] { m->prepare_plot(TRAIN); }))
        return;
    run_stage(*this, scope, "errors", ERRORS_EXCEPT, name, false,
              [&] { m->prepare_errors(TRAIN, print_cw); });
}

void EventHandler::eval_complete() {
    if (busy) return;
    if (!algo || !model) {
        log(NO_ALGO_EVAL);
        return;
    }
    if (!trained) {
        log(NOT_TRAINED);
        return;
    }
    const std::shared_ptr<Model> m = model;
    const std::string name = algo->get().value_or("");
    RunScope scope(*this, "Evaluating (" + name + ")");
    if (!prepare(*this, scope, name, [&] { return m->prepare_eval(); })) return;
    log(std::string(BREAK2) + "\nEvaluating (" + name + "):");
    if (!run_stage(*this, scope, "predict", PREDICT_EXCEPT, name, false,
                   [&] { m->predict_labels(EVAL); }))
        return;
    if (!run_stage(*this, scope, "decision surface", PLOT_EXCEPT, name, true,
                   [&] { m->prepare_plot(EVAL); }))
        return;
    run_stage(*this, scope, "errors", ERRORS_EXCEPT, name, false,
              [&] { m->prepare_errors(EVAL, print_cw); });
}

}  // namespace zarn
