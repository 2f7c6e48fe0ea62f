// A custom algorithm file whose algorithm never returns from its training: it reaches no
// cancellation point, as foreign code stuck in a loop or a call would. For the test that
// quitting during its run still ends the program.
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_plugin.h"

namespace {

constexpr const char* HUNG_NAME = "HUNG";

class HUNG : public zarn::AlgClone<HUNG> {
  public:
    HUNG() : AlgClone<HUNG>(HUNG_NAME, zarn::Value::map()) {}

    std::optional<zarn::TrainResult> train(const zarn::MLToolData&, bool,
                                           const std::string&) override {
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }

    std::optional<zarn::PredictResult> predict(const zarn::MLToolData&,
                                               const zarn::ModelRecord*) override {
        return std::nullopt;
    }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int zarn_custom_algorithm_interface() {
    return ZARN_CUSTOM_ALGORITHM_INTERFACE;
}

__attribute__((visibility("default"))) zarn::AlgBase* zarn_custom_algorithm_new(const char* key) {
    if (key && std::strcmp(key, HUNG_NAME) == 0) return new HUNG();
    return nullptr;
}
}
