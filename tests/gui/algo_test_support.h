// Helpers for the algorithm tests: data on the displays, the Algorithms menu and its dialog.
#pragma once

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <string>
#include <vector>

#include "demo/zarn_model.h"
#include "gui_test_support.h"
#include "patterns/zarn_pattern_math.h"

namespace zarn::test {

// Adds the classes (through Classes > Add Class) and gives each display its points.
inline void put_classes(EventHandler& h, const std::vector<std::string>& names,
                        const PatternPoints& train, const PatternPoints& eval = {}) {
    for (const auto& name : names)
        if (!h.ui->input_display->class_info.contains(name)) add_class(h, name);
    for (std::size_t k = 0; k < names.size(); ++k) {
        for (auto [d, pts] :
             {std::pair<PlotDisplay*, const PatternPoints*>{h.ui->input_display, &train},
              {h.ui->output_display, &eval}}) {
            ClassEntry* e = d->class_info.find(names[k]);
            if (!e) continue;
            e->x = k < pts->size() ? (*pts)[k].x : std::vector<double>{};
            e->y = k < pts->size() ? (*pts)[k].y : std::vector<double>{};
        }
    }
    h.ui->input_display->clear_result_plot();
    h.ui->output_display->clear_result_plot();
    h.ui->process_desc->clear();
}

inline QAction* algo_item(const EventHandler& h, const std::string& key) {
    for (const auto& [k, a] : h.ui->menu_bar->WIDGET_KEYS)
        if (k == key) return a;
    return nullptr;
}

// Algorithms > the key's entry, then Submit of its dialog with what it preselects.
inline bool choose_algorithm(EventHandler& h, const std::string& key) {
    QAction* item = algo_item(h, key);
    if (!item) return false;
    item->trigger();
    Second* s = ControllerProbe(h).second();
    if (!s || !s->submit) return false;
    s->submit->click();
    return true;
}

// The text of the current error box, or empty.
inline QString error_box_text(EventHandler& h) {
    const QMessageBox* box = ControllerProbe(h).error();
    return box ? box->informativeText() : QString();
}

// Lines appended by one log append per entry.
inline QString joined(const QStringList& appends) {
    return appends.join(QLatin1Char('\n'));
}

inline std::string header_of(const std::string& key) {
    return fill_message(ALGO_HEADER, {key});
}

}  // namespace zarn::test
