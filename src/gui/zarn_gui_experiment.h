// The window of an experiment: the training and evaluation errors over the swept values, a
// strip of decision surfaces from underfitting to overfitting, and the table of every step.
#pragma once

#include <Eigen/Dense>
#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "gui/zarn_gui_compare.h"
#include "gui/zarn_gui_export.h"
#include "toolkit/tolv_experiment.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QCPGraph;

namespace zarn {

class PlotCanvas;

// A pictured step's decision surface over the Train display (none after a failure).
struct ExperimentPicture {
    std::size_t step = 0;
    std::vector<double> xx, yy;
    Eigen::MatrixXd z;
    QString failure;
};

// Everything the window shows; it keeps no link to the controller or the run.
struct ExperimentView {
    QString algorithm;  // the key
    std::string vary;   // a parameter key or EXPERIMENT_SIZE
    bool logarithmic = false;
    bool cross_validation = true;
    QString measure;          // "5-fold cross-validation", "the Eval points"
    ExperimentResult result;  // rows and best (its trained copies are not needed here)
    std::vector<ExperimentPicture> pictures;
    std::vector<ComparisonClass> classes;  // the Train points under the surfaces
    std::string cmap;
    double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
};

class ExperimentWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int PICTURE = 216;  // pixels per side of a strip's picture

    explicit ExperimentWindow(ExperimentView view);

    // The step of the selected table row (the best one at first), if any.
    std::optional<std::size_t> selected_step() const;
    void select_step(std::size_t step);
    // What hovering shows for a step: its value and both errors.
    QString step_text(std::size_t step) const;
    // The step whose point lies nearest to the chart's pixel column x.
    std::optional<std::size_t> step_at(double pixel_x) const;
    // The chart above the strip, for Export Picture.
    PictureRows picture_rows() const;
    const ExperimentView& view() const { return view_; }

    PlotCanvas* chart = nullptr;
    QCPGraph* train_curve = nullptr;
    QCPGraph* eval_curve = nullptr;
    QCPGraph* best_mark = nullptr;
    std::vector<PlotCanvas*> strip;     // one per pictured step that has a surface
    std::vector<QWidget*> strip_cells;  // one per pictured step: its picture or its failure
    QTableWidget* table = nullptr;
    QLabel* hover = nullptr;  // the read-out of the point under the pointer
    QPushButton* use_value = nullptr;
    QLabel* chosen = nullptr;  // the setting Use This Value would set
    QPushButton* copy = nullptr;
    QPushButton* save_table = nullptr;
    QPushButton* export_picture = nullptr;

  signals:
    // Use This Value for the step's value of the varied parameter.
    void use_value_requested(const QString& vary, const QString& text);
    void save_table_requested(const QString& csv);
    void export_requested();

  private:
    void build_chart();
    void build_strip(QWidget* host);
    void build_table();
    void selection_changed();
    double x_of(double value) const;

    ExperimentView view_;
};

// "Experiment: KNN, neighbor" or "Experiment: KNN, training set size".
QString experiment_window_title(const QString& algorithm, const std::string& vary);

}  // namespace zarn
