// The main window driven through its menus, dialogs and the mouse.
#include <QActionGroup>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QMenu>
#include <QStatusBar>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QWidgetAction>
#include <memory>

#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_guide.h"
#include "gui_test_main.h"
#include "gui_test_support.h"
#include "support/tolv_config_dir.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Menu contents as text: "---" for a separator, "Title >" for a submenu.
QStringList menu_texts(const QMenu* menu) {
    QStringList out;
    // The tests run in order, and plain text is what remains after separators, submenus and widget
    // actions. A widget action's default widget must be a QLabel, because its text is read
    // straight through the cast.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << "---";
        else if (a->menu())
            out << a->text() + " >";
        else if (auto* w = qobject_cast<QWidgetAction*>(a); w && w->defaultWidget())
            out << "[" + qobject_cast<QLabel*>(w->defaultWidget())->text() + "]";
        else
            out << a->text();
    }
    return out;
}

// The nine axis ticks the tests expect for a range: ticks(-1, 1) runs from -1 to 1 in steps of
// 0.25, ticks(0, 10) in steps of 1.25.
std::vector<double> ticks(double a, double b) {
    return linspace(a, b, 9);
}

// The tolerance is absolute and inclusive, and a NaN on either side gives false. Tests that use
// the mouse pass a wider one, since a click can only land on a whole pixel.
bool near(double a, double b, double tol = 1e-9) {
    return std::abs(a - b) <= tol;
}

}  // namespace

// Qt Test runs the private slots as tests, with init() before each of them, so no test depends on
// what another left behind. The two submit helpers stay outside the slots section so that they are
// not run as tests. Because the class has Q_OBJECT and lives in a .cpp file, the moc output must
// be included at the end.
class WindowTest : public WindowFixture {
    Q_OBJECT

    // Set Ranges: the eight entries of the dialog, then Submit.
    void submit_ranges(const QStringList& texts) {
        // The menu entry opens the dialog, so it has to be triggered before the probe is asked for
        // it. A failing QVERIFY in here returns only from this helper; the calling test still runs
        // on.
        menus()->set_range_menu->trigger();
        Settings* s = probe().settings();
        QVERIFY(s);
        // Entries go Train X min, X max, Y min, Y max, then the same four for Eval. With fewer
        // than eight texts the remaining entries keep the preset words they opened with.
        for (int i = 0; i < 8 && i < texts.size(); ++i)
            s->input[i]->setText(texts[i]);
        s->submit->click();
    }

    // Set Gaussian with the given count and covariance entries, then Submit.
    void submit_brush(const QString& count, const QStringList& cov) {
        // Opens the dialog anew on each call, so one test can submit many settings in a row.
        menus()->set_gaussian_menu->trigger();
        Second* s = probe().second();
        QVERIFY(s);
        s->num_size->setText(count);
        // The covariance is typed row by row: cov[0] and cov[3] are the variances on the diagonal.
        // The list must hold at least four texts. setText() does not pass through a line edit's
        // validator, so entries that could not be typed, such as a negative count, still reach
        // Submit.
        for (int i = 0; i < 4; ++i)
            s->cov[i]->setText(cov[i]);
        s->submit->click();
    }

  private slots:
    void init() {
        // This slot hides the fixture's init(), so the fixture's has to be called by name, and
        // first, because the next line already uses h->ui.
        WindowFixture::init();
        // Widget geometry and mouse positions can be relied on only once the window is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(h->ui.get()));
    }

    // --- window, menus, log -------------------------------------------------------------

    void window_appearance() {
        MainWindow* w = h->ui.get();
        QCOMPARE(w->windowTitle(), QString("Zarn"));
        QCOMPARE(w->size(), QSize(800, 768));
        QVERIFY(w->isVisible());
        // Every listed size must be in the icon itself; a size that the icon would have to scale
        // to is not among its available sizes.
        const QList<QSize> sizes = w->windowIcon().availableSizes();
        for (int s : {16, 24, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(s, s)), "icon size");
        // A native menu bar, as on macOS, would leave the window and change its layout.
        QVERIFY(!w->menu_bar->isNativeMenuBar());
        QCOMPARE(train()->label->text(), QString("Train:"));
        QCOMPARE(eval()->label->text(), QString("Eval:"));
        QCOMPARE(w->process_desc->label->text(), QString("Process Log:"));
        QVERIFY(w->process_desc->output->isReadOnly());
        // QFontInfo reports the font actually in use, not the one asked for, so a fallback to a
        // proportional font is caught here.
        QVERIFY(QFontInfo(w->process_desc->output->font()).fixedPitch());
        // Train above Eval on the left, the log over the whole height on the right, the two
        // columns about equally wide.
        QVERIFY(train()->geometry().bottom() < eval()->geometry().top());
        // The log's height is compared with the span from the top of Train to the bottom of Eval,
        // less 40 pixels of slack for margins and labels.
        const QRect log = w->process_desc->geometry();
        QVERIFY(log.left() > train()->geometry().right());
        QVERIFY(log.height() > eval()->geometry().bottom() - train()->geometry().top() - 40);
        // Both widths are converted before dividing, since an integer division would cut every
        // ratio below 1 to 0.
        const double ratio = double(train()->width()) / double(log.width());
        QVERIFY2(ratio > 0.8 && ratio < 1.25, qPrintable(QString::number(ratio)));
    }

