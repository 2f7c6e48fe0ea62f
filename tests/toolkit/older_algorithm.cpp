// A custom algorithm file as an older interface version built it, for the test that such
// files still load: OLDER_INTERFACE is 2 or 3. Version 2's AlgBase had the same members and
// ended its virtual functions at describe; version 3 added training_bytes and posterior_kind.
// This file declares that AlgBase under its own name, zarn::AlgBase, as an old file's header
// did (today's is renamed while it is included), so that the program meets exactly what an
// old file gives, down to the type names that the sanitizers check.
#include <Eigen/Dense>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/tolv_text_tools.h"
#define AlgBase AlgBaseOfToday
#include "toolkit/tolv_ml_tools.h"
#undef AlgBase

namespace zarn {

class AlgBase {
  public:
    virtual ~AlgBase() = default;
    virtual std::optional<zarn::TrainResult> train(const zarn::MLToolData& data, bool,
                                                   const std::string&) = 0;
    virtual std::optional<zarn::PredictResult> predict(const zarn::MLToolData& data,
                                                       const zarn::ModelRecord* model) = 0;
    virtual std::unique_ptr<zarn::AlgBase> clone() const = 0;
    virtual zarn::Value describe(const zarn::ModelRecord* model) const = 0;
#if OLDER_INTERFACE >= 3
    virtual double training_bytes(const zarn::TrainingShape& shape) const = 0;
    virtual zarn::PosteriorKind posterior_kind() const = 0;
#endif

    zarn::ParamSet params_d;
    zarn::ModelRecord model_d;
    std::string key_;
};

}  // namespace zarn

namespace {

#if OLDER_INTERFACE >= 3
constexpr const char* KEY = "OLD3";
#else
constexpr const char* KEY = "OLD";
#endif

// "OLD" (version 2) or "OLD3": learns the parameter "answer" (a class index) and predicts it
// for every row, with certainty, out of two classes; its description is the answer as a 1 x 1
// "means" matrix. Version 3 answers a memory of 1000 bytes per row and distances.
class Old : public zarn::AlgBase {
  public:
    Old() {
        key_ = KEY;
        params_d = {key_, {}};
        model_d = {key_, zarn::Value::map()};
    }

    std::optional<zarn::TrainResult> train(const zarn::MLToolData&, bool,
                                           const std::string&) override {
        model_d.model = zarn::Value::map({{"answer", zarn::Value(answer())}});
        return zarn::TrainResult{model_d, 1.0};
    }

    std::optional<zarn::PredictResult> predict(const zarn::MLToolData& data,
                                               const zarn::ModelRecord* model) override {
        (void)answer();  // the parameters must have been handed on
        const zarn::ModelRecord& record = model ? *model : model_d;
        const zarn::Value* learnt = record.model.find("answer");
        if (!learnt) return std::nullopt;
        zarn::PredictResult out;
        out.posteriors = Eigen::MatrixXd::Zero(data.data.rows(), 2);
        out.posteriors.col(learnt->as_int()).setOnes();
        out.labels.assign(static_cast<std::size_t>(data.data.rows()),
                          zarn::Label{learnt->as_int()});
        return out;
    }

    std::unique_ptr<zarn::AlgBase> clone() const override { return std::make_unique<Old>(*this); }

#if OLDER_INTERFACE >= 3
    double training_bytes(const zarn::TrainingShape& shape) const override {
        return 1000.0 * shape.rows;
    }
    zarn::PosteriorKind posterior_kind() const override {
        return zarn::PosteriorKind::Distances;
    }
#endif

    zarn::Value describe(const zarn::ModelRecord* model) const override {
        const zarn::ModelRecord& record = model ? *model : model_d;
        if (record.name != key_) throw std::invalid_argument("OLD: a record of another algorithm");
        const zarn::Value* learnt = record.model.find("answer");
        if (!learnt) return zarn::Value();
        return zarn::Description()
            .matrix(zarn::DESC_KEY_MEANS,
                    Eigen::MatrixXd::Constant(1, 1, static_cast<double>(learnt->as_int())))
            .value();
    }

  private:
    std::int64_t answer() const {
        const zarn::ParamValue* v = params_d.params.find("answer");
        const auto a = v ? zarn::parse_int(zarn::param_text(*v)) : std::nullopt;
        if (!a || *a < 0 || *a > 1) throw std::invalid_argument("OLD needs answer 0 or 1");
        return *a;
    }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int zarn_custom_algorithm_interface() {
    return OLDER_INTERFACE;
}

__attribute__((visibility("default"))) zarn::AlgBase* zarn_custom_algorithm_new(const char* key) {
    if (key && std::strcmp(key, KEY) == 0) return new Old();
    return nullptr;
}
}
