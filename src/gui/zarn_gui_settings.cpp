// Remembered settings.
#include "gui/zarn_gui_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "gui/zarn_gui_colors.h"

namespace zarn {

namespace {

// The window writes a few kilobytes; anything far larger was not written by it.
constexpr std::uintmax_t SETTINGS_MAX_BYTES = std::uintmax_t{1} << 20;
// Limit in pixels for the width, the height and the distance of either coordinate from 0 in a
// stored window geometry.
constexpr int MAX_SIDE = 20000;

const QString FOLDERS = QStringLiteral("folders/");
const QString RECENT = QStringLiteral("recent");
const QString GEOMETRY = QStringLiteral("window/geometry");
const QString MAXIMIZED = QStringLiteral("window/maximized");
const QString COLOR_MAP = QStringLiteral("view/color_map");

QString kind_text(RecentFile::Kind kind) {
    switch (kind) {
        case RecentFile::Kind::Train:
            return QStringLiteral("train");
        case RecentFile::Kind::Eval:
            return QStringLiteral("eval");
        case RecentFile::Kind::Model:
            return QStringLiteral("model");
    }
    return {};
}

std::optional<RecentFile::Kind> kind_of(const QString& text) {
    // Compares against kind_text instead of repeating the words, so reading and writing agree. A
    // new kind needs a case there and a place in this list.
    for (const auto k : {RecentFile::Kind::Train, RecentFile::Kind::Eval, RecentFile::Kind::Model})
        if (text == kind_text(k)) return k;
    return std::nullopt;
}

QString text_of(std::string_view s) {
    return QString::fromLatin1(s.data(), static_cast<int>(s.size()));
}

// A flag as QSettings writes it to its text file, off or on; absent when the value is
// neither.
std::optional<bool> flag(const QVariant& v, std::string_view off, std::string_view on) {
    // A flag is a Bool when set in memory but a String when read back from the file; both are
    // compared as text, where a Bool reads "true" or "false".
    if (v.type() != QVariant::Bool && v.type() != QVariant::String) return std::nullopt;
    if (v.toString() == text_of(on)) return true;
    if (v.toString() == text_of(off)) return false;
    return std::nullopt;
}

// The recent files as stored; nullopt when an entry is not one the window wrote.
std::optional<std::vector<RecentFile>> stored_recent(QSettings& s) {
    std::vector<RecentFile> out;
    const int n = s.beginReadArray(RECENT);
    // The count comes from the file, so it is checked before the loop; one entry too many rejects
    // the whole list instead of cutting it.
    bool ok = n >= 0 && static_cast<std::size_t>(n) <= MAX_RECENT;
    for (int i = 0; ok && i < n; ++i) {
        s.setArrayIndex(i);
        const QVariant path = s.value(QStringLiteral("path"));
        const auto kind = kind_of(s.value(QStringLiteral("kind")).toString());
        ok = kind && path.type() == QVariant::String && !path.toString().isEmpty();
        if (ok) out.push_back({*kind, path.toString()});
    }
    // Reached after a bad entry too: without it the array would stay open and later keys would be
    // looked up inside it.
    s.endArray();
    if (!ok) return std::nullopt;
    return out;
}

void store_recent(const std::vector<RecentFile>& files) {
    const auto s = open_settings();
    if (!s) return;
    // Clears the old array first; a shorter list would otherwise leave the former entries with
    // higher indices in the file.
    s->remove(RECENT);
    s->beginWriteArray(RECENT, static_cast<int>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i) {
        s->setArrayIndex(static_cast<int>(i));
        s->setValue(QStringLiteral("kind"), kind_text(files[i].kind));
        s->setValue(QStringLiteral("path"), files[i].path);
    }
    s->endArray();
}

}  // namespace

QString settings_file() {
    // Where QSettings(organisation "Zarn", application "Zarn") keeps its file on this system;
    // named here so that the file can be checked before anything reads it.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zarn/Zarn.conf");
}

namespace {

// Nothing there, or a regular file of a sensible size.
bool absent_or_small_file(const QString& file) {
    std::error_code ec;
    const std::filesystem::path p = file.toStdString();
    const auto status = std::filesystem::status(p, ec);
    // Tested before ec, because a missing file can set the error code as well and still counts as
    // fine here.
    if (status.type() == std::filesystem::file_type::not_found) return true;
    // status follows symbolic links, so a link to a regular file passes, while folders, pipes and
    // devices do not.
    if (ec || status.type() != std::filesystem::file_type::regular) return false;
    const auto size = std::filesystem::file_size(p, ec);
    return !ec && size <= SETTINGS_MAX_BYTES;
}

}  // namespace

QString settings_lock_file() {
    // Has to match the name that QSettings itself gives its lock file, or open_settings would
    // check the wrong one.
    return settings_file() + QStringLiteral(".lock");
}

std::unique_ptr<QSettings> open_settings() {
    // QSettings writes under a lock file beside its file, which it opens and reads as it finds
    // it: a pipe there would block the first write for good.
    if (!absent_or_small_file(settings_file()) || !absent_or_small_file(settings_lock_file()))
        return nullptr;
    // Callers take nullptr as having no settings: reads give empty results and writes do nothing.
    // Only read_remembered reports it.
    return std::make_unique<QSettings>(settings_file(), QSettings::IniFormat);
}

QString last_folder(const QString& kind) {
    const auto s = open_settings();
    if (!s) return {};
    const QVariant v = s->value(FOLDERS + kind);
    if (v.type() != QVariant::String) return {};
    const QString folder = v.toString();
    // The folder may have been removed or renamed since it was stored, so it is looked up again
    // before it is offered.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void remember_folder(const QString& kind, const QString& file) {
    if (file.isEmpty()) return;
    const auto s = open_settings();
    if (!s) return;
    s->setValue(FOLDERS + kind, QFileInfo(file).absolutePath());
}

std::vector<RecentFile> recent_files() {
    const auto s = open_settings();
    if (!s) return {};
    // A list with a bad entry reads as empty here, and the next remember_recent then replaces it
    // with a list of one.
    return stored_recent(*s).value_or(std::vector<RecentFile>{});
}

void remember_recent(const RecentFile& file) {
    std::vector<RecentFile> files = recent_files();
    // Made absolute so that a file opened once by a relative and once by an absolute path is one
    // entry. The comparison is of text only; two links to one file stay two entries.
    const QString path = QFileInfo(file.path).absoluteFilePath();
    // Removing the path before inserting it moves a known file to the front and lets its new kind
    // replace the old one.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const RecentFile& f) { return f.path == path; }),
                files.end());
    files.insert(files.begin(), {file.kind, path});
    // The newest is at the front, so the cut drops the oldest.
    if (files.size() > MAX_RECENT) files.resize(MAX_RECENT);
    store_recent(files);
}

