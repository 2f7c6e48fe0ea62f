// The Demo commands of the controller: the pattern dialogs, the readers of the pattern and
// brush forms and the generation of a pattern into the Train or the Eval display.
#include <QAction>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "demo/zarn_data_gen.h"
#include "patterns/zarn_constants_datagen.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Marks a form value that is missing or not a number. NaN compares unequal even to itself, so it
// has to be tested with std::isnan.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Appended to the log, it closes a command's output.
constexpr const char* LOG_NEWLINE = "\n";

QString entry_text(const QAction* sender) {
    return sender ? sender->text() : QString();
}

// A mean box: x, then y, up to the first entry that is no number.
Eigen::Vector2d form_mean(const std::vector<QLineEdit*>& box) {
    // The entries "3" and "x" give (3, NaN), while "x" and "3" give (NaN, NaN), because reading
    // stops at the first bad entry. The box must hold at least two edits; the callers check its
    // size.
    Eigen::Vector2d mean = Eigen::Vector2d::Constant(NaN);
    for (Eigen::Index k = 0; k < 2; ++k) {
        const double v = form_number(box[static_cast<std::size_t>(k)]);
        if (std::isnan(v)) break;
        mean(k) = v;
    }
    return mean;
}

// A covariance box, row by row; absent unless all four entries are numbers.
std::optional<Eigen::Matrix2d> form_cov(const std::vector<QLineEdit*>& box) {
    Eigen::Matrix2d m;
    bool complete = true;
    for (int k = 0; k < 4; ++k) {
        const double v = form_number(box[static_cast<std::size_t>(k)]);
        if (std::isnan(v)) complete = false;
        // k counts row by row: k = 2 lands in row 1, column 0. The loop goes on after a bad entry,
        // as the whole matrix is dropped afterwards anyway. The box must hold four edits.
        m(k / 2, k % 2) = v;
    }
    if (!complete) return std::nullopt;
    return m;
}

std::optional<std::int64_t> form_whole(const QLineEdit* edit) {
    if (!edit) return std::nullopt;
    return parse_int(edit->text().toStdString());
}

