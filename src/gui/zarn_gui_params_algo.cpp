// The algorithm parameter form of Second, generated from the algorithm's catalogue block.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/zarn_gui_common.h"
#include "gui/zarn_gui_controller.h"
#include "gui/zarn_gui_params.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace {

// The field's bounds and value are already those a spin box would hold.
QDoubleSpinBox* decimal_box(const CatalogueField& f) {
    auto* box = new QDoubleSpinBox;
    // Decimals come first because a spin box rounds its bounds and value to the current number of
    // decimals, 2 by default: a value of 0.0001 set earlier would become 0.
    box->setDecimals(f.decimals);
    box->setRange(f.lo, f.hi);
    // A range such as 0 to 1 moves in tenths; one such as 0 to 100 moves in whole units.
    box->setSingleStep(f.hi - f.lo <= 1.0 ? 0.1 : 1.0);
    box->setValue(f.value);
    return box;
}

QSpinBox* whole_box(const CatalogueField& f) {
    auto* box = new QSpinBox;
    // The range is set before the value, since a new spin box spans 0 to 99 and would clamp a
    // value of 500 to 99. The casts drop any fraction.
    box->setRange(static_cast<int>(f.lo), static_cast<int>(f.hi));
    box->setValue(static_cast<int>(f.value));
    return box;
}

}  // namespace

void Second::gen_params_window(const std::string& abv_name, const ParamBlock& params, int classes) {
    // The three lists grow in step, one entry per parameter in the order of the block, so the same
    // index means the same parameter in each. They are emptied first so that nothing from an
    // earlier call remains.
    param_boxes.clear();
    layouts.clear();
    selections.clear();

    for (const auto& [key, value] : params) {
        if (key == ALG_PRM_KEY_NAME) continue;
        const QString qkey = QString::fromStdString(key);
        const CatalogueField field = catalogue_field(value, classes);
        auto* grid = new QGridLayout;
        layouts.emplace_back(key, grid);
        QWidget* widget = nullptr;
        QGroupBox* per_class = nullptr;

        switch (field.kind) {
            case CatalogueField::Kind::Whole:
                widget = whole_box(field);
                break;
            case CatalogueField::Kind::Decimal:
                widget = decimal_box(field);
                break;
            case CatalogueField::Kind::Weights:
                // One weight per class on the Train display; without classes there is no
                // form.
                if (classes <= 0) {
                    layouts.clear();
                    selections.clear();
                    param_boxes.clear();
                    // This grid has no parent yet and must be deleted by hand. Grids of earlier
                    // parameters belong to their boxes, which the dialog owns. windowLayout and
                    // submit are left as they were.
                    delete grid;
                    return;
                }
                per_class = new QGroupBox(qkey, this);
                per_class->setLayout(grid);
                for (int i = 1; i <= classes; ++i) {
                    // Each class takes two grid rows, the label above its weight: class 3 gets
                    // rows 4 and 5.
                    grid->addWidget(new QLabel(qkey + QStringLiteral(" %1").arg(i)), (i - 1) * 2,
                                    0);
                    grid->addWidget(decimal_box(field), (i - 1) * 2 + 1, 0);
                }
                // The group box itself stands for the value, so whoever reads it has to look
                // inside for the weights, one spin box per class in class order.
                widget = per_class;
                break;
            case CatalogueField::Kind::Choice: {
                auto* combo = new QComboBox;
                for (const auto& item : field.choices)
                    combo->addItem(QString::fromStdString(item));
                widget = combo;
                break;
            }
        }
        selections.emplace_back(key, widget);
        if (per_class) {
            param_boxes.emplace_back(key, per_class);
        } else {
            auto* box = new QGroupBox(qkey, this);
            box->setLayout(grid);
            grid->addWidget(widget, 0, 0);
            param_boxes.emplace_back(key, box);
        }
    }

    windowLayout = new QVBoxLayout(this);
    for (const auto& [key, box] : param_boxes) {
        auto* line = new QHBoxLayout;
        line->addWidget(box);
        windowLayout->addLayout(line);
    }
    submit = new QPushButton(QStringLiteral("Submit"), this);
    QVariantList carried;
    // The pairs hold plain object pointers, which last as long as the dialog, so they have to be
    // read before it is deleted.
    for (const auto& [key, widget] : selections)
        carried.append(QVariant(
            QVariantList{QString::fromStdString(key), QVariant::fromValue<QObject*>(widget)}));
    submit->setProperty("layouts", carried);
    submit->setProperty("abv_name", QString::fromStdString(abv_name));
    windowLayout->addWidget(submit);

    Controller* ctl = event_loop;
    QPushButton* button = submit;
    // Connected before close, so the controller reads the widgets while the form is still open. It
    // receives the button because the button carries the algorithm's name and the widgets as
    // properties.
    connect(submit, &QPushButton::clicked, this,
            [ctl, button] { run_guarded([&] { ctl->initialize_algo(button); }); });
    connect(submit, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace zarn
