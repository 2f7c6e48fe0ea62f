// Remembered settings: what the window keeps from one start to the next (its geometry, the
// View choices, the surface colour map, the last folder per kind of file and the recent
// files). They live where QSettings keeps organisation "Zarn", application "Zarn":
// $XDG_CONFIG_HOME/Zarn/Zarn.conf (~/.config by default).
#pragma once

#include <QRect>
#include <QSettings>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "gui/zarn_gui_view_options.h"

namespace zarn {

// The settings file, whether it exists or not.
QString settings_file();

// The lock file that QSettings writes under, beside the settings file.
QString settings_lock_file();

// The settings, or nullptr when the file or its lock file is there but is no regular file of
// a sensible size: nothing is then read or written (a pipe there must not hang the window).
std::unique_ptr<QSettings> open_settings();

// The folder a file dialog of this kind ("class data", "model", "parameters", "table",
// "picture", "log") opened last, or empty when none is remembered or it is gone.
QString last_folder(const QString& kind);
// Remembers the folder of file for its kind.
void remember_folder(const QString& kind, const QString& file);

// A file of File > Open Recent: a class data file loaded into Train or Eval, or a model.
struct RecentFile {
    enum class Kind { Train, Eval, Model };
    Kind kind = Kind::Train;
    QString path;
    bool operator==(const RecentFile&) const = default;
};
inline constexpr std::size_t MAX_RECENT = 8;

// Most recent first, at most MAX_RECENT.
std::vector<RecentFile> recent_files();
// Puts the file first (once; its older place goes).
void remember_recent(const RecentFile& file);
void forget_recent(const QString& path);
void clear_recent();

// What the window takes over at its start.
struct Remembered {
    std::optional<QRect> geometry;  // the window's normal geometry
    bool maximized = false;
    ViewOptions views;  // a view the file does not name is off
    std::optional<QString> color_map;
};

// What the settings hold for the window. A file that cannot be parsed, or a value that is
// not what the window wrote, makes the whole file damaged: problem names it, nothing of it
// is taken, and it is emptied so that the next save writes it anew.
Remembered read_remembered(QString& problem);
void save_remembered(const Remembered& r);

}  // namespace zarn
