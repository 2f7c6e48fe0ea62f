// The Second and Settings dialogs.
#include "gui/zarn_gui_params.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_common.h"
#include "gui/zarn_gui_controller.h"
#include "support/tolv_config_dir.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Builds non-modal dialogs whose Submit buttons pass the typed values to the controller. The
// Second constructor creates group boxes and line edits hidden, as children of the dialog; a form
// method then lays out and shows the ones it needs, creates submit and connects it last. form_rows
// goes the other way, walking the window layout back into rows, boxes and edits, so the order in
// which widgets are placed is the order in which their values are read. A dialog carries one form,
// since each form method installs its own top layout.
QIcon dialog_icon() {
    return QIcon(QString::fromStdString(config_dir()) + "/logo.png");
}

// A dialog lives on its own: deleted when closed, and it never keeps the program running
// after the main window is gone.
void make_top_level(QDialog* dialog) {
    // Closing deletes the dialog with all its children, so pointers kept elsewhere to it or to its
    // line edits dangle afterwards. Qt defers this deletion to the event loop, so slots connected
    // to the click that closed the dialog can still finish.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->setModal(false);
}

// The dialog owns the box whether or not a form uses it. It starts hidden because a child outside
// every layout would otherwise show up in the dialog's top left corner.
QGroupBox* hidden_box(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->hide();
    return box;
}

// Hidden for the same reason as the boxes. An explicit hide survives the showing of the parent, so
// whoever lays the edit out must also call show on it.
QLineEdit* hidden_edit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->hide();
    return edit;
}

void place(QGridLayout* grid, QLineEdit* edit, int row, int column) {
    grid->addWidget(edit, row, column);
    edit->show();
}

// Validators read numbers the same way everywhere: a point is the decimal mark whatever the
// system's locale says.
QValidator* int_validator(QObject* parent) {
    // The validator is parented to the edit because setValidator takes no ownership. Without
    // bounds it accepts the whole int range, negative numbers included.
    auto* v = new QIntValidator(parent);
    v->setLocale(QLocale::c());
    return v;
}

QValidator* double_validator(QObject* parent) {
    auto* v = new QDoubleValidator(parent);
    // Scientific notation lets 5e-2 be typed as well as 0.05.
    v->setNotation(QDoubleValidator::ScientificNotation);
    v->setLocale(QLocale::c());
    return v;
}

}  // namespace

// Example: the form of gauss_pattern has three window items, two rows and Submit, so the loop runs
// for i = 0 and 1 and gives one box with num_size, then one box with cov[0] to cov[3]. A null or
// empty layout gives no rows.
std::vector<FormBoxes> form_rows(const QVBoxLayout* window_layout) {
    std::vector<FormBoxes> rows;
    if (!window_layout) return rows;
    const int n = window_layout->count();
    for (int i = 0; i + 1 < n; ++i) {  // the last item is the Submit button
        // An item that is no layout still yields an empty row, so that row numbers keep matching
        // positions in the window.
        const QLayout* row = window_layout->itemAt(i)->layout();
        FormBoxes boxes;
        if (row) {
            for (int b = 0; b < row->count(); ++b) {
                const auto* box = qobject_cast<const QGroupBox*>(row->itemAt(b)->widget());
                // Widgets placed straight into a row, such as the name edit and combo of
                // add_classes, are no group boxes and are passed over.
                if (!box || !box->layout()) continue;
                std::vector<QLineEdit*> edits;
                // A grid layout numbers its items in the order they were added, not by cell, so
                // the calls to place decide the reading order.
                for (int e = 0; e < box->layout()->count(); ++e)
                    if (auto* edit = qobject_cast<QLineEdit*>(box->layout()->itemAt(e)->widget()))
                        edits.push_back(edit);
                boxes.push_back(std::move(edits));
            }
        }
        rows.push_back(std::move(boxes));
    }
    return rows;
}

double form_number(const QLineEdit* edit) {
    const auto v = parse_double(edit->text().toStdString());
    // Failed parses, infinities and NaN all come out as NaN, so a caller needs a single test. It
    // must be std::isnan, because NaN compares unequal even to itself.
    return (v && std::isfinite(*v)) ? *v : std::numeric_limits<double>::quiet_NaN();
}

// ---------------------------------------------------------------------------------------
// Second

