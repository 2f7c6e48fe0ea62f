// The controller's File commands: class data files, models and parameter files.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <set>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "demo/zarn_model.h"
#include "gui/zarn_gui_colors.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
constexpr const char* LOAD_INCOMPATIBLE = "LOAD: Selected file is incompatible";
constexpr const char* INCOMPATIBLE = "Selected file is incompatible";
constexpr const char* NO_MODEL_SAVE = "There is no model to save\n";
constexpr const char* NO_MODEL_PARAMS = "There is no model to save load parameters from\n";
constexpr const char* REPLACED = "Current data is replaced with the loaded data";
constexpr const char* MISMATCH =
    "Classes declared in the comment do not match with data, use classes in data.";
// Preset colours tried for one class before taking one that another class of the file has.
constexpr int MAX_COLOR_TRIES = 200;

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Shortens a path for the log messages: "data/knn.txt" gives "knn.txt".
std::string base_name(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The result points into the map itself, so it holds only while the map is unchanged. Null means
// that there is no class of that name.
const ClassPoints* points_of(const PointsMap& map, const std::string& name) {
    for (const auto& [n, p] : map)
        if (n == name) return &p;
    return nullptr;
}

// Axis limits of a loaded file: the declared four, or the data's extent widened by 1. Absent
// when the declared ones are not four finite numbers, or there is nothing to take them from.
std::optional<std::array<double, 4>> file_limits(const ClassDataFile& file,
                                                 const std::vector<std::string>& order) {
    std::array<double, 4> out{};
    if (!file.limits.empty()) {
        // Fewer than four declared limits reject the file instead of falling back to the data's
        // extent. Of more than four, only the first four are read.
        if (file.limits.size() < 4) return std::nullopt;
        for (std::size_t i = 0; i < 4; ++i) {
            const auto v = parse_double(file.limits[i]);
            // The finite test is separate because text such as "inf" or "nan" can parse as a
            // double and still be useless as an axis limit.
            if (!v || !std::isfinite(*v)) return std::nullopt;
            out[i] = *v;
        }
        return out;
    }
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The extremes start reversed, so the first point replaces all four. Points with x from 2 to 5
    // and y from 1 to 3 end as {1, 6, 0, 4} after widening.
    out = {inf, -inf, inf, -inf};
    bool any = false;
    for (const auto& name : order) {
        const ClassPoints* p = points_of(file.points, name);
        if (!p) continue;
        for (std::size_t i = 0; i < p->x.size(); ++i) {
            any = true;
            out[0] = std::min(out[0], p->x[i]);
            out[1] = std::max(out[1], p->x[i]);
            out[2] = std::min(out[2], p->y[i]);
            out[3] = std::max(out[3], p->y[i]);
        }
    }
    // Without a single point the extremes would still be infinite.
    if (!any) return std::nullopt;
    return std::array<double, 4>{out[0] - 1, out[1] + 1, out[2] - 1, out[3] + 1};
}

// Gives x low, x high, y low, y high, the same order as file_limits(). Each axis is decided
// separately: its stored ends if there are any, otherwise what the canvas shows.
std::array<double, 4> display_limits(const PlotDisplay& d) {
    const auto [x0, x1] = d.canvas->get_xlim();
    const auto [y0, y1] = d.canvas->get_ylim();
    return {d.x_axis.empty() ? x0 : d.x_axis.front(), d.x_axis.empty() ? x1 : d.x_axis.back(),
            d.y_axis.empty() ? y0 : d.y_axis.front(), d.y_axis.empty() ? y1 : d.y_axis.back()};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Class data files

void EventHandler::prompt_for_load_train() {
    load_data(true);
}

void EventHandler::prompt_for_load_eval() {
    load_data(false);
}

// Returns true only when the data reached the display. Reading may throw or yield nothing, and
// apply_class_data() may still refuse the content; in those cases the display stays as it was and
// no recent file is added.
bool EventHandler::load_data(bool to_train, const std::optional<std::string>& path) {
    if (refuse_while_running()) return false;
    // A file that is not loaded changes nothing and so records nothing.
    const UndoStep step(*this, QString::fromLatin1(to_train ? LOAD_TRAIN_DATA : LOAD_EVAL_DATA));
    // The whole file is read and checked before the display changes.
    std::optional<ClassDataFile> file;
    try {
        // A given path is read directly; without one, io supplies the file. DEF_MODE[0] stands for
        // Train and DEF_MODE[1] for Eval, as in the save commands.
        file =
            path ? DataIO::read_data(*path) : io->load_file(to_train ? DEF_MODE[0] : DEF_MODE[1]);
    } catch (const DataFileError& e) {
        load_flag = false;
        if (to_train) std::cout << "Warning: File is not loaded" << std::endl;
        display_warning(QString::fromStdString(std::string("File is not loaded: ") + e.what()));
        return false;
    }
    if (!file) {
        log(LOAD_INCOMPATIBLE);
        return false;
    }
    // Stored so that the recent entry below is also made for a file opened by path.
    if (path) file->path = *path;
    if (!apply_class_data(to_train, *file)) return false;
    if (!file->path.empty())
        add_recent(to_train ? RecentFile::Kind::Train : RecentFile::Kind::Eval, file->path);
    return true;
}

// Works in two phases: class order and axis limits are settled first, and only then is the display
// changed. `d` is the display being filled, and `o` is the other one, consulted only for colours.
bool EventHandler::apply_class_data(bool to_train, const ClassDataFile& loaded) {
    const ClassDataFile* file = &loaded;
    PlotDisplay* d = to_train ? static_cast<PlotDisplay*>(ui->input_display)
                              : static_cast<PlotDisplay*>(ui->output_display);
    PlotDisplay* o = to_train ? static_cast<PlotDisplay*>(ui->output_display)
                              : static_cast<PlotDisplay*>(ui->input_display);
    const auto not_loaded = [&](const std::string& why) {
        load_flag = false;
        if (to_train) std::cout << "Warning: File is not loaded" << std::endl;
        display_warning(QString::fromStdString("File is not loaded: " + why));
    };

    std::vector<std::string> data_names;
    for (const auto& [name, p] : file->points)
        data_names.push_back(name);
    std::vector<std::string> order = file->classes.empty() ? data_names : file->classes;
    // Compared as sets, so order and repeats do not count. Declared B, A with data A, B is no
    // mismatch, and the declared order is kept. Declared A, B, C with data A, B is one, and the
    // data's order is used.
    const bool mismatch = !file->classes.empty() &&
                          std::set<std::string>(file->classes.begin(), file->classes.end()) !=
                              std::set<std::string>(data_names.begin(), data_names.end());
    if (mismatch) order = data_names;
    const auto limits = file_limits(*file, order);
    // The last point at which the file can be refused. Beyond it the old data is cleared, so any
    // new check belongs above.
    if (!limits) {
        not_loaded("the axis limits are not four numbers");
        return false;
    }

    // Apply.
    const bool has_points = std::any_of(d->class_info.begin(), d->class_info.end(),
                                        [](const auto& item) { return !item.second.x.empty(); });
    if (has_points) {
        display_warning(QString::fromLatin1(REPLACED) +
                        (to_train ? QString() : QStringLiteral(" ")));
        d->clear_plot();
        // The plot items go before the map is cleared, since the entries hold the pointers used to
        // reach them.
        for (auto& [name, entry] : d->class_info)
            delete entry.item.data();
        d->class_info.clear();
    }
    if (mismatch) display_warning(QString::fromLatin1(MISMATCH));

    std::vector<std::string> colors;
    for (std::size_t p = 0; p < order.size(); ++p) {
        // The colour comes from the file by position, else from the class of the same name in the
        // other display, so that Train and Eval match, else from the presets.
        const ClassEntry* other = o->class_info.find(order[p]);
        if (p < file->colors.size()) {
            colors.push_back(file->colors[p]);
        } else if (other) {
            colors.push_back(other->color);
        } else {
            std::string c = preset_color();
            // Retries only when the file names some colours. With three classes and two colours,
            // the third draws presets until one differs from the first two. After 200 retries a
            // repeat is accepted, so the loop ends even if the presets are used up.
            for (int tries = 0; has(colors, c) && !file->colors.empty() && tries < MAX_COLOR_TRIES;
                 ++tries)
                c = preset_color();
            colors.push_back(c);
        }
    }

    // Each axis is stored as its two ends. display_limits() reads them back with front() and
    // back(), so a later save writes these limits.
    d->x_axis = {(*limits)[0], (*limits)[1]};
    d->y_axis = {(*limits)[2], (*limits)[3]};
    d->x_title.clear();
    d->y_title.clear();
    d->initUI();

    // Stays set while the classes are entered and drawn, and is cleared again at the end. A return
    // added in between would have to reset it.
    load_flag = true;
    for (std::size_t p = 0; p < order.size(); ++p) {
        retrieve_class_parameters(order[p], colors[p]);
        ClassEntry entry;
        if (const ClassPoints* pts = points_of(file->points, order[p])) {
            entry.x = pts->x;
            entry.y = pts->y;
        }
        entry.fresh = false;
        entry.color = colors[p];
        // set() replaces the entry, and with it the pointer to the old plot item, so the item is
        // deleted first.
        if (const ClassEntry* old = d->class_info.find(order[p])) delete old->item.data();
        d->class_info.set(order[p], std::move(entry));
    }
    // Keeps the points and class order in the controller as well. The drawing does not use these
    // copies; it reads the display's class_info filled above.
    if (to_train) {
        train = file->points;
        train_class = order;
        plot_train_data();
    } else {
        eval = file->points;
        eval_class = order;
        plot_eval_data();
    }
    load_flag = false;
    return true;
}

namespace {

// Deletes each class's old item before drawing the new one, so drawing again does not leave a
// second set of markers. The new item is stored in the entry for the next deletion, and the canvas
// is refreshed once, after all classes.
void draw_loaded(PlotDisplay* d) {
    for (auto& [name, entry] : d->class_info) {
        delete entry.item.data();
        entry.item = d->canvas->scatter(entry.x, entry.y, MARKER_SIZE, color_or_black(entry.color));
    }
    d->canvas->draw_idle();
}

}  // namespace

void EventHandler::plot_train_data() {
    draw_loaded(ui->input_display);
}

void EventHandler::plot_eval_data() {
    draw_loaded(ui->output_display);
}

void EventHandler::prompt_for_save_train() {
    if (refuse_while_running()) return;
    const PlotDisplay* d = ui->input_display;
    // Saves the display's own classes, not the copies kept from loading, along with the limits now
    // in effect.
    if (!io->save_file(d->class_info, DEF_MODE[0], display_limits(*d)))
        display_warning(QStringLiteral("The Train data could not be written to the file."));
}

void EventHandler::prompt_for_save_eval() {
    if (refuse_while_running()) return;
    const PlotDisplay* d = ui->output_display;
    if (!io->save_file(d->class_info, DEF_MODE[1], display_limits(*d)))
        display_warning(QStringLiteral("The Eval data could not be written to the file."));
}

// ---------------------------------------------------------------------------------------
// Models and parameters

void EventHandler::prompt_for_save_model() {
    if (refuse_while_running()) return;
    if (!algo) {
        log(NO_MODEL_SAVE);
        return;
    }
    const auto name = io->save_model(algo->get().value_or(""));
    // The facade says on standard output why; the user sees that nothing was saved.
    if (name && !algo->save_model(*name))
        display_warning(QStringLiteral("The model could not be written to the file."));
}

void EventHandler::prompt_for_load_model() {
    if (refuse_while_running()) return;
    const auto name = io->load_model();
    if (!name) {
        log(INCOMPATIBLE);
        return;
    }
    load_model_file(*name);
}

// Loads into a fresh Alg and swaps it in only after success.
bool EventHandler::load_model_file(const std::string& name) {
    if (refuse_while_running()) return false;
    auto alg = std::make_shared<Alg>();
    // A file that holds no model leaves the algorithm in use as it was.
    if (!alg->load_model(name)) {
        log(INCOMPATIBLE);
        return false;
    }
    add_recent(RecentFile::Kind::Model, name);
    log(fill_message(ALGO_HEADER, {alg->get().value_or("")}));
    algo = alg;
    // Rebuilt because a Model is tied to the algorithm it was created with; the old one would go
    // on using the previous algorithm.
    model = std::make_shared<Model>(algo, ui->input_display, ui->output_display, ui->process_desc,
                                    is_normalized);
    // The file supplies a trained model, so it counts as trained without a run here.
    trained = true;
    return true;
}

void EventHandler::prompt_for_load_params() {
    if (refuse_while_running()) return;
    if (!algo) {
        log(NO_MODEL_PARAMS);
        return;
    }
    const auto name = io->load_params();
    if (!name) {
        log(INCOMPATIBLE);
        return;
    }
    const std::string alg = algo->get().value_or("");
    // Unlike a model file, parameters go straight into the algorithm in use, with no new Alg or
    // Model.
    const bool ok = algo->load_parameters(*name).has_value();
    // The load messages take the file name first and the algorithm second; the save messages below
    // take them the other way round.
    log(fill_message(ok ? PASS_LOAD_PARAMS : FAIL_LOAD_PARAMS, {base_name(*name), alg}));
}

void EventHandler::prompt_for_save_params() {
    if (refuse_while_running()) return;
    if (!algo) {
        log(NO_MODEL_PARAMS);
        return;
    }
    const std::string alg = algo->get().value_or("");
    const auto name = io->save_params(alg);
    // Having no name ends the command silently here, whereas the load command logs that the file
    // is incompatible.
    if (!name) return;
    const bool ok = algo->save_parameters(*name);
    log(fill_message(ok ? PASS_SAVE_PARAMS : FAIL_SAVE_PARAMS, {alg, base_name(*name)}));
}

}  // namespace zarn