    // Checks the whole menu tree in a fresh window: order, separators, submenus and the check
    // marks at the start. An entry that is added, renamed or moved has to be changed here as well.
    void menu_tree() {
        MenuBar* m = menus();
        QStringList titles;
        for (QAction* a : m->actions())
            titles << a->text();
        QCOMPARE(titles, QStringList({"ZARN", "File", "Edit", "View", "Classes", "Patterns", "Demo",
                                      "Algorithms", "Process"}));
        QCOMPARE(menu_texts(m->zarn_menu), QStringList({"About", "Quit", "---", "User Guide"}));
        QCOMPARE(menu_texts(m->file_menu),
                 QStringList({"Load Train Data", "Load Eval Data", "---", "Save Train As...",
                              "Save Eval As...", "---", "Save Model As...", "Load Model", "---",
                              "Save Parameters As...", "Load Parameters", "---",
                              "Import Data Set...", "Open Recent >", "---", "Export Picture...",
                              "Copy Picture", "Save Log As...", "Copy Log"}));
        QCOMPARE(menu_texts(m->edit_menu),
                 QStringList({"Undo", "Redo", "---", "Settings >", "---", "Clear Process Log",
                              "Clear Train >", "Clear Eval >", "Clear All", "Reset"}));
        QCOMPARE(menu_texts(m->settings_menu),
                 QStringList({"Set Ranges", "Set Gaussian", "Set Color", "Normalize Data"}));
        QCOMPARE(menu_texts(m->clear_train),
                 QStringList({"Clear Data", "Clear Results", "Clear All"}));
        QCOMPARE(menu_texts(m->clear_eval),
                 QStringList({"Clear Data", "Clear Results", "Clear All"}));
        QCOMPARE(menu_texts(m->view_menu),
                 QStringList({"Print Confusion Matrix", "---", "Surface >", "Show Model",
                              "Mark Errors", "Legend", "Training Replay"}));
        QCOMPARE(menu_texts(m->surface_menu), QStringList({"Regions", "Confidence"}));
        // Regions is the surface style at the start, and the view options below are all off.
        QVERIFY(m->surface_regions->isChecked() && !m->surface_confidence->isChecked());
        QVERIFY(!m->show_model->isChecked() && !m->mark_errors->isChecked() &&
                !m->legend->isChecked() && !m->training_replay->isChecked());
        // Without a class the menu ends in its separator. The reset test expects exactly these
        // three entries again once all classes are gone.
        QCOMPARE(menu_texts(m->class_menu), QStringList({"Add Class", "Delete Class", "---"}));
        QCOMPARE(menu_texts(m->pattern_menu), QStringList({"Draw Points", "Draw Gaussian"}));
        QCOMPARE(menu_texts(m->demo_menu),
                 QStringList({"Two Gaussian >", "Four Gaussian >", "Overlapping Gaussian >",
                              "Two Ellipses >", "Four Ellipses >", "Rotated Ellipses >",
                              "Toroidal >", "Yin-Yang >"}));
        // The first entry of each demo menu is a widget action with a label, which is why
        // menu_texts() gives it in square brackets.
        for (const MenuBar::DemoMenu& d : m->demo_menus)
            QCOMPARE(menu_texts(d.menu), QStringList({"[Set Parameters]", "Train", "Eval"}));
        QCOMPARE(m->demo(PatternId::TwoGaussian).train->text(), QString(WINDOW_TRAIN));
        QCOMPARE(m->demo(PatternId::YinYang).eval->text(), QString(WINDOW_EVAL));
        QCOMPARE(menu_texts(m->process_menu),
                 QStringList({"Train ...", "Evaluate ...", "Compare All Algorithms...",
                              "Experiment...", "---", "Live Training"}));
        QVERIFY(m->live_training_menu->isCheckable() && !m->live_training_menu->isChecked());
        QCOMPARE(m->train_menu->shortcut(), QKeySequence("Ctrl+T"));
        QCOMPARE(m->eval_menu->shortcut(), QKeySequence("Ctrl+E"));

        QVERIFY(m->set_normalize_menu->isCheckable() && !m->set_normalize_menu->isChecked());
        QVERIFY(m->set_confusion_matrix->isCheckable() && m->set_confusion_matrix->isChecked());
        QVERIFY(m->draw_points_menu->isChecked() && !m->draw_gauss_menu->isChecked());
        // In an exclusive group, checking one action unchecks the one before it, so at most one
        // class and one algorithm can be selected.
        QVERIFY(m->class_group->isExclusive() && m->algo_group->isExclusive());
        QVERIFY(m->styleSheet().contains("lightgray") && m->styleSheet().contains("darkgray"));
    }

