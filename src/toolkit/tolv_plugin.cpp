// The loader of custom algorithm files.
#include "toolkit/tolv_plugin.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "support/tolv_config_dir.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_text_tools.h"

namespace zarn {

static const Dbgl dbgl;

namespace {

// The ELF header fields of the libraries this program can load: its own word size, byte
// order and processor.
#if __SIZEOF_POINTER__ == 8
constexpr unsigned char NATIVE_CLASS = ELFCLASS64;
#else
constexpr unsigned char NATIVE_CLASS = ELFCLASS32;
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char NATIVE_DATA = ELFDATA2LSB;
#else
constexpr unsigned char NATIVE_DATA = ELFDATA2MSB;
#endif
#if defined(__x86_64__)
constexpr int NATIVE_MACHINE = EM_X86_64;
#elif defined(__i386__)
constexpr int NATIVE_MACHINE = EM_386;
#elif defined(__aarch64__)
constexpr int NATIVE_MACHINE = EM_AARCH64;
#elif defined(__arm__)
constexpr int NATIVE_MACHINE = EM_ARM;
#elif defined(__riscv)
constexpr int NATIVE_MACHINE = EM_RISCV;
#elif defined(__powerpc64__)
constexpr int NATIVE_MACHINE = EM_PPC64;
#elif defined(__s390x__)
constexpr int NATIVE_MACHINE = EM_S390;
#else
constexpr int NATIVE_MACHINE = -1;  // unknown here: the dynamic loader checks it alone
#endif

bool read_at(int fd, void* out, std::size_t n, std::uint64_t offset) {
    auto* p = static_cast<char*>(out);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// True when [offset, offset + length) lies within size bytes.
bool within(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

// Why the open file is not a shared library that this process can map, or nullptr. The
// dynamic loader maps the segments without checking them against the file's size, and a
// page past the end of the file then kills the process (SIGBUS) instead of failing.
const char* not_loadable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "its size cannot be read";
    const auto size = static_cast<std::uint64_t>(st.st_size);
    ElfW(Ehdr) eh{};
    if (size < SELFMAG || !read_at(fd, &eh, SELFMAG, 0) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return "it is no ELF file";
    if (size < sizeof eh || !read_at(fd, &eh, sizeof eh, 0)) return "it is too short";
    if (eh.e_ident[EI_CLASS] != NATIVE_CLASS) return "it is built for another word size";
    if (eh.e_ident[EI_DATA] != NATIVE_DATA) return "it is built for another byte order";
    if (eh.e_ident[EI_VERSION] != EV_CURRENT || eh.e_version != EV_CURRENT)
        return "its ELF version is unknown";
    if (NATIVE_MACHINE >= 0 && eh.e_machine != NATIVE_MACHINE)
        return "it is built for another processor";
    if (eh.e_type != ET_DYN) return "it is no shared library";
    if (eh.e_phentsize != sizeof(ElfW(Phdr)) || eh.e_phnum == 0 || eh.e_phnum == PN_XNUM)
        return "its program headers are malformed";
    const std::uint64_t table = std::uint64_t{eh.e_phnum} * sizeof(ElfW(Phdr));
    if (!within(eh.e_phoff, table, size)) return "its program headers lie past its end";
    std::vector<ElfW(Phdr)> headers(eh.e_phnum);
    if (!read_at(fd, headers.data(), table, eh.e_phoff))
        return "its program headers cannot be read";
    bool loads = false;
    for (const auto& ph : headers) {
        if (ph.p_type == PT_LOAD) {
            loads = true;
            if (ph.p_filesz > ph.p_memsz) return "a segment is larger in the file than in memory";
        }
        if (!within(ph.p_offset, ph.p_filesz, size)) return "a segment lies past its end";
    }
    if (!loads) return "it has no loadable segment";
    return nullptr;
}

// True when path still names the file that fd holds. dlopen takes a name, not the checked
// descriptor (a /proc/self/fd name would be taken for a library already loaded by that name),
// so this narrows the time in which the file can be swapped to the call itself.
bool same_file(int fd, const std::string& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino &&
           held.st_size == named.st_size;
}

// An instance from a library of an older interface version, whose table of virtual functions
// ends at describe (version 2) or at posterior_kind (version 3). The wrapper answers what later
// versions added with AlgBase's defaults and hands the rest on, keeping the instance's
// parameters and model in step with its own (the facade reads and writes the registered
// instance's).
class OlderVersionAlg final : public AlgBase {
  public:
    OlderVersionAlg(std::unique_ptr<AlgBase> inner, int version)
        : AlgBase(inner->class_name(), inner->model_d.model),
          inner_(std::move(inner)),
          version_(version) {
        params_d = inner_->params_d;
        model_d = inner_->model_d;
    }

    std::optional<TrainResult> train(const MLToolData& data, bool write_train_labels,
                                     const std::string& fname_train_labels) override {
        inner_->params_d = params_d;
        inner_->model_d = model_d;
        try {
            auto result = inner_->train(data, write_train_labels, fname_train_labels);
            model_d = inner_->model_d;
            return result;
        } catch (...) {
            model_d = inner_->model_d;
            throw;
        }
    }

    std::optional<PredictResult> predict(const MLToolData& data,
                                         const ModelRecord* model) override {
        inner_->params_d = params_d;
        return inner_->predict(data, model ? model : &model_d);
    }

    Value describe(const ModelRecord* model) const override {
        inner_->params_d = params_d;
        return inner_->describe(model ? model : &model_d);
    }

    double training_bytes(const TrainingShape& shape) const override {
        if (version_ < 3) return AlgBase::training_bytes(shape);
        inner_->params_d = params_d;
        return inner_->training_bytes(shape);
    }

    PosteriorKind posterior_kind() const override {
        if (version_ < 3) return AlgBase::posterior_kind();
        return inner_->posterior_kind();
    }

    std::unique_ptr<AlgBase> clone() const override {
        auto copy = std::make_unique<OlderVersionAlg>(inner_->clone(), version_);
        copy->params_d = params_d;
        copy->model_d = model_d;
        return copy;
    }

  private:
    std::unique_ptr<AlgBase> inner_;
    int version_;
};

}  // namespace

std::string custom_library_path() {
    return config_dir() + "/" + CUSTOM_FILE + CUSTOM_FILE_EXTENSION;
}

// The messages below are shown at start-up word for word; tests compare them.
std::unique_ptr<AlgBase> load_custom_algorithm(const std::string& key, const std::string& path) {
    if (dbgl == FULL) print_trace("loading custom algorithm " + key);
    const std::string wanted = "The algorithm " + zarn::quoted(key) + " is not built in";
    const std::string not_library =
        "The custom algorithm file " + path + " is not a shared library of this machine: ";
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    UniqueFd fd;
    try {
        fd = open_regular_file(path);
    } catch (const FileError& e) {
        if (ec || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status))
            throw PluginError(wanted + " and the custom algorithm file " + path +
                              " is missing or cannot be read.");
        throw PluginError(not_library + e.what() + ".");
    }
    if (const char* why = not_loadable(fd.get())) throw PluginError(not_library + why + ".");
    // Loaded afresh for every key; instances keep their code, so the library is never closed
    // once it has given one.
    if (!same_file(fd.get(), path))
        throw PluginError(not_library + "it was replaced while it was checked.");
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
    if (version < CUSTOM_INTERFACE_OLDEST || version > ZARN_CUSTOM_ALGORITHM_INTERFACE)
        fail("The custom algorithm file " + path + " was built for interface version " +
             std::to_string(version) + "; this program needs version " +
             std::to_string(ZARN_CUSTOM_ALGORITHM_INTERFACE) + ".");
    std::unique_ptr<AlgBase> alg(make(key.c_str()));
    if (!alg)
        fail("The custom algorithm file " + path + " does not provide the algorithm " +
             zarn::quoted(key) + ".");
    if (alg->class_name() != key) {
        const std::string other = alg->class_name();
        alg.reset();
        fail("The custom algorithm file " + path + " gave the algorithm " + zarn::quoted(other) +
             " for the key " + zarn::quoted(key) + ".");
    }
    if (version < ZARN_CUSTOM_ALGORITHM_INTERFACE)
        return std::make_unique<OlderVersionAlg>(std::move(alg), version);
    return alg;
}

void require_algorithm(const std::string& key, const std::string& path) {
    if (ALGS.contains(key)) return;
    if (!ALGS.add(key, load_custom_algorithm(key, path)))
        throw PluginError("The custom algorithm " + zarn::quoted(key) + " cannot be registered.");
}

}  // namespace zarn
