// The controller's picture and log commands.
#include "app/zarn_gui_events.h"

namespace zarn {

void EventHandler::export_picture() {}
void EventHandler::copy_picture() {}
void EventHandler::save_log() {}
void EventHandler::copy_log() {}

}  // namespace zarn
