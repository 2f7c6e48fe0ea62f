// The built-in algorithms, in the order of the registry (and of the default menu).
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

void register_builtin_algorithms(AlgRegistry& registry) {
    (void)registry;
    // Each classifier lands here as it is built, in this order:
    // PCA, LDA, QDA, QLDA, NB, KNN, RNF, SVM, KMEANS, MLP, EUCLIDEAN.
}

}  // namespace zarn
