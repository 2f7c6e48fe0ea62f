// The class data file and the file dialogs of the File menu.
#include "demo/zarn_data_io.h"

#include <QFileDialog>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "demo/zarn_model.h"
#include "gui/zarn_gui_display.h"
#include "gui/zarn_gui_settings.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_write.h"
#include "support/tolv_text_tools.h"

namespace zarn {

namespace {

// Coordinates are rounded to six decimals, so a saved point need not read back as the same double;
// the limits, written by shortest_repr, do.
constexpr int COORD_WIDTH = 8;
constexpr int COORD_DECIMALS = 6;

// Kinds of remembered folders.
const QString KIND_DATA = QStringLiteral("class data");
const QString KIND_MODEL = QStringLiteral("model");
const QString KIND_PARAMS = QStringLiteral("parameters");
const QString KIND_TABLE = QStringLiteral("table");

// One dialog function shared by every DataIO. Being a local static it is created empty on first
// use, and an empty function means the standard Qt dialogs.
FileDialog& file_dialog() {
    static FileDialog dialog;
    return dialog;
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Longer than the extension's four characters and ending in it (case matters).
std::optional<std::string> accepted(const QString& chosen, std::string_view ext) {
    const std::string name = chosen.toStdString();
    // A cancelled dialog gives an empty name, which fails the length test, so callers need no
    // separate check for cancelling. A bare ".csv" is refused too.
    if (name.size() <= 4 || !ends_with(name, ext)) return std::nullopt;
    return name;
}

// The name with its extension (from the last dot of the file name on) replaced.
std::string with_extension(const std::string& name, std::string_view ext) {
    if (ends_with(name, ext)) return name;
    const std::size_t slash = name.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    // A dot counts only within the file name: "run.txt" becomes "run.csv", while "a.b/run" has its
    // last dot in the folder and becomes "a.b/run.csv".
    if (dot != std::string::npos && dot >= start) return name.substr(0, dot) + std::string(ext);
    return name + std::string(ext);
}

std::string erase_all(std::string text, const char* chars) {
    // remove_if moves the kept characters to the front and returns their new end; erase then cuts
    // off the rest.
    text.erase(std::remove_if(text.begin(), text.end(),
                              [chars](char c) {
                                  return std::string_view(chars).find(c) != std::string_view::npos;
                              }),
               text.end());
    return text;
}

// The separator goes before each item but the first, so an empty list gives "[]".
std::string bracketed(const std::vector<std::string>& items) {
    std::string out = DELIM_OPEN;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += DELIM_COMMA;
        out += items[i];
    }
    return out + DELIM_CLOSE;
}

std::string coordinate(double v) {
    return format_fixed(v, COORD_WIDTH, COORD_DECIMALS);
}

}  // namespace

// Takes the shortest scientific form apart into sign, digits and exponent, then lays the digits
// out again as plain or scientific text. Zero goes through the same path: "0e+00" gives "0.0", and
// negative zero keeps its sign.
std::string shortest_repr(double value) {
    // NaN and infinities leave first, since their text has no exponent for the steps below to
    // find.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back exactly. The longest
    // such text of a double has 24 characters, so the buffer cannot run out and the error code
    // needs no check.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    std::string sign;
    if (!s.empty() && s.front() == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    const std::size_t e = s.find('e');
    std::string digits = erase_all(s.substr(0, e), ".");
    std::string_view exp_text = std::string_view(s).substr(e + 1);
    // from_chars does not accept a leading plus; left in place, it would make the parse fail and
    // the exponent stay 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    int exp = 0;
    (void)std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

    std::string out;
    // Plain notation covers exponents -4 to 15: 1e15 is written out in full, 1e16 as "1e+16".
    if (exp >= -4 && exp < 16) {
        if (exp >= 0) {
            // An exponent of 3 means four digits before the point: 1234.5 has the digits "12345"
            // and splits into "1234" and "5". For 100 the digits are just "1", so two zeros and
            // ".0" are added.
            const auto int_len = static_cast<std::size_t>(exp) + 1;
            if (digits.size() <= int_len)
                out = digits + std::string(int_len - digits.size(), '0') + ".0";
            else
                out = digits.substr(0, int_len) + "." + digits.substr(int_len);
        } else {
            // 0.00012 has exponent -4 and digits "12": three zeros follow the point, then the
            // digits.
            out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exp < 0 ? "e-" : "e+";
        // At least two exponent digits, so 0.00001 gives "1e-05".
        out += pad_left(std::to_string(std::abs(exp)), 2, '0');
    }
    return sign + out;
}

void DataIO::set_file_dialog(FileDialog dialog) {
    file_dialog() = std::move(dialog);
}

// All dialogs of the class pass through here. A request with a kind starts in the folder
// remembered for that kind and updates it; one without a kind does neither.
QString DataIO::ask(const FileRequest& asked) const {
    FileRequest request = asked;
    if (!request.kind.isEmpty()) request.folder = last_folder(request.kind);
    QString chosen;
    if (file_dialog()) {
        chosen = file_dialog()(ui, request);
    } else if (request.save) {
        // Qt takes folder and suggested name as one path. With no remembered folder the name
        // stands alone, since a leading slash would point to the root.
        const QString start = request.folder.isEmpty()
                                  ? request.default_name
                                  : request.folder + QLatin1Char('/') + request.default_name;
        chosen = QFileDialog::getSaveFileName(ui, request.caption, start, request.filter);
    } else {
        chosen = QFileDialog::getOpenFileName(ui, request.caption, request.folder, request.filter);
    }
    // Happens before the caller checks the extension, so a name refused later still moves the
    // remembered folder; cancelling leaves it alone.
    if (!chosen.isEmpty() && !request.kind.isEmpty()) remember_folder(request.kind, chosen);
    return chosen;
}

// The name is returned without an extension check, because the filter also offers all files.
std::optional<std::string> DataIO::load_table() {
    const QString chosen = ask({false,
                                QStringLiteral("Import Data Set"),
                                {},
                                QStringLiteral("Tables (*.csv *.xlsx);;All Files (*)"),
                                KIND_TABLE,
                                {}});
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

std::optional<ClassDataFile> DataIO::load_file(const std::string& mode) {
    // Any mode other than "train" is handled as the Eval display.
    const bool train = mode == DEF_MODE[0];
    const QString chosen = ask({false,
                                QString::fromLatin1(train ? LOAD_TRAIN_DATA : LOAD_EVAL_DATA),
                                {},
                                {},
                                KIND_DATA,
                                {}});
    const auto name = accepted(chosen, DATA_EXTS);
    if (!name) return std::nullopt;
    auto data = read_data(*name);
    if (!data) {
        std::cout << "Warning: Data not read or updated" << std::endl;
        return std::nullopt;
    }
    data->path = *name;
    return data;
}

bool DataIO::save_file(const ClassInfo& data, const std::string& mode,
                       const std::array<double, 4>& limits) {
    const bool train = mode == DEF_MODE[0];
    const QString chosen =
        ask({true,
             QString::fromLatin1(train ? SAVE_TRAIN_DATA : SAVE_EVAL_DATA),
             QString::fromLatin1(train ? DEFAULT_TRAIN_FNAME : DEFAULT_EVAL_FNAME),
             QString::fromLatin1(DATA_EXTS_STR),
             KIND_DATA,
             {}});
    if (chosen.isEmpty()) return true;
    // A name with another extension or none is corrected here, whereas save_model and save_params
    // give back nothing for such a name.
    return write_data(data, with_extension(chosen.toStdString(), DATA_EXTS), limits);
}

std::optional<std::string> DataIO::load_model() {
    return accepted(ask({false, QString::fromLatin1(LOAD_MODEL), {}, {}, KIND_MODEL, {}}),
                    MODEL_EXTS);
}

std::optional<std::string> DataIO::save_model(const std::string& algo_name) {
    // For an algorithm called "SVM" the suggested name is "zarn_svm.pkl".
    const std::string def = "zarn_" + to_lower(algo_name) + MODEL_EXTS;
    return accepted(ask({true,
                         QString::fromLatin1(SAVE_MODEL),
                         QString::fromStdString(def),
                         QString::fromLatin1(MODEL_EXTS_STR),
                         KIND_MODEL,
                         {}}),
                    MODEL_EXTS);
}

std::optional<std::string> DataIO::load_params() {
    return accepted(ask({false, QString::fromLatin1(LOAD_PARAM), {}, {}, KIND_PARAMS, {}}),
                    PARAM_EXTS);
}

std::optional<std::string> DataIO::save_params(const std::string& algo_name) {
    const std::string def = "zarn_" + to_lower(algo_name) + "_param" + PARAM_EXTS;
    return accepted(ask({true,
                         QString::fromLatin1(SAVE_PARAM),
                         QString::fromStdString(def),
                         QString::fromLatin1(PARAM_EXTS_STR),
                         KIND_PARAMS,
                         {}}),
                    PARAM_EXTS);
}

std::optional<ClassDataFile> DataIO::read_data(const std::string& fname) {
    return read_class_data(fname);
}

std::string DataIO::data_text(const ClassInfo& data, const std::string& fname,
                              const std::array<double, 4>& limits) {
    // The error_code overload reports failure without throwing; the name is then written as it was
    // given.
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(fname, ec);
    std::vector<std::string> names, colors, lims;
    // Names and colours are collected in one pass, so the nth colour belongs to the nth class.
    // Classes without points are listed too, though they get no rows below.
    for (const auto& [name, entry] : data) {
        names.push_back(class_name_field(name));
        colors.push_back(entry.color);
    }
    for (double v : limits)
        lims.push_back(shortest_repr(v));

    std::string out;
    out += "# filename: " + (ec ? fname : full.lexically_normal().string()) + DELIM_NEWLINE;
    out += "# classes: " + bracketed(names) + DELIM_NEWLINE;
    out += "# colors: " + bracketed(colors) + DELIM_NEWLINE;
    out += "# limits: " + bracketed(lims) + DELIM_NEWLINE;
    out += std::string(DELIM_COMMENT) + DELIM_SPACE + DELIM_NEWLINE;
    for (const auto& [name, entry] : data) {
        const std::string field = class_name_field(name);
        // Guards against x and y of different length: only complete pairs are written.
        const std::size_t count = std::min(entry.x.size(), entry.y.size());
        for (std::size_t i = 0; i < count; ++i)
            out += field + DELIM_COMMA + coordinate(entry.x[i]) + DELIM_COMMA +
                   coordinate(entry.y[i]) + DELIM_NEWLINE;
    }
    return out;
}

bool DataIO::write_data(const ClassInfo& data, const std::string& fname,
                        const std::array<double, 4>& limits) {
    // The whole text is built before the file is touched. A failure is printed with the file name
    // and returned as false.
    if (!write_file_atomic(fname, data_text(data, fname, limits))) {
        print_error("unable to write file", fname);
        return false;
    }
    return true;
}

}  // namespace zarn
