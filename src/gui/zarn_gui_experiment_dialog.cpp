/*
 * Shows a form that turns a parameter, a range, a scale and a way of measuring into an
 * ExperimentChoice. The constructor fills the Vary list and numeric_ in the same order, so a list
 * index also finds the parameter's key and field. Each change of Vary reloads the range, steps and
 * scale with presets for the new entry, and each change of the measure switches the folds box. Run
 * goes through try_run, which reads choice() from the widgets, tries the sweep and closes the
 * dialog only when the values can be swept; otherwise it shows the reason and stays open.
 */
#include "gui/zarn_gui_experiment_dialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace {

const char* const FOLDS_TIP =
    "Folds are stratified and deterministic: within each class, the i-th point of that class "
    "(in the order of the data) goes to fold i mod k. The same data always give the same "
    "folds.";
const char* const REPEATS_TIP =
    "Trains a randomised algorithm this many times at each value, repeat r with "
    "random_state + r; the errors are averaged over folds and repeats.";
const char* const SIZE_TIP =
    "Each class keeps the same share of its points, spread over the whole class; a smaller "
    "training set lies inside every larger one.";
// These are positions in the combo boxes, so they must follow the order in which the items are
// added. ON_EVAL means something only when the Eval entry was added; without it, index 0 is
// cross-validation.
constexpr int LINEAR = 0;
constexpr int LOGARITHMIC = 1;
constexpr int ON_EVAL = 0;

}  // namespace

