// The controller: owns the application state and answers every menu command and dialog
// Submit.
#pragma once

#include <Eigen/Dense>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "demo/zarn_data_gen.h"
#include "demo/zarn_data_io.h"
#include "demo/zarn_model.h"
#include "gui/zarn_gui_common.h"
#include "gui/zarn_gui_export.h"
#include "gui/zarn_gui_import.h"
#include "gui/zarn_gui_params.h"
#include "gui/zarn_gui_settings.h"
#include "gui/zarn_gui_window.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

class Model;
struct CompareJob;
class ComparisonWindow;
struct ExperimentChoice;
struct ExperimentJob;
struct ExperimentOffer;
class ExperimentWindow;
class GuideWindow;
class RunProgress;
struct RunJob;
struct TableJob;
class UndoHistory;

// The preset palette; it is handed out from its end.
inline const std::vector<std::string> STANDARD_COLORS{"red",    "blue",   "yellow", "black",
                                                      "orange", "purple", "green",  "magenta"};

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
inline constexpr const char* BREAK = "===============================================";
inline constexpr const char* BREAK2 = "-----------------------------------------------";
inline constexpr const char* BASE_EXCEPT = "{}:\n{}\n";
inline constexpr const char* PREDICT_EXCEPT = "Failed to predict dataset due to exception";
inline constexpr const char* TRAIN_EXCEPT = "Failed to train model due to exception";
inline constexpr const char* PLOT_EXCEPT = "Failed to plot decisions surface due to exception";
inline constexpr const char* ERRORS_EXCEPT = "Failed to calculate errors due to exception";
inline constexpr const char* PASS_LOAD_PARAMS = "Sucessfully loaded parameters from {} for {}";
inline constexpr const char* FAIL_LOAD_PARAMS =
    "Unsucessfully loaded parameters from {} for {}\nReverting to original parameters";
inline constexpr const char* PASS_SAVE_PARAMS = "Sucessfully saved parameters for {} to {}";
inline constexpr const char* FAIL_SAVE_PARAMS = "Unsucessfully saved parameters for {} to {}";
inline constexpr const char* SINGULAR_MATRIX =
    "Unable to perform {} with a singular covariance matrix";
inline const std::string ALGO_HEADER = std::string(BREAK) + "\nAlgorithm: {}\n" + BREAK + "\n";
inline constexpr const char* ZARN_VERSION = "v3.0.0 beta";
inline constexpr const char* SUPPORT_EMAIL = "zarn-feedback@example.org";
inline const std::string ABOUT_TEXT =
    std::string(
        "This software is intended to be used for educational purposes. Please direct "
        "any feedback or questions to ") +
    SUPPORT_EMAIL + ".";

// Fills the "{}" places of a message text in order.
std::string fill_message(std::string_view text, const std::vector<std::string>& values);
// The same, for a box or a menu item.
QString fill_text(std::string_view text, const std::vector<std::string>& values);

// The one controller of the window. Its commands are the Controller's, which the window and
// the dialogs call; everything it keeps is its own. Tests and benchmarks read that through
// ControllerProbe (app/zarn_controller_probe.h).
//
// A QObject (not an event loop): it receives the commands' signals and owns the run
// watchers; nothing runs a loop of its own, the application's loop serves it.
class EventHandler : public QObject, public Controller {
    Q_OBJECT
  public:
    EventHandler();
    ~EventHandler() override;
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // The main window: the displays, the log and the menus, as the user sees them.
    const std::unique_ptr<MainWindow> ui;

    // A file named on the command line or dropped on a display: a model loads as Load Model
    // does, a class data file into the display, any other table opens the import dialog.
    void open_file(PlotDisplay* display, const QString& path);

