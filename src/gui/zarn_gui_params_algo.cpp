// The algorithm parameter form of Second, generated from the algorithm's catalogue block.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/zarn_gui_params.h"
#include "gui/zarn_gui_window.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace {

constexpr int SHOWN_DECIMALS = 2;
// More decimals than this are rounded: a spin box cannot hold more anyway.
constexpr int MAX_DECIMALS = 6;

bool is_digit_text(const std::string& t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_number_text(const std::string& t) {
    return isfloat(t);
}

double number(const std::string& t) {
    const auto v = parse_double(trim(t));
    return v ? *v : 0.0;
}

// Decimals written after the point of a plain decimal text ("0.001" has 3).
int written_decimals(const std::string& t) {
    const std::string s = trim(t);
    const auto dot = s.find('.');
    if (dot == std::string::npos || s.find_first_of("eE") != std::string::npos) return 0;
    std::size_t end = dot + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9')
        ++end;
    return static_cast<int>(end - dot - 1);
}

// Two decimals as usual; a catalogue value written with more keeps them, so that a default
// such as 0.001 reaches the algorithm as written rather than as 0.00.
int decimals_for(const std::vector<std::string>& items) {
    int d = SHOWN_DECIMALS;
    for (const auto& t : items)
        d = std::max(d, std::min(MAX_DECIMALS, written_decimals(t)));
    return d;
}

// The value of a spin box bound: a whole number clamped into the range an int holds.
int whole(double v) {
    if (!std::isfinite(v)) return v > 0 ? SPIN_INT32_MAX : -SPIN_INT32_MAX - 1;
    return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

QDoubleSpinBox* decimal_box(double lo, double hi, double value, int decimals) {
    auto* box = new QDoubleSpinBox;
    box->setDecimals(decimals);
    box->setRange(lo, hi);
    box->setSingleStep(hi - lo <= 1.0 ? 0.1 : 1.0);
    box->setValue(value);
    return box;
}

QSpinBox* whole_box(int lo, int hi, int value) {
    auto* box = new QSpinBox;
    box->setRange(lo, hi);
    box->setValue(value);
    return box;
}

}  // namespace

void Second::gen_params_window(const std::string& abv_name, const ParamBlock& params, int classes) {
    param_boxes.clear();
    layouts.clear();
    selections.clear();
    const double c = classes;
    const auto star = [c](const std::string& t) { return trim(t) == "*" ? c : number(t); };

    for (const auto& [key, value] : params) {
        if (key == ALG_PRM_KEY_NAME) continue;
        const QString qkey = QString::fromStdString(key);
        auto* grid = new QGridLayout;
        layouts.emplace_back(key, grid);
        const std::vector<std::string> items = param_items(value);
        const bool sequence = std::holds_alternative<std::vector<std::string>>(value);
        QWidget* widget = nullptr;
        QGroupBox* per_class = nullptr;

        const bool triple =
            sequence && items.size() == 3 && std::all_of(items.begin(), items.end(), [](auto& t) {
                return trim(t) == "*" || is_number_text(t);
            });
        const std::string single = items.size() == 1 && !sequence ? trim(items[0]) : std::string();
        if (triple) {
            const bool decimal = std::any_of(items.begin(), items.end(), [](const auto& t) {
                return trim(t) != "*" && !is_digit_text(trim(t));
            });
            double lo = star(items[0]);
            double hi = star(items[1]);
            if ((decimal ? hi : std::trunc(hi)) == 0.0) {
                lo = SPIN_INT32_MIN;
                hi = SPIN_INT32_MAX;
            }
            if (decimal)
                widget = decimal_box(lo, hi, star(items[2]), decimals_for(items));
            else
                widget = whole_box(whole(lo), whole(hi), whole(star(items[2])));
        } else if (!sequence && single == "*") {
            widget = whole_box(SPIN_INT32_MIN, SPIN_INT32_MAX, classes);
        } else if (!sequence && single == "//") {
            // One weight per class on the Train display; without classes there is no form.
            if (classes <= 0) {
                layouts.clear();
                selections.clear();
                param_boxes.clear();
                delete grid;
                return;
            }
            per_class = new QGroupBox(qkey, this);
            per_class->setLayout(grid);
            for (int i = 1; i <= classes; ++i) {
                grid->addWidget(new QLabel(qkey + QStringLiteral(" %1").arg(i)), (i - 1) * 2, 0);
                grid->addWidget(decimal_box(SPIN_INT32_MIN, SPIN_INT32_MAX, 1.0, SHOWN_DECIMALS),
                                (i - 1) * 2 + 1, 0);
            }
            widget = per_class;
        } else if (!sequence && is_number_text(single)) {
            if (is_digit_text(single))
                widget = whole_box(SPIN_INT32_MIN, SPIN_INT32_MAX, whole(number(single)));
            else
                widget = decimal_box(SPIN_INT32_MIN, SPIN_INT32_MAX, number(single),
                                     decimals_for(items));
        } else {
            auto* combo = new QComboBox;
            for (const auto& item : items)
                combo->addItem(QString::fromStdString(item));
            widget = combo;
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
    for (const auto& [key, widget] : selections)
        carried.append(QVariant(
            QVariantList{QString::fromStdString(key), QVariant::fromValue<QObject*>(widget)}));
    submit->setProperty("layouts", carried);
    submit->setProperty("abv_name", QString::fromStdString(abv_name));
    windowLayout->addWidget(submit);

    Controller* ctl = event_loop;
    QPushButton* button = submit;
    connect(submit, &QPushButton::clicked, this,
            [ctl, button] { run_guarded([&] { ctl->initialize_algo(button); }); });
    connect(submit, &QPushButton::clicked, this, &QDialog::close);
}

}  // namespace zarn
