// The pattern forms of the Second dialog: point counts, means and covariances of the
// demonstration patterns, preset with the generators' defaults.
#include <QPushButton>
#include <span>

#include "gui/zarn_gui_common.h"
#include "gui/zarn_gui_controller.h"
#include "gui/zarn_gui_params.h"
#include "patterns/zarn_pattern_table.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Builds the forms of the demonstration patterns and connects their Submit button to plotting. A
// named form passes its PatternId to pattern_form, which looks up the table row and branches on
// its kind. Each branch places the entries in grids, writes the default texts and calls
// install_form; connect_submit follows last, because the button does not exist before that.
// class_boxes maps a class index to the dialog's boxes and layout members, so layout and row order
// come from one table.
void place(QGridLayout* grid, QLineEdit* edit, int row, int column) {
    grid->addWidget(edit, row, column);
    edit->show();
}

// x over y in one column.
void place_mean(QGridLayout* grid, QLineEdit* x, QLineEdit* y) {
    place(grid, x, 0, 0);
    place(grid, y, 1, 0);
}

// A 2 x 2 matrix, so that the entries read back row by row.
void place_cov(QGridLayout* grid, const std::array<QLineEdit*, 16>& cov, std::size_t first) {
    // With first = 4, cov[4] and cov[5] form the upper row and cov[6] and cov[7] the lower one.
    // Since grids report items in the order added, form_rows returns them in this same order.
    for (std::size_t i = 0; i < 4; ++i)
        place(grid, cov[first + i], static_cast<int>(i / 2), static_cast<int>(i % 2));
}

QString whole_text(int value) {
    return QString::number(value);
}

// Gives 0.05 as 0.0500. A default with more than four decimals is rounded, and the rounded text is
// what the form then holds.
QString fixed_text(double value) {
    return QString::fromStdString(format_fixed(value, 4));
}

void preset_mean(QLineEdit* x, QLineEdit* y, const DefaultMean& m) {
    x->setText(fixed_text(m[0]));
    y->setText(fixed_text(m[1]));
}

void preset_cov(const std::array<QLineEdit*, 16>& cov, std::size_t first, const DefaultCov& c) {
    for (std::size_t i = 0; i < 4; ++i)
        cov[first + i]->setText(fixed_text(c[i / 2][i % 2]));
}

// Mean k goes to mu_(2k), mu_(2k+1), covariance k to cov_(4k) .. cov_(4k+3).
void preset_classes(Second* s, std::span<const DefaultMean> means,
                    std::span<const DefaultCov> covs) {
    // Stops at the shorter of the two spans. Neither may go beyond four classes, because mu has
    // room for four pairs and cov for four matrices.
    for (std::size_t k = 0; k < means.size() && k < covs.size(); ++k) {
        preset_mean(s->mu[2 * k], s->mu[2 * k + 1], means[k]);
        preset_cov(s->cov, 4 * k, covs[k]);
    }
}

// Submit generates into the display the form was opened for, then closes the dialog.
void connect_submit(Second* s, const QString& sender, PatternId pattern) {
    Controller* c = s->event_loop;
    for (const char* window : {WINDOW_TRAIN, WINDOW_EVAL}) {
        // At most one of the two names matches, so a click plots once at most; another sender
        // leaves just the close below.
        if (sender != QLatin1String(window)) continue;
        // window points to a string constant that lives as long as the program, so keeping the
        // pointer in the slot is enough.
        QObject::connect(s->submit, &QPushButton::clicked, s, [s, c, pattern, window] {
            if (c) run_guarded([&] { c->plot_pattern(pattern, window, s); });
        });
    }
    // Connected after the plotting slot, so the entries are read before the dialog closes.
    QObject::connect(s->submit, &QPushButton::clicked, s, &QDialog::close);
}

// The boxes of class k's mean and covariance and the layouts that hold their entries, by the
// names the design gives them (layout4 holds the point count).
struct ClassBoxes {
    QGroupBox* mean;
    QGroupBox* cov;
    // Pointers to the dialog's layout members, not to layouts: the members are still null when the
    // table is built, and create_grid_layout_classes writes the new grids through them.
    QGridLayout** mean_layout;
    QGridLayout** cov_layout;
};

static_assert(DEFAULT_CLASSES.size() == 4,
              "the pattern form has boxes and entries for four classes: give it those of each "
              "class that DEFAULT_CLASSES names");

std::array<ClassBoxes, DEFAULT_CLASSES.size()> class_boxes(Second* s) {
    return {{{s->horizontalGroupBox, s->horizontalGroupBox1, &s->layout, &s->layout1},
             {s->horizontalGroupBox2, s->horizontalGroupBox3, &s->layout2, &s->layout3},
             {s->horizontalGroupBox4, s->horizontalGroupBox5, &s->layout5, &s->layout6},
             {s->horizontalGroupBox6, s->horizontalGroupBox7, &s->layout7, &s->layout8}}};
}

