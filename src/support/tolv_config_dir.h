// Where the program finds its configuration (catalogue, icons, custom algorithm file): the
// config folder beside the running program in a build, or ../share/zarn when installed.
#pragma once

#include <string>

namespace zarn {

// The folder of the running program's executable (symbolic links resolved), or an empty
// text when the system does not say.
std::string program_dir();

// The configuration folder of a program in folder dir: dir/config when it is a folder, else
// dir/../share/zarn when that is one (an installation, found relative to the program so that
// the installed tree can move), else dir/config, so messages name the folder a build expects.
std::string config_dir_for(const std::string& dir);

// config_dir_for(program_dir()); "config" (relative to the working folder) when the program's
// folder is unknown.
std::string config_dir();

// The user guide of a program in folder dir: the installed copy
// dir/../share/doc/zarn/USER_GUIDE.md when there is one, else source_copy (the guide in the
// source tree of a build).
std::string user_guide_for(const std::string& dir, const std::string& source_copy);
// user_guide_for(program_dir(), the source tree's docs/USER_GUIDE.md).
std::string user_guide_path();

}  // namespace zarn