ExperimentDialog::ExperimentDialog(const ExperimentOffer& offer, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(EXPERIMENT_TITLE));
    // The dialog is deleted once it has closed, so choice() must be read while accepted() is being
    // handled, not later through a kept pointer.
    setAttribute(Qt::WA_DeleteOnClose);

    algorithm = new QLabel(offer.name, this);
    vary = new QComboBox(this);
    for (const auto& [key, value] : offer.catalogue) {
        if (key == ALG_PRM_KEY_NAME) continue;
        const CatalogueField field = catalogue_field(value, offer.classes);
        if (field.kind != CatalogueField::Kind::Whole &&
            field.kind != CatalogueField::Kind::Decimal)
            continue;
        // Both containers grow together, which keeps index i of Vary equal to index i of numeric_.
        // Sorting or filtering only one of them would vary the wrong parameter.
        numeric_.push_back({key, field});
        vary->addItem(QString::fromStdString(key));
    }
    // The size entry comes after the parameters, at index numeric_.size(), where size_chosen()
    // looks for it. It is added even when the catalogue has no numbers, so the list is not empty.
    vary->addItem(QString::fromLatin1(EXPERIMENT_SIZE_TEXT));
    vary->setItemData(vary->count() - 1, QString::fromLatin1(SIZE_TIP), Qt::ToolTipRole);

    from = new QDoubleSpinBox(this);
    to = new QDoubleSpinBox(this);
    steps = new QSpinBox(this);
    steps->setRange(1, EXPERIMENT_MAX_STEPS);
    steps->setValue(EXPERIMENT_STEPS_PRESET);
    scale = new QComboBox(this);
    scale->addItems({QStringLiteral("Linear"), QStringLiteral("Logarithmic")});

    measured = new QComboBox(this);
    // When present, this entry has to come first, because ON_EVAL is 0.
    if (offer.eval_points > 0)
        measured->addItem(QStringLiteral("The Eval display's points (%1)").arg(offer.eval_points));
    measured->addItem(QStringLiteral("Cross-validation on the Train points"));
    folds = new QSpinBox(this);
    folds->setRange(EXPERIMENT_MIN_FOLDS, EXPERIMENT_MAX_FOLDS);
    folds->setValue(EXPERIMENT_FOLDS_PRESET);
    folds->setPrefix(QStringLiteral("k = "));
    folds->setToolTip(QString::fromLatin1(FOLDS_TIP));
    measured->setToolTip(QString::fromLatin1(FOLDS_TIP));
    repeats = new QSpinBox(this);
    repeats->setRange(1, EXPERIMENT_MAX_REPEATS);
    repeats->setValue(1);
    repeats->setToolTip(QString::fromLatin1(REPEATS_TIP));
    // Repeats change something only where a seed does.
    repeats->setEnabled(offer.catalogue.contains(EXPERIMENT_SEED_KEY));

    problem = new QLabel(this);
    problem->setStyleSheet(QStringLiteral("color: #a00000;"));
    problem->setWordWrap(true);
    problem->hide();

    auto* range_row = new QHBoxLayout;
    range_row->addWidget(from, 1);
    range_row->addWidget(new QLabel(QStringLiteral("to"), this));
    range_row->addWidget(to, 1);
    auto* measure_row = new QHBoxLayout;
    measure_row->addWidget(measured, 1);
    measure_row->addWidget(folds);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Algorithm:"), algorithm);
    form->addRow(QStringLiteral("Vary:"), vary);
    form->addRow(QStringLiteral("From:"), range_row);
    form->addRow(QStringLiteral("Steps:"), steps);
    form->addRow(QStringLiteral("Scale:"), scale);
    form->addRow(QStringLiteral("Measured on:"), measure_row);
    form->addRow(QStringLiteral("Repeats:"), repeats);

    run = new QPushButton(QStringLiteral("Run"), this);
    run->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(run);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem);
    layout->addLayout(buttons);

    // The handlers are connected after the lists are filled, since adding the first item already
    // changes the current index and vary_changed() needs the range boxes to exist.
    connect(vary, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { vary_changed(); });
    connect(measured, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { measured_changed(); });
    connect(run, &QPushButton::clicked, this, [this] { try_run(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // No signal has reached the handlers yet, so both run once by hand to set the boxes for the
    // initial selection.
    vary_changed();
    measured_changed();
}

// With three numeric parameters, indexes 0 to 2 are parameters and 3 is the size; with none, index
// 0 is the size.
bool ExperimentDialog::size_chosen() const {
    return vary->currentIndex() >= static_cast<int>(numeric_.size());
}

// Overwrites the range, steps and scale with presets, so whatever was typed for the previous entry
// is lost. An old refusal is hidden too, as it spoke of other values.
void ExperimentDialog::vary_changed() {
    problem->hide();
    if (size_chosen()) {
        // Percent of each class's points.
        for (QDoubleSpinBox* box : {from, to}) {
            // The box rounds its limits and its value to its decimals, so the decimals are set
            // before either.
            box->setDecimals(0);
            box->setRange(1, 100);
            box->setSingleStep(5);
            box->setSuffix(QStringLiteral(" %"));
        }
        // Spread evenly with both ends included, 20 steps from 5 to 100 lie (100 - 5) / 19 = 5
        // percent apart.
        from->setValue(5);
        to->setValue(100);
        steps->setValue(20);
        scale->setCurrentIndex(LINEAR);
        return;
    }
    const CatalogueField& f = numeric_[static_cast<std::size_t>(vary->currentIndex())].field;
    const bool whole = f.kind == CatalogueField::Kind::Whole;
    for (QDoubleSpinBox* box : {from, to}) {
        box->setSuffix(QString());
        box->setDecimals(whole ? 0 : f.decimals);
        box->setRange(f.lo, f.hi);
        // A decimal range no wider than 1, such as 0 to 1, moves by 0.1 per click; 0 to 10 moves
        // by 1.
        box->setSingleStep(whole ? 1.0 : (f.hi - f.lo <= 1.0 ? 0.1 : 1.0));
    }
    from->setValue(f.lo);
    to->setValue(f.hi);
    // A whole range of fewer values than the preset has one step per value.
    const double values = f.hi - f.lo + 1;
    // A whole range of 1 to 10 gives 10 steps, while 1 to 100 keeps the preset of 25. Only counts
    // below the preset are cast to int, so a very wide range cannot overflow here.
    steps->setValue(whole && values < EXPERIMENT_STEPS_PRESET ? static_cast<int>(values)
                                                              : EXPERIMENT_STEPS_PRESET);
    scale->setCurrentIndex(logarithmic_preset(f.lo, f.hi) ? LOGARITHMIC : LINEAR);
}

// A single entry must be cross-validation, although its index equals ON_EVAL; hence the count is
// tested first. The folds box keeps its value while disabled.
void ExperimentDialog::measured_changed() {
    const bool cross = measured->count() == 1 || measured->currentIndex() != ON_EVAL;
    folds->setEnabled(cross);
}

ExperimentChoice ExperimentDialog::choice() const {
    ExperimentChoice c;
    const bool size = size_chosen();
    if (size) {
        c.vary = EXPERIMENT_SIZE;
        // The boxes show percent but the range holds fractions: 5 % becomes 0.05. The field stays
        // empty for the size.
        c.range = {from->value() / 100.0, to->value() / 100.0, steps->value(),
                   scale->currentIndex() == LOGARITHMIC};
    } else {
        const Numeric& n = numeric_[static_cast<std::size_t>(vary->currentIndex())];
        c.vary = n.key;
        c.field = n.field;
        c.range = {from->value(), to->value(), steps->value(),
                   scale->currentIndex() == LOGARITHMIC};
    }
    // The exact opposite of the test in measured_changed(); the two must change together.
    c.on_eval = measured->count() > 1 && measured->currentIndex() == ON_EVAL;
    c.folds = folds->value();
    // A disabled box could still hold another number, so the choice falls back to a single run.
    c.repeats = repeats->isEnabled() ? repeats->value() : 1;
    return c;
}

void ExperimentDialog::try_run() {
    const ExperimentChoice c = choice();
    // The boxes hold the ranges and the steps; what is left to refuse is said here.
    QString why;
    // Equal ends pass this test; only a reversed range is refused. It comes before the scale test,
    // so a range with both faults reports the order first.
    if (c.range.from > c.range.to)
        why = QStringLiteral("From must not be larger than To.");
    else if (c.range.logarithmic && c.range.from <= 0.0)
        why = QStringLiteral("A logarithmic scale needs From above 0.");
    if (why.isEmpty()) {
        // A trial run whose values are thrown away: only whether sweep_values() throws matters.
        // The size has no field and passes null. Exceptions other than invalid_argument are not
        // caught here.
        try {
            sweep_values(c.range, c.field ? &*c.field : nullptr);
        } catch (const std::invalid_argument&) {
            why = QStringLiteral("These values cannot be swept.");
        }
    }
    if (!why.isEmpty()) {
        problem->setText(why);
        problem->show();
        return;
    }
    accept();
}

}  // namespace zarn