// An absent count becomes NaN, so the generator receives it in the same form as other missing
// numbers.
double point_count(const std::optional<std::int64_t>& points) {
    return points ? static_cast<double>(*points) : NaN;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pattern dialogs and generating

DataGenerator& EventHandler::prepare_pattern(const std::string& window, Second* form,
                                             bool modified_form, std::size_t class_count) {
    // Empties the chosen display through its menu action, reads the form into the controller's
    // members and sets up the default classes, in that order. plot_pattern relies on those members
    // right after the call. Any window other than WINDOW_TRAIN means Eval.
    const bool to_train = window == WINDOW_TRAIN;
    const MenuBar* m = ui->menu_bar;
    (to_train ? m->clear_train_all : m->clear_eval_all)->trigger();

    if (modified_form)
        retrieve_parameters_mod(form);
    else
        retrieve_parameters(form);

    for (std::size_t k = 0; k < class_count; ++k)
        retrieve_class_parameters(std::string(DEFAULT_CLASSES[k]), std::nullopt);
    ui->process_desc->append(QString::fromLatin1(LOG_NEWLINE));

    // A refused colour pick blocks class creation, and a loaded file may have replaced the
    // display's classes: say which classes get no points instead of drawing half a pattern
    // silently.
    DataGenerator& target = to_train ? *data_points_t : *data_points_e;
    // Collects the names quoted and separated by commas, like 'a', 'b'. The generator is returned
    // even when some are missing, so the pattern is still generated after the warning.
    std::string missing;
    for (std::size_t k = 0; k < class_count; ++k) {
        const std::string name(DEFAULT_CLASSES[k]);
        if (target.display->class_info.contains(name)) continue;
        missing += (missing.empty() ? "" : ", ") + ("'" + name + "'");
    }
    if (!missing.empty())
        display_warning(QString::fromStdString(
            "Missing classes [" + missing +
            "]: their points were not generated. Pick a color that is not in use under "
            "Classes > Add Class, or use Edit > Reset."));
    return target;
}

void EventHandler::pattern_show(PatternId pattern, QAction* sender) {
    const PatternInfo& info = pattern_info(pattern);
    const QString title =
        QString::fromUtf8(info.dialog_title.data(), static_cast<int>(info.dialog_title.size()));
    Second* s = new_second(title + QStringLiteral(" (") + entry_text(sender) + QStringLiteral(")"));
    s->pattern_form(pattern, entry_text(sender));
    s->show();
}

void EventHandler::plot_pattern(PatternId pattern, const std::string& window, Second* form) {
    if (refuse_while_running()) return;
    const PatternInfo& info = pattern_info(pattern);
    // Constructed before prepare_pattern so that its lifetime spans the clearing, the class setup
    // and the generated points.
    const UndoStep step(
        *this,
        QString::fromUtf8(info.title.data(), static_cast<int>(info.title.size())) +
            (window == WINDOW_TRAIN ? QStringLiteral(" (Train)") : QStringLiteral(" (Eval)")));
    // Must come before the switch, which reads the members filled here. Gaussian patterns are read
    // with retrieve_parameters into points, mu and cov; the other kinds use
    // retrieve_parameters_mod, which fills params, mu and cov.
    DataGenerator& g =
        prepare_pattern(window, form, info.kind != PatternKind::Gaussian, info.classes);
    switch (info.kind) {
        case PatternKind::Gaussian:
            g.set_gaussian(pattern, point_count(points), mu, cov);
            break;
        case PatternKind::Toroid:
            // The Toroidal form has a single covariance, hence front(). The fallback avoids
            // calling front() on an empty vector, which would be undefined.
            g.set_toroidal(params, mu, cov.empty() ? Eigen::Matrix2d::Constant(NaN) : cov.front());
            break;
        case PatternKind::YinYang:
            g.set_yin_yang(params);
            break;
    }
}

// The Demo commands by their own names.
void EventHandler::two_gauss_show(QAction* sender) {
    pattern_show(PatternId::TwoGaussian, sender);
}
void EventHandler::four_gauss_show(QAction* sender) {
    pattern_show(PatternId::FourGaussian, sender);
}
void EventHandler::over_gauss_show(QAction* sender) {
    pattern_show(PatternId::OverlapGaussian, sender);
}
void EventHandler::two_ellipse_show(QAction* sender) {
    pattern_show(PatternId::TwoEllipses, sender);
}
void EventHandler::four_ellipse_show(QAction* sender) {
    pattern_show(PatternId::FourEllipses, sender);
}
void EventHandler::rotated_ellipse_show(QAction* sender) {
    pattern_show(PatternId::RotatedEllipse, sender);
}
void EventHandler::toroidal_show(QAction* sender) {
    pattern_show(PatternId::Toroidal, sender);
}
void EventHandler::yin_yang_show(QAction* sender) {
    pattern_show(PatternId::YinYang, sender);
}
// The plot commands fix just the pattern; window chooses between Train and Eval, and form is the
// dialog whose entries are read.
void EventHandler::plot_two_gaus(const std::string& window, Second* form) {
    plot_pattern(PatternId::TwoGaussian, window, form);
}
void EventHandler::plot_four_gaus(const std::string& window, Second* form) {
    plot_pattern(PatternId::FourGaussian, window, form);
}
void EventHandler::plot_ovlp_gaussian(const std::string& window, Second* form) {
    plot_pattern(PatternId::OverlapGaussian, window, form);
}
void EventHandler::plot_two_ellip(const std::string& window, Second* form) {
    plot_pattern(PatternId::TwoEllipses, window, form);
}
void EventHandler::plot_four_ellip(const std::string& window, Second* form) {
    plot_pattern(PatternId::FourEllipses, window, form);
}
void EventHandler::plot_rotated_ellips(const std::string& window, Second* form) {
    plot_pattern(PatternId::RotatedEllipse, window, form);
}
void EventHandler::plot_toroidal(const std::string& window, Second* form) {
    plot_pattern(PatternId::Toroidal, window, form);
}
void EventHandler::plot_yin_yang(const std::string& window, Second* form) {
    plot_pattern(PatternId::YinYang, window, form);
}

// ---------------------------------------------------------------------------------------
// Reading the forms

void EventHandler::retrieve_parameters(Second* form) {
    // Cleared before the null check, so a missing form leaves no count, means or covariances
    // behind from an earlier command.
    points.reset();
    mu.resize(0, 0);
    cov.clear();
    if (!form) return;
    const auto rows = form_rows(form->windowLayout);
    // The first row belongs to no class: five rows make four classes. The empty case is handled
    // apart because 0 - 1 would wrap around in an unsigned type.
    const std::size_t classes_in_form = rows.empty() ? 0 : rows.size() - 1;
    Eigen::MatrixXd means =
        Eigen::MatrixXd::Constant(static_cast<Eigen::Index>(classes_in_form), 2, NaN);
    std::vector<Eigen::Matrix2d> covs(classes_in_form, Eigen::Matrix2d::Constant(NaN));

    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (const auto& box : rows[r]) {
            if (box.size() == 1) {
                // A box with one edit only signals that the form has a point count. The value
                // itself comes from num_size or, if that gives no whole number, from num_points.
                points = form_whole(form->num_size);
                if (!points) points = form_whole(form->num_points);
                if (!points) std::cout << "Errors: Cannot set number of points" << std::endl;
            } else if (box.size() == 2 && r >= 1) {
                // Row r describes class r - 1, so the form's row 2 fills row 1 of the means. The r
                // >= 1 test keeps the first row from indexing below zero.
                means.row(static_cast<Eigen::Index>(r - 1)) = form_mean(box).transpose();
            } else if (box.size() == 4 && r >= 1) {
                // An incomplete covariance leaves this class's matrix all NaN instead of mixing
                // typed and missing entries.
                if (const auto m = form_cov(box)) covs[r - 1] = *m;
            }
        }
    }
    mu = means;
    cov = covs;
}

