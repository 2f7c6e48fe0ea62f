// The built-in algorithms: one line each. The registry keeps this order, which zarn-ml list
// prints; the window's Algorithms menu follows the catalogue's ALGS line.
#include "toolkit/tolv_ml_tools.h"

#include <memory>

#include "toolkit/tolv_alg_euclidean.h"
#include "toolkit/tolv_alg_kmeans.h"
#include "toolkit/tolv_alg_knn.h"
#include "toolkit/tolv_alg_lda.h"
#include "toolkit/tolv_alg_mlp.h"
#include "toolkit/tolv_alg_nb.h"
#include "toolkit/tolv_alg_pca.h"
#include "toolkit/tolv_alg_qda.h"
#include "toolkit/tolv_alg_qlda.h"
#include "toolkit/tolv_alg_rnf.h"
#include "toolkit/tolv_alg_svm.h"

namespace zarn {

void register_builtin_algorithms(AlgRegistry& registry) {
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