    void about_box() {
        menus()->about_menu->trigger();
        QMessageBox* box = probe().dialog();
        QVERIFY(box && box->isVisible());
        // A box run through exec() would be modal and keep trigger() from returning, so the checks
        // after it would not be reached until someone closed it.
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(), QString("Zarn"));
        QCOMPARE(box->windowTitle(), QString("About ZARN"));
        QCOMPARE(box->informativeText(),
                 QString("Version: v3.0.0 beta\n\nThis software is intended to be used for "
                         "educational purposes. Please direct any feedback or questions to ") +
                     SUPPORT_EMAIL + ".");
    }

    // ZARN > User Guide renders the guide with its pictures; a guide that cannot be read is
    // a warning and no window.
    void user_guide_window() {
        // The failing path comes first, while no guide window exists yet, so the null check below
        // shows that the failed attempt created none.
        probe().open_guide(QStringLiteral("/nonexistent/USER_GUIDE.md"));
        QVERIFY(!probe().guide());
        QVERIFY(probe().warning());
        QVERIFY2(
            probe().warning()->informativeText().startsWith("The user guide could not be opened: "),
            qPrintable(probe().warning()->informativeText()));

        // In a build the guide is the source tree's.
        QVERIFY(user_guide_path().ends_with("docs/USER_GUIDE.md"));
        menus()->guide_menu->trigger();
        GuideWindow* guide = probe().guide();
        QVERIFY(guide && guide->isVisible());
        QCOMPARE(guide->path(), QString::fromStdString(user_guide_path()));
        QTextDocument* doc = guide->browser->document();
        QVERIFY(doc->toPlainText().contains(QStringLiteral("Zarn")));
        // Its first picture, named relative to the guide's folder, is found and loaded.
        const QVariant image =
            doc->resource(QTextDocument::ImageResource, QUrl("images/window_empty.png"));
        // A picture that is not found can come back as an invalid variant or as a null image, so
        // both are ruled out.
        QVERIFY(image.isValid() && !image.value<QImage>().isNull());
        // The same item again raises the one window.
        menus()->guide_menu->trigger();
        // The pointer is compared, not the content: a second window showing the same text would
        // fail.
        QCOMPARE(probe().guide(), guide);
        // Saving a picture does not create missing folders, so the folder has to be there first.
        QDir().mkpath(QStringLiteral(ZARN_BUILD_DIR "/screenshots"));
        QVERIFY(guide->grab().save(
            QStringLiteral(ZARN_BUILD_DIR "/screenshots/window_user_guide.png")));
        guide->close();
    }

    // The status bar is there from the start: the first notice changes no display's size, and
    // no notice covers the pointer's read-out.
    void status_bar_is_there_from_the_start() {
        QVERIFY(h->ui->statusBar()->isVisible());
        // The sizes are taken before the first notice appears, as they are the reference for the
        // comparison after it.
        const QSize train_size = train()->canvas->size(), eval_size = eval()->canvas->size();
        menus()->copy_picture_menu->trigger();
        // Pending layout events must be handled before the sizes are compared; otherwise a resize
        // caused by the notice would still be in the queue and go unseen.
        QApplication::processEvents();
        QCOMPARE(h->ui->notice->text(), QStringLiteral("Picture copied"));
        QCOMPARE(train()->canvas->size(), train_size);
        QCOMPARE(eval()->canvas->size(), eval_size);
        // The coordinates go straight to the hover handler instead of through a mouse move, so no
        // pixel rounding gets in and the text can be compared exactly, with three decimals.
        h->hovered(train(), 0.25, -0.5, true);
        QVERIFY(probe().readout()->isVisible());
        QCOMPARE(probe().readout()->text(), QStringLiteral("x 0.250  y -0.500"));
        // A notice goes after its time; the read-out stays.
        QTRY_COMPARE_WITH_TIMEOUT(h->ui->notice->text(), QString(), 7000);
        QCOMPARE(probe().readout()->text(), QStringLiteral("x 0.250  y -0.500"));
    }

    void quit_ends_event_loop_with_status_zero() {
        // The timer fires only after exec() has started the loop. Triggered directly before
        // exec(), quitting would have no loop to end, and exec() would not return.
        QTimer::singleShot(0, menus()->quit, &QAction::trigger);
        QCOMPARE(QApplication::exec(), 0);
    }

    void clear_process_log() {
        // The first text has no line break and the second brings its own. The break after "one" in
        // the expected log therefore comes from append(), while the one after "two" is part of the
        // text.
        h->ui->process_desc->append("one");
        h->ui->process_desc->append("two\n");
        QCOMPARE(log_text(*h), QString("one\ntwo\n"));
        menus()->clear_des_menu->trigger();
        QCOMPARE(log_text(*h), QString());
        // Markup stays text.
        h->ui->process_desc->append("<b>x</b>");
        QCOMPARE(log_text(*h), QString("<b>x</b>"));
    }

    void only_the_last_warning_stays() {
        menus()->draw_gauss_menu->trigger();  // no class yet: a warning
        // A QPointer turns null when its box is deleted, so the later check holds whether the old
        // warning was destroyed or only hidden.
        QPointer<QMessageBox> first = probe().warning();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->text(), QString("Warning:"));
        QCOMPARE(first->informativeText(), QString("Warning: Please select an input class."));
        QVERIFY(!first->isModal());
        // The second mode change also happens without a class, so it raises its own warning, which
        // must replace the first.
        menus()->draw_points_menu->trigger();
        QVERIFY(probe().warning() && probe().warning()->isVisible());
        QVERIFY(!first || !first->isVisible());
        // The mode was still set, and the check marks follow it.
        QVERIFY(menus()->draw_points_menu->isChecked() && !menus()->draw_gauss_menu->isChecked());
        QCOMPARE(train()->draw, std::string("point"));
    }

    // --- classes and colours -------------------------------------------------------------

    void add_class_dialog_form() {
        menus()->add_class_menu->trigger();
        Second* s = probe().second();
        QVERIFY(s && s->isVisible() && !s->isModal());
        QCOMPARE(s->windowTitle(), QString("Add Class"));
        QCOMPARE(s->add_class->placeholderText(), QString("Add_Class"));
        QCOMPARE(s->add_class->text(), QString());
        // Index 0 is the placeholder "color", which leaves 148 real colour names starting at index
        // 1.
        QCOMPARE(s->p_color->count(), 149);
        QCOMPARE(s->p_color->currentText(), QString("color"));
        QCOMPARE(s->p_color->itemText(1), QString("aliceblue"));
        QCOMPARE(s->p_color->maxVisibleItems(), 6);
        QVERIFY(!s->windowIcon().isNull());
        // The pending colour was reset after the dialog opened.
        QVERIFY(train()->color_c.is_unset() && eval()->color_c.is_unset());
    }

    // Presets come in the order magenta, green, purple. A takes magenta and B takes green;
    // deleting A frees magenta, so C gets it, and D goes on to purple because B still holds green.
    void preset_colours_are_handed_out_and_return() {
        QVERIFY(add_class(*h, "A"));
        QVERIFY(add_class(*h, "B"));
        QCOMPARE(entry(train(), "A")->color, std::string("magenta"));
        QCOMPARE(entry(eval(), "A")->color, std::string("magenta"));
        QCOMPARE(entry(train(), "B")->color, std::string("green"));
        QVERIFY(log_text(*h).contains("Classes: added class 'A'\nClasses: added class 'B'"));
        // Delete A: its colour is the next preset again.
        class_action(*h, "A")->trigger();
        menus()->delete_class_menu->trigger();
        QVERIFY(log_text(*h).endsWith("Classes: deleted class 'A'"));
        QVERIFY(!entry(train(), "A") && !entry(eval(), "A"));
        QVERIFY(add_class(*h, "C"));
        QCOMPARE(entry(train(), "C")->color, std::string("magenta"));
        QVERIFY(add_class(*h, "D"));
        QCOMPARE(entry(train(), "D")->color, std::string("purple"));
    }

    void picked_colour_is_never_preset_while_in_use() {
        QVERIFY(add_class(*h, "R", "red"));
        QCOMPARE(entry(train(), "R")->color, std::string("red"));
        QCOMPARE(entry(eval(), "R")->color, std::string("red"));
        std::vector<std::string> seen;
        // Nine classes, C0 to C8, on top of R: enough to go through the presets and see what is
        // handed out after them.
        for (int i = 0; i < 9; ++i) {
            const std::string name = std::string(1, 'C').append(std::to_string(i));
            QVERIFY(add_class(*h, name));
            seen.push_back(entry(train(), name)->color);
        }
        QCOMPARE(seen.front(), std::string("magenta"));
        // This must come before red is appended to the list below, since afterwards it would
        // always be found.
        QVERIFY(std::find(seen.begin(), seen.end(), "red") == seen.end());
        // Every class has its own colour even after the palette ran out.
        seen.push_back("red");
        // adjacent_find() compares neighbours only, so the ten colours are sorted first to bring
        // equal names together.
        std::sort(seen.begin(), seen.end());
        QVERIFY(std::adjacent_find(seen.begin(), seen.end()) == seen.end());
    }

    void placeholder_pick_refuses_the_class() {
        QVERIFY(add_class(*h, "A", "red"));
        menus()->add_class_menu->trigger();
        Second* s = probe().second();
        // Red already belongs to A, so this pick is refused, and going back to the placeholder
        // does not undo the refusal. The pending colour is then rejected, a state apart from the
        // unset one that a freshly opened dialog has.
        s->p_color->setCurrentIndex(s->p_color->findText("red"));  // in use: refused
        s->p_color->setCurrentIndex(0);                            // back to "color"
        QVERIFY(log_text(*h).endsWith("Please choose a color"));
        QVERIFY(train()->color_c.is_rejected() && eval()->color_c.is_rejected());
        s->add_class->setText("B");
        // Submit closes the dialog and may delete it, so the checks after the click go through a
        // guarded pointer and not through s.
        QPointer<Second> guard = s;
        s->submit->click();
        QVERIFY(!entry(train(), "B"));
        QVERIFY(!log_text(*h).contains("added class 'B'"));
        // Submit still emptied the field and closed the dialog.
        QVERIFY(!guard || (guard->add_class->text().isEmpty() && !guard->isVisible()));
    }

    // Two rounds with the same used colour. As the only pick it leaves nothing to commit, so B is
    // not created. After navy it is refused too, but navy stays pending and B gets it.
    void used_colour_is_refused_unless_a_free_pick_is_pending() {
        QVERIFY(add_class(*h, "A"));  // magenta
        menus()->add_class_menu->trigger();
        Second* s = probe().second();
        s->p_color->setCurrentIndex(s->p_color->findText("magenta"));
        QVERIFY(log_text(*h).endsWith(
            "Choose a color that has not been picked yet\nColors already picked['magenta']"));
        s->add_class->setText("B");
        s->submit->click();
        QVERIFY(!entry(train(), "B"));

        // A free pick first, then a used one: Submit commits the free one.
        menus()->add_class_menu->trigger();
        // The first Submit closed the earlier dialog, so the pointer has to be fetched again for
        // the new one.
        s = probe().second();
        s->p_color->setCurrentIndex(s->p_color->findText("navy"));
        s->p_color->setCurrentIndex(s->p_color->findText("magenta"));
        s->add_class->setText("B");
        s->submit->click();
        QVERIFY(entry(train(), "B"));
        QCOMPARE(entry(train(), "B")->color, std::string("navy"));
    }

    void duplicate_or_empty_name_changes_nothing() {
        QVERIFY(add_class(*h, "A"));
        const QString before = log_text(*h);
        // The helper returns true although no class is added, so its result says that the dialog
        // was worked through, not that the class now exists.
        QVERIFY(add_class(*h, "A"));
        QVERIFY(add_class(*h, ""));
        QCOMPARE(log_text(*h), before);
        // The controller's names, the display's entries and the menu's actions have to stay in
        // step, so all three are checked for exactly one class.
        QCOMPARE(probe().total_names(), std::vector<std::string>{"A"});
        QCOMPARE(train()->class_info.size(), std::size_t(1));
        QCOMPARE(h->ui->menu_bar->class_group->actions().size(), 1);
    }

    void selecting_and_deleting_classes() {
        for (const char* n : {"A", "B", "C"})
            QVERIFY(add_class(*h, n));
        // Adding a class also selects it, so after A, B and C the current class is C.
        QCOMPARE(train()->current_class, std::optional<std::string>("C"));
        // Both displays hold the controller's own list.
        QVERIFY(train()->t_current_class == &probe().total_names());
        QVERIFY(eval()->t_current_class == &probe().total_names());
        QVERIFY(probe().classes().value_or(false));

        // Deleting A from A, B, C leaves B, C and moves the selection to B. The displays, the
        // menu's check mark and the controller must all agree on the new choice.
        class_action(*h, "A")->trigger();
        QCOMPARE(eval()->current_class, std::optional<std::string>("A"));
        menus()->delete_class_menu->trigger();
        QCOMPARE(probe().total_names(), (std::vector<std::string>{"B", "C"}));
        QCOMPARE(train()->current_class, std::optional<std::string>("B"));
        QVERIFY(class_action(*h, "B")->isChecked());
        QCOMPARE(probe().item_now().second, std::optional<std::string>("B"));

        // These two calls remove B and then C. With the list empty there is no current class any
        // more, and item_now() holds no name.
        menus()->delete_class_menu->trigger();
        menus()->delete_class_menu->trigger();
        QVERIFY(probe().total_names().empty());
        QVERIFY(train()->class_info.empty() && eval()->class_info.empty());
        QVERIFY(menus()->class_group->actions().isEmpty());
        QVERIFY(!probe().item_now().second);
        // Nothing left: another Delete does nothing.
        const QString before = log_text(*h);
        menus()->delete_class_menu->trigger();
        QCOMPARE(log_text(*h), before);
    }

    void reset_deletes_every_class_and_restores_the_palette() {
        for (const char* n : {"A", "B", "C"})
            QVERIFY(add_class(*h, n));
        // A point and a surface are drawn first, so that the empty item lists checked after the
        // reset mean that something was removed.
        click(train(), 0.1, 0.1);
        train()->canvas->contourf({-1, 1}, {-1, 1}, Eigen::MatrixXd::Zero(2, 2), "winter", 0.4);
        menus()->reset_menu->trigger();
        QVERIFY(
            log_text(*h).endsWith("Classes: deleted class 'A'\nClasses: deleted class 'B'\n"
                                  "Classes: deleted class 'C'"));
        QCOMPARE(menu_texts(menus()->class_menu),
                 QStringList({"Add Class", "Delete Class", "---"}));
        QVERIFY(probe().total_names().empty() && probe().color_bank().empty());
        QVERIFY(train()->class_info.empty() && eval()->class_info.empty());
        // The whole list is compared, order included, because the order decides which colour the
        // next class gets. That is why D is magenta again.
        QCOMPARE(probe().standard_colors(), STANDARD_COLORS);
        QVERIFY(train()->canvas->contour_items().empty());
        QVERIFY(train()->canvas->scatter_items().empty());
        QVERIFY(add_class(*h, "D"));
        QCOMPARE(entry(train(), "D")->color, std::string("magenta"));
    }

    // --- colour map and brush dialogs -----------------------------------------------------

    void surface_colour_dialog() {
        menus()->set_scolor_menu->trigger();
        Second* s = probe().second();
        QVERIFY(s && s->isVisible());
        QCOMPARE(s->windowTitle(), QString("Pick a Surface Color Map"));
        QCOMPARE(s->surface_color->placeholderText(), QString("winter"));
        QCOMPARE(train()->surface_color, std::string("winter"));
        // Valid and invalid names alternate on purpose: after "viridis" an unknown name must go
        // back to "winter", and a colour map that merely stayed as it was would fail. Empty text
        // counts as unknown.
        const std::pair<QString, std::string> cases[] = {{"viridis", "viridis"},
                                                         {"nonsense", "winter"},
                                                         {"jet", "jet"},
                                                         {"", "winter"},
                                                         {"magma_r", "magma_r"}};
        // The dialog stays open after Submit, so the same pointer serves every case. The field is
        // emptied each time, ready for the next name.
        for (const auto& [typed, expected] : cases) {
            s->surface_color->setText(typed);
            s->submit->click();
            QCOMPARE(train()->surface_color, expected);
            QCOMPARE(s->surface_color->text(), QString());
            QVERIFY(s->isVisible());
        }
    }

    void gaussian_brush_dialog_presets() {
        // A value unlike the preset is set first. The dialog must still open with 25, and
        // submitting it untouched must write 25 over the 3, which shows that the presets are
        // really applied.
        train()->num_points = 3;
        menus()->set_gaussian_menu->trigger();
        Second* s = probe().second();
        QCOMPARE(s->windowTitle(), QString("Gaussian Pattern(Set Gaussian)"));
        // form_rows() gives rows, then groups in a row, then line edits in a group: here one edit
        // for the count, and four for the covariance.
        const auto rows = form_rows(s->windowLayout);
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(rows[0].size(), std::size_t(1));
        QCOMPARE(rows[0][0].size(), std::size_t(1));
        QCOMPARE(rows[1][0].size(), std::size_t(4));
        QCOMPARE(rows[0][0][0]->text(), QString("25"));
        QStringList covs;
        for (QLineEdit* e : rows[1][0])
            covs << e->text();
        QCOMPARE(covs, QStringList({"0.0500", "0.0000", "0.0000", "0.0500"}));
        QPointer<Second> guard = s;
        s->submit->click();
        QVERIFY(!guard || !guard->isVisible());
        for (PlotDisplay* d :
             {static_cast<PlotDisplay*>(train()), static_cast<PlotDisplay*>(eval())}) {
            // One Submit sets the brush of both displays, even though the 3 was put into Train
            // only.
            QCOMPARE(d->num_points, std::optional<std::int64_t>(25));
            QVERIFY(d->cov.isApprox((Eigen::Matrix2d() << 0.05, 0, 0, 0.05).finished()));
        }
    }

    void gaussian_brush_typed_numbers() {
        // Typed as a user types, through the validators, whatever the system locale says.
        menus()->set_gaussian_menu->trigger();
        Second* s = probe().second();
        s->num_size->clear();
        // Key clicks pass through the validator one character at a time, unlike setText(), so a
        // validator that wanted a decimal comma would drop or refuse the point.
        QTest::keyClicks(s->num_size, "7");
        s->cov[0]->clear();
        QTest::keyClicks(s->cov[0], "0.03");
        s->cov[3]->clear();
        // Exponent notation has to be accepted while it is being typed: 2e-2 arrives as 0.02 in
        // the lower right entry.
        QTest::keyClicks(s->cov[3], "2e-2");
        QCOMPARE(s->cov[0]->text(), QString("0.03"));
        s->submit->click();
        QCOMPARE(train()->num_points, std::optional<std::int64_t>(7));
        QCOMPARE(train()->cov(0, 0), 0.03);
        QCOMPARE(eval()->cov(1, 1), 0.02);
    }

    // --- drawing --------------------------------------------------------------------------

    void single_click_adds_one_point() {
        QVERIFY(add_class(*h, "A"));
        // The number of items is noted before the press, because the class's scatter item only
        // joins the canvas with its first point.
        const std::size_t items = train()->canvas->scatter_items().size();
        click(train(), 0.25, -0.5);
        // The entry is looked up once and read again after later clicks. No class is added or
        // removed in between.
        const ClassEntry* e = entry(train(), "A");
        QCOMPARE(e->x.size(), std::size_t(1));
        QVERIFY(near(e->x[0], 0.25, 0.02) && near(e->y[0], -0.5, 0.02));
        QVERIFY(!e->fresh);
        QVERIFY(e->item);
        QCOMPARE(e->item->count(), std::size_t(1));
        QCOMPARE(e->item->color(), QColor(255, 0, 255));
        QCOMPARE(train()->canvas->scatter_items().size(), items + 1);
        // The next press reuses the item; the Eval display is untouched.
        click(train(), 0.5, 0.5);
        QCOMPARE(train()->canvas->scatter_items().size(), items + 1);
        QCOMPARE(e->item->count(), std::size_t(2));
        // Both displays know the class, but each keeps its own points.
        QVERIFY(entry(eval(), "A")->x.empty());
        // Drawing on Eval works the same.
        click(eval(), -0.3, 0.3);
        QCOMPARE(entry(eval(), "A")->x.size(), std::size_t(1));
    }

    // Three points are expected: the press, the move to 0.1, 0.1 and the move to 0.2, 0.2. The two
    // moves outside are skipped without ending the stroke. The release ends it although it happens
    // outside the axes, so the last move adds nothing.
    void stroke_skips_outside_and_resumes() {
        QVERIFY(add_class(*h, "A"));
        press(train(), 0.0, 0.0);
        move(train(), 0.1, 0.1);
        move(train(), 5.0, 0.1);  // far outside the axes
        move(train(), 0.1, -5.0);
        move(train(), 0.2, 0.2);  // back inside, button still held
        release(train(), 3.0, 3.0);
        move(train(), 0.3, 0.3);  // after the release
        QCOMPARE(entry(train(), "A")->x.size(), std::size_t(3));
        QVERIFY(!train()->pressed);
    }

    void stroke_starting_outside_draws_nothing() {
        QVERIFY(add_class(*h, "A"));
        // The press at x = -3 lies outside the axes and starts no stroke, so the moves inside are
        // moves without a held button as far as drawing is concerned.
        press(train(), -3.0, 0.0);
        move(train(), 0.0, 0.0);
        move(train(), 0.5, 0.5);
        release(train(), 0.5, 0.5);
        QVERIFY(entry(train(), "A")->x.empty());
    }

    void no_class_no_drawing() {
        // Without a current class the press is ignored, and it must not leave the display in its
        // pressed state either.
        click(train(), 0.0, 0.0);
        QVERIFY(train()->class_info.empty());
        QVERIFY(!train()->pressed);
    }

    // The press and both moves each add one cloud of the preset 25 points, which makes 75. With a
    // variance of 0.05 the deviation is about 0.22 per axis, so the limit of 1.6 used below is
    // about seven deviations away and random samples practically never reach it.
    void gaussian_brush_strokes() {
        QVERIFY(add_class(*h, "A"));
        menus()->draw_gauss_menu->trigger();
        QVERIFY(!menus()->draw_points_menu->isChecked() && menus()->draw_gauss_menu->isChecked());
        QCOMPARE(eval()->draw, std::string("gauss"));
        press(train(), 0.5, 0.5);
        QCOMPARE(entry(train(), "A")->x.size(), std::size_t(25));
        move(train(), -0.5, -0.5);
        move(train(), -0.4, -0.4);
        release(train(), -0.4, -0.4);
        const ClassEntry* e = entry(train(), "A");
        QCOMPARE(e->x.size(), std::size_t(75));
        QCOMPARE(e->item->count(), std::size_t(75));
        // The first cloud lies around the press (sd about 0.22).
        for (int i = 0; i < 25; ++i)
            QVERIFY(std::hypot(e->x[i] - 0.5, e->y[i] - 0.5) < 1.6);
    }

    void brush_that_cannot_be_sampled_adds_nothing() {
        QVERIFY(add_class(*h, "A"));
        menus()->draw_gauss_menu->trigger();
        // Each case spoils one thing and keeps the rest valid. For the off-diagonal entries 1 and
        // 1 the determinant is 0.05 * 0.05 - 1 = -0.9975, which no covariance matrix can have.
        const struct {
            QString count;
            QStringList cov;
        } cases[] = {
            {"99999999999", {"0.05", "0", "0", "0.05"}},  // far too many points
            {"2147483647", {"0.05", "0", "0", "0.05"}},
            {"-5", {"0.05", "0", "0", "0.05"}},
            {"0", {"0.05", "0", "0", "0.05"}},
            {"", {"0.05", "0", "0", "0.05"}},  // no count
            {"25", {"-1", "0", "0", "0.05"}},  // not positive semi-definite
            {"25", {"0.05", "1", "1", "0.05"}},
            {"25", {"0.05", "0.02", "0", "0.05"}},  // not symmetric: refused as by the patterns
            {"25", {"0.05", "", "0", "0.05"}},      // incomplete
            {"25", {"1e308", "0", "0", "1e308"}},   // samples overflow
            {"25", {"nan", "0", "0", "0.05"}},
        };
        // The same class is used throughout, so its list must still be empty after each case. The
        // message names the settings that let points through.
        for (const auto& c : cases) {
            submit_brush(c.count, c.cov);
            click(train(), 0.0, 0.0);
            QVERIFY2(entry(train(), "A")->x.empty(), qPrintable(c.count + " " + c.cov.join(' ')));
        }
        // Point mode is not affected by the brush settings.
        menus()->draw_points_menu->trigger();
        // The last case left an unusable brush in place, and a single point must still be added.
        click(train(), 0.0, 0.0);
        QCOMPARE(entry(train(), "A")->x.size(), std::size_t(1));
    }

    void deleting_the_class_during_a_stroke() {
        QVERIFY(add_class(*h, "A"));
        press(train(), 0.0, 0.0);
        // The class goes away while the button is down. The move and the release that follow have
        // to cope with a stroke whose class no longer exists, and must not bring the entry back.
        menus()->delete_class_menu->trigger();
        move(train(), 0.2, 0.2);
        release(train(), 0.2, 0.2);
        QVERIFY(train()->class_info.empty());
    }

    // --- ranges ---------------------------------------------------------------------------

    void range_dialog_form() {
        menus()->set_range_menu->trigger();
        Settings* s = probe().settings();
        QVERIFY(s && s->isVisible() && !s->isModal());
        QCOMPARE(s->windowTitle(), QString("Set Ranges"));
        const auto rows = form_rows(s->windowLayout);
        QCOMPARE(rows.size(), std::size_t(2));
        // The form gives line edits only, so the group box is reached as the parent of the first
        // edit in each row.
        QCOMPARE(qobject_cast<QGroupBox*>(rows[0][0][0]->parentWidget())->title(),
                 QString("Train"));
        QCOMPARE(qobject_cast<QGroupBox*>(rows[1][0][0]->parentWidget())->title(), QString("Eval"));
        QStringList words;
        for (const auto& row : rows)
            for (QLineEdit* e : row[0])
                words << e->text();
        QCOMPARE(words, QStringList({"X min", "X max", "Y mix", "Y max", "X min", "X max", "Y mix",
                                     "Y max"}));
        // Opening it again closes the first one.
        QPointer<Settings> first = s;
        menus()->set_range_menu->trigger();
        QVERIFY(!first || !first->isVisible());
        QVERIFY(probe().settings() && probe().settings()->isVisible());
    }

    // The preset words are not numbers, so no pair is complete. They are skipped without a
    // warning, which is kept for reversed bounds.
    void preset_words_change_nothing() {
        menus()->set_range_menu->trigger();
        probe().settings()->submit->click();
        QCOMPARE(train()->x_axis, ticks(-1, 1));
        QCOMPARE(eval()->y_axis, ticks(-1, 1));
        QVERIFY(!probe().warning());
        QVERIFY(probe().settings()->isVisible());  // it stays open
    }

    void reversed_bounds_are_swapped_with_a_warning() {
        // Only the Train X pair is numeric here. 5 and -5 become -5 and 5, with nine ticks 1.25
        // apart, while the other three pairs keep -1 to 1.
        submit_ranges({"5", "-5", "Y mix", "Y max", "X min", "X max", "Y mix", "Y max"});
        QVERIFY(probe().warning() && probe().warning()->isVisible());
        QCOMPARE(probe().warning()->informativeText(),
                 QString("Invalid entry: Maximum bound was less than Minimum bound \n\n"
                         "Bounds were reversed to keep Minimum less than Maximum"));
        QCOMPARE(train()->x_axis,
                 (std::vector<double>{-5, -3.75, -2.5, -1.25, 0, 1.25, 2.5, 3.75, 5}));
        // The limits and ticks are read back from the canvas too, since a changed axis list alone
        // would not show that the plot follows it.
        QCOMPARE(train()->canvas->get_xlim(), std::make_pair(-5.0, 5.0));
        QCOMPARE(train()->canvas->get_xticks(), train()->x_axis);
        QCOMPARE(train()->y_axis, ticks(-1, 1));
        QCOMPARE(eval()->x_axis, ticks(-1, 1));
    }

    void only_complete_pairs_apply() {
        // Train X has only its minimum, Train Y only its maximum, and Eval X only words, so all
        // three stay as they were. Eval Y is complete and becomes 0 to 10.
        submit_ranges({"0", "abc", "", "3", "X min", "X max", "0", "10"});
        QCOMPARE(train()->x_axis, ticks(-1, 1));
        QCOMPARE(train()->y_axis, ticks(-1, 1));
        QCOMPARE(eval()->x_axis, ticks(-1, 1));
        QCOMPARE(eval()->y_axis, ticks(0, 10));
        QCOMPARE(eval()->canvas->get_ylim(), std::make_pair(0.0, 10.0));
        // Words that read as numbers to some parsers are no bounds here.
        submit_ranges({"inf", "1", "nan", "2", "1,5", "3", "0x10", "20"});
        QCOMPARE(train()->x_axis, ticks(-1, 1));
        QCOMPARE(eval()->x_axis, ticks(-1, 1));
        // Entries that cannot be read are passed over in silence, in this round and in the first.
        QVERIFY(!probe().warning());
    }

    void several_reversed_pairs_leave_one_warning() {
        // All four pairs are reversed, so each gives cause for a warning within one Submit. The
        // pairs are still applied, down to the last one, which becomes 0 to 1.
        submit_ranges({"1", "0", "1", "0", "1", "0", "1", "0"});
        int visible = 0;
        // The boxes are counted among the application's top-level windows, because the probe hands
        // out a single warning and could not show that others remained.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) ++visible;
        QCOMPARE(visible, 1);
        QCOMPARE(eval()->y_axis, ticks(0, 1));
    }

    void drawing_follows_the_ranges() {
        QVERIFY(add_class(*h, "A"));
        submit_ranges({"0", "10", "0", "10", "X min", "X max", "Y mix", "Y max"});
        // The tolerance below is 0.1 and not 0.02 because the axis is now 10 wide instead of 2, so
        // each pixel covers five times as much.
        click(train(), 8.0, 9.0);
        click(train(), -0.5, 5.0);  // left of the new range
        QCOMPARE(entry(train(), "A")->x.size(), std::size_t(1));
        QVERIFY(near(entry(train(), "A")->x[0], 8.0, 0.1));
        // The same position, 8 and 9, is inside the Train range but outside Eval's, which shows
        // that each display tests against its own limits.
        click(eval(), 0.5, 0.5);
        click(eval(), 8.0, 9.0);  // Eval kept -1..1
        QCOMPARE(entry(eval(), "A")->x.size(), std::size_t(1));
    }

    void limits_from_high_to_low_accept_no_press() {
        QVERIFY(add_class(*h, "A"));
        // Set directly on the display, because the dialog would swap the two bounds. initUI() then
        // has to take over the list in the order given.
        train()->x_axis = {1.0, -1.0};
        train()->initUI();
        QCOMPARE(train()->x_axis.front(), 1.0);
        // No x is both at least 1 and at most -1, so even the middle of the plot counts as
        // outside.
        click(train(), 0.0, 0.0);
        QVERIFY(entry(train(), "A")->x.empty());
        click(eval(), 0.0, 0.0);
        QCOMPARE(entry(eval(), "A")->x.size(), std::size_t(1));
    }

    // --- clearing -------------------------------------------------------------------------

    void clearing_points_and_results() {
        QVERIFY(add_class(*h, "A"));
        QVERIFY(add_class(*h, "B"));
        // B was added last and is the current class, so the clicks go to B and A stays empty.
        click(train(), 0.1, 0.1);
        click(eval(), 0.2, 0.2);
        // Draws a small surface on a 3 by 3 grid, standing in for a trained result, so that there
        // is something to clear. It is called again whenever an earlier step has removed it.
        const auto surface = [&](PlotDisplay* d) {
            d->canvas->contourf({-1, 0, 1}, {-1, 0, 1}, Eigen::MatrixXd::Identity(3, 3),
                                train()->surface_color, 0.4);
        };
        surface(train());
        surface(eval());

        // Clear Results takes away the surface of its own display only; the points in the list and
        // in the plot stay.
        menus()->clear_train_result->trigger();
        QVERIFY(train()->canvas->contour_items().empty());
        QCOMPARE(eval()->canvas->contour_items().size(), std::size_t(1));
        QCOMPARE(entry(train(), "B")->x.size(), std::size_t(1));
        QCOMPARE(entry(train(), "B")->item->count(), std::size_t(1));

        // Clear Data and Clear All must have the same effect on a display: points and surface both
        // go. Each pass draws a new point and surface first, since the pass before left nothing to
        // clear.
        for (QAction* clear : {menus()->clear_train_data, menus()->clear_train_all}) {
            click(train(), 0.3, 0.3);
            surface(train());
            clear->trigger();
            QVERIFY(train()->canvas->contour_items().empty());
            for (const char* n : {"A", "B"}) {
                QVERIFY(entry(train(), n)->x.empty() && entry(train(), n)->y.empty());
                // The scatter item is kept and only emptied, so its count is checked as well as
                // the list of points.
                QCOMPARE(entry(train(), n)->item->count(), std::size_t(0));
            }
            // Clearing leaves the class itself alone: colour and selection stay, and so do the
            // points on the other display.
            QCOMPARE(entry(train(), "A")->color, std::string("magenta"));
            QCOMPARE(train()->current_class, std::optional<std::string>("B"));
            QCOMPARE(entry(eval(), "B")->x.size(), std::size_t(1));
        }

        menus()->clear_eval_result->trigger();
        QVERIFY(eval()->canvas->contour_items().empty());
        QCOMPARE(entry(eval(), "B")->x.size(), std::size_t(1));

        h->ui->process_desc->append("something");
        // Clear All in the Edit menu reaches further than the one for a single display: it also
        // empties the log. Class names and colours still survive, which is what sets it apart from
        // Reset.
        menus()->clear_all_menu->trigger();
        QVERIFY(entry(eval(), "B")->x.empty());
        QCOMPARE(log_text(*h), QString());
        QCOMPARE(probe().total_names(), (std::vector<std::string>{"A", "B"}));
        QCOMPARE(entry(eval(), "B")->color, std::string("green"));
    }

    // --- options ----------------------------------------------------------------------------

    void normalize_and_confusion_options() {
        menus()->set_normalize_menu->trigger();
        QVERIFY(probe().is_normalized());
        QVERIFY(log_text(*h).endsWith("Select Normalize Data"));
        menus()->set_normalize_menu->trigger();
        QVERIFY(!probe().is_normalized());
        QVERIFY(log_text(*h).endsWith("Unselect Normalize Data"));
        // This option is on at the start, so the first trigger turns it off and the second on
        // again. The flag and the check mark must change together.
        menus()->set_confusion_matrix->trigger();
        QVERIFY(!probe().print_cw() && !menus()->set_confusion_matrix->isChecked());
        menus()->set_confusion_matrix->trigger();
        QVERIFY(probe().print_cw() && menus()->set_confusion_matrix->isChecked());
    }

    void numbers_do_not_follow_the_locale() {
        // Only a warning, not a failure: without that locale the C library keeps its decimal
        // point, and the checks below still cover Qt's side.
        if (QLocale::system().decimalPoint() == ',' && !c_locale_has_decimal_comma())
            qWarning("de_DE.UTF-8 is not installed: only Qt runs with a decimal comma here");
        // The tick labels are built while the plot is drawn, so they are read only after a replot.
        train()->canvas->replot();
        const QVector<QString> labels = train()->canvas->xAxis->tickVectorLabels();
        QVERIFY(labels.contains("-0.75"));
        QVERIFY(labels.contains("0.25"));
        QCOMPARE(fill_message(BASE_EXCEPT, {"a", "b"}), std::string("a:\nb\n"));
        // Number widgets made by the program show a decimal point.
        QDoubleSpinBox spin;
        spin.setValue(0.1);
        QCOMPARE(spin.text(), QString("0.10"));
        // A QLocale built without arguments is the program's default one, not the system's, so
        // this holds even where the system uses a comma.
        QCOMPARE(QLocale().toString(1.5), QString("1.5"));
    }
};

ZARN_GUI_TEST_MAIN(WindowTest)
#include "test_gui_window.moc"
