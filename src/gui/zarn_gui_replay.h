// The training replay's timeline under the Train display: a slider, a spin box that names the
// step, Play/Pause, and beside them a chart of the errors and the loss over the steps with a
// cursor at the step shown. It holds plain data only; the controller draws the step.
#pragma once

#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

class QCPGraph;
class QCPItemStraightLine;
class QLabel;

namespace zarn {

class PlotCanvas;

// One snapshot as the timeline shows it.
struct ReplayStep {
    double at = 0;  // its epoch, iteration or tree count
    QString name;   // "epoch 34 of 200"
    double train_error = 0;
    std::optional<double> eval_error;  // Eval held points
    std::optional<double> measure;     // loss or inertia, where there is one
};

struct ReplayView {
    QString algorithm;
    QString unit;          // "epoch", "iteration", "trees"
    QString measure_name;  // "loss", "inertia"; empty: none
    bool logarithmic = false;
    std::vector<ReplayStep> steps;  // in order; the last is the final model
};

// The spin box's text is the step's name; arrows and typing a number move by steps.
class StepSpinBox : public QSpinBox {
    Q_OBJECT
  public:
    explicit StepSpinBox(QWidget* parent = nullptr);
    void set_names(std::vector<QString> names);

  protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

  private:
    std::vector<QString> names_;
};

class ReplayTimeline : public QWidget {
    Q_OBJECT
  public:
    // Steps a second while playing.
    static constexpr int STEPS_PER_SECOND = 8;

    explicit ReplayTimeline(QWidget* parent = nullptr);

    // Shows the replay at its last step (the final model); hidden until then.
    void show_replay(const ReplayView& view);
    // Hides the timeline and stops playing.
    void leave();
    int step() const { return slider->value(); }
    // Moves to a step (clamped); step_changed follows when it changes.
    void set_step(int step);
    bool playing() const { return play_timer_.isActive(); }
    void set_playing(bool on);
    const ReplayView& view() const { return view_; }

    QLabel* title = nullptr;
    QSlider* slider = nullptr;
    StepSpinBox* spin = nullptr;
    QPushButton* play = nullptr;
    PlotCanvas* chart = nullptr;

  signals:
    void step_changed(int step);

  private:
    void build_chart();
    void move_cursor();

    ReplayView view_;
    QTimer play_timer_;
    QCPGraph* train_curve_ = nullptr;
    QCPGraph* eval_curve_ = nullptr;
    QCPGraph* measure_curve_ = nullptr;
    QCPItemStraightLine* cursor_ = nullptr;
};

}  // namespace zarn
