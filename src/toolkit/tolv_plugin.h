// Custom algorithms: the interface of the custom algorithm file, config/custom_algorithms.so,
// and its loader. The file is a shared library that a program (the window or zarn-ml) loads
// with dlopen when it meets an algorithm key that is not built in. The library is built
// against the program's own toolkit symbols (the programs export them) and must not link a
// toolkit of its own: one registry, one copy of every toolkit function.
//
// It exports two C functions:
//
//   int zarn_custom_algorithm_interface(void);
//       The interface version the library was built with: ZARN_CUSTOM_ALGORITHM_INTERFACE.
//       The program takes this version and versions 2 and 3 (see CUSTOM_INTERFACE_OLDEST)
//       and refuses any other.
//
//   zarn::AlgBase* zarn_custom_algorithm_new(const char* key);
//       A new instance, made with new, of the algorithm whose class name is key; null when
//       the library has no such algorithm. The program owns the instance (and deletes it
//       with delete) and registers it under key; the library stays loaded until the end.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "toolkit/tolv_ml_tools.h"

// Raised whenever AlgBase, ParamSet, ModelRecord, Value or MLToolData change their layout or
// their virtual functions. 2: AlgBase::describe. 3: AlgBase::training_bytes and
// AlgBase::posterior_kind, after describe. 4: AlgBase::records_training and score_note, after them.
#define ZARN_CUSTOM_ALGORITHM_INTERFACE 4

namespace zarn {

inline constexpr const char* CUSTOM_ENTRY_INTERFACE = "zarn_custom_algorithm_interface";
inline constexpr const char* CUSTOM_ENTRY_NEW = "zarn_custom_algorithm_new";
inline constexpr const char* CUSTOM_FILE = "custom_algorithms";
inline constexpr const char* CUSTOM_FILE_EXTENSION = ".so";

// The oldest version still loaded. An instance of an older version lacks the functions that
// later versions added at the end of AlgBase's virtual functions: the program reaches it
// through a wrapper that answers those with AlgBase's defaults and never calls them on the
// instance.
//
// A custom algorithm may record its training for a replay (tolv_training_replay.h): its
// train asks current_training_recorder(), the program's own, and says begin, wants and
// record as the built-in ones do; its records_training() then answers true.
inline constexpr int CUSTOM_INTERFACE_OLDEST = 2;

using CustomInterfaceFn = int (*)();
using CustomNewFn = AlgBase* (*)(const char*);

// A custom algorithm file that cannot give a listed algorithm; what() says exactly why.
class PluginError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The custom algorithm file beside the program: config/custom_algorithms.so.
std::string custom_library_path();

// A new instance of the custom algorithm class named key from the library at path (wrapped,
// for a library of an older version). Throws PluginError when the library cannot be loaded, is of
// a version not loaded, or has no such algorithm.
std::unique_ptr<AlgBase> load_custom_algorithm(const std::string& key, const std::string& path);

// Makes sure the registry knows key: a built-in key is left alone, any other is loaded from
// the library at path and registered. Throws PluginError as load_custom_algorithm does, or
// when the registry refuses the instance.
void require_algorithm(const std::string& key, const std::string& path);

}  // namespace zarn