// The Toroidal and Yin-Yang forms.
void EventHandler::retrieve_parameters_mod(Second* form) {
    points.reset();
    params.clear();
    // Here the mean is one column of two values, whereas retrieve_parameters stores one row of two
    // values per class. Code that reads mu has to know which reader filled it.
    Eigen::MatrixXd mean = Eigen::MatrixXd::Constant(2, 1, NaN);
    Eigen::Matrix2d covariance = Eigen::Matrix2d::Constant(NaN);
    if (form) {
        for (const FormBoxes& row : form_rows(form->windowLayout)) {
            for (const std::vector<QLineEdit*>& box : row) {
                // The leading boxes are the counts and radii; the first four values of them
                // are taken whatever the boxes' sizes, the rest are the mean and covariance.
                if (params.size() != 4) {
                    // The size is tested before each box and a box is taken whole, so the leading
                    // boxes must add up to exactly four values. A two-edit box arriving at three
                    // would make five, and the mean and covariance would then be added to params
                    // too. Unreadable entries are pushed as NaN, which keeps the later positions
                    // right.
                    for (const QLineEdit* edit : box)
                        params.push_back(form_number(edit));
                } else if (box.size() == 2) {
                    mean = form_mean(box);
                } else if (box.size() == 4) {
                    if (const auto m = form_cov(box)) covariance = *m;
                }
            }
        }
    }
    mu = mean;
    // Always exactly one matrix, all NaN if the form gave no complete covariance, so set_toroidal
    // can take the front element.
    cov = {covariance};
}

}  // namespace zarn