// The point count, then a mean and a covariance per class.
std::vector<std::vector<QGroupBox*>> class_rows(Second* s, std::size_t classes) {
    std::vector<std::vector<QGroupBox*>> rows{{s->num_points_box}};
    // For two classes the result is the count row, then mean and covariance of the first class,
    // then those of the second. The index is not checked, so classes must not exceed the size of
    // the table.
    const auto boxes = class_boxes(s);
    for (std::size_t k = 0; k < classes; ++k)
        rows.push_back({boxes[k].mean, boxes[k].cov});
    return rows;
}

}  // namespace

void Second::create_grid_layout_classes(std::size_t classes) {
    const auto boxes = class_boxes(this);
    for (std::size_t k = 0; k < classes; ++k) {
        // A reference to the dialog's own member, so the assignment stores the grid in layout,
        // layout2 and so on as well as naming it here.
        QGridLayout*& mean = *boxes[k].mean_layout;
        mean = new QGridLayout(boxes[k].mean);
        place_mean(mean, mu[2 * k], mu[2 * k + 1]);
        QGridLayout*& cov_layout = *boxes[k].cov_layout;
        cov_layout = new QGridLayout(boxes[k].cov);
        place_cov(cov_layout, cov, 4 * k);
    }
    layout4 = new QGridLayout(num_points_box);
    place(layout4, num_points, 0, 0);
}

void Second::create_grid_layout_two() {
    create_grid_layout_classes(2);
}

void Second::create_grid_layout_four() {
    create_grid_layout_classes(4);
}

// The layout members change roles here: layout holds the point count and layout4 the two radii,
// while in the Gaussian forms layout is the first mean and layout4 the count. Code that uses these
// members must know which form was built.
void Second::create_grid_layout_torodial() {
    layout = new QGridLayout(num_points_box);
    place(layout, num_points, 0, 0);
    layout1 = new QGridLayout(num_points_box_t);
    place(layout1, num_points_tor, 0, 0);
    // The centre of the pattern reuses the boxes and entries of the first class, which lets
    // preset_classes fill them as it does for Gaussians.
    layout2 = new QGridLayout(horizontalGroupBox);
    place_mean(layout2, mu[0], mu[1]);
    layout3 = new QGridLayout(horizontalGroupBox1);
    place_cov(layout3, cov, 0);
    layout4 = new QGridLayout(inner_and_outer_radius);
    place(layout4, inner_ring, 0, 0);
    place(layout4, outer_ring, 0, 1);
}

void Second::create_grid_layout_yin_yang() {
    layout = new QGridLayout(num_points_yin_box);
    place(layout, num_points_yin, 0, 0);
    layout1 = new QGridLayout(num_points_yang_box);
    place(layout1, num_points_yang, 0, 0);
}

void Second::pattern_form(PatternId pattern, const QString& sender) {
    pattern_form(pattern_info(pattern), sender);
}

void Second::pattern_form(const PatternInfo& info, const QString& sender) {
    switch (info.kind) {
        case PatternKind::Gaussian:
            // The number of classes laid out and the number installed below must agree: a box
            // installed without a grid would be empty, and form_rows would skip it.
            create_grid_layout_classes(info.classes);
            num_points->setText(whole_text(DEFAULT_NPTS_PER_CLASS));
            preset_classes(this, info.means, info.covs);
            install_form(class_rows(this, info.classes));
            break;
        case PatternKind::Toroid:
            create_grid_layout_torodial();
            num_points->setText(whole_text(DEFAULT_NPTS_PER_CLASS));
            // The ring count is shown like the other decimals; the reader truncates it.
            num_points_tor->setText(fixed_text(DEFAULT_TOROID_NPTS_RING));
            inner_ring->setText(fixed_text(DEFAULT_TOROID_INNER_RADIUS));
            outer_ring->setText(fixed_text(DEFAULT_TOROID_OUTER_RADIUS));
            preset_classes(this, info.means, info.covs);
            install_form({{num_points_box},
                          {num_points_box_t},
                          {inner_and_outer_radius},
                          {horizontalGroupBox, horizontalGroupBox1}});
            break;
        case PatternKind::YinYang:
            create_grid_layout_yin_yang();
            num_points_yin->setText(whole_text(DEFAULT_YING_NPTS));
            num_points_yang->setText(whole_text(DEFAULT_YANG_NPTS));
            install_form({{num_points_yin_box}, {num_points_yang_box}});
            break;
    }
    // Needs submit, which install_form has just created in whichever branch ran.
    connect_submit(this, sender, info.id);
}

void Second::two_gaussian(const QString& sender) {
    pattern_form(PatternId::TwoGaussian, sender);
}
void Second::four_gaussian(const QString& sender) {
    pattern_form(PatternId::FourGaussian, sender);
}
void Second::over_gaussian(const QString& sender) {
    pattern_form(PatternId::OverlapGaussian, sender);
}
void Second::two_ellipses(const QString& sender) {
    pattern_form(PatternId::TwoEllipses, sender);
}
void Second::four_ellipses(const QString& sender) {
    pattern_form(PatternId::FourEllipses, sender);
}
void Second::rotated_ellipses(const QString& sender) {
    pattern_form(PatternId::RotatedEllipse, sender);
}
void Second::toroidal(const QString& sender) {
    pattern_form(PatternId::Toroidal, sender);
}
void Second::yin_yang(const QString& sender) {
    pattern_form(PatternId::YinYang, sender);
}

}  // namespace zarn
