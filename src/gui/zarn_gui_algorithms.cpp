// The Algorithms menu and the loader of custom algorithms.
#include "gui/zarn_gui_algorithms.h"

#include <dlfcn.h>

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QVariantMap>
#include <fstream>

#include "gui/zarn_custom_plugin.h"
#include "gui/zarn_gui_window.h"
#include "support/tolv_debug_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {
constexpr int EXIT_STARTUP_FAILURE = 1;
}  // namespace

namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

bool readable(const std::string& path) {
    std::ifstream in(path);
    return in.good();
}

}  // namespace

std::string custom_library_path() {
    return custom_path() + CUSTOM_FILE_EXTENSION;
}

std::unique_ptr<AlgBase> load_custom_algorithm(const std::string& key, const std::string& path) {
    if (dbgl == FULL) print_trace("loading custom algorithm " + key);
    const std::string wanted = "The algorithm " + quoted(key) + " is not built in";
    if (!readable(path))
        throw StartupError(wanted + " and the custom algorithm file " + path +
                           " is missing or cannot be read.");
    // Loaded afresh for every key; instances keep their code, so the library is never closed
    // once it has given one.
    dlerror();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        throw StartupError("The custom algorithm file " + path +
                           " cannot be loaded: " + (why ? why : "unknown reason") + ".");
    }
    const auto fail = [&](const std::string& message) {
        dlclose(lib);
        throw StartupError(message);
    };
    auto interface = reinterpret_cast<CustomInterfaceFn>(dlsym(lib, CUSTOM_ENTRY_INTERFACE));
    auto make = reinterpret_cast<CustomNewFn>(dlsym(lib, CUSTOM_ENTRY_NEW));
    if (!interface || !make)
        fail("The custom algorithm file " + path + " does not export " +
             (interface ? CUSTOM_ENTRY_NEW : CUSTOM_ENTRY_INTERFACE) + ".");
    const int version = interface();
    if (version != ZARN_CUSTOM_ALGORITHM_INTERFACE)
        fail("The custom algorithm file " + path + " was built for interface version " +
             std::to_string(version) + "; this program needs version " +
             std::to_string(ZARN_CUSTOM_ALGORITHM_INTERFACE) + ".");
    std::unique_ptr<AlgBase> alg(make(key.c_str()));
    if (!alg)
        fail("The custom algorithm file " + path + " does not provide the algorithm " +
             quoted(key) + ".");
    if (alg->class_name() != key) {
        const std::string other = alg->class_name();
        alg.reset();
        fail("The custom algorithm file " + path + " gave the algorithm " + quoted(other) +
             " for the key " + quoted(key) + ".");
    }
    return alg;
}

void fill_algorithm_menu(MenuBar& bar, const std::string& params_file,
                         const std::string& custom_file) {
    const std::string where = "The algorithm parameter file " + params_file;
    if (!readable(params_file)) throw StartupError(where + " is missing or cannot be read.");
    const auto algs = load_parameters(params_file, ALGS_KEY);
    const ParamValue* keys_value = algs ? algs->find(ALGS_KEY) : nullptr;
    if (!keys_value) throw StartupError(where + " has no " + quoted(ALGS_KEY) + " entry.");
    std::vector<std::string> keys;
    for (const auto& k : param_items(*keys_value))
        if (!k.empty()) keys.push_back(k);
    if (keys.empty())
        throw StartupError(where + " lists no algorithm in " + quoted(ALGS_KEY) + ".");

    for (const std::string& key : keys) {
        if (!ALGS.contains(key)) {
            auto alg = load_custom_algorithm(key, custom_file);
            if (!ALGS.add(key, std::move(alg)))
                throw StartupError("The custom algorithm " + quoted(key) +
                                   " cannot be registered.");
        }
        const auto block = load_parameters(params_file, key);
        if (!block)
            throw StartupError(where + " has no block for the algorithm " + quoted(key) + ".");
        const ParamValue* name = block->find(ALG_PRM_KEY_NAME);
        if (!name)
            throw StartupError("The block of the algorithm " + quoted(key) + " in " + params_file +
                               " has no " + quoted(ALG_PRM_KEY_NAME) + " entry.");

        auto* action = new QAction(QString::fromStdString(param_text(*name)), &bar);
        action->setCheckable(true);
        QVariantMap data;
        data.insert(QString::fromLatin1(ALGO_DATA_KEY), QString::fromStdString(key));
        data.insert(QString::fromLatin1(ALGO_DATA_PARAMS), QVariant::fromValue(*block));
        action->setData(data);
        const auto it = std::find_if(bar.WIDGET_KEYS.begin(), bar.WIDGET_KEYS.end(),
                                     [&](const auto& item) { return item.first == key; });
        if (it != bar.WIDGET_KEYS.end())
            it->second = action;
        else
            bar.WIDGET_KEYS.emplace_back(key, action);
        bar.algo_group->addAction(action);
        bar.algo_menu->addAction(action);
    }
}

void fill_algorithm_menu(MenuBar& bar) {
    fill_algorithm_menu(bar, params_path(), custom_library_path());
}

int report_startup_failure(const std::string& message) {
    print_error(message);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zarn"), QStringLiteral("Error:"));
    box.setInformativeText(QString::fromStdString(message));
    box.setStyleSheet(QStringLiteral("QLabel{min-width:200 px; min-height:30 px;}"));
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        box.show();
        QCoreApplication::processEvents();
    } else {
        box.exec();
    }
    return EXIT_STARTUP_FAILURE;
}

}  // namespace zarn
