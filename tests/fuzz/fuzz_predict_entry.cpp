#include "fuzz_model_entry.h"

#include <stdexcept>
#include <string_view>

#include "fuzz_support.h"
#include "toolkit/tolv_ml_tools.h"

namespace zarn::fuzz {

namespace {

// Two rows of two features (what the seed models know) and one row of three.
const MLToolData& probe(int which) {
    static const MLToolData two = [] {
        MLToolData d = MLToolData::from_zarn({Eigen::MatrixXd(0, 2)});
        d.data.resize(2, 2);
        d.data << 0.25, -1.0, 3.0, 0.5;
        return d;
    }();
    static const MLToolData three = [] {
        MLToolData d = MLToolData::from_zarn({Eigen::MatrixXd(0, 3)});
        d.data = Eigen::MatrixXd::Constant(1, 3, 0.5);
        return d;
    }();
    return which == 0 ? two : three;
}

// A prediction that gives a result must give one label and one posterior row per row.
void predict(Alg& alg, const ModelRecord* model) {
    for (int which = 0; which < 2; ++which) {
        const MLToolData& data = probe(which);
        try {
            const auto got = alg.predict(data, model);
            if (got && (got->labels.size() != static_cast<std::size_t>(data.data.rows()) ||
                        got->posteriors.rows() != data.data.rows()))
                __builtin_trap();
        } catch (const std::runtime_error&) {
        } catch (const std::invalid_argument&) {
        } catch (const std::domain_error&) {
        }
    }
}

}  // namespace

const std::vector<std::string>& model_predict_keys() {
    // A fresh registry holds the built-in algorithms, in registry order.
    static const std::vector<std::string> keys = AlgRegistry().keys();
    return keys;
}

void fuzz_model_predict(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    const QuietCout quiet;
    // The window always predicts with parameters set; an algorithm that weighs its classes
    // reads its weights then.
    static const bool weighted = [] {
        for (const std::string& k : model_predict_keys())
            ALGS.find(k)->params_d =
                ParamSet{k, {{ALG_PRM_KEY_WEIGHTS, std::vector<std::string>(64, "1")}}};
        return true;
    }();
    (void)weighted;
    const std::string& key = model_predict_keys()[data[0] % model_predict_keys().size()];
    const std::string path = scratch().file(
        "model.pkl", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    Alg loaded;
    const auto record = loaded.load_model(path);
    if (!record) return;
    // Whatever it holds, the instance of the record's algorithm now holds it too, as after
    // the window's Load Model.
    predict(loaded, nullptr);
    Alg picked;
    if (!picked.set(key)) __builtin_trap();
    const ModelRecord other{key, record->model};
    predict(picked, &other);
}

}  // namespace zarn::fuzz
