// Constants shared by the class data files, the file dialogs and the main window.
#pragma once

#include <array>

// DELIM_COMMENT and DELIM_COMMA are those of the parameter files; DELIM_COLON and
// DELIM_NEWLINE those of the model runner (demo/zarn_model.h).
#include "support/tolv_param_file.h"

namespace zarn {

// The two modes of the data dialogs: the Train display and the Eval display.
inline constexpr std::array<const char*, 2> DEF_MODE{"train", "eval"};

inline constexpr const char* DELIM_OPEN = "[";
inline constexpr const char* DELIM_CLOSE = "]";
inline constexpr const char* DELIM_SPACE = " ";
inline constexpr const char* DELIM_CARRIAGE = "\r";

}  // namespace zarn
