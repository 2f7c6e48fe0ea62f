// Pictures of the window and of every dialog, written to <build>/screenshots/ for a person to
// look at; the test checks that each was written.
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTimer>

#include "algo_test_support.h"
#include "gui/zarn_gui_export.h"
#include "gui_test_main.h"

using namespace zarn;
using namespace zarn::test;

// Drives the menus, the mouse and the controller until a scene is on screen, then writes it as a
// PNG under dir. Dialogs and menus go through save, which sizes and grabs one widget, while the
// whole window is grabbed directly. dir is set once in initTestCase, and every picture path is
// built on it. No picture is compared with an earlier one.
class ScreenshotTest : public WindowFixture {
    Q_OBJECT
    QString dir;

    // A failed QVERIFY in here returns from save alone: the failure is recorded, but the calling
    // slot goes on to its next picture.
    void save(QWidget* w, const QString& name) {
        QVERIFY(w);
        // A window's adjustSize keeps to two thirds of the screen, which cuts a long menu; an
        // open menu has its size already.
        if (!qobject_cast<QMenu*>(w)) w->adjustSize();
        // Delivers the layout and paint events still pending after the resize, so that the grab
        // sees the final size.
        QCoreApplication::processEvents();
        const QString path = dir + "/" + name + ".png";
        QVERIFY2(w->grab().save(path), qPrintable(path));
    }

    // Where a menu opens: the screen's top left corner, so that a long menu fits whole.
    QPoint menu_corner() const { return h->ui->screen()->availableGeometry().topLeft(); }

  private slots:
    // mkpath also succeeds when the folder exists, so a repeated run writes over the pictures of
    // the same name.
    void initTestCase() {
        WindowFixture::initTestCase();
        dir = QStringLiteral(ZARN_BUILD_DIR) + "/screenshots";
        QVERIFY(QDir().mkpath(dir));
    }
    void init() {
        WindowFixture::init();
        QVERIFY(QTest::qWaitForWindowExposed(h->ui.get()));
    }

    // Grabbed without save, whose adjustSize would change the size of the window.
    void empty_window() {
        QCoreApplication::processEvents();
        QVERIFY(h->ui->grab().save(dir + "/window_empty.png"));
    }

    // No class is selected explicitly: each stroke or click follows the add_class call of the
    // class it is meant for, so the order of these calls matters.
    void window_with_drawn_classes() {
        InputDisplay* train = h->ui->input_display;
        OutputDisplay* eval = h->ui->output_display;
        QVERIFY(add_class(*h, "Class0"));
        press(train, -0.6, 0.5);
        // 21 moves in steps of (0.02, -0.01): the last, at i = 20, lands on (-0.2, 0.3), which is
        // also the release point.
        for (int i = 0; i <= 20; ++i)
            move(train, -0.6 + i * 0.02, 0.5 - i * 0.01);
        release(train, -0.2, 0.3);
        h->ui->menu_bar->draw_gauss_menu->trigger();
        click(train, -0.5, 0.6);
        click(eval, -0.5, 0.5);
        QVERIFY(add_class(*h, "Class1"));
        press(train, 0.5, -0.5);
        move(train, 0.4, -0.3);
        release(train, 0.4, -0.3);
        click(eval, 0.5, -0.4);
        QVERIFY(add_class(*h, "Wide", "orange"));
        click(train, 0.6, 0.6);
        click(eval, 0.6, 0.5);
        // Trained as a student would: the nearest class mean, applied to Eval too.
        QVERIFY(choose_algorithm(*h, "EUCLIDEAN"));
        run_train(*h);
        run_eval(*h);
        QVERIFY2(!probe().error(), qPrintable(error_box_text(*h)));
        // One contour item on each canvas shows that both runs painted their surface, so the
        // picture cannot pass without one.
        QCOMPARE(train->canvas->contour_items().size(), std::size_t(1));
        QCOMPARE(eval->canvas->contour_items().size(), std::size_t(1));
        QCoreApplication::processEvents();
        QVERIFY(h->ui->grab().save(dir + "/window_drawn_classes.png"));
    }

