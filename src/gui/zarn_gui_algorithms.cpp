// The Algorithms menu.
#include "gui/zarn_gui_algorithms.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QVariantMap>
#include <algorithm>

#include "gui/zarn_gui_menubar.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_param_file.h"
#include "support/tolv_text_tools.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_plugin.h"

namespace zarn {

namespace {

constexpr int EXIT_STARTUP_FAILURE = 1;

}  // namespace

// The messages below are shown at start-up word for word; tests compare them.
void fill_algorithm_menu(MenuBar& bar, const std::string& params_file,
                         const std::string& custom_file) {
    // Several of the messages below begin with this text, so editing it alters each of them.
    const std::string where = "The algorithm parameter file " + params_file;
    // Tested before loading, so that an unreadable file gets its own message and not the one about
    // a missing entry.
    if (!is_readable(params_file)) throw StartupError(where + " is missing or cannot be read.");
    const auto algs = load_parameters(params_file, ALGS_KEY);
    // The pointer leads into algs, which therefore has to stay alive until the keys are copied out
    // below.
    const ParamValue* keys_value = algs ? algs->find(ALGS_KEY) : nullptr;
    if (!keys_value) throw StartupError(where + " has no " + quoted(ALGS_KEY) + " entry.");
    std::vector<std::string> keys;
    // Empty items are dropped here, so a list made up only of blanks ends in the error below.
    for (const auto& k : param_items(*keys_value))
        if (!k.empty()) keys.push_back(k);
    if (keys.empty())
        throw StartupError(where + " lists no algorithm in " + quoted(ALGS_KEY) + ".");

    for (const std::string& key : keys) {
        try {
            // Runs before the key's block is read, so a key that cannot be provided is reported
            // first. A throw for a later key leaves the items of earlier keys in the menu.
            require_algorithm(key, custom_file);
        } catch (const PluginError& e) {
            // Turned into a StartupError so that callers have one exception type to handle for a
            // menu that cannot be built.
            throw StartupError(e.what());
        }
        const auto block = load_parameters(params_file, key);
        if (!block)
            throw StartupError(where + " has no block for the algorithm " + quoted(key) + ".");
        const ParamValue* name = block->find(ALG_PRM_KEY_NAME);
        if (!name)
            throw StartupError("The block of the algorithm " + quoted(key) + " in " + params_file +
                               " has no " + quoted(ALG_PRM_KEY_NAME) + " entry.");

        // The bar is the Qt parent and so deletes the action.
        auto* action = new QAction(QString::fromStdString(param_text(*name)), &bar);
        action->setCheckable(true);
        QVariantMap data;
        data.insert(QString::fromLatin1(ALGO_DATA_KEY), QString::fromStdString(key));
        // Stores a copy of the block in the variant; this relies on the Q_DECLARE_METATYPE in the
        // header.
        data.insert(QString::fromLatin1(ALGO_DATA_PARAMS), QVariant::fromValue(*block));
        action->setData(data);
        // A key that already has an entry keeps its position and only gets the new action; an
        // unknown key is appended.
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
    fill_algorithm_menu(bar, catalogue_path(), custom_library_path());
}

int report_startup_failure(const std::string& message) {
    print_error(message);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Zarn"), QStringLiteral("Error:"));
    box.setInformativeText(QString::fromStdString(message));
    box.setStyleSheet(QStringLiteral("QLabel{min-width:200 px; min-height:30 px;}"));
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        box.show();
        // Gives the box one chance to be drawn before it goes out of scope.
        QCoreApplication::processEvents();
    } else {
        box.exec();
    }
    return EXIT_STARTUP_FAILURE;
}

}  // namespace zarn
