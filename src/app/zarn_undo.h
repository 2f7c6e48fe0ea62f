// Undo and Redo of data changes: snapshots of both displays' data, the history on Qt's undo
// stack, and the guard that makes one command one step.
//
// A command that changes data opens a step with
//     const UndoStep step(*this, QStringLiteral("Import Data Set"));
// in its body: the guard takes a snapshot when made and records one step when it goes, if the
// data changed. Steps opened inside another step (a pattern clears its display, Reset deletes
// each class) belong to the outer one. The name is shown to users word for word after "Undo "
// and "Redo " (tests and users rely on the names; do not "fix").
#pragma once

#include <QString>
#include <QUndoStack>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;

namespace zarn {

class EventHandler;
class PlotDisplay;

// One coordinate of one class's points, in shared pieces: a stroke appends a piece and shares
// the pieces before it with the step before, so a step costs the points it added.
struct PointRun {
    std::vector<std::shared_ptr<const std::vector<double>>> pieces;
    std::size_t size = 0;

    std::vector<double> joined() const;
    // The same pieces (not only the same numbers).
    bool same_pieces(const PointRun& other) const;
};

struct ClassSnapshot {
    std::string name;
    std::string color;
    PointRun x;
    PointRun y;
};

struct DisplaySnapshot {
    std::vector<ClassSnapshot> classes;  // in the display's order
    std::array<double, 4> limits{};      // x min, x max, y min, y max
    std::array<std::string, 2> titles;   // of the x and the y axis
};

// What a step may change: both displays' classes with their colours and points, the class
// list, the preset colours still to hand out, the chosen class and Normalize Data.
struct DataSnapshot {
    std::array<DisplaySnapshot, 2> displays;  // Train, Eval
    std::vector<std::string> class_names;
    std::vector<std::string> free_colors;
    std::optional<std::string> selected;
    bool normalized = false;
};
using SnapshotPtr = std::shared_ptr<const DataSnapshot>;

struct UndoRecord {
    QString text;
    SnapshotPtr before;
    SnapshotPtr after;
};

class UndoHistory {
  public:
    // Bytes the steps may hold beyond the current data (which stays whatever goes) before the
    // oldest steps go; the newest step always stays.
    static constexpr std::size_t DEFAULT_MEMORY_LIMIT = std::size_t{200} << 20;

    explicit UndoHistory(EventHandler& owner);
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // A step from begin to the matching end; only the outermost pair records.
    void begin();
    void end(const QString& text) noexcept;

    // False when there was nothing to undo or redo.
    bool undo();
    bool redo();

    void set_memory_limit(std::size_t bytes);
    std::size_t memory_limit() const { return limit_; }
    // Bytes held by the steps' snapshots, the current data's included (points shared between
    // steps count once).
    std::size_t memory_used() const { return used_; }
    const QUndoStack& stack() const { return stack_; }

    // Names the Undo and Redo items after the steps and greys them when there is none or
    // a run goes on.
    void refresh_menu();

    // A mouse press on a display and its release: a stroke is one step.
    void stroke_pressed(const PlotDisplay& display);
    void stroke_released() noexcept;

  private:
    friend class UndoCommand;

    SnapshotPtr capture(const SnapshotPtr& reference) const;
    // Brings the live state to target; other is the snapshot the live state should match,
    // and what the step did not change between them stays as it is now.
    void restore(const DataSnapshot& target, const DataSnapshot& other);
    void apply(const SnapshotPtr& target, const SnapshotPtr& other);
    // Records the step from before to the live state, if the data changed.
    void finish(const QString& text, SnapshotPtr before) noexcept;
    void record(const QString& text, SnapshotPtr before, SnapshotPtr after);
    void close_stroke() noexcept;
    void enforce_limit();
    const UndoRecord& record_at(int index) const;
    void hold(const UndoRecord& record, int delta);
    void hold(const SnapshotPtr& snapshot, int delta);
    void hold_piece(const void* key, std::size_t bytes, int delta);

    EventHandler& owner_;
    QUndoStack stack_;
    std::unique_ptr<QObject> stroke_watcher_;
    int depth_ = 0;
    SnapshotPtr before_;             // of the open step
    SnapshotPtr current_;            // what the live data was at the last step, undo or redo
    std::optional<QString> stroke_;  // the open stroke's step name
    SnapshotPtr stroke_before_;
    bool quiet_ = false;  // pushing or rebuilding: the commands do not touch the data
    std::size_t limit_ = DEFAULT_MEMORY_LIMIT;
    std::size_t used_ = 0;
    std::unordered_map<const void*, std::size_t> refs_;
};

// One data-changing command is one step (see the top of this file).
class UndoStep {
  public:
    UndoStep(EventHandler& owner, QString text);
    ~UndoStep();
    UndoStep(const UndoStep&) = delete;
    UndoStep& operator=(const UndoStep&) = delete;

  private:
    UndoHistory* history_;
    QString text_;
};

}  // namespace zarn
