// What tests and benchmarks read of the controller's own state, and the few things they set
// up directly. The program never uses it: its commands are the controller's only way in.
#pragma once

#include <QLabel>
#include <QMessageBox>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "gui/zarn_gui_compare.h"
#include "gui/zarn_gui_guide.h"
#include "gui/zarn_gui_progress.h"

namespace zarn {

class ControllerProbe {
  public:
    explicit ControllerProbe(EventHandler& h) : h_(h) {}

    // The last box of each kind and the last dialogs opened; null once they are gone.
    QMessageBox* warning() const { return h_.warning; }
    QMessageBox* error() const { return h_.error; }
    QMessageBox* dialog() const { return h_.dialog; }
    Second* second() const { return h_.second; }
    Settings* settings() const { return h_.settings; }
    ImportDialog* import_dialog() const { return h_.import_dialog; }
    ComparisonWindow* comparison() const { return h_.comparison; }
    GuideWindow* guide() const { return h_.guide; }
    // The status bar's run progress, made at the first run, and the pointer's read-out.
    RunProgress* progress() const { return h_.progress; }
    QLabel* readout() const { return h_.ui->readout; }

    // A run goes on the worker.
    bool busy() const { return h_.busy; }
    // Its control (what it reports), while it runs.
    const RunControl* run_control() const { return h_.run_control; }
    // Greys and refuses what a run would, without a run.
    void set_busy(bool busy) { h_.set_running(busy); }
    bool trained() const { return h_.trained; }
    void set_trained(bool trained) { h_.trained = trained; }
    const std::shared_ptr<Alg>& algo() const { return h_.algo; }
    const std::shared_ptr<Model>& model() const { return h_.model; }
    std::map<std::string, DisplayResult>& results() const { return h_.results; }
    UndoHistory& history() const { return *h_.history; }
    // Live Training: a training on the worker, and the trainings started so far.
    bool live_running() const { return !h_.live_watcher.isNull(); }
    int live_started() const { return h_.live_started; }
    // The training replay's steps as drawn (empty: no replay shown).
    const std::vector<ReplayShot>& replay_shots() const { return h_.replay_shots; }

    const std::vector<std::string>& total_names() const { return h_.TOTAL_NAMES; }
    const std::pair<QPointer<QAction>, std::optional<std::string>>& item_now() const {
        return h_.item_now;
    }
    const std::optional<bool>& classes() const { return h_.classes; }
    const std::vector<std::string>& color_bank() const { return h_.color_bank; }
    const std::vector<std::string>& standard_colors() const { return h_.standard_colors; }
    const std::vector<std::string>& train_class() const { return h_.train_class; }
    bool load_flag() const { return h_.load_flag; }
    bool is_normalized() const { return h_.is_normalized; }
    bool print_cw() const { return h_.print_cw; }

    // A pattern or brush form read as its Submit reads it, and what was read.
    void retrieve_parameters(Second* form) { h_.retrieve_parameters(form); }
    void retrieve_parameters_mod(Second* form) { h_.retrieve_parameters_mod(form); }
    const std::optional<std::int64_t>& points() const { return h_.points; }
    const Eigen::MatrixXd& mu() const { return h_.mu; }
    const std::vector<Eigen::Matrix2d>& cov() const { return h_.cov; }
    const std::vector<double>& params() const { return h_.params; }

    // Boxes and dialogs as the commands open them.
    void display_warning(const QString& message) { h_.display_warning(message); }
    void display_error(const QString& message) { h_.display_error(message); }
    std::pair<double, double> change_ranges_inverted_bound(double min, double max) {
        return h_.change_ranges_inverted_bound(min, max);
    }
    void open_import(const QString& path, bool to_train) { h_.open_import(path, to_train); }
    void open_guide(const QString& path) { h_.open_guide(path); }

  private:
    EventHandler& h_;
};

}  // namespace zarn
