// The controller's undo history of data changes.
#include "app/zarn_gui_events.h"

namespace zarn {

void EventHandler::undo() {}
void EventHandler::redo() {}

}  // namespace zarn