Second::Second(Controller* controller) : QDialog(nullptr), event_loop(controller) {
    make_top_level(this);

    // The boxes exist before any form is chosen, so their members are never null once the
    // constructor is done; the grid layouts, submit and windowLayout stay null until a form method
    // sets them.
    num_points_box = hidden_box(QStringLiteral("Number of Points"), this);
    size_of_gauss_box = hidden_box(QStringLiteral("Size of Gaussian"), this);
    num_points_box_t = hidden_box(QStringLiteral("Number of Points (Ring)"), this);
    inner_and_outer_radius = hidden_box(QStringLiteral("Inner and Outer Radius (Ring)"), this);
    num_points_yin_box = hidden_box(QStringLiteral("Number of Points (Yin)"), this);
    num_points_yang_box = hidden_box(QStringLiteral("Number of Points (Yang)"), this);
    horizontalGroupBox = hidden_box(QStringLiteral("Mu (First)"), this);
    horizontalGroupBox1 = hidden_box(QStringLiteral("Cov (First)"), this);
    horizontalGroupBox2 = hidden_box(QStringLiteral("Mu (Second)"), this);
    horizontalGroupBox3 = hidden_box(QStringLiteral("Cov (Second)"), this);
    horizontalGroupBox4 = hidden_box(QStringLiteral("Mu (Third)"), this);
    horizontalGroupBox5 = hidden_box(QStringLiteral("Cov (Third)"), this);
    horizontalGroupBox6 = hidden_box(QStringLiteral("Mu (Fourth)"), this);
    horizontalGroupBox7 = hidden_box(QStringLiteral("Cov (Fourth)"), this);

    num_points = hidden_edit(this);
    num_size = hidden_edit(this);
    num_points_yin = hidden_edit(this);
    num_points_yang = hidden_edit(this);
    add_class = hidden_edit(this);
    surface_color = hidden_edit(this);
    num_points_tor = hidden_edit(this);
    inner_ring = hidden_edit(this);
    outer_ring = hidden_edit(this);
    for (auto& e : mu)
        e = hidden_edit(this);
    for (auto& e : cov)
        e = hidden_edit(this);

    set_title(QString());
    resize(320, 100);
    setWindowIcon(dialog_icon());

    // A validator filters typing, not setText, and lets unfinished text such as a lone minus sign
    // stand, so readers still have to check what they get. num_points_tor is not in this list:
    // pattern_form fills it with four-decimal text, which an integer validator would refuse while
    // it is edited.
    for (QLineEdit* e : {num_points, num_size, num_points_yin, num_points_yang})
        e->setValidator(int_validator(e));
    for (int i = 0; i < 4; ++i)
        mu[i]->setValidator(double_validator(mu[i]));
    for (int i = 0; i < 8; ++i)
        cov[i]->setValidator(double_validator(cov[i]));
}

void Second::set_title(const QString& t) {
    title = t;
    setWindowTitle(t);
}

void Second::install_form(const std::vector<std::vector<QGroupBox*>>& rows) {
    // A widget takes one layout; on a second call Qt would refuse the new one, so this runs once
    // per dialog.
    windowLayout = new QVBoxLayout(this);
    for (const auto& row : rows) {
        auto* line = new QHBoxLayout;
        for (QGroupBox* box : row) {
            line->addWidget(box);
            box->show();
        }
        windowLayout->addLayout(line);
    }
    // submit is null up to here, so connections to it come after this call. The button must be the
    // last item of the window layout, because form_rows leaves the last item out.
    submit = new QPushButton(QStringLiteral("Submit"), this);
    windowLayout->addWidget(submit);
}

void Second::set_color() {
    p_color = new QComboBox(this);
    // With this property at 0 the popup is a scrolling list in styles that would otherwise show a
    // full-height menu and ignore the limit of six visible items.
    p_color->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    p_color->setMaxVisibleItems(6);
    // Entry 0 is a prompt, so the named colours start at index 1.
    p_color->addItem(QStringLiteral("color"));
    for (const std::string& name : named_color_names()) {
        // A new pixmap has undefined contents until it is filled.
        QPixmap swatch(12, 12);
        swatch.fill(color_or_black(name));
        p_color->addItem(QIcon(swatch), QString::fromStdString(name));
    }
}

void Second::add_classes(const QString&) {
    add_class->setPlaceholderText(QStringLiteral("Add_Class"));
    windowLayout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(add_class);
    add_class->show();
    set_color();
    row->addWidget(p_color);
    windowLayout->addLayout(row);
    submit = new QPushButton(QStringLiteral("Submit"), this);
    windowLayout->addWidget(submit);
    // Set before the signal is connected, so that preparing the form does not report a colour to
    // the controller.
    p_color->setCurrentIndex(0);

    Controller* c = event_loop;
    QComboBox* combo = p_color;
    connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, [c, combo](int index) {
        run_guarded([&] { c->handled_color(combo->itemText(index).toStdString()); });
    });
    // Slots run in the order they were connected: the colour is saved, the class name is read, the
    // edit is cleared, the dialog closes. Clearing any earlier would hand over an empty name.
    connect(submit, &QPushButton::clicked, this,
            [c] { run_guarded([c] { c->handled_color_saver(); }); });
    connect(submit, &QPushButton::clicked, this, [this, c] {
        run_guarded(
            [&] { c->retrieve_class_parameters(add_class->text().toStdString(), std::nullopt); });
    });
    connect(submit, &QPushButton::clicked, add_class, &QLineEdit::clear);
    connect(submit, &QPushButton::clicked, this, &QDialog::close);
}

