/*
 * Draws plot canvases into PNG, SVG or PDF bytes or an image, and lets the user choose such a
 * picture. A request passes drawable(), goes to the writer of its format, and then through
 * paint_rows() and paint_canvases(), which divide the height among the rows and the width among
 * the canvases of a row; calls with a single row wrap it into PictureRows first. Sizes are in
 * screen pixels before the scale, which matters only for raster output. Drawing uses the live
 * canvases and can leave them laid out for the picture, so they are replotted where the sizes
 * differ. The dialog draws nothing; it only holds the choices.
 */
#include "gui/zarn_gui_export.h"

#include <QBuffer>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPushButton>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "gui/zarn_gui_plot.h"

namespace zarn {

namespace {

// The widths of the canvases in a picture of the given width, in proportion to their widths
// on screen; the last one takes what rounding left.
std::vector<int> shares(const std::vector<PlotCanvas*>& canvases, int width) {
    // Each canvas counts as at least one pixel wide, which keeps the divisor above zero.
    double total = 0.0;
    for (const PlotCanvas* c : canvases)
        total += std::max(1, c->width());
    std::vector<int> out;
    int used = 0;
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        // Widths of 300, 300 and 400 in a picture 101 wide give 30, 30 and 101 - 60 = 41, so the
        // shares add up to the full width without a gap.
        const int w =
            i + 1 == canvases.size()
                ? width - used
                : static_cast<int>(std::lround(width * std::max(1, canvases[i]->width()) / total));
        out.push_back(w);
        used += w;
    }
    return out;
}

void paint_canvases(QCPPainter& painter, const std::vector<PlotCanvas*>& canvases, QSize size) {
    const std::vector<int> widths = shares(canvases, size.width());
    int x = 0;
    for (std::size_t i = 0; i < canvases.size(); ++i) {
        // Rounding up can use up the width early: four equal canvases in 2 pixels get 1, 1, 1 and
        // -1, so the last one is skipped.
        if (widths[i] > 0) {
            // x counts from the left edge of the row, so each translation is undone before the
            // next; otherwise the offsets would add up.
            painter.save();
            painter.translate(x, 0);
            canvases[i]->toPainter(&painter, widths[i], size.height());
            painter.restore();
            // Drawing laid the axes out for the picture; the screen (and the mouse's data
            // coordinates) needs them laid out for the canvas again.
            if (canvases[i]->size() != QSize(widths[i], size.height())) canvases[i]->replot();
        }
        x += widths[i];
    }
}

// The rows from the top, each as high as its share of the height in proportion to the rows'
// heights on screen (the tallest canvas of a row); the last one takes what rounding left.
void paint_rows(QCPPainter& painter, const PictureRows& rows, QSize size) {
    // Rows 400 and 216 high in a picture 308 high get 308 * 400 / 616 = 200 and the remaining 108.
    // An empty row counts as one pixel, and its share stays blank.
    double total = 0.0;
    std::vector<int> tall;
    for (const auto& row : rows) {
        int h = 1;
        for (const PlotCanvas* c : row)
            h = std::max(h, c->height());
        tall.push_back(h);
        total += h;
    }
    int y = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int h = i + 1 == rows.size()
                          ? size.height() - y
                          : static_cast<int>(std::lround(size.height() * tall[i] / total));
        if (h > 0 && !rows[i].empty()) {
            painter.save();
            painter.translate(0, y);
            paint_canvases(painter, rows[i], QSize(size.width(), h));
            painter.restore();
        }
        // Moves on even when the row was skipped, so the rows below keep their places.
        y += h;
    }
}

// The common gate of all formats: at least one row holds a canvas, and both sides lie between 1
// and PICTURE_MAX_SIDE. Empty rows among filled ones are allowed.
bool drawable(const PictureRows& rows, QSize size) {
    const bool some =
        std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r.empty(); });
    return some && size.width() >= 1 && size.height() >= 1 && size.width() <= PICTURE_MAX_SIDE &&
           size.height() <= PICTURE_MAX_SIDE;
}

// Vector output sized in the screen's pixels, so that texts keep their size relative to the
// plot as on screen.
int screen_dpi(const PictureRows& rows) {
    // The first canvas found speaks for all of them. The result is at least 1 because pdf_file()
    // divides by it.
    for (const auto& row : rows)
        if (!row.empty()) return std::max(1, row.front()->logicalDpiX());
    return 96;
}

QByteArray svg_file(const PictureRows& canvases, QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    // The view box equals the size, so one drawing unit is one screen pixel and paint_rows() needs
    // no scaling.
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(screen_dpi(canvases));
    svg.setTitle(QStringLiteral("Zarn"));
    QCPPainter painter;
    if (!painter.begin(&svg)) return {};
    // Tells QCustomPlot that the target is a vector device, so it leaves out adjustments meant for
    // pixels.
    painter.setMode(QCPPainter::pmVectorized);
    paint_rows(painter, canvases, size);
    // The generator completes the document when painting ends, so this must come before the bytes
    // are returned.
    painter.end();
    return bytes;
}