    // --- the commands (Controller)
    void about_ZARN() override;
    void user_guide() override;
    void prompt_for_load_train() override;
    void prompt_for_load_eval() override;
    void prompt_for_save_train() override;
    void prompt_for_save_eval() override;
    void prompt_for_load_model() override;
    void prompt_for_save_model() override;
    void prompt_for_load_params() override;
    void prompt_for_save_params() override;
    // Pictures and the log (zarn_gui_events_export.cpp).
    void export_picture() override;
    void copy_picture() override;
    void save_log() override;
    void copy_log() override;
    // Tables and dropped files (zarn_gui_events_import.cpp), recent files
    // (zarn_gui_events_remembered.cpp).
    void import_data_set() override;
    void open_recent(const QString& path) override;
    void dropped(PlotDisplay* display, const QString& path) override;
    // Undo and redo of data changes (a command records its step with UndoStep of
    // app/zarn_undo.h).
    void undo() override;
    void redo() override;
    // Classes, colours, drawing mode.
    void retrieve_class_parameters(const std::string& name,
                                   const std::optional<std::string>& color) override;
    void handled_color(const std::string& name) override;
    void handled_color_saver() override;
    void reset_color() override;
    void handled_surface_color(const std::string& name) override;
    void handled_signal(QAction* action) override;
    void remove_classes(bool all) override;
    void active_class_data() override;
    void add_class_show() override;
    void surface_color_show() override;
    void prompt_set_gauss_prop(QAction* sender) override;
    void set_gauss_pattern(Second* form) override;
    void set_point() override;
    void set_gauss() override;
    // Demo patterns (zarn_gui_events_demo.cpp).
    void pattern_show(PatternId pattern, QAction* sender) override;
    void plot_pattern(PatternId pattern, const std::string& window, Second* form) override;
    // Algorithms, training and evaluating (zarn_gui_events_algo.cpp).
    void prompt_algo(QAction* sender) override;
    void initialize_algo(QPushButton* sender) override;
    void train_complete() override;
    void eval_complete() override;
    void compare_all() override;
    // Process > Experiment... (zarn_gui_events_experiment.cpp).
    void experiment() override;
    // Process > Live Training (zarn_gui_events_live.cpp).
    void live_training() override;
    void normalize_data() override;
    void set_confusion_matrix() override;
    void views_changed() override;
    // The training replay (zarn_gui_events_replay.cpp).
    void replay_step(int step) override;
    void hovered(PlotDisplay* display, double x, double y, bool inside) override;
    // Ranges, clearing, reset.
    void clear_input() override;
    void clear_output() override;
    void clear_all() override;
    void clear_input_result() override;
    void clear_output_result() override;
    void reset_window() override;
    void set_plot_ranges() override;
    void change_range(Settings* form) override;

    // The Demo commands by their own names (kept: names the design fixes; a new pattern
    // needs none of them).
    void two_gauss_show(QAction* sender);
    void four_gauss_show(QAction* sender);
    void over_gauss_show(QAction* sender);
    void two_ellipse_show(QAction* sender);
    void four_ellipse_show(QAction* sender);
    void rotated_ellipse_show(QAction* sender);
    void toroidal_show(QAction* sender);
    void yin_yang_show(QAction* sender);
    void plot_two_gaus(const std::string& window, Second* form);
    void plot_four_gaus(const std::string& window, Second* form);
    void plot_ovlp_gaussian(const std::string& window, Second* form);
    void plot_two_ellip(const std::string& window, Second* form);
    void plot_four_ellip(const std::string& window, Second* form);
    void plot_rotated_ellips(const std::string& window, Second* form);
    void plot_toroidal(const std::string& window, Second* form);
    void plot_yin_yang(const std::string& window, Second* form);

  private:
    friend class UndoHistory;
    friend class UndoStep;
    friend class ControllerProbe;

    // --- boxes and the log
    void display_warning(const QString& message);
    void display_error(const QString& message);
    // "ERROR:", an empty line and the trace, on standard output.
    void error_log(const std::string& trace);
    void log(const std::string& text);
    QMessageBox* show_box(QPointer<QMessageBox>& slot, const QString& text,
                          const QString& informative, const QString& style);
    Second* new_second(const QString& title);
    // The guide's window (raised when open); a guide that cannot be read is a warning.
    void open_guide(const QString& path);

    // --- classes and colours
    std::string preset_color();
    void set_pending_color(const PendingColor& color);
    // Adds a class's item to the Classes menu, or removes it and deletes it later.
    QAction* add_class_action(const std::string& name);
    void drop_class_action(QAction* action);

