// Where the program finds its configuration: the config folder beside the running program.
#pragma once

#include <string>

namespace zarn {

// The folder of the running program's executable (symbolic links resolved), or an empty
// text when the system does not say.
std::string program_dir();

// program_dir() + "/config"; "config" (relative to the working folder) when the program's
// folder is unknown.
std::string config_dir();

}  // namespace zarn