QByteArray pdf_file(const PictureRows& canvases, QSize size) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the painter and then the writer before the bytes are returned,
        // so nothing still writes into the buffer.
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("Zarn"));
        pdf.setTitle(QStringLiteral("Zarn"));
        const int dpi = screen_dpi(canvases);
        pdf.setResolution(dpi);
        // A page is measured in points, 72 to the inch: at 96 dpi, 800 x 600 pixels become 600 x
        // 450 points. With the writer's resolution set to the same dpi, one painter unit is again
        // one screen pixel. ExactMatch keeps the page from snapping to a standard paper size of
        // nearly the same measure.
        const QPageSize page(QSizeF(size) * 72.0 / dpi, QPageSize::Point, QString(),
                             QPageSize::ExactMatch);
        pdf.setPageLayout(
            QPageLayout(page, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QCPPainter painter;
        if (!painter.begin(&pdf)) return {};
        painter.setMode(QCPPainter::pmVectorized);
        paint_rows(painter, canvases, size);
        painter.end();
    }
    return bytes;
}

}  // namespace

const char* picture_extension(PictureFormat format) {
    // Without a default label, a compiler can warn when a new format is not handled here; PNG is
    // the fallback after the switch.
    switch (format) {
        case PictureFormat::Svg:
            return ".svg";
        case PictureFormat::Pdf:
            return ".pdf";
        case PictureFormat::Png:
            break;
    }
    return ".png";
}

const char* picture_filter(PictureFormat format) {
    switch (format) {
        case PictureFormat::Svg:
            return "SVG Drawings (*.svg)";
        case PictureFormat::Pdf:
            return "PDF Documents (*.pdf)";
        case PictureFormat::Png:
            break;
    }
    return "PNG Images (*.png)";
}

// For Svg the order is SVG, PNG, PDF. Two semicolons are the separator Qt's file dialogs expect
// between filters.
QString picture_filters(PictureFormat first) {
    QStringList filters{QString::fromLatin1(picture_filter(first))};
    for (const PictureFormat f : {PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf})
        if (f != first) filters << QString::fromLatin1(picture_filter(f));
    return filters.join(QStringLiteral(";;"));
}

// Only the end of the name counts: "a.PNG" gives Png, "a.png.svg" gives Svg, and "a" or "a.jpg"
// gives nothing.
std::optional<PictureFormat> picture_format_of(const QString& name) {
    for (const PictureFormat f : {PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf})
        if (name.endsWith(QString::fromLatin1(picture_extension(f)), Qt::CaseInsensitive)) return f;
    return std::nullopt;
}

// The sides are widened before multiplying so that large products do not overflow int. 8000 x 8000
// at scale 1 is exactly 64,000,000 and fits; at scale 2 it is four times that and does not. Zero
// or negative sides do not fit either.
bool picture_fits(QSize size, int scale) {
    const long long w = static_cast<long long>(size.width()) * scale;
    const long long h = static_cast<long long>(size.height()) * scale;
    return w > 0 && h > 0 && w * h <= PICTURE_MAX_PIXELS;
}

// Widths add up and the tallest canvas sets the height: 300 x 200 beside 400 x 250 gives 700 x
// 250. No canvases give 0 x 0.
QSize picture_size(const std::vector<PlotCanvas*>& canvases) {
    QSize size(0, 0);
    for (const PlotCanvas* c : canvases)
        size = QSize(size.width() + c->width(), std::max(size.height(), c->height()));
    return size;
}

// The other way round from a single row: the widest row sets the width and the heights add up.
QSize picture_size(const PictureRows& rows) {
    QSize size(0, 0);
    for (const auto& row : rows) {
        const QSize r = picture_size(row);
        size = QSize(std::max(size.width(), r.width()), size.height() + r.height());
    }
    return size;
}

QImage picture_image(const std::vector<PlotCanvas*>& canvases, QSize size, int scale) {
    return picture_image(PictureRows{canvases}, size, scale);
}

