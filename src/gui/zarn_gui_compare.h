// The window of Process > Compare All Algorithms: a sortable table of every algorithm's errors
// and times, and a grid of small decision-surface pictures with the Train points.
#pragma once

#include <Eigen/Dense>
#include <QColor>
#include <QDialog>
#include <QString>
#include <vector>

class QPushButton;
class QTableWidget;

namespace zarn {

class PlotCanvas;

struct ComparisonEntry {
    QString name;
    double train_error = 0.0;  // percent
    double eval_error = 0.0;   // percent; NaN: no evaluation
    double train_ms = 0.0;
    double predict_ms = 0.0;
    QString failure;  // empty when it ran
    std::vector<double> xx, yy;
    Eigen::MatrixXd z;  // the surface's labels (none after a failure)
};

// The Train display's classes, to draw under each surface.
struct ComparisonClass {
    std::vector<double> x, y;
    QColor color;
};

class ComparisonWindow : public QDialog {
    Q_OBJECT
  public:
    static constexpr int PICTURE = 230;  // pixels per side of a surface picture
    static constexpr int PICTURE_COLUMNS = 4;

    ComparisonWindow(const std::vector<ComparisonEntry>& entries,
                     const std::vector<ComparisonClass>& classes, const std::string& cmap,
                     const QString& table_text, const QString& axes_caption, double x_min,
                     double x_max, double y_min, double y_max);

    QTableWidget* table = nullptr;
    QPushButton* copy = nullptr;
    std::vector<PlotCanvas*> pictures;  // one per entry that ran, in entry order
    std::vector<QWidget*> cells;        // one per entry: its picture or its failure text

  private:
    QString table_text_;
};

}  // namespace zarn
