// The main window: the Train and Eval displays, the process log and the menu bar, wired to
// the controller.
#pragma once

#include <QFrame>
#include <QGridLayout>
#include <QMainWindow>
#include <QTimer>

#include "gui/zarn_gui_common.h"
#include "gui/zarn_gui_controller.h"
#include "gui/zarn_gui_display.h"
#include "gui/zarn_gui_log.h"
#include "gui/zarn_gui_menubar.h"
#include "gui/zarn_gui_replay.h"

namespace zarn {

inline constexpr int INPUT_DISP_ROW = 0;
inline constexpr int INPUT_DISP_COL = 0;
inline constexpr int OUTPUT_DISP_ROW = 2;
// The training replay's timeline, between the displays; hidden while there is no replay.
inline constexpr int REPLAY_ROW = 1;
inline constexpr int OUTPUT_DISP_COL = 0;
inline constexpr int PROCES_ROW = 0;
inline constexpr int PROCES_COL = 1;
// A span of 0 reaches the last row of the grid (Qt reads the end row -1 as "to the end").
inline constexpr int PROCES_ROW_SPAN = 0;
inline constexpr int PROCES_COL_SPAN = 2;
inline constexpr int WINDOW_X = 800;
inline constexpr int WINDOW_Y = 768;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // Builds the displays, the log and the menus, wires them to the controller and shows
    // itself.
    explicit MainWindow(Controller* event_loop);

    Controller* parent_loop = nullptr;
    InputDisplay* input_display = nullptr;
    OutputDisplay* output_display = nullptr;
    ProcessDescription* process_desc = nullptr;
    ReplayTimeline* replay = nullptr;
    MenuBar* menu_bar = nullptr;
    QFrame* central_widget = nullptr;
    QGridLayout* layout = nullptr;

    // The status bar is made with the window, so that the displays never change size when
    // the first message comes. The pointer's read-out sits at its left and no message covers
    // it; timings and short notices go to the label on its right (a run's progress further
    // right, zarn_gui_progress).
    ElidedLabel* readout = nullptr;
    ElidedLabel* notice = nullptr;
    // Shows a notice; it goes after timeout_ms (0: it stays until the next one).
    void notify(const QString& text, int timeout_ms = 0);

  private:
    void wire();
    void build_status_bar();

    QTimer notice_timer_;
};

}  // namespace zarn
