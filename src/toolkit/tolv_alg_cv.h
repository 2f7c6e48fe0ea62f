// OpenCV at the boundary of the classifiers that use it: its exceptions become
// std::runtime_error with a clear text, its random generator is seeded for one call and
// then restored, and its models travel as FileStorage text.
#pragma once

#include <opencv2/core.hpp>

#include <Eigen/Dense>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_alg_library.h"
#include "toolkit/tolv_model_reader.h"

namespace zarn::libalg {

template <class F>
auto with_cv_errors(F&& f, const Loc& loc = Loc::current()) {
    try {
        return f();
    } catch (const cv::Exception& e) {
        throw std::runtime_error(
            error_text("the estimator failed", e.err.empty() ? e.msg : e.err, loc));
    }
}

// Seeds OpenCV's generator of this thread for the lifetime of the guard.
class SeededCvRng {
  public:
    explicit SeededCvRng(std::int64_t seed) : saved_(cv::theRNG().state) {
        cv::theRNG() = cv::RNG(static_cast<std::uint64_t>(seed));
    }
    ~SeededCvRng() { cv::theRNG().state = saved_; }
    SeededCvRng(const SeededCvRng&) = delete;
    SeededCvRng& operator=(const SeededCvRng&) = delete;

  private:
    std::uint64_t saved_;
};

// OpenCV's estimators work in single precision.
inline cv::Mat to_cv_float(const Eigen::MatrixXd& m, const Loc& loc = Loc::current()) {
    if (m.size() > 0 && m.cwiseAbs().maxCoeff() > std::numeric_limits<float>::max())
        refuse("a value is too large for the estimator", "beyond 3.4e38", loc);
    cv::Mat out(static_cast<int>(m.rows()), static_cast<int>(m.cols()), CV_32F);
    for (Eigen::Index r = 0; r < m.rows(); ++r)
        for (Eigen::Index c = 0; c < m.cols(); ++c)
            out.at<float>(static_cast<int>(r), static_cast<int>(c)) = static_cast<float>(m(r, c));
    return out;
}

// The text of an OpenCV model as its own writer makes it (YAML), under its default name.
template <class Model>
std::string storage_text(const Model& model) {
    cv::FileStorage fs(
        ".yml", cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_YAML);
    fs << model->getDefaultName() << "{";
    model->write(fs);
    fs << "}";
    return fs.releaseAndGetString();
}

inline constexpr const char* STORAGE_HEADER = "%YAML:1.0\n---\n";
inline constexpr std::size_t STORAGE_MAX_INDENT = 60;

inline constexpr std::size_t STORAGE_INDENT_STEP = 3;

// True when the text has the shape that OpenCV's YAML writer gives a model: after the
// header, lines of names, numbers and the punctuation of block and flow collections;
// every ":" ends a name; flow collections are not nested and never left open at the end.
// Block lines are indented as the writer indents them: the first at column 0, a deeper
// line one step (3 spaces) below a line that opens a block ("name:" or "-"), a shallower
// one back at the column of an open block. OpenCV's parser loops for ever on some other
// indentations.
inline bool plain_storage_text(const std::string& text) {
    if (text.rfind(STORAGE_HEADER, 0) != 0) return false;
    int open = 0;  // the flow collection that is open: 0, '[' or '{'
    std::size_t line_start = std::char_traits<char>::length(STORAGE_HEADER);
    std::vector<std::size_t> columns;  // the columns of the open blocks, innermost last
    bool opens_block = false;          // the last block line ends in ":" or is "-"
    bool line_head = true;             // no character but spaces yet on this line
    for (std::size_t i = line_start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            line_start = i + 1;
            line_head = true;
            continue;
        }
        if (c != ' ' && line_head && !open) {
            const std::size_t column = i - line_start;
            if (columns.empty()) {
                if (column != 0) return false;
                columns.push_back(0);
            } else if (column > columns.back()) {
                if (!opens_block || column != columns.back() + STORAGE_INDENT_STEP) return false;
                columns.push_back(column);
            } else {
                while (column < columns.back())
                    columns.pop_back();
                if (column != columns.back()) return false;
            }
            const std::size_t end = std::min(text.find('\n', i), text.size());
            const std::size_t last = text.find_last_not_of(' ', end - 1);
            opens_block = text[last] == ':' || (last == i && c == '-');
        }
        if (c != ' ') line_head = false;
        if (c == ' ') {
            if (i - line_start > STORAGE_MAX_INDENT && text.find_first_not_of(' ', line_start) >= i)
                return false;  // absurdly deep nesting
            continue;
        }
        const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '.' || c == '-' || c == '+';
        if (word) continue;
        switch (c) {
            case ':': {
                const char before = i > 0 ? text[i - 1] : ' ';
                if (!((before >= 'a' && before <= 'z') || before == '_')) return false;
                break;
            }
            case ',':
                if (!open) return false;
                break;
            case '[':
            case '{':
                if (open) return false;
                open = c;
                break;
            case ']':
                if (open != '[') return false;
                open = 0;
                break;
            case '}':
                if (open != '{') return false;
                open = 0;
                break;
            default:
                return false;
        }
    }
    return open == 0;
}

// Opens a model text for reading. The text comes from a model file and may be hostile:
// only text of the writer's plain shape reaches OpenCV's parser, and every failure of
// the parser becomes a runtime error.
inline cv::FileStorage open_storage_text(const std::string& text, const Loc& loc = Loc::current()) {
    if (!plain_storage_text(text))
        model_reader::malformed("the estimator text is not of the form its writer makes", loc);
    try {
        cv::FileStorage fs(
            text, cv::FileStorage::READ | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_YAML);
        if (!fs.isOpened()) model_reader::malformed("the estimator text cannot be parsed", loc);
        return fs;
    } catch (const cv::Exception& e) {
        model_reader::malformed("the estimator text cannot be parsed: " + e.err, loc);
    } catch (const std::logic_error& e) {
        model_reader::malformed(std::string("the estimator text cannot be parsed: ") + e.what(),
                                loc);
    }
}

}  // namespace zarn::libalg
