// The interface of the custom algorithm file, config/custom_algorithms.so: a shared library
// that the program loads with dlopen when the algorithm catalogue lists a key that is not
// built in. The library is built against the program's own toolkit symbols (the program
// exports them) and must not link a toolkit of its own.
//
// It exports two C functions:
//
//   int zarn_custom_algorithm_interface(void);
//       The interface version the library was built with: ZARN_CUSTOM_ALGORITHM_INTERFACE.
//       The program refuses a library of another version.
//
//   zarn::AlgBase* zarn_custom_algorithm_new(const char* key);
//       A new instance, made with new, of the algorithm whose class name is key; null when
//       the library has no such algorithm. The program owns the instance (and deletes it
//       with delete) and registers it under key; the library stays loaded until the end.
#pragma once

#include "toolkit/tolv_ml_tools.h"

// Raised whenever AlgBase, ParamSet, ModelRecord, Value or MLToolData change their layout or
// their virtual functions.
#define ZARN_CUSTOM_ALGORITHM_INTERFACE 1

namespace zarn {

inline constexpr const char* CUSTOM_ENTRY_INTERFACE = "zarn_custom_algorithm_interface";
inline constexpr const char* CUSTOM_ENTRY_NEW = "zarn_custom_algorithm_new";
inline constexpr const char* CUSTOM_FILE_EXTENSION = ".so";

using CustomInterfaceFn = int (*)();
using CustomNewFn = AlgBase* (*)(const char*);

}  // namespace zarn
