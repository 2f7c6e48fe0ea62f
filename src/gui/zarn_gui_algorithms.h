// The Algorithms menu, built from the algorithm catalogue; keys that are not built in come
// from the custom algorithm file.
#pragma once

#include <QMetaType>
#include <stdexcept>
#include <string>

#include "support/tolv_param_block.h"

namespace zarn {

class MenuBar;

inline constexpr const char* ALGO_DATA_KEY = "abv_name";
inline constexpr const char* ALGO_DATA_PARAMS = "params";

// A catalogue or custom algorithm file that leaves the menu unbuildable; what() says exactly
// what is wrong.
class StartupError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Fills the Algorithms menu from the catalogue: one checkable item per key of "ALGS", in order,
// labelled with its block's "name", carrying {"abv_name": key, "params": block}. Keys that the
// registry lacks come from the custom algorithm file and are registered first. Throws
// StartupError when the catalogue or a custom key cannot make the menu.
void fill_algorithm_menu(MenuBar& bar, const std::string& params_file,
                         const std::string& custom_file);
// The same with the files of the config directory.
void fill_algorithm_menu(MenuBar& bar);

// Says why the program cannot start, on standard output and in an error box, and gives the
// exit status. Where no one can see the box (the offscreen and minimal platforms), it does
// not wait for it to be closed.
int report_startup_failure(const std::string& message);

}  // namespace zarn

Q_DECLARE_METATYPE(zarn::ParamBlock)
