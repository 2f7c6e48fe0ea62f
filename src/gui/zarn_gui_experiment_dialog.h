// The dialog of Process > Experiment...: what to vary, over which range, and how to measure.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "support/tolv_param_block.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_experiment.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace zarn {

// Shown to users word for word: the dialog's title and the size's entry in Vary.
inline constexpr const char* EXPERIMENT_TITLE = "Experiment";
inline constexpr const char* EXPERIMENT_SIZE_TEXT = "Training set size";
inline constexpr int EXPERIMENT_STEPS_PRESET = 25;
inline constexpr int EXPERIMENT_FOLDS_PRESET = 5;

// What the dialog offers: the algorithm's name and key, its catalogue block (the numbers in it
// can be varied), and how many points each display holds.
struct ExperimentOffer {
    QString name;  // the Algorithms menu's label
    std::string key;
    ParamBlock catalogue;
    int classes = 0;
    int eval_points = 0;  // 0: only cross-validation
};

// What the user chose: the field is the varied parameter's (none for the size).
struct ExperimentChoice {
    std::string vary;
    std::optional<CatalogueField> field;
    SweepRange range;  // for the size: fractions
    bool on_eval = false;
    int folds = EXPERIMENT_FOLDS_PRESET;
    int repeats = 1;
};

class ExperimentDialog : public QDialog {
    Q_OBJECT
  public:
    ExperimentDialog(const ExperimentOffer& offer, QWidget* parent);

    // The choice as the widgets hold it; Run accepts only a choice whose values can be swept.
    ExperimentChoice choice() const;

    QLabel* algorithm = nullptr;
    QComboBox* vary = nullptr;
    QDoubleSpinBox* from = nullptr;
    QDoubleSpinBox* to = nullptr;
    QSpinBox* steps = nullptr;
    QComboBox* scale = nullptr;
    QComboBox* measured = nullptr;
    QSpinBox* folds = nullptr;
    QSpinBox* repeats = nullptr;
    QLabel* problem = nullptr;  // why Run refuses, in red
    QPushButton* run = nullptr;
    QPushButton* cancel = nullptr;

  private:
    void vary_changed();
    void measured_changed();
    void try_run();
    bool size_chosen() const;

    struct Numeric {
        std::string key;
        CatalogueField field;
    };
    std::vector<Numeric> numeric_;
};

}  // namespace zarn