void forget_recent(const QString& path) {
    std::vector<RecentFile> files = recent_files();
    // The path is compared as given, so it must be the absolute one that recent_files returns.
    files.erase(std::remove_if(files.begin(), files.end(),
                               [&](const RecentFile& f) { return f.path == path; }),
                files.end());
    store_recent(files);
}

void clear_recent() {
    store_recent({});
}

// Accepts the stored settings as a whole or not at all: one bad value clears the file's settings,
// recent files and folders included, and gives the defaults with a text in problem. An absent key
// is not bad and keeps its default.
Remembered read_remembered(QString& problem) {
    problem.clear();
    const auto s = open_settings();
    if (!s) {
        const QString bad =
            absent_or_small_file(settings_file()) ? settings_lock_file() : settings_file();
        problem = bad + QStringLiteral(" is no regular file of a sensible size");
        return {};
    }
    if (s->status() != QSettings::NoError) {
        problem = settings_file() + QStringLiteral(" cannot be read");
        s->clear();
        return {};
    }

    Remembered r;
    // Once false it stays false: the later checks are skipped and the block near the end clears
    // the settings.
    bool ok = true;
    if (s->contains(GEOMETRY)) {
        const QVariant v = s->value(GEOMETRY);
        const QRect g = v.toRect();
        // The type is checked as well as the numbers, because toRect turns a value of another type
        // into an empty rectangle instead of failing.
        ok = v.type() == QVariant::Rect && g.width() > 0 && g.height() > 0 &&
             g.width() <= MAX_SIDE && g.height() <= MAX_SIDE && std::abs(g.x()) <= MAX_SIDE &&
             std::abs(g.y()) <= MAX_SIDE;
        if (ok) r.geometry = g;
    }
    // Absent when the file does not name it.
    const auto read_flag = [&](const QString& key, std::string_view off, std::string_view on) {
        std::optional<bool> out;
        // Leaves ok alone when the key is absent; only a value that is neither word turns it
        // false.
        if (!ok || !s->contains(key)) return out;
        out = flag(s->value(key), off, on);
        ok = out.has_value();
        return out;
    };
    r.maximized = read_flag(MAXIMIZED, "false", "true").value_or(false);
    // VIEW_FIELDS gives each view flag its key, its two words and its member, and save_remembered
    // walks the same table, so a flag added there is both read and written.
    for (const ViewField& field : VIEW_FIELDS)
        r.views.*field.flag = read_flag(text_of(field.key), field.off, field.on).value_or(false);
    if (ok && s->contains(COLOR_MAP)) {
        const QVariant v = s->value(COLOR_MAP);
        // The name must also be a known colour map; one that find_colormap does not find counts as
        // a bad value.
        ok = v.type() == QVariant::String && find_colormap(v.toString().toStdString());
        if (ok) r.color_map = v.toString();
    }
    if (ok) ok = stored_recent(*s).has_value();
    if (ok) {
        // Only the type of a folder entry matters here; a folder that no longer exists is no
        // error, since last_folder passes over it.
        for (const QString& key : s->allKeys()) {
            if (!key.startsWith(FOLDERS)) continue;
            ok = s->value(key).type() == QVariant::String;
            if (!ok) break;
        }
    }
    if (!ok) {
        problem = settings_file() + QStringLiteral(" holds values that the program did not write");
        // Without the clear, the same values would be rejected again at every later read.
        s->clear();
        return {};
    }
    return r;
}

void save_remembered(const Remembered& r) {
    const auto s = open_settings();
    if (!s) return;
    // An absent geometry or colour map is not written, so the value stored earlier stays in the
    // file; the flags are written every time.
    if (r.geometry) s->setValue(GEOMETRY, *r.geometry);
    s->setValue(MAXIMIZED, r.maximized);
    for (const ViewField& field : VIEW_FIELDS)
        s->setValue(text_of(field.key), text_of(r.views.*field.flag ? field.on : field.off));
    if (r.color_map) s->setValue(COLOR_MAP, *r.color_map);
}

}  // namespace zarn