    // Three of the dialogs come back from probe().second(), so each is saved before the next menu
    // item is triggered.
    void dialogs() {
        QVERIFY(add_class(*h, "A"));
        h->ui->menu_bar->add_class_menu->trigger();
        save(probe().second(), "dialog_add_class");
        h->ui->menu_bar->set_scolor_menu->trigger();
        save(probe().second(), "dialog_surface_color");
        h->ui->menu_bar->set_gaussian_menu->trigger();
        save(probe().second(), "dialog_set_gaussian");
        h->ui->menu_bar->set_range_menu->trigger();
        save(probe().settings(), "dialog_set_ranges");
        h->ui->menu_bar->about_menu->trigger();
        save(probe().dialog(), "box_about");
        h->ui->menu_bar->export_menu->trigger();
        save(h->ui->findChild<ExportDialog*>(), "dialog_export_picture");
        h->set_gauss();
        h->set_point();
        probe().change_ranges_inverted_bound(1, 0);
        save(probe().warning(), "box_warning");
        // Shows the error box through the probe with a made-up message, so no run has to fail for
        // the picture.
        probe().display_error(
            QString::fromStdString(fill_message(BASE_EXCEPT, {TRAIN_EXCEPT, "trace"})));
        save(probe().error(), "box_error");
    }

    void import_dialog_and_recent_files() {
        probe().open_import(QStringLiteral(ZARN_EXAMPLES_DIR "/iris.csv"), true);
        QVERIFY(wait_for_run(*h));
        save(probe().import_dialog(), "dialog_import");
        // A local that lives to the end of the slot, so it outlasts both the opening of the files
        // and the picture of the menu.
        const TempDir files("zarn_screenshot_recent");
        for (const char* name : {"moons.csv", "zarn_train.csv", "zarn_eval.csv"})
            h->open_file(h->ui->input_display,
                         QString::fromStdString(files.file(name, "A,0.1,0.2\nB,0.3,0.4\n")));
        QMenu* recent = h->ui->menu_bar->recent_menu;
        // popup returns at once, where exec would block until the menu closed and the grab would
        // never be reached in time.
        recent->popup(menu_corner());
        QVERIFY(QTest::qWaitForWindowExposed(recent));
        save(recent, "menu_file_open_recent");
        recent->hide();
    }

    void menus() {
        QVERIFY(add_class(*h, "Class0"));
        QVERIFY(add_class(*h, "Class1"));
        MenuBar* m = h->ui->menu_bar;
        const std::pair<QMenu*, const char*> all[] = {
            {m->zarn_menu, "menu_zarn"},
            {m->file_menu, "menu_file"},
            {m->edit_menu, "menu_edit"},
            {m->settings_menu, "menu_edit_settings"},
            {m->clear_train, "menu_edit_clear_train"},
            {m->view_menu, "menu_view"},
            {m->class_menu, "menu_classes"},
            {m->pattern_menu, "menu_patterns"},
            {m->demo_menu, "menu_demo"},
            {m->demo(PatternId::TwoGaussian).menu, "menu_demo_two_gaussian"},
            {m->algo_menu, "menu_algorithms"},
            {m->process_menu, "menu_process"}};
        // Each menu is opened by itself and hidden before the next. An entry whose menu is empty
        // yields neither a picture nor a failure.
        for (const auto& [menu, name] : all) {
            if (menu->actions().isEmpty()) continue;  // an empty menu does not open
            menu->popup(menu_corner());
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            save(menu, name);
            menu->hide();
        }
    }

    // Edit with a step to undo and one to redo, named after them.
    void edit_menu_with_undo() {
        QVERIFY(add_class(*h, "Class0"));
        h->ui->menu_bar->draw_gauss_menu->trigger();
        click(h->ui->input_display, 0.2, 0.2);
        click(h->ui->input_display, -0.3, 0.1);
        // The two clicks are two steps; undoing one leaves the click at (0.2, 0.2) to undo and the
        // one at (-0.3, 0.1) to redo.
        h->undo();
        QMenu* edit = h->ui->menu_bar->edit_menu;
        edit->popup(menu_corner());
        QVERIFY(QTest::qWaitForWindowExposed(edit));
        save(edit, "menu_edit_undo");
        edit->hide();
    }
};

ZARN_GUI_TEST_MAIN(ScreenshotTest)
#include "test_gui_screenshots.moc"
