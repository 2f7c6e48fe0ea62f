// The dialogs: Second, one dialog class that builds the class, colour, brush, pattern and
// algorithm forms, and Settings, the plot range dialog.
#pragma once

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QString>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "patterns/zarn_pattern_table.h"
#include "support/tolv_param_block.h"

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace zarn {

class Controller;

inline constexpr const char* WINDOW_TRAIN = "Train";
inline constexpr const char* WINDOW_EVAL = "Eval";
// The line edits of a form in reading order: rows of the form, group boxes of a row from left
// to right, line edits of a box in the order they were placed. The Submit button is no row.
using FormBoxes = std::vector<std::vector<QLineEdit*>>;
std::vector<FormBoxes> form_rows(const QVBoxLayout* window_layout);
// A number typed into a form: NaN for anything that is no finite number, which the readers
// of the forms take as missing.
double form_number(const QLineEdit* edit);

class Second : public QDialog {
    Q_OBJECT
  public:
    explicit Second(Controller* event_loop);

    void set_title(const QString& title);
    void add_classes(const QString& sender);
    void set_surface_color(const QString& sender);
    void gauss_pattern(const QString& sender);
    void set_color();
    void create_grid_layout_one();

    // The pattern forms; sender is the Demo entry's text, "Train" or "Eval", and names the
    // display that Submit fills (any other text gives a Submit that only closes the dialog).
    void two_gaussian(const QString& sender);
    void four_gaussian(const QString& sender);
    void over_gaussian(const QString& sender);
    void two_ellipses(const QString& sender);
    void four_ellipses(const QString& sender);
    void rotated_ellipses(const QString& sender);
    void toroidal(const QString& sender);
    void yin_yang(const QString& sender);
    // The form of any pattern of the table; the named forms above delegate here.
    void pattern_form(PatternId pattern, const QString& sender);
    // The form of a row: for the Gaussian kind the point count, then a mean and a covariance
    // per class of the row.
    void pattern_form(const PatternInfo& row, const QString& sender);
    // The point count and the mean and covariance boxes of the first classes.
    void create_grid_layout_classes(std::size_t classes);
    void create_grid_layout_two();
    void create_grid_layout_four();
    void create_grid_layout_torodial();
    void create_grid_layout_yin_yang();

    Controller* event_loop = nullptr;
    QString title;

    QGroupBox* num_points_box = nullptr;
    QGroupBox* size_of_gauss_box = nullptr;
    QGroupBox* num_points_box_t = nullptr;
    QGroupBox* inner_and_outer_radius = nullptr;
    QGroupBox* num_points_yin_box = nullptr;
    QGroupBox* num_points_yang_box = nullptr;
    QGroupBox* horizontalGroupBox = nullptr;
    QGroupBox* horizontalGroupBox1 = nullptr;
    QGroupBox* horizontalGroupBox2 = nullptr;
    QGroupBox* horizontalGroupBox3 = nullptr;
    QGroupBox* horizontalGroupBox4 = nullptr;
    QGroupBox* horizontalGroupBox5 = nullptr;
    QGroupBox* horizontalGroupBox6 = nullptr;
    QGroupBox* horizontalGroupBox7 = nullptr;

    QGridLayout* layout = nullptr;
    QGridLayout* layout1 = nullptr;
    QGridLayout* layout2 = nullptr;
    QGridLayout* layout3 = nullptr;
    QGridLayout* layout4 = nullptr;
    QGridLayout* layout5 = nullptr;
    QGridLayout* layout6 = nullptr;
    QGridLayout* layout7 = nullptr;
    QGridLayout* layout8 = nullptr;

    QLineEdit* num_points = nullptr;
    QLineEdit* num_size = nullptr;
    QLineEdit* num_points_yin = nullptr;
    QLineEdit* num_points_yang = nullptr;
    QLineEdit* add_class = nullptr;
    QLineEdit* surface_color = nullptr;
    QLineEdit* num_points_tor = nullptr;
    QLineEdit* inner_ring = nullptr;
    QLineEdit* outer_ring = nullptr;
    std::array<QLineEdit*, 8> mu{};    // mu_0 .. mu_7
    std::array<QLineEdit*, 16> cov{};  // cov_0 .. cov_15

    QVBoxLayout* windowLayout = nullptr;
    QComboBox* p_color = nullptr;
    QPushButton* submit = nullptr;

    // The algorithm form: one box per parameter of the block (its "name" aside), the widget
    // chosen by the form of the value; classes is the number of classes on the Train display.
    // Submit carries "abv_name" and "layouts" (the key and value widget of each parameter).
    void gen_params_window(const std::string& abv_name, const ParamBlock& params, int classes);
    std::vector<std::pair<std::string, QGroupBox*>> param_boxes;
    std::vector<std::pair<std::string, QGridLayout*>> layouts;
    std::vector<std::pair<std::string, QWidget*>> selections;

  private:
    // Installs the rows, each a horizontal row of group boxes, and the Submit button.
    void install_form(const std::vector<std::vector<QGroupBox*>>& rows);
};

class Settings : public QDialog {
    Q_OBJECT
  public:
    explicit Settings(Controller* event_loop);

    void plot_ranges();

    Controller* event_loop = nullptr;
    QString title;
    QGroupBox* train_group_box = nullptr;
    QGroupBox* eval_group_box = nullptr;
    QGridLayout* layout_0 = nullptr;
    QGridLayout* layout_1 = nullptr;
    std::array<QLineEdit*, 8> input{};  // input_0 .. input_7
    QVBoxLayout* windowLayout = nullptr;
    QPushButton* submit = nullptr;
};

}  // namespace zarn
