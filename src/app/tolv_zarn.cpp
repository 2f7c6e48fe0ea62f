// The program entry: one Qt application and one controller.
#include <QApplication>
#include <QLoggingCategory>
#include <clocale>

#include "app/zarn_gui_events.h"
#include "gui/zarn_gui_algorithms.h"

int main(int, char**) {
    // Diagnostics at INFO: debug records are dropped, everything above is shown. Qt's own
    // categories keep their info records to themselves (the painter's would flood the terminal).
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.info=false"));

    // Command-line arguments are not for Qt: the program takes none.
    static int argc = 1;
    static char name[] = "zarn";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // Qt set the C locale from the environment; libraries that print or parse numbers with the
    // C library must still use a decimal point.
    std::setlocale(LC_NUMERIC, "C");

    try {
        zarn::EventHandler handler;
        QApplication::exec();
    } catch (const zarn::StartupError& e) {
        // The algorithm catalogue or a custom algorithm cannot make the Algorithms menu.
        return zarn::report_startup_failure(e.what());
    }
    return 0;
}
