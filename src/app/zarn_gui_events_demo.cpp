// The Demo commands of the controller: the pattern dialogs, their readers and the generation
// of a pattern into the Train or the Eval display.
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

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Appended to the log, it closes a command's output.
constexpr const char* LOG_NEWLINE = "\n";

// Anything that is not a finite number counts as missing, so the generators use defaults.
double entry_number(const QLineEdit* edit) {
    const auto v = parse_double(edit->text().toStdString());
    return (v && std::isfinite(*v)) ? *v : NaN;
}

QString entry_text(const QAction* sender) {
    return sender ? sender->text() : QString();
}

// Steps shared by every generate command before the generator runs: clear the target display,
// read the form, make sure the pattern's classes exist, close the log paragraph. Returns the
// target display's generator.
DataGenerator& prepare_pattern(EventHandler& h, const std::string& window, Second* form,
                               bool modified_form, std::size_t class_count) {
    const bool train = window == WINDOW_TRAIN;
    const MenuBar* m = h.ui->menu_bar;
    (train ? m->clear_train_all : m->clear_eval_all)->trigger();

    if (modified_form)
        h.retrieve_parameters_mod(form);
    else
        h.retrieve_parameters(form);

    for (std::size_t k = 0; k < class_count; ++k)
        h.retrieve_class_parameters(std::string(DEFAULT_CLASSES[k]), std::nullopt);
    h.ui->process_desc->append(QString::fromLatin1(LOG_NEWLINE));

    // A refused colour pick blocks class creation, and a loaded file may have replaced the
    // display's classes: say which classes get no points instead of drawing half a pattern
    // silently.
    DataGenerator& target = train ? *h.data_points_t : *h.data_points_e;
    std::string missing;
    for (std::size_t k = 0; k < class_count; ++k) {
        const std::string name(DEFAULT_CLASSES[k]);
        if (target.display->class_info.contains(name)) continue;
        missing += (missing.empty() ? "" : ", ") + ("'" + name + "'");
    }
    if (!missing.empty())
        h.display_warning(QString::fromStdString(
            "Missing classes [" + missing +
            "]: their points were not generated. Pick a color that is not in use under "
            "Classes > Add Class, or use Edit > Reset."));
    return target;
}

double point_count(const std::optional<std::int64_t>& points) {
    return points ? static_cast<double>(*points) : NaN;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Pattern dialogs and generating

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
    const UndoStep step(
        *this,
        QString::fromUtf8(info.title.data(), static_cast<int>(info.title.size())) +
            (window == WINDOW_TRAIN ? QStringLiteral(" (Train)") : QStringLiteral(" (Eval)")));
    DataGenerator& g =
        prepare_pattern(*this, window, form, info.kind != PatternKind::Gaussian, info.classes);
    switch (info.kind) {
        case PatternKind::Gaussian:
            g.set_gaussian(pattern, point_count(points), mu, cov);
            break;
        case PatternKind::Toroid:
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
// Reading the Toroidal and Yin-Yang forms

void EventHandler::retrieve_parameters_mod(Second* form) {
    points.reset();
    params.clear();
    Eigen::MatrixXd mean = Eigen::MatrixXd::Constant(2, 1, NaN);
    Eigen::Matrix2d covariance = Eigen::Matrix2d::Constant(NaN);
    if (form) {
        for (const FormBoxes& row : form_rows(form->windowLayout)) {
            for (const std::vector<QLineEdit*>& box : row) {
                // The leading boxes are the counts and radii; the first four values of them
                // are taken whatever the boxes' sizes, the rest are the mean and covariance.
                if (params.size() != 4) {
                    for (const QLineEdit* edit : box)
                        params.push_back(entry_number(edit));
                } else if (box.size() == 2) {
                    for (Eigen::Index k = 0; k < 2; ++k) {
                        const double v = entry_number(box[static_cast<std::size_t>(k)]);
                        if (std::isnan(v)) break;
                        mean(k, 0) = v;
                    }
                } else if (box.size() == 4) {
                    Eigen::Matrix2d m;
                    bool complete = true;
                    for (int k = 0; k < 4; ++k) {
                        const double v = entry_number(box[static_cast<std::size_t>(k)]);
                        if (std::isnan(v)) complete = false;
                        m(k / 2, k % 2) = v;
                    }
                    if (complete) covariance = m;
                }
            }
        }
    }
    mu = mean;
    cov = {covariance};
}

}  // namespace zarn
