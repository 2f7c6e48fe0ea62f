// The undo history of data changes and the guard that makes one command one step.
#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QUndoCommand>
#include <algorithm>
#include <cstring>
#include <exception>
#include <ostream>
#include <utility>

#include "app/zarn_gui_events.h"
#include "app/zarn_undo.h"
#include "support/tolv_debug_tools.h"

namespace zarn {

namespace {

// Shown to users word for word: the Undo and Redo items read "Undo " and the step's name.
const char* const UNDO = "Undo";
const char* const REDO = "Redo";
const char* const GAUSSIAN_STROKE = "Gaussian Stroke";
const char* const POINT_STROKE = "Point Stroke";

// Pieces a class's run may have before they are joined into one; a long drawing session of
// single clicks would otherwise keep thousands of tiny pieces.
constexpr std::size_t MAX_PIECES = 32;
// What a piece and a snapshot cost beyond their numbers (allocation and bookkeeping).
constexpr std::size_t PIECE_OVERHEAD = 64;
constexpr std::size_t CLASS_OVERHEAD = 256;

bool same_numbers(const double* a, const double* b, std::size_t n) {
    // Bitwise: a NaN drawn by the user is the same NaN after undo.
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

// True when values begin with the run's numbers.
bool run_prefix_of(const PointRun& run, const std::vector<double>& values) {
    if (run.size > values.size()) return false;
    std::size_t at = 0;
    for (const auto& piece : run.pieces) {
        if (!same_numbers(piece->data(), values.data() + at, piece->size())) return false;
        at += piece->size();
    }
    return true;
}

// The live points as a run, sharing what the reference run already holds of them.
PointRun capture_run(const std::vector<double>& values, const PointRun* reference) {
    if (reference && run_prefix_of(*reference, values)) {
        if (reference->size == values.size()) return *reference;
        PointRun run = *reference;
        if (run.pieces.size() < MAX_PIECES) {
            run.pieces.push_back(std::make_shared<const std::vector<double>>(
                values.begin() + static_cast<std::ptrdiff_t>(run.size), values.end()));
            run.size = values.size();
            return run;
        }
    }
    PointRun run;
    if (!values.empty()) run.pieces.push_back(std::make_shared<const std::vector<double>>(values));
    run.size = values.size();
    return run;
}

bool run_matches(const PointRun& run, const std::vector<double>& values) {
    return run.size == values.size() && run_prefix_of(run, values);
}

const ClassSnapshot* find_class(const DisplaySnapshot& d, const std::string& name) {
    for (const ClassSnapshot& c : d.classes)
        if (c.name == name) return &c;
    return nullptr;
}

bool same_classes(const DisplaySnapshot& a, const DisplaySnapshot& b) {
    if (a.classes.size() != b.classes.size() || a.limits != b.limits || a.titles != b.titles)
        return false;
    for (std::size_t i = 0; i < a.classes.size(); ++i) {
        const ClassSnapshot& p = a.classes[i];
        const ClassSnapshot& q = b.classes[i];
        if (p.name != q.name || p.color != q.color || !p.x.same_pieces(q.x) ||
            !p.y.same_pieces(q.y))
            return false;
    }
    return true;
}

// What counts as a change of data: the chosen class and the palette follow a change but
// make none.
bool same_data(const DataSnapshot& a, const DataSnapshot& b) {
    return a.class_names == b.class_names && a.normalized == b.normalized &&
           same_classes(a.displays[0], b.displays[0]) && same_classes(a.displays[1], b.displays[1]);
}

bool same_snapshot(const DataSnapshot& a, const DataSnapshot& b) {
    return same_data(a, b) && a.free_colors == b.free_colors && a.selected == b.selected;
}

bool display_matches(const PlotDisplay& d, const DisplaySnapshot& s) {
    if (d.class_info.size() != s.classes.size()) return false;
    std::size_t i = 0;
    for (const auto& [name, entry] : d.class_info) {
        const ClassSnapshot& c = s.classes[i++];
        if (c.name != name || c.color != entry.color || !run_matches(c.x, entry.x) ||
            !run_matches(c.y, entry.y))
            return false;
    }
    return true;
}

std::array<double, 4> limits_of(const PlotDisplay& d) {
    const auto [x0, x1] = d.canvas->get_xlim();
    const auto [y0, y1] = d.canvas->get_ylim();
    return {d.x_axis.empty() ? x0 : d.x_axis.front(), d.x_axis.empty() ? x1 : d.x_axis.back(),
            d.y_axis.empty() ? y0 : d.y_axis.front(), d.y_axis.empty() ? y1 : d.y_axis.back()};
}

std::size_t snapshot_bytes(const DataSnapshot& s) {
    std::size_t bytes = sizeof(DataSnapshot);
    for (const DisplaySnapshot& d : s.displays)
        for (const ClassSnapshot& c : d.classes)
            bytes += CLASS_OVERHEAD + c.name.size() + c.color.size() +
                     (c.x.pieces.size() + c.y.pieces.size()) * sizeof(c.x.pieces.front());
    for (const auto& names : {s.class_names, s.free_colors})
        for (const std::string& n : names)
            bytes += sizeof(std::string) + n.size();
    return bytes;
}

std::size_t piece_bytes(const std::vector<double>& piece) {
    return PIECE_OVERHEAD + piece.size() * sizeof(double);
}

// A snapshot with its points.
std::size_t total_bytes(const DataSnapshot& s) {
    std::size_t bytes = snapshot_bytes(s);
    for (const DisplaySnapshot& d : s.displays)
        for (const ClassSnapshot& c : d.classes)
            for (const PointRun* run : {&c.x, &c.y})
                for (const auto& piece : run->pieces)
                    bytes += piece_bytes(*piece);
    return bytes;
}

// Resets a flag when it goes, also on an exception.
class Raised {
  public:
    explicit Raised(bool& flag) : flag_(flag) { flag_ = true; }
    ~Raised() { flag_ = false; }
    Raised(const Raised&) = delete;
    Raised& operator=(const Raised&) = delete;

  private:
    bool& flag_;
};

// Sees the mouse presses and releases of a display's canvas before the display draws.
class StrokeWatcher : public QObject {
  public:
    StrokeWatcher(UndoHistory& history, std::array<PlotDisplay*, 2> displays)
        : history_(history), displays_(displays) {
        for (PlotDisplay* d : displays_)
            d->canvas->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            for (const PlotDisplay* d : displays_)
                if (watched == d->canvas) run_guarded([&] { history_.stroke_pressed(*d); });
        } else if (event->type() == QEvent::MouseButtonRelease) {
            history_.stroke_released();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    UndoHistory& history_;
    std::array<PlotDisplay*, 2> displays_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Runs and the command on the stack

std::vector<double> PointRun::joined() const {
    std::vector<double> out;
    out.reserve(size);
    for (const auto& piece : pieces)
        out.insert(out.end(), piece->begin(), piece->end());
    return out;
}

bool PointRun::same_pieces(const PointRun& other) const {
    return size == other.size && pieces == other.pieces;
}

// One step on Qt's stack. Its first redo comes from the push, after the command has already
// changed the data, and is skipped like every call while the history rebuilds the stack.
class UndoCommand : public QUndoCommand {
  public:
    UndoCommand(UndoHistory& history, std::shared_ptr<const UndoRecord> step)
        : history_(history), step_(std::move(step)) {
        setText(step_->text);
    }
    void undo() override {
        if (!history_.quiet_) history_.apply(step_->before, step_->after);
    }
    void redo() override {
        if (!history_.quiet_) history_.apply(step_->after, step_->before);
    }
    const std::shared_ptr<const UndoRecord>& step() const { return step_; }

  private:
    UndoHistory& history_;
    std::shared_ptr<const UndoRecord> step_;
};

// ---------------------------------------------------------------------------------------
// The history

UndoHistory::UndoHistory(EventHandler& owner) : owner_(owner) {
    stroke_watcher_ = std::make_unique<StrokeWatcher>(
        *this, std::array<PlotDisplay*, 2>{owner.ui->input_display, owner.ui->output_display});
    QObject::connect(&stack_, &QUndoStack::indexChanged, stroke_watcher_.get(),
                     [this] { refresh_menu(); });
    refresh_menu();
}

UndoHistory::~UndoHistory() {
    // The commands go with the stack; they touch nothing on the way.
    quiet_ = true;
}

void UndoHistory::refresh_menu() {
    MenuBar* m = owner_.ui->menu_bar;
    const auto name = [](const char* verb, bool can, const QString& text) {
        return can && !text.isEmpty() ? QString::fromLatin1(verb) + QLatin1Char(' ') + text
                                      : QString::fromLatin1(verb);
    };
    m->undo_menu->setText(name(UNDO, stack_.canUndo(), stack_.undoText()));
    m->redo_menu->setText(name(REDO, stack_.canRedo(), stack_.redoText()));
    m->undo_menu->setEnabled(stack_.canUndo() && !owner_.busy);
    m->redo_menu->setEnabled(stack_.canRedo() && !owner_.busy);
}

const UndoRecord& UndoHistory::record_at(int index) const {
    return *static_cast<const UndoCommand*>(stack_.command(index))->step();
}

SnapshotPtr UndoHistory::capture(const SnapshotPtr& reference) const {
    auto s = std::make_shared<DataSnapshot>();
    const std::array<const PlotDisplay*, 2> displays{owner_.ui->input_display,
                                                     owner_.ui->output_display};
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const PlotDisplay& d = *displays[i];
        const DisplaySnapshot* ref = reference ? &reference->displays[i] : nullptr;
        DisplaySnapshot& out = s->displays[i];
        for (const auto& [name, entry] : d.class_info) {
            const ClassSnapshot* old = ref ? find_class(*ref, name) : nullptr;
            out.classes.push_back({name, entry.color, capture_run(entry.x, old ? &old->x : nullptr),
                                   capture_run(entry.y, old ? &old->y : nullptr)});
        }
        out.limits = limits_of(d);
        out.titles = {d.x_title, d.y_title};
    }
    s->class_names = owner_.TOTAL_NAMES;
    s->free_colors = owner_.standard_colors;
    if (owner_.item_now.first) s->selected = owner_.item_now.second;
    s->normalized = owner_.is_normalized;
    if (reference && same_snapshot(*s, *reference)) return reference;
    return s;
}

void UndoHistory::begin() {
    if (depth_ > 0) {
        ++depth_;
        return;
    }
    close_stroke();
    before_ = capture(current_);
    ++depth_;
}

void UndoHistory::end(const QString& text) noexcept {
    if (depth_ == 0 || --depth_ > 0) return;
    finish(text, std::exchange(before_, nullptr));
}

void UndoHistory::finish(const QString& text, SnapshotPtr before) noexcept {
    try {
        if (!before) return;
        SnapshotPtr after = capture(before);
        if (!same_data(*before, *after)) record(text, std::move(before), std::move(after));
    } catch (const std::exception& e) {
        // The change stands; only its step is missing.
        diagnostic_stream() << "Undo: the step '" << text.toStdString()
                            << "' was not recorded: " << e.what() << std::endl;
    } catch (...) {
        diagnostic_stream() << "Undo: the step '" << text.toStdString() << "' was not recorded"
                            << std::endl;
    }
}

void UndoHistory::stroke_pressed(const PlotDisplay& display) {
    if (depth_ > 0 || stroke_ || owner_.busy) return;
    stroke_before_ = capture(current_);
    stroke_ = QString::fromLatin1(display.draw == "gauss" ? GAUSSIAN_STROKE : POINT_STROKE);
}

void UndoHistory::stroke_released() noexcept {
    if (!stroke_) return;
    const QString text = *std::exchange(stroke_, std::nullopt);
    finish(text, std::exchange(stroke_before_, nullptr));
}

void UndoHistory::close_stroke() noexcept {
    if (!stroke_) return;
    stroke_released();
    // What the mouse does until its release is no longer part of a stroke.
    owner_.ui->input_display->pressed = false;
    owner_.ui->output_display->pressed = false;
}

void UndoHistory::record(const QString& text, SnapshotPtr before, SnapshotPtr after) {
    // The steps that could be redone go with the push.
    for (int i = stack_.index(); i < stack_.count(); ++i)
        hold(record_at(i), -1);
    auto step = std::make_shared<const UndoRecord>(UndoRecord{text, std::move(before), after});
    hold(*step, +1);
    {
        const Raised quiet(quiet_);
        stack_.push(new UndoCommand(*this, std::move(step)));  // the stack owns it
    }
    current_ = std::move(after);
    enforce_limit();
    owner_.data_changed();
}

void UndoHistory::set_memory_limit(std::size_t bytes) {
    limit_ = bytes;
    enforce_limit();
}

void UndoHistory::enforce_limit() {
    // The current data is held whatever goes; the bound is on what the steps hold beyond it.
    const std::size_t own = current_ ? total_bytes(*current_) : 0;
    int drop = 0;
    while (used_ > own + limit_ && stack_.count() - drop > 1 && stack_.index() - drop > 0)
        hold(record_at(drop++), -1);
    if (drop == 0) return;
    // Qt's stack drops no single command, so it is built again without the oldest.
    std::vector<std::shared_ptr<const UndoRecord>> kept;
    for (int i = drop; i < stack_.count(); ++i)
        kept.push_back(static_cast<const UndoCommand*>(stack_.command(i))->step());
    const int index = stack_.index() - drop;
    {
        const Raised quiet(quiet_);
        stack_.clear();
        for (auto& step : kept)
            stack_.push(new UndoCommand(*this, std::move(step)));
        stack_.setIndex(index);
    }
    refresh_menu();
}

bool UndoHistory::undo() {
    close_stroke();
    if (depth_ > 0 || !stack_.canUndo()) return false;
    stack_.undo();
    return true;
}

bool UndoHistory::redo() {
    close_stroke();
    if (depth_ > 0 || !stack_.canRedo()) return false;
    stack_.redo();
    return true;
}

void UndoHistory::apply(const SnapshotPtr& target, const SnapshotPtr& other) {
    try {
        restore(*target, *other);
    } catch (const std::exception& e) {
        owner_.display_error(QStringLiteral("Undo or Redo failed: ") + QString::fromUtf8(e.what()));
    }
    current_ = target;
    owner_.data_changed();
}

void UndoHistory::restore(const DataSnapshot& target, const DataSnapshot& other) {
    EventHandler& h = owner_;
    MenuBar* m = h.ui->menu_bar;
    const std::array<PlotDisplay*, 2> displays{h.ui->input_display, h.ui->output_display};

    // Everything is built before the first change, so a failure changes nothing.
    std::array<std::optional<ClassInfo>, 2> infos;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        if (display_matches(*displays[i], target.displays[i])) continue;
        ClassInfo info;
        for (const ClassSnapshot& c : target.displays[i].classes) {
            ClassEntry entry;
            entry.x = c.x.joined();
            entry.y = c.y.joined();
            entry.color = c.color;
            entry.fresh = false;  // the redraw below gives it its plot item
            info.set(c.name, std::move(entry));
        }
        infos[i] = std::move(info);
    }

    bool classes_changed = h.TOTAL_NAMES != target.class_names;
    h.TOTAL_NAMES = target.class_names;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        PlotDisplay* d = displays[i];
        d->t_current_class = &h.TOTAL_NAMES;
        const auto& limits = target.displays[i].limits;
        // Axes go back only with the step that set them (a loaded file), not with a range
        // set since.
        const bool limits_changed = limits != other.displays[i].limits;
        if (limits_changed) {
            d->x_axis = {limits[0], limits[1]};
            d->y_axis = {limits[2], limits[3]};
        }
        const auto& titles = target.displays[i].titles;
        const bool titles_changed = titles != other.displays[i].titles;
        if (titles_changed) {
            d->x_title = titles[0];
            d->y_title = titles[1];
        }
        const bool axes = limits_changed || titles_changed;
        if (infos[i]) {
            d->class_info = std::move(*infos[i]);
            classes_changed = true;
        }
        // As with every change of data, the display's result goes.
        if (axes || infos[i]) d->clear_result_plot();
    }

    // The Classes menu holds one item per class, in the list's order.
    std::vector<std::string> listed;
    for (const QAction* a : m->class_group->actions())
        listed.push_back(a->objectName().toStdString());
    const bool rebuilt = listed != h.TOTAL_NAMES;
    if (rebuilt) {
        for (QAction* a : m->class_group->actions())
            h.drop_class_action(a);
        for (const std::string& name : h.TOTAL_NAMES)
            h.add_class_action(name);
    }

    if (target.free_colors != other.free_colors) h.standard_colors = target.free_colors;
    if (classes_changed) {
        // Colours in use are those of the classes that exist now.
        std::vector<std::string> used;
        for (const PlotDisplay* d : displays)
            for (const auto& [name, entry] : d->class_info)
                if (std::find(used.begin(), used.end(), entry.color) == used.end())
                    used.push_back(entry.color);
        h.color_bank = used;
        for (PlotDisplay* d : displays)
            d->colors_used = used;
    }
    if (target.normalized != other.normalized) {
        h.is_normalized = target.normalized;
        m->set_normalize_menu->setChecked(target.normalized);
    }

    const auto valid = [&](const std::optional<std::string>& name) {
        return name &&
               std::find(h.TOTAL_NAMES.begin(), h.TOTAL_NAMES.end(), *name) != h.TOTAL_NAMES.end();
    };
    const bool selection_ok = h.item_now.first && valid(h.item_now.second);
    if (rebuilt || !selection_ok || target.selected != other.selected) {
        const std::optional<std::string> chosen =
            valid(target.selected) ? target.selected : std::nullopt;
        QAction* action = nullptr;
        for (QAction* a : m->class_group->actions())
            if (chosen && a->objectName().toStdString() == *chosen) action = a;
        if (action) {
            action->setChecked(true);
        } else if (QAction* checked = m->class_group->checkedAction()) {
            checked->setChecked(false);
        }
        h.item_now = {action, action ? chosen : std::nullopt};
        for (PlotDisplay* d : displays)
            d->current_class = action ? chosen : std::nullopt;
    }
}

// ---------------------------------------------------------------------------------------
// The memory the steps hold: a snapshot or a piece of points shared by several steps counts
// once.

void UndoHistory::hold(const UndoRecord& record, int delta) {
    hold(record.before, delta);
    hold(record.after, delta);
}

void UndoHistory::hold(const SnapshotPtr& snapshot, int delta) {
    if (!snapshot) return;
    const void* key = snapshot.get();
    const bool first = delta > 0 && refs_[key] == 0;
    const bool last = delta < 0 && refs_.count(key) && refs_[key] == 1;
    hold_piece(key, snapshot_bytes(*snapshot), delta);
    if (!first && !last) return;
    for (const DisplaySnapshot& d : snapshot->displays)
        for (const ClassSnapshot& c : d.classes)
            for (const PointRun* run : {&c.x, &c.y})
                for (const auto& piece : run->pieces)
                    hold_piece(piece.get(), piece_bytes(*piece), delta);
}

void UndoHistory::hold_piece(const void* key, std::size_t bytes, int delta) {
    if (delta > 0) {
        if (refs_[key]++ == 0) used_ += bytes;
        return;
    }
    const auto it = refs_.find(key);
    if (it == refs_.end()) return;
    if (--it->second == 0) {
        refs_.erase(it);
        used_ -= std::min(used_, bytes);
    }
}

// ---------------------------------------------------------------------------------------
// The guard

UndoStep::UndoStep(EventHandler& owner, QString text)
    : history_(owner.history.get()), text_(std::move(text)) {
    if (history_) history_->begin();
}

UndoStep::~UndoStep() {
    if (history_) history_->end(text_);
}

}  // namespace zarn
