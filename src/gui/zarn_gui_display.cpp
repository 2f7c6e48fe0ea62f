// The Train and Eval displays.
#include "gui/zarn_gui_display.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFont>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/zarn_gui_colors.h"
#include "gui/zarn_gui_common.h"
#include "patterns/zarn_pattern_math.h"
#include "support/tolv_num_tools.h"

namespace zarn {

namespace {

constexpr int TICK_LABEL_SIZE = 8;

// Removes the first match only, so a value held twice stays once; a value that is absent leaves
// the vector as it was.
template <class T>
void erase_one(std::vector<T>& v, const T& value) {
    const auto it = std::find(v.begin(), v.end(), value);
    if (it != v.end()) v.erase(it);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// ClassInfo

ClassEntry* ClassInfo::find(const std::string& name) {
    // The search is linear, in insertion order. The pointer returned leads into items_, so a later
    // set of a new name, an erase or a clear can leave it dangling.
    for (auto& [key, entry] : items_)
        if (key == name) return &entry;
    return nullptr;
}

const ClassEntry* ClassInfo::find(const std::string& name) const {
    for (const auto& [key, entry] : items_)
        if (key == name) return &entry;
    return nullptr;
}

// Overwriting keeps the class's position, and with it its place in the redraw order. Appending may
// reallocate items_, so pointers and references taken earlier must be looked up again.
ClassEntry& ClassInfo::set(const std::string& name, ClassEntry entry) {
    if (ClassEntry* e = find(name)) {
        *e = std::move(entry);
        return *e;
    }
    items_.emplace_back(name, std::move(entry));
    return items_.back().second;
}

bool ClassInfo::erase(const std::string& name) {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [&](const Item& item) { return item.first == name; });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
}

std::vector<std::string> ClassInfo::names() const {
    std::vector<std::string> out;
    for (const auto& item : items_)
        out.push_back(item.first);
    return out;
}

// An empty text is the refusal that all three drag handlers test for: no data, no URLs, two or
// more of them, or one that is not a local file.
QString dropped_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
    return urls.front().toLocalFile();
}

// ---------------------------------------------------------------------------------------
// Displays

void PlotDisplay::dragEnterEvent(QDragEnterEvent* event) {
    if (!locked && !dropped_file(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void PlotDisplay::dragMoveEvent(QDragMoveEvent* event) {
    if (!locked && !dropped_file(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void PlotDisplay::dropEvent(QDropEvent* event) {
    // The lock is tested again here, because a run may begin between the drag's entry and the
    // drop.
    const QString path = locked ? QString() : dropped_file(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit file_dropped(path);
}

PlotDisplay::PlotDisplay(const QString& caption, QWidget* parent) : QWidget(parent) {
    canvas = new PlotCanvas(this);
    label = new QLabel(this);
    // The brush's starting covariance is a variance of 0.05 on both axes with no correlation, a
    // round cloud with a standard deviation of about 0.22.
    cov << 0.05, 0.0, 0.0, 0.05;
    colors = named_color_names();

    setAcceptDrops(true);
    label->setText(caption);
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->setMaximumSize(35, 10);
    // The caption's box is small; a font that fits it keeps the word whole on every system.
    QFont caption_font = label->font();
    caption_font.setPixelSize(10);
    label->setFont(caption_font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(label);
    box->addWidget(canvas);

    // Only the two ends are set here; initUI reads them as the range and then replaces them with
    // the full list of ticks. It must therefore run after these lines and after the canvas exists.
    x_axis = {-DEFAULT, DEFAULT};
    y_axis = {-DEFAULT, DEFAULT};
    initUI();

    connect(canvas, &PlotCanvas::press_event, this,
            [this](const PlotMouseEvent& e) { run_guarded([&] { on_press(e); }); });
    connect(canvas, &PlotCanvas::release_event, this,
            [this](const PlotMouseEvent& e) { run_guarded([&] { on_release(e); }); });
    connect(canvas, &PlotCanvas::move_event, this, [this](const PlotMouseEvent& e) {
        // Drawing comes first, then the read-out. The signal goes out for each move, also when
        // on_move returned early because no stroke is under way or the display is locked.
        run_guarded([&] { on_move(e); });
        emit hovered(e.xdata, e.ydata, e.inaxes);
    });
    // Moves without a button report the pointer too (the read-out), and leaving says so.
    canvas->setMouseTracking(true);
    canvas->installEventFilter(this);
}

bool PlotDisplay::eventFilter(QObject* watched, QEvent* event) {
    // Leaving carries no data coordinates, so zeros are sent with inside set to false. The event
    // is only observed: the base class's answer lets the canvas handle it as well.
    if (watched == canvas && event->type() == QEvent::Leave) emit hovered(0.0, 0.0, false);
    return QWidget::eventFilter(watched, event);
}

// Turns the ends of x_axis and y_axis into limits, then refills both with TICK_COUNT values: -1 to
// 1 becomes -1, -0.75 and so on up to 1. The ends survive this, so replot_classes can call it
// repeatedly. An empty axis takes the canvas's current limits instead.
void PlotDisplay::initUI() {
    if (!x_axis.empty()) canvas->set_xlim(x_axis.front(), x_axis.back());
    if (!y_axis.empty()) canvas->set_ylim(y_axis.front(), y_axis.back());
    canvas->set_grid(QColor(QStringLiteral("grey")), 0.25, 0.5);
    canvas->set_tick_label_size(TICK_LABEL_SIZE);
    const auto [x0, x1] = canvas->get_xlim();
    const auto [y0, y1] = canvas->get_ylim();
    x_axis = linspace(x0, x1, TICK_COUNT);
    y_axis = linspace(y0, y1, TICK_COUNT);
    canvas->set_xticks(x_axis);
    canvas->set_yticks(y_axis);
    canvas->set_axis_titles(QString::fromStdString(x_title), QString::fromStdString(y_title));
}

// Clearing the axes also takes away a shown surface and the limits, so initUI must restore the
// ranges before the points return. Every record then gets a new plot item, in insertion order,
// since the old ones went with the clearing.
void PlotDisplay::replot_classes() {
    canvas->clear_axes();
    result_shown = false;
    initUI();
    for (auto& [name, entry] : class_info)
        entry.item = canvas->scatter(entry.x, entry.y, MARKER_SIZE, color_or_black(entry.color));
    canvas->draw_idle();
}

void PlotDisplay::clear_plot() {
    for (auto& [name, entry] : class_info) {
        entry.x.clear();
        entry.y.clear();
    }
    replot_classes();
}

// Unlike clear_plot, this keeps the points: only what was drawn besides the classes disappears.
void PlotDisplay::clear_result_plot() {
    replot_classes();
}

bool PlotDisplay::remove_entry(const std::string& name) {
    const ClassEntry* entry = class_info.find(name);
    if (!entry) return false;
    const std::string color = entry->color;
    if (std::find(colors_used.begin(), colors_used.end(), color) != colors_used.end())
        erase_one(colors_used, color);
    else
        colors.push_back(color);
    // The record has to go before the redraw, or replot_classes would draw the class once more.
    class_info.erase(name);
    replot_classes();
    return true;
}

// The base version leaves the shared list of class names alone; InputDisplay's override updates it
// too.
void PlotDisplay::remove_class(const std::string& name) {
    remove_entry(name);
}

// The bounds are inclusive and come from the first and last tick, so both axis lists must ascend.
bool PlotDisplay::within_axes(const PlotMouseEvent& event) const {
    if (!event.inaxes || x_axis.empty() || y_axis.empty()) return false;
    return event.xdata >= x_axis.front() && event.xdata <= x_axis.back() &&
           event.ydata >= y_axis.front() && event.ydata <= y_axis.back();
}

bool PlotDisplay::add_at(ClassEntry& entry, double px, double py) {
    if (draw == "gauss") {
        // Checked before the conversion below, where a negative count would wrap round to a huge
        // unsigned one.
        if (!num_points || *num_points < 0 || *num_points > MAX_BRUSH_POINTS) return false;
        const Eigen::Vector2d centre(px, py);
        // Asked first: a brush that cannot sample says nothing at every mouse event.
        if (!samplable(centre, cov)) return false;
        const auto n = static_cast<std::size_t>(*num_points);
        // A cloud is added whole or not at all: with 9999990 points held, a brush of 25 would pass
        // MAX_CLASS_POINTS and adds nothing.
        if (n == 0 || entry.x.size() + n > MAX_CLASS_POINTS) return false;
        const ClassPoints cloud = sample_bivariate_normal(n, centre, cov);
        entry.x.insert(entry.x.end(), cloud.x.begin(), cloud.x.end());
        entry.y.insert(entry.y.end(), cloud.y.begin(), cloud.y.end());
        return !cloud.x.empty();
    }
    // Any mode other than "gauss" ends up here and adds the single point under the pointer.
    if (entry.x.size() + 1 > MAX_CLASS_POINTS) return false;
    entry.x.push_back(px);
    entry.y.push_back(py);
    return true;
}

void PlotDisplay::on_press(const PlotMouseEvent& event) {
    if (locked || !current_class || !t_current_class) return;
    // A name missing from the shared list belongs to no current class, even if this display still
    // holds a record for it.
    if (std::find(t_current_class->begin(), t_current_class->end(), *current_class) ==
        t_current_class->end())
        return;
    // A class this display holds no record for (its map was replaced) cannot be drawn here.
    ClassEntry* entry = class_info.find(*current_class);
    if (!entry) return;
    if (!within_axes(event)) return;
    // Set only once every check has passed, so a press outside the axes starts no stroke, even if
    // the pointer is then dragged inside.
    pressed = true;
    // The QPointer reads null once its item has been destroyed, so a class whose item is gone gets
    // a new one here.
    if (entry->fresh || !entry->item) {
        entry->item = canvas->scatter({}, {}, MARKER_SIZE, color_or_black(entry->color));
        entry->fresh = false;
    }
    add_at(*entry, event.xdata, event.ydata);
    // The colour is applied on each event, so a change to the record's colour shows without a full
    // redraw. The item receives the whole point list, not just the new points.
    entry->item->set_color(color_or_black(entry->color));
    entry->item->set_points(entry->x, entry->y);
    canvas->draw_idle();
}

void PlotDisplay::on_move(const PlotMouseEvent& event) {
    // With mouse tracking on, moves arrive without a button too; pressed tells a stroke from mere
    // hovering.
    if (!pressed || locked) return;
    if (!current_class) return;
    // The class may have been deleted during the stroke.
    ClassEntry* entry = class_info.find(*current_class);
    if (!entry || !within_axes(event)) return;
    // The empty colour is a placeholder, replaced by the class's colour before the redraw.
    if (!entry->item) entry->item = canvas->scatter({}, {}, MARKER_SIZE, QColor());
    add_at(*entry, event.xdata, event.ydata);
    entry->item->set_color(color_or_black(entry->color));
    entry->item->set_points(entry->x, entry->y);
    canvas->draw_idle();
}

void PlotDisplay::on_release(const PlotMouseEvent&) {
    // Done even while locked, so that a stroke interrupted by a run does not resume by itself when
    // the lock is lifted.
    pressed = false;
}

InputDisplay::InputDisplay(QWidget* parent) : PlotDisplay(QStringLiteral("Train:"), parent) {}

// The name leaves the shared list only if this display had a record of it, and only when a list
// has been attached.
void InputDisplay::remove_class(const std::string& name) {
    if (remove_entry(name) && t_current_class) erase_one(*t_current_class, name);
}

OutputDisplay::OutputDisplay(QWidget* parent) : PlotDisplay(QStringLiteral("Eval:"), parent) {}

}  // namespace zarn
