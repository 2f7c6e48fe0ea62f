// The class data file and the file dialogs of the File menu.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "demo/zarn_class_data.h"
#include "demo/zarn_constants_file.h"

class QWidget;

namespace zarn {

class ClassInfo;

// Shown to users word for word (typos included): tests and users rely on them; do not "fix".
inline constexpr const char* LOAD_TRAIN_DATA = "Load Train Data";
inline constexpr const char* LOAD_EVAL_DATA = "Load Eval Data";
inline constexpr const char* SAVE_TRAIN_DATA = "Save Train Data as...";
inline constexpr const char* SAVE_EVAL_DATA = "Save Eval Data as...";
inline constexpr const char* LOAD_MODEL = "Load Model";
inline constexpr const char* SAVE_MODEL = "Save Model as ...";
inline constexpr const char* LOAD_PARAM = "Load Parameters";
inline constexpr const char* SAVE_PARAM = "Save Parameters as ...";
inline constexpr const char* DEFAULT_TRAIN_FNAME = "zarn_train.csv";
inline constexpr const char* DEFAULT_EVAL_FNAME = "zarn_eval.csv";
inline constexpr const char* DATA_EXTS = ".csv";
inline constexpr const char* DATA_EXTS_STR = "CSV Formatted Files (*.csv)";
inline constexpr const char* MODEL_EXTS = ".pkl";
inline constexpr const char* MODEL_EXTS_STR = "Binary Model Files (*.pkl)";
inline constexpr const char* PARAM_EXTS = ".txt";
inline constexpr const char* PARAM_EXTS_STR = "TXT ML Tools Formatted Parameter Files (*.txt)";

// One file dialog: open (no default name) or save. kind names the remembered folder the dialog
// starts in ("class data", "model", ...); folder is that folder as found (empty: none).
struct FileRequest {
    bool save = false;
    QString caption;
    QString default_name;
    QString filter;
    QString kind;
    QString folder;
};
// Shows a dialog and gives the chosen name, empty when cancelled.
using FileDialog = std::function<QString(QWidget* parent, const FileRequest& request)>;

// The shortest text that reads back as the same double, keeping ".0" on whole numbers
// ("-1.0", "0.1", "1e+22").
std::string shortest_repr(double value);

class DataIO {
  public:
    explicit DataIO(QWidget* parent) : ui(parent) {}

    // Absent when cancelled, not a ".csv" name, or a data row could not be read; throws
    // DataFileError when the file cannot be opened or a header line lacks ":".
    std::optional<ClassDataFile> load_file(const std::string& mode);
    // False when the file could not be written (cancelling is no failure).
    bool save_file(const ClassInfo& data, const std::string& mode,
                   const std::array<double, 4>& limits);
    std::optional<std::string> load_model();
    std::optional<std::string> save_model(const std::string& algo_name);
    std::optional<std::string> load_params();
    std::optional<std::string> save_params(const std::string& algo_name);
    // File > Import Data Set: a table's name, absent when cancelled.
    std::optional<std::string> load_table();

    // read_class_data: absent when a data row cannot be read (its line number is printed);
    // throws DataFileError as load_file.
    static std::optional<ClassDataFile> read_data(const std::string& fname);
    // The whole file, or nothing: a failed write leaves what was there.
    static bool write_data(const ClassInfo& data, const std::string& fname,
                           const std::array<double, 4>& limits);
    // The file's text as write_data writes it.
    static std::string data_text(const ClassInfo& data, const std::string& fname,
                                 const std::array<double, 4>& limits);

    // Replaces the standard dialogs (tests give fixed answers); an empty one restores them.
    static void set_file_dialog(FileDialog dialog);

    // The standard dialog, or the one set_file_dialog gave: the chosen name, empty when
    // cancelled.
    QString ask(const FileRequest& request) const;

    QWidget* ui = nullptr;
};

}  // namespace zarn
