// The built-in algorithms, in the order of the registry (and of the default menu).
#include "toolkit/tolv_ml_tools.h"

#include <memory>

#include "toolkit/tolv_alg_discriminant.h"
#include "toolkit/tolv_alg_euclidean.h"
#include "toolkit/tolv_alg_library.h"

namespace zarn {

void register_builtin_algorithms(AlgRegistry& registry) {
    // Each classifier lands here as it is built, in this order:
    // PCA, LDA, QDA, QLDA, NB, KNN, RNF, SVM, KMEANS, MLP, EUCLIDEAN.
    registry.add(PCA_NAME, std::make_unique<PCA>());
    registry.add(LDA_NAME, std::make_unique<LDA>());
    registry.add(QDA_NAME, std::make_unique<QDA>());
    registry.add(QLDA_NAME, std::make_unique<QLDA>());
    registry.add(NB_NAME, std::make_unique<NB>());
    registry.add(KNN_NAME, std::make_unique<KNN>());
    registry.add(RNF_NAME, std::make_unique<RNF>());
    registry.add(SVM_NAME, std::make_unique<SVM>());
    registry.add(KMEANS_NAME, std::make_unique<KMEANS>());
    registry.add(MLP_NAME, std::make_unique<MLP>());
    registry.add(EUCLIDEAN_NAME, std::make_unique<EUCLIDEAN>());
}

}  // namespace zarn
