// The program entry: one Qt application and one controller.
#include <QApplication>
#include <QLoggingCategory>
#include <clocale>
#include <optional>

#include "app/zarn_gui_events.h"
#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_common.h"

int main(int argc_given, char** argv_given) {
    // Diagnostics at INFO: debug records are dropped, everything above is shown. Qt's own
    // categories keep their info records to themselves (the painter's would flood the terminal).
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.info=false"));

    // Command-line arguments are not for Qt. The program takes one: a file to open (as a
    // desktop entry's "zarn %f" gives it); anything else is ignored.
    const bool one_file = argc_given == 2 && argv_given[1][0] != '\0' && argv_given[1][0] != '-';
    const QString file = one_file ? QString::fromLocal8Bit(argv_given[1]) : QString();
    static int argc = 1;
    static char name[] = "zarn";
    static char* argv[] = {name, nullptr};
    std::optional<QApplication> app;
    zarn::make_application(app, argc, argv);
    // Qt set the C locale from the environment; libraries that print or parse numbers with the
    // C library must still use a decimal point.
    std::setlocale(LC_NUMERIC, "C");

    try {
        zarn::EventHandler handler;
        if (!file.isEmpty())
            zarn::run_guarded([&] { handler.open_file(handler.ui->input_display, file); });
        QApplication::exec();
    } catch (const zarn::StartupError& e) {
        // The algorithm catalogue or a custom algorithm cannot make the Algorithms menu.
        return zarn::report_startup_failure(e.what());
    }
    return 0;
}
