// The loader of custom algorithm files.
#include "toolkit/tolv_plugin.h"

#include <dlfcn.h>

#include "support/tolv_config_dir.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_tools.h"
#include "support/tolv_text_tools.h"

namespace zarn {

static const Dbgl dbgl;

std::string custom_library_path() {
    return config_dir() + "/" + CUSTOM_FILE + CUSTOM_FILE_EXTENSION;
}

// The messages below are shown at start-up word for word; tests compare them.
std::unique_ptr<AlgBase> load_custom_algorithm(const std::string& key, const std::string& path) {
    if (dbgl == FULL) print_trace("loading custom algorithm " + key);
    const std::string wanted = "The algorithm " + quoted(key) + " is not built in";
    if (!is_readable(path))
        throw PluginError(wanted + " and the custom algorithm file " + path +
                          " is missing or cannot be read.");
    // Loaded afresh for every key; instances keep their code, so the library is never closed
    // once it has given one.
    dlerror();
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        throw PluginError("The custom algorithm file " + path +
                          " cannot be loaded: " + (why ? why : "unknown reason") + ".");
    }
    const auto fail = [&](const std::string& message) {
        dlclose(lib);
        throw PluginError(message);
    };
    auto interface = reinterpret_cast<CustomInterfaceFn>(dlsym(lib, CUSTOM_ENTRY_INTERFACE));
    auto make = reinterpret_cast<CustomNewFn>(dlsym(lib, CUSTOM_ENTRY_NEW));
    if (!interface || !make)
        fail("The custom algorithm file " + path + " does not export " +
             (interface ? CUSTOM_ENTRY_NEW : CUSTOM_ENTRY_INTERFACE) + ".");
    const int version = interface();
    if (version != ZARN_CUSTOM_ALGORITHM_INTERFACE)
        fail("The custom algorithm file " + path + " was built for interface version " +
             std::to_string(version) + "; this program needs version " +
             std::to_string(ZARN_CUSTOM_ALGORITHM_INTERFACE) + ".");
    std::unique_ptr<AlgBase> alg(make(key.c_str()));
    if (!alg)
        fail("The custom algorithm file " + path + " does not provide the algorithm " +
             quoted(key) + ".");
    if (alg->class_name() != key) {
        const std::string other = alg->class_name();
        alg.reset();
        fail("The custom algorithm file " + path + " gave the algorithm " + quoted(other) +
             " for the key " + quoted(key) + ".");
    }
    return alg;
}

void require_algorithm(const std::string& key, const std::string& path) {
    if (ALGS.contains(key)) return;
    if (!ALGS.add(key, load_custom_algorithm(key, path)))
        throw PluginError("The custom algorithm " + quoted(key) + " cannot be registered.");
}

}  // namespace zarn