QImage picture_image(const PictureRows& canvases, QSize size, int scale) {
    // A null image stands for every refusal, so callers test isNull() instead of catching an
    // error.
    if (!drawable(canvases, size) || scale < 1 || scale > 3 || !picture_fits(size, scale))
        return {};
    QImage image(size * scale, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null.
    if (image.isNull()) return {};
    // A new QImage holds uninitialised memory, so it needs a background before anything is drawn.
    image.fill(Qt::white);
    QCPPainter painter(&image);
    if (scale != 1) {
        // The canvases are still laid out at the unscaled size and the painter enlarges the
        // result: 800 x 600 at scale 2 fills 1600 x 1200 pixels with the same arrangement, only
        // finer.
        painter.scale(scale, scale);
        painter.setMode(QCPPainter::pmNonCosmetic);  // hairlines grow with the scale
    }
    paint_rows(painter, canvases, size);
    return image;
}

QByteArray picture_file(const std::vector<PlotCanvas*>& canvases, PictureFormat format, QSize size,
                        int scale) {
    return picture_file(PictureRows{canvases}, format, size, scale);
}

QByteArray picture_file(const PictureRows& canvases, PictureFormat format, QSize size, int scale) {
    // Vector formats return below without using the scale or the pixel limit; these apply to PNG
    // alone, through picture_image().
    if (!drawable(canvases, size)) return {};
    switch (format) {
        case PictureFormat::Svg:
            return svg_file(canvases, size);
        case PictureFormat::Pdf:
            return pdf_file(canvases, size);
        case PictureFormat::Png:
            break;
    }
    const QImage image = picture_image(canvases, size, scale);
    if (image.isNull()) return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

// ---------------------------------------------------------------------------------------
// The dialog

ExportDialog::ExportDialog(const std::vector<QSize>& source_sizes, QWidget* parent)
    : QDialog(parent), sizes_(source_sizes) {
    setWindowTitle(QString::fromLatin1(EXPORT_PICTURE_TITLE));
    setAttribute(Qt::WA_DeleteOnClose);

    source = new QComboBox(this);
    // The names must stay in the order of PictureSource, since chosen_source() casts the index;
    // the same holds for the format names and PictureFormat.
    for (const char* name : PICTURE_SOURCE_NAMES)
        source->addItem(QString::fromLatin1(name));
    // Room for the longest choice and the arrow, whatever the style.
    source->setMinimumWidth(
        source->fontMetrics().horizontalAdvance(QString::fromLatin1(PICTURE_SOURCE_NAMES[2])) +
        4 * source->fontMetrics().height());
    format = new QComboBox(this);
    for (const char* name : PICTURE_FORMAT_NAMES)
        format->addItem(QString::fromLatin1(name));
    width = new QSpinBox(this);
    height = new QSpinBox(this);
    for (QSpinBox* box : {width, height}) {
        // The upper limit matches drawable(), so a size chosen here is not refused for its sides.
        box->setRange(16, PICTURE_MAX_SIDE);
        box->setSuffix(QStringLiteral(" px"));
    }
    scale = new QComboBox(this);
    // The number is stored as item data, so chosen_scale() need not parse the text with its
    // multiplication sign.
    for (const int s : PICTURE_SCALES)
        scale->addItem(QString::number(s) + QStringLiteral("\u00d7"), s);
    pixels = new QLabel(this);

    auto* size_row = new QHBoxLayout;
    size_row->addWidget(width);
    size_row->addWidget(new QLabel(QStringLiteral("\u00d7"), this));
    size_row->addWidget(height);
    size_row->addStretch(1);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Picture of:"), source);
    form->addRow(QStringLiteral("Format:"), format);
    form->addRow(QStringLiteral("Size:"), size_row);
    form->addRow(QStringLiteral("Scale:"), scale);
    form->addRow(QString(), pixels);

    export_button = new QPushButton(QStringLiteral("Export..."), this);
    export_button->setDefault(true);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_button);
    buttons->addWidget(export_button);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    connect(source, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { source_changed(); });
    connect(format, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { update_pixels(); });
    connect(scale, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { update_pixels(); });
    connect(width, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { update_pixels(); });
    connect(height, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { update_pixels(); });
    connect(export_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // Selecting Both may already trigger source_changed() through the connection; running it again
    // gives the same sizes.
    source->setCurrentIndex(static_cast<int>(PictureSource::Both));
    source_changed();
}

// With nothing selected the index is -1, which the clamp turns into the first entry.
PictureSource ExportDialog::chosen_source() const {
    return static_cast<PictureSource>(std::clamp(source->currentIndex(), 0, 2));
}

PictureFormat ExportDialog::chosen_format() const {
    return static_cast<PictureFormat>(std::clamp(format->currentIndex(), 0, 2));
}

QSize ExportDialog::chosen_size() const {
    return {width->value(), height->value()};
}

// Vector formats report 1, whatever the disabled scale box still holds.
int ExportDialog::chosen_scale() const {
    return chosen_format() == PictureFormat::Png ? scale->currentData().toInt() : 1;
}

void ExportDialog::source_changed() {
    // An index of -1 becomes a huge unsigned number and fails the bounds test below. A missing or
    // empty size leaves the boxes as they were.
    const auto i = static_cast<std::size_t>(source->currentIndex());
    if (i < sizes_.size() && !sizes_[i].isEmpty()) {
        width->setValue(sizes_[i].width());
        height->setValue(sizes_[i].height());
    }
    // Setting a box to the value it already has emits no signal, so the label is refreshed
    // explicitly.
    update_pixels();
}

void ExportDialog::update_pixels() {
    const bool png = chosen_format() == PictureFormat::Png;
    // Disabling keeps the selected scale, which counts again once the format returns to PNG.
    scale->setEnabled(png);
    const QSize s = chosen_size() * chosen_scale();
    QString text = QStringLiteral("%1 \u00d7 %2 pixels").arg(s.width()).arg(s.height());
    // The same test picture_image() applies, so the label agrees with what it will draw.
    if (!picture_fits(chosen_size(), chosen_scale())) text += QStringLiteral(" (too large)");
    pixels->setText(png ? text : QStringLiteral("Vector drawing: points and contours stay sharp"));
}

}  // namespace zarn
