// Train and Evaluate of every deterministic algorithm on fixed data, compared with what the
// program wrote and painted when these records were taken: the whole log text and a digest of
// every painted decision band (its levels, colour and outline). Any change in how a run is
// carried out (threads, stages, order) must leave both exactly as they were.
//
// ZARN_RECORD=FILE writes the records instead of comparing (only to take them anew when the
// output is meant to change).
#include <QFile>
#include <QTextStream>
#include <cstdint>
#include <cstring>
#include <map>

#include "algo_test_support.h"
#include "gui_test_main.h"

using namespace zarn;
using namespace zarn::test;

namespace {

// Their results depend on nothing but data and parameters; RNF and MLP are left out, as their
// implementations may change for speed.
const char* const KEYS[] = {"PCA", "LDA", "QDA", "QLDA", "EUCLIDEAN", "NB", "KNN", "SVM", "KMEANS"};

struct Digest {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    void add(double v) { add(&v, sizeof v); }
};

// The bands of the display's surface: levels, colour and every outline element.
QString surface_digest(const PlotDisplay* d) {
    Digest g;
    int bands = 0;
    for (const ContourItem* item : d->canvas->contour_items()) {
        g.add(item->alpha());
        for (const ContourBand& b : item->bands()) {
            ++bands;
            g.add(b.lower);
            g.add(b.upper);
            const QRgb rgb = b.color.rgba();
            g.add(&rgb, sizeof rgb);
            for (int i = 0; i < b.path.elementCount(); ++i) {
                const QPainterPath::Element e = b.path.elementAt(i);
                g.add(e.x);
                g.add(e.y);
                g.add(&e.type, sizeof e.type);
            }
        }
    }
    return QStringLiteral("%1 bands, digest %2").arg(bands).arg(g.h, 16, 16, QLatin1Char('0'));
}

QString record_path() {
    return QStringLiteral(ZARN_TEST_DATA_DIR "/recorded_runs.txt");
}

// "== name" starts a record; its lines follow.
std::map<QString, QString> read_records(const QString& file) {
    std::map<QString, QString> out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return out;
    QString name;
    QStringList lines;
    const auto flush = [&] {
        if (!name.isEmpty()) out[name] = lines.join('\n');
        lines.clear();
    };
    QStringList all = QString::fromUtf8(f.readAll()).split('\n');
    if (!all.isEmpty() && all.back().isEmpty()) all.pop_back();  // the file's last line feed
    for (const QString& line : all) {
        if (line.startsWith(QLatin1String("== "))) {
            flush();
            name = line.mid(3);
        } else {
            lines << line;
        }
    }
    flush();
    return out;
}

}  // namespace

class RecordedRunsTest : public WindowFixture {
    Q_OBJECT

    std::map<QString, QString> records;
    QString written;

  private slots:
    void initTestCase() {
        WindowFixture::initTestCase();
        if (qEnvironmentVariableIsEmpty("ZARN_RECORD")) {
            records = read_records(record_path());
            QVERIFY2(!records.empty(), qPrintable(record_path()));
        }
    }
    void cleanupTestCase() {
        const QString out = qEnvironmentVariable("ZARN_RECORD");
        if (out.isEmpty()) return;
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(written.toUtf8());
    }

    void runs_equal_the_records_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("key");
        for (const char* pattern : {"overlapping_gaussian", "yin_yang"})
            for (const char* key : KEYS)
                QTest::newRow((QString(pattern) + " " + key).toUtf8())
                    << QString(pattern) << QString(key);
    }
    void runs_equal_the_records() {
        QFETCH(QString, pattern);
        QFETCH(QString, key);
        reseed_pattern_engine(20261214);
        const std::array<double, 2> counts{400, 300};
        const bool yin = pattern == "yin_yang";
        const PatternPoints train_points =
            yin ? generate_yin_yang(counts, AxisLimits{})
                : generate_gaussian_pattern(PatternId::OverlapGaussian, 400, {}, {});
        const PatternPoints eval_points =
            yin ? generate_yin_yang(counts, AxisLimits{})
                : generate_gaussian_pattern(PatternId::OverlapGaussian, 300, {}, {});
        put_classes(*h, {"Class0", "Class1"}, train_points, eval_points);
        QVERIFY(choose_algorithm(*h, key.toStdString()));
        run_train(*h);
        run_eval(*h);
        QVERIFY2(!probe().error(), qPrintable(error_box_text(*h)));

        const QString record = log() + "\n-- Train surface: " + surface_digest(train()) +
                               "\n-- Eval surface: " + surface_digest(eval());
        const QString name = pattern + " " + key;
        written += "== " + name + "\n" + record + "\n";
        if (records.empty()) return;
        QCOMPARE(record, records[name]);
    }
};

ZARN_GUI_TEST_MAIN(RecordedRunsTest)
#include "test_gui_recorded_runs.moc"
