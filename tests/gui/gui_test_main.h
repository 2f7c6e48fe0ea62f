// The main function of a window test: QTEST_MAIN's, with the application made as the program
// makes it (make_application: Qt's start-up stays out of the sanitizer build's leak check).
#pragma once

#include <QApplication>
#include <QTest>
#include <optional>

#include "gui/zarn_gui_common.h"

#define ZARN_GUI_TEST_MAIN(TestObject)            \
    int main(int argc, char** argv) {             \
        std::optional<QApplication> app;          \
        zarn::make_application(app, argc, argv);  \
        app->setAttribute(Qt::AA_Use96Dpi, true); \
        TestObject tc;                            \
        QTEST_SET_MAIN_SOURCE_PATH                \
        return QTest::qExec(&tc, argc, argv);     \
    }
