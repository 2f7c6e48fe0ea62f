// The controller's table import, recent files, dropped files and remembered settings.
#include "app/zarn_gui_events.h"

namespace zarn {

void EventHandler::import_data_set() {}
void EventHandler::open_recent(const QString&) {}
void EventHandler::dropped(PlotDisplay*, const QString&) {}

}  // namespace zarn