    // --- files (zarn_gui_events_files.cpp)
    // Load Train Data or Load Eval Data; the named file instead of a dialog's when given.
    // False when nothing was loaded.
    bool load_data(bool to_train, const std::optional<std::string>& path = std::nullopt);
    // A class data file read, into the Train or the Eval display.
    bool apply_class_data(bool to_train, const ClassDataFile& file);
    void plot_train_data();
    void plot_eval_data();
    // Load Model's part after the dialog.
    bool load_model_file(const std::string& name);
    // The import dialog for a table read on the worker; a message and nothing else when it
    // cannot be read, nothing at all when the reading is cancelled.
    void open_import(const QString& path, bool to_train);
    void show_import(const TableJob& job, const QString& path, bool to_train);
    // The import dialog's OK.
    void apply_import(const ImportDialog& chooser);
    // Export Picture's last step for a name chosen in the save dialog: the extension typed
    // decides the format (a name without one gets chosen_format's), then the picture is
    // drawn and written, or a message says why not.
    void export_picture_to(const QString& chosen, PictureFormat chosen_format,
                           const PictureRows& rows, QSize size, int scale);
    // Writes a picture or the log in one step and says where, or why not.
    void write_and_report(const QString& path, std::string_view bytes, const char* kind,
                          const QString& failed, const QString& written);

    // --- remembered settings (zarn_gui_events_remembered.cpp): taken over at the start,
    // written when the window goes.
    void restore_settings();
    void save_settings();
    void add_recent(RecentFile::Kind kind, const std::string& path);
    void fill_recent_menu();

    // --- demo patterns
    // Reading a pattern or brush form into points, mu, cov and params.
    void retrieve_parameters(Second* form);
    void retrieve_parameters_mod(Second* form);
    // Clears the target display, reads the form and makes the pattern's classes; the
    // target display's generator.
    DataGenerator& prepare_pattern(const std::string& window, Second* form, bool modified_form,
                                   std::size_t class_count);

    // --- runs on the worker (zarn_gui_events_algo.cpp)
    // Refuses a command while a run goes on, with a word in the status bar; true then.
    bool refuse_while_running();
    // Asks the run to stop and waits for the worker (when the controller goes).
    void cancel_run_and_wait();
    // When the program quits: asks the run to stop and waits a few seconds; a run that is
    // still going then (stuck in a custom algorithm) is left behind: the settings are written
    // and the process ends with status 0.
    void leave_if_the_run_hangs();
    // The run of a prepared set; a failure to prepare it is shown as a stage failure.
    std::shared_ptr<RunJob> prepare_run(Model& m, const std::string& set, const std::string& alg);
    // Hands the run to a worker thread; finish_run applies its results on this thread.
    void start_run(const std::shared_ptr<RunJob>& job, const std::string& what,
                   const std::string& name);
    void finish_run(RunJob& job, Model& m, const std::string& name);
    // A failed stage: its error box, the trace, and the separator that closes the run.
    void stage_failure(const std::string& stage, const char* failure, const std::string& alg,
                       bool surface, const std::exception_ptr& thrown);
    // Work on the worker thread, with the commands that would disturb it greyed and its
    // progress in the status bar; done runs on this thread once it has ended.
    void run_on_worker(RunControl* control, const QString& title, std::function<QString()> stage,
                       std::function<void()> work, std::function<void()> done);
    void show_comparison(const CompareJob& job);
    // Draws a display's kept result again with the views that are on.
    void render(const std::string& set);
    // The confidence grid of a kept result that has none yet: predicted on the worker.
    void start_confidence(const std::string& set);
    void set_running(bool running);
    // A Submit of an algorithm's dialog: these parameters and a fresh model runner in use.
    void submit_parameters(const ParamSet& set);

    // --- live training (zarn_gui_events_live.cpp)
    // The Train data, the algorithm or its parameters changed: a live training, when on.
    void data_changed();
    // A live training now, or once the one running (cancelled) or a run has ended.
    void schedule_live();
    void start_live();
    void finish_live(const LiveRun& run, Model& m, const std::string& name);
    // A run on the worker: a live training still running is cancelled, to follow the run.
    void pause_live();
    // Live Training unchecked and its training cancelled, with the reason as a notice.
    void switch_off_live(const QString& reason);
    // Cancels a live training still running and waits for its worker (on quitting).
    void cancel_live_and_wait();

    // --- the training replay (zarn_gui_events_replay.cpp)
    // After a Train with View > Training Replay on: the timeline of the job's snapshots, or
    // the word that the algorithm has none.
    void show_replay(const RunJob& job, const std::string& name);
    // Back to the final model and no timeline (replay off, a new training, a change of data);
    // the timeline stays in view when a new replay may follow at once.
    void leave_replay(bool keep_timeline = false);

