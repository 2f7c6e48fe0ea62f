// The description builder: AlgBase::describe's vocabulary.
#include "toolkit/tolv_ml_tools.h"

namespace zarn {

namespace {

bool finite(const Eigen::MatrixXd& m) {
    return m.allFinite();
}

Value row_value(const Eigen::RowVectorXd& r) {
    return Value(Eigen::MatrixXd(r));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Description

Description& Description::matrix(const char* key, const Eigen::MatrixXd& m) {
    // A matrix with a NaN or infinite entry is left out silently, and the chain of calls goes on.
    if (finite(m)) entries_.emplace_back(key, Value(m));
    return *this;
}

Description& Description::ellipse(const Eigen::RowVectorXd& centre,
                                  const Eigen::MatrixXd& covariance,
                                  const std::vector<double>& scales) {
    if (!finite(centre) || !finite(covariance)) return *this;
    // Empty scales are not an error: the ellipse is then stored without that key.
    Value e = Value::map({{DESC_KEY_CENTRE, row_value(centre)}, {DESC_KEY_COVARIANCE, covariance}});
    if (!scales.empty()) {
        const Eigen::RowVectorXd s = Eigen::Map<const Eigen::RowVectorXd>(
            scales.data(), static_cast<Eigen::Index>(scales.size()));
        // The ellipse is stored only after this test, so one bad scale drops all of it, not just
        // its scales.
        if (!finite(s)) return *this;
        e.set(DESC_KEY_SCALES, row_value(s));
    }
    ellipses_.push_back(std::move(e));
    return *this;
}

Description& Description::arrow(const Eigen::RowVectorXd& origin,
                                const Eigen::RowVectorXd& vector) {
    if (finite(origin) && finite(vector))
        arrows_.push_back(Value::map(
            {{DESC_KEY_ORIGIN, row_value(origin)}, {DESC_KEY_VECTOR, row_value(vector)}}));
    return *this;
}

Description& Description::neighbours(std::int64_t k, const Eigen::MatrixXd& points) {
    // Points that are not finite drop k as well, since both live in one entry.
    if (finite(points))
        entries_.emplace_back(DESC_KEY_NEIGHBOURS,
                              Value::map({{DESC_KEY_K, Value(k)}, {DESC_KEY_POINTS, points}}));
    return *this;
}

Value Description::value() const {
    // Working on a copy leaves the builder unchanged, so it can be extended and read again.
    Value::Map out = entries_;
    if (!ellipses_.empty()) out.emplace_back(DESC_KEY_ELLIPSES, Value(ellipses_));
    if (!arrows_.empty()) out.emplace_back(DESC_KEY_ARROWS, Value(arrows_));
    // A description to which nothing was added, or from which everything was dropped, gives a
    // default Value instead of an empty map.
    if (out.empty()) return Value();
    return Value(std::move(out));
}

}  // namespace zarn
