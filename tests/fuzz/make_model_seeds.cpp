// Writes the seed corpus of fuzz_model_predict: for every built-in algorithm, a model trained
// on two small classes of two features with the catalogue's defaults (and a variant or two),
// as the first byte that picks the algorithm followed by the model file.
//   make_model_seeds CATALOGUE OUTDIR
#include <filesystem>
#include <fstream>
#include <iostream>

#include "fuzz_model_entry.h"
#include "support/tolv_param_file.h"
#include "toolkit/tolv_catalogue.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_model_file.h"

using namespace zarn;

namespace {

MLToolData two_classes() {
    Eigen::MatrixXd a(5, 2), b(5, 2);
    a << 0, 0, 0.5, 0.2, 0.1, 0.9, 0.8, 0.4, 0.3, 0.3;
    b << 3, 3, 3.5, 2.8, 2.9, 3.6, 3.2, 3.1, 2.7, 3.3;
    return MLToolData::from_zarn({a, b});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_model_seeds CATALOGUE OUTDIR\n";
        return 2;
    }
    const std::string catalogue = argv[1];
    const std::filesystem::path out = argv[2];
    std::filesystem::create_directories(out);
    const MLToolData data = two_classes();
    const auto& keys = fuzz::model_predict_keys();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto block = load_parameters(catalogue, keys[i]);
        if (!block) return 1;
        ParamBlock params = catalogue_defaults(keys[i], *block, 2);
        // Small forests and networks keep the seeds short.
        if (params.find("estimator")) params.set("estimator", "3");
        if (params.find("hidden_size")) params.set("hidden_size", "4");
        Alg alg;
        if (!alg.set_parameters(ParamSet{keys[i], params}) || !alg.train(data)) return 1;
        const ModelRecord& m = alg.alg_d->model_d;
        const std::string file = encode_model_file(
            Value::map({{ALG_MDL_KEY_NAME, Value(m.name)}, {ALG_MDL_KEY_MODEL, m.model}}));
        std::ofstream(out / ("seed_" + keys[i]), std::ios::binary) << static_cast<char>(i) << file;
    }
    return 0;
}