    // --- experiments (zarn_gui_events_experiment.cpp)
    void start_experiment(const ExperimentOffer& offer, const ExperimentChoice& choice);
    void show_experiment(ExperimentJob& job);
    void export_experiment(ExperimentWindow* window);
    // Use This Value: the value submitted as in the algorithm's dialog, then Train.
    void use_experiment_value(const std::string& key, const std::string& vary,
                              const std::string& text);
    // What the algorithm trains with: the parameters submitted or loaded for it, or else the
    // values its dialog preselects.
    ParamBlock current_parameters(const std::string& key, const ParamBlock& catalogue,
                                  int classes) const;
    // The catalogue block its dialog is built from, preselecting what Use This Value set.
    ParamBlock algorithm_dialog_block(const std::string& key, ParamBlock block) const;

    // --- ranges
    std::pair<double, double> change_ranges_inverted_bound(double min, double max);
    // The titles of an imported table's columns go with the data they name.
    void clear_axis_titles(PlotDisplay* d);

    // --- state
    // The steps of data changes for Undo and Redo; made after the window, gone before it.
    std::unique_ptr<UndoHistory> history;
    // Pattern generators of the Train and the Eval display.
    std::unique_ptr<DataGenerator> data_points_t;
    std::unique_ptr<DataGenerator> data_points_e;
    std::pair<QPointer<QAction>, std::optional<std::string>> item_now;
    // File dialogs and class data files.
    std::unique_ptr<DataIO> io;
    bool load_flag = false;
    std::vector<std::string> color_bank;
    std::string saved_color = "color";
    std::vector<std::string> standard_colors = STANDARD_COLORS;
    bool is_normalized = false;
    bool trained = false;
    bool print_cw = true;
    // The algorithm in use and its model runner, replaced together by each Submit of an
    // algorithm dialog and each model load.
    std::shared_ptr<Alg> algo;
    std::shared_ptr<Model> model;
    // True while a Train or Evaluate run goes on the worker: the commands that would change
    // its data, its algorithm or its displays are greyed and refused meanwhile.
    bool busy = false;
    RunControl* run_control = nullptr;  // of the work on the worker, while it runs
    QPointer<QFutureWatcher<void>> run_watcher;
    RunProgress* progress = nullptr;  // in the status bar, made at the first run
    QElapsedTimer run_clock;
    // Live Training: the training on the worker, whether another is due once it (or a run)
    // has ended, the bound on one training's time, and the trainings started so far.
    std::shared_ptr<LiveRun> live;
    QPointer<QFutureWatcher<void>> live_watcher;
    bool live_pending = false;
    QTimer* live_limit = nullptr;
    std::string live_name;
    int live_started = 0;
    // The training replay shown: each step's drawing, the Train display's final result, and
    // the algorithms already said to have no replay.
    std::vector<ReplayShot> replay_shots;
    std::optional<DisplayResult> replay_final;
    std::set<std::string> replay_told;
    // What each display keeps of its last result (TRAIN, EVAL).
    std::map<std::string, DisplayResult> results;
    QPointer<OverlayItem> neighbour_lines;  // lines to the pointer's neighbours
    std::optional<bool> classes;
    // Values last read from a pattern or brush form; NaN (or absent) where nothing was read.
    std::optional<std::int64_t> points;
    Eigen::MatrixXd mu;
    std::vector<Eigen::Matrix2d> cov;
    std::vector<double> params;
    // Points and class order of the last file loaded into the Train and the Eval display.
    PointsMap train;
    PointsMap eval;
    std::vector<std::string> train_class;
    std::vector<std::string> eval_class;
    // Class names in creation order; both displays hold this very list.
    std::vector<std::string> TOTAL_NAMES;

    // The last box of each kind and the last dialogs opened.
    QPointer<QMessageBox> warning;
    QPointer<QMessageBox> error;
    QPointer<QMessageBox> dialog;
    QPointer<Second> second;
    QPointer<Settings> settings;
    QPointer<ImportDialog> import_dialog;
    QPointer<ComparisonWindow> comparison;
    // Values set by Use This Value per algorithm: its dialog preselects them until it is
    // submitted (a Submit otherwise leaves the dialog's presets as they are).
    std::map<std::string, ParamBlock> dialog_presets;
    QPointer<GuideWindow> guide;
    std::vector<QPointer<QWidget>> windows_;  // dialogs and boxes opened, closed on exit
};

}  // namespace zarn
