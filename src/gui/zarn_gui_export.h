// Pictures of the displays (PNG, SVG, PDF and the clipboard's image) and the Export Picture
// dialog that chooses one.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace zarn {

class PlotCanvas;

enum class PictureFormat { Png, Svg, Pdf };

// What a picture shows: the order of the dialog's first choice.
enum class PictureSource { Train, Eval, Both };

// Shown to users word for word: the dialog's title and its choices.
inline constexpr const char* EXPORT_PICTURE_TITLE = "Export Picture";
inline constexpr const char* PICTURE_SOURCE_NAMES[] = {"Train display", "Eval display",
                                                       "Both displays side by side"};
inline constexpr const char* PICTURE_FORMAT_NAMES[] = {"PNG image", "SVG drawing", "PDF document"};
inline constexpr int PICTURE_SCALES[] = {1, 2, 3};
// The largest side of a picture in pixels before the scale (32768 is QImage's own limit).
inline constexpr int PICTURE_MAX_SIDE = 10000;
// The most pixels of a raster picture, scale included (4 bytes each in memory).
inline constexpr long long PICTURE_MAX_PIXELS = 64'000'000;

// Whether a raster picture of size times scale stays within PICTURE_MAX_PIXELS.
bool picture_fits(QSize size, int scale);

// ".png", ".svg" or ".pdf".
const char* picture_extension(PictureFormat format);
// The save dialog's filter for the format.
const char* picture_filter(PictureFormat format);
// The save dialog's filters: the three formats, the given one first (the dialog's choice).
QString picture_filters(PictureFormat first);
// The format a file name's extension names (any case), if it names one.
std::optional<PictureFormat> picture_format_of(const QString& name);

// The canvases side by side, as large as they are on screen.
QSize picture_size(const std::vector<PlotCanvas*>& canvases);

// Rows of canvases stacked from the top, each row's canvases side by side: the plots of a
// window in one picture. Each row gets a share of the height in proportion to its height on
// screen; the functions below take rows as they take one row.
using PictureRows = std::vector<std::vector<PlotCanvas*>>;
QSize picture_size(const PictureRows& rows);
QImage picture_image(const PictureRows& rows, QSize size, int scale);
QByteArray picture_file(const PictureRows& rows, PictureFormat format, QSize size, int scale);

// The canvases side by side at size (the width shared in proportion to their widths on
// screen), size times scale pixels: what the screen would show at that size. Null when it
// does not fit (picture_fits).
QImage picture_image(const std::vector<PlotCanvas*>& canvases, QSize size, int scale);

// The picture as a file's bytes. PNG: picture_image. SVG and PDF: vector drawings of size in
// screen pixels (points and contours stay shapes; a confidence surface stays a picture
// inside). Empty when nothing could be drawn (no canvas, empty size).
QByteArray picture_file(const std::vector<PlotCanvas*>& canvases, PictureFormat format, QSize size,
                        int scale);

// File > Export Picture...: what to show, the format, for PNG the size and the scale. Export
// emits accepted(); the choices stay readable until the dialog is deleted.
class ExportDialog : public QDialog {
    Q_OBJECT
  public:
    // The size each source has on screen: Train, Eval, Both.
    ExportDialog(const std::vector<QSize>& source_sizes, QWidget* parent);

    PictureSource chosen_source() const;
    PictureFormat chosen_format() const;
    QSize chosen_size() const;
    int chosen_scale() const;

    QComboBox* source = nullptr;
    QComboBox* format = nullptr;
    QSpinBox* width = nullptr;
    QSpinBox* height = nullptr;
    QComboBox* scale = nullptr;
    QLabel* pixels = nullptr;  // the PNG's size in pixels, scale included
    QPushButton* export_button = nullptr;
    QPushButton* cancel_button = nullptr;

  private:
    void source_changed();
    void update_pixels();

    std::vector<QSize> sizes_;
};

}  // namespace zarn
