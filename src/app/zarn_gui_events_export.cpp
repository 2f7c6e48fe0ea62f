// The controller's picture and log commands. They only read the displays and the log on this
// thread, so they may run while a worker trains: the worker touches no widget.
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>

#include "app/zarn_gui_events.h"
#include "gui/zarn_gui_common.h"
#include "gui/zarn_gui_export.h"
#include "gui/zarn_gui_settings.h"
#include "support/tolv_debug_tools.h"
#include "support/tolv_file_write.h"

namespace zarn {

namespace {

// Shown to users word for word: the save dialogs' titles and default names.
constexpr const char* EXPORT_PICTURE_CAPTION = "Export Picture";
constexpr const char* SAVE_LOG_CAPTION = "Save Log As";
constexpr const char* DEFAULT_PICTURE_NAME = "zarn_picture";
constexpr const char* DEFAULT_LOG_NAME = "zarn_log.txt";
constexpr const char* LOG_FILTER = "Text Files (*.txt)";

std::vector<PlotCanvas*> canvases_of(const EventHandler& h, PictureSource source) {
    PlotCanvas* train = h.ui->input_display->canvas;
    PlotCanvas* eval = h.ui->output_display->canvas;
    switch (source) {
        case PictureSource::Train:
            return {train};
        case PictureSource::Eval:
            return {eval};
        case PictureSource::Both:
            break;
    }
    return {train, eval};
}

// A default name in the folder the last file of this kind went to, when one is remembered.
QString in_last_folder(const char* kind, const QString& name) {
    const QString folder = last_folder(QString::fromLatin1(kind));
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

// The log as a text file: its lines, each ended by a line break.
std::string log_file_text(const QString& log) {
    std::string text = log.toStdString();
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text;
}

}  // namespace

// failed takes the path and the reason, written the path; the folder is remembered only for
// a file that was written.
void EventHandler::write_and_report(const QString& path, std::string_view bytes, const char* kind,
                                    const QString& failed, const QString& written) {
    take_last_error();
    if (!write_file_atomic(path.toStdString(), bytes)) {
        const std::string why = take_last_error();
        display_error(
            failed.arg(path, why.empty() ? QString() : "\n" + QString::fromStdString(why)));
        return;
    }
    remember_folder(QString::fromLatin1(kind), path);
    ui->notify(written.arg(path), 5000);
}

void EventHandler::export_picture() {
    if (auto* open = ui->findChild<ExportDialog*>()) {
        open->raise();
        open->activateWindow();
        return;
    }
    std::vector<QSize> sizes;
    for (const PictureSource s : {PictureSource::Train, PictureSource::Eval, PictureSource::Both})
        sizes.push_back(picture_size(canvases_of(*this, s)));
    auto* form = new ExportDialog(sizes, ui.get());  // deletes itself when closed
    connect(form, &QDialog::accepted, this, [this, form] {
        // The choices are read before the save dialog, as the closed dialog goes meanwhile.
        const PictureSource source = form->chosen_source();
        const PictureFormat chosen_format = form->chosen_format();
        const QSize size = form->chosen_size();
        const int scale = form->chosen_scale();
        run_guarded([&] {
            const QString chosen =
                io->ask({true,
                         QString::fromLatin1(EXPORT_PICTURE_CAPTION),
                         in_last_folder("picture", QString::fromLatin1(DEFAULT_PICTURE_NAME) +
                                                       picture_extension(chosen_format)),
                         picture_filters(chosen_format),
                         QStringLiteral("picture"),
                         {}});
            if (chosen.isEmpty()) return;
            export_picture_to(chosen, chosen_format, PictureRows{canvases_of(*this, source)}, size,
                              scale);
        });
    });
    form->show();
}

void EventHandler::export_picture_to(const QString& chosen, PictureFormat chosen_format,
                                     const PictureRows& rows, QSize size, int scale) {
    // The extension typed decides, as in other programs; a name without one gets the
    // dialog's format.
    const std::optional<PictureFormat> typed = picture_format_of(chosen);
    const PictureFormat format = typed.value_or(chosen_format);
    const QString path = typed ? chosen : chosen + QString::fromLatin1(picture_extension(format));
    if (format == PictureFormat::Png && !picture_fits(size, scale)) {
        const QSize pixels = size * scale;
        display_error(QStringLiteral("A picture of %1 \u00d7 %2 pixels is too large (at "
                                     "most 64 million); choose a smaller size or scale.")
                          .arg(pixels.width())
                          .arg(pixels.height()));
        return;
    }
    const QByteArray bytes = picture_file(rows, format, size, scale);
    if (bytes.isEmpty()) {
        display_error(QStringLiteral("The picture could not be drawn."));
        return;
    }
    write_and_report(path,
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                     "picture", QStringLiteral("The picture could not be written to %1.%2"),
                     QStringLiteral("Picture written to %1"));
}

void EventHandler::copy_picture() {
    const std::vector<PlotCanvas*> both = canvases_of(*this, PictureSource::Both);
    QApplication::clipboard()->setImage(picture_image(both, picture_size(both), 1));
    ui->notify(QStringLiteral("Picture copied"), 5000);
}

void EventHandler::save_log() {
    const QString chosen = io->ask({true,
                                    QString::fromLatin1(SAVE_LOG_CAPTION),
                                    in_last_folder("log", QString::fromLatin1(DEFAULT_LOG_NAME)),
                                    QString::fromLatin1(LOG_FILTER),
                                    QStringLiteral("log"),
                                    {}});
    if (chosen.isEmpty()) return;
    write_and_report(chosen, log_file_text(ui->process_desc->output->toPlainText()), "log",
                     QStringLiteral("The log could not be written to %1.%2"),
                     QStringLiteral("Log written to %1"));
}

void EventHandler::copy_log() {
    QApplication::clipboard()->setText(ui->process_desc->output->toPlainText());
    ui->notify(QStringLiteral("Log copied"), 5000);
}

}  // namespace zarn