void Second::set_surface_color(const QString&) {
    // A placeholder is not text: Submit on an untouched edit passes an empty string, not this
    // word.
    surface_color->setPlaceholderText(QStringLiteral("winter"));
    windowLayout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(surface_color);
    surface_color->show();
    windowLayout->addLayout(row);
    submit = new QPushButton(QStringLiteral("Submit"), this);
    windowLayout->addWidget(submit);

    Controller* c = event_loop;
    connect(submit, &QPushButton::clicked, this, [this, c] {
        run_guarded([&] { c->handled_surface_color(surface_color->text().toStdString()); });
    });
    // No close is connected here, so the dialog stays open with an empty edit, ready for another
    // name.
    connect(submit, &QPushButton::clicked, surface_color, &QLineEdit::clear);
}

// Fills the mean box too, although gauss_pattern does not install it. That box stays hidden and
// with it mu[0] and mu[1], and form_rows does not report them.
void Second::create_grid_layout_one() {
    layout = new QGridLayout(horizontalGroupBox);
    place(layout, mu[0], 0, 0);
    place(layout, mu[1], 1, 0);
    layout1 = new QGridLayout(horizontalGroupBox1);
    place(layout1, cov[0], 0, 0);
    place(layout1, cov[1], 0, 1);
    place(layout1, cov[2], 1, 0);
    place(layout1, cov[3], 1, 1);
    layout4 = new QGridLayout(size_of_gauss_box);
    place(layout4, num_size, 0, 0);
}

void Second::gauss_pattern(const QString&) {
    create_grid_layout_one();
    num_size->setText(QStringLiteral("25"));
    // The diagonal sits in cov[0] and cov[3], so this is a round brush with variance 0.05 on both
    // axes, a standard deviation of about 0.22.
    cov[0]->setText(QStringLiteral("0.0500"));
    cov[1]->setText(QStringLiteral("0.0000"));
    cov[2]->setText(QStringLiteral("0.0000"));
    cov[3]->setText(QStringLiteral("0.0500"));
    install_form({{size_of_gauss_box}, {horizontalGroupBox1}});

    Controller* c = event_loop;
    connect(submit, &QPushButton::clicked, this,
            [this, c] { run_guarded([&] { c->set_gauss_pattern(this); }); });
    connect(submit, &QPushButton::clicked, this, &QDialog::close);
}

// ---------------------------------------------------------------------------------------
// Settings

Settings::Settings(Controller* controller) : QDialog(nullptr), event_loop(controller) {
    make_top_level(this);
    train_group_box = new QGroupBox(QStringLiteral("Train"), this);
    eval_group_box = new QGroupBox(QStringLiteral("Eval"), this);
    // Nothing is hidden here, unlike in Second, because plot_ranges lays out every widget made in
    // this constructor.
    for (auto& e : input)
        e = new QLineEdit(this);
    title = QStringLiteral("Set Ranges");
    setWindowTitle(title);
    resize(240, 100);
    setWindowIcon(dialog_icon());
}

void Settings::plot_ranges() {
    layout_0 = new QGridLayout(train_group_box);
    layout_1 = new QGridLayout(eval_group_box);
    // Word for word, "Y mix" included: users and tests know the presets so.
    static const char* const PRESETS[] = {"X min", "X max", "Y mix", "Y max"};
    // Entries 0 to 3 belong to Train and 4 to 7 to Eval. With i = 2 the cell is row 1, column 0,
    // so x limits fill the upper row and y limits the lower one.
    for (int i = 0; i < 4; ++i) {
        layout_0->addWidget(input[i], i / 2, i % 2);
        layout_1->addWidget(input[i + 4], i / 2, i % 2);
        // These are real texts, not placeholders, so an entry left untouched reads back as words
        // and not as a number.
        input[i]->setText(QString::fromLatin1(PRESETS[i]));
        input[i + 4]->setText(QString::fromLatin1(PRESETS[i]));
    }
    windowLayout = new QVBoxLayout(this);
    auto* row0 = new QHBoxLayout;
    row0->addWidget(train_group_box);
    windowLayout->addLayout(row0);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(eval_group_box);
    windowLayout->addLayout(row1);
    submit = new QPushButton(QStringLiteral("Submit"), this);
    windowLayout->addWidget(submit);
    Controller* c = event_loop;
    // Submit leaves the dialog open, so the ranges can be changed repeatedly.
    connect(submit, &QPushButton::clicked, this,
            [this, c] { run_guarded([&] { c->change_range(this); }); });
}

}  // namespace zarn
