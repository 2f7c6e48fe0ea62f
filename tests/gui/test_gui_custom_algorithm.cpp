// Custom algorithms: the sample library listed in the catalogue appears in the Algorithms
// menu, trains, evaluates and makes model files; start-up refuses catalogues and custom
// algorithm files that cannot make the menu, and says why.
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "algo_test_support.h"
#include "gui/zarn_gui_algorithms.h"
#include "gui/zarn_gui_common.h"
#include "toolkit/tolv_plugin.h"

using namespace zarn;
using namespace zarn::test;

namespace {

const char* const MEDIAN_BLOCK =
    "\nMEDIAN {\n name = \"Nearest Median (MEDIAN)\"\n metric = euclidean, manhattan\n}\n";

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_all(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The shipped catalogue with MEDIAN appended to ALGS and its block added.
QByteArray catalogue_with_median() {
    QByteArray text = read_all(QStringLiteral(ZARN_CONFIG_SOURCE "/zarn_alg_params.txt"));
    text.replace("KMEANS, MLP\n", "KMEANS, MLP, MEDIAN\n");
    return text + MEDIAN_BLOCK;
}

PatternPoints clusters() {
    PatternPoints p(2);
    for (int i = 0; i < 100; ++i) {
        const double a = 0.0628 * i, r = 0.05 + 0.001 * i;
        const double c0 = i >= 98 ? 0.5 : -0.5;
        p[0].x.push_back(c0 + r * std::cos(a));
        p[0].y.push_back(c0 + r * std::sin(a));
        p[1].x.push_back(0.5 + r * std::cos(a + 1));
        p[1].y.push_back(0.5 + r * std::sin(a + 1));
    }
    return p;
}

// The child of the quitting test: a window trains HUNG, whose training never returns, and the
// user quits meanwhile. The program must leave during the quit; coming back is a failure.
int quit_during_a_hung_run(QApplication& app) {
    require_algorithm("HUNG", ZARN_HUNG_PLUGIN);
    EventHandler h;
    put_classes(h, {"Class0", "Class1"}, clusters());
    auto* form = new Second(&h);
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->gen_params_window("HUNG", ParamBlock{{"name", "Hung (HUNG)"}}, 2);
    form->submit->click();
    h.ui->menu_bar->train_menu->trigger();
    QTimer::singleShot(300, h.ui->menu_bar->quit, &QAction::trigger);
    app.exec();
    return 3;
}

constexpr const char* HUNG_CHILD = "--quit-during-a-hung-run";

}  // namespace

class CustomAlgorithmTest : public WindowFixture {
    Q_OBJECT

    struct Run {
        int code = 0;
        bool crashed = false;
        QString out;
    };

    // The real program, copied into a directory of its own beside a config/ with the given
    // catalogue (none when empty) and custom algorithm file (none when empty, a named pipe
    // when fifo).
    Run run_program(const QByteArray& catalogue, const QByteArray& library, bool fifo = false) {
        const TempDir dir("zarn_gui_custom");
        const auto in_dir = [&](const char* name) {
            return QString::fromStdString(dir.path(name));
        };
        const QString program = in_dir("zarn");
        QFile::copy(QStringLiteral(ZARN_PROGRAM), program);
        QDir().mkdir(in_dir("config"));
        if (!catalogue.isEmpty()) write_all(in_dir("config/zarn_alg_params.txt"), catalogue);
        if (!library.isEmpty()) write_all(in_dir("config/custom_algorithms.so"), library);
        if (fifo) ::mkfifo(dir.path("config/custom_algorithms.so").c_str(), 0600);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, QStringList());
        Run r;
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            r.code = -1;
            r.out = "timed out";
            return r;
        }
        r.crashed = p.exitStatus() != QProcess::NormalExit;
        r.code = p.exitCode();
        r.out = QString::fromUtf8(p.readAll());
        return r;
    }

  private slots:

    void listed_like_a_built_in_algorithm() {
        const auto& keys = h->ui->menu_bar->WIDGET_KEYS;
        QCOMPARE(keys.size(), std::size_t(12));
        QCOMPARE(keys.back().first, std::string("MEDIAN"));
        QCOMPARE(keys.back().second->text(), QString("Nearest Median (MEDIAN)"));
        QVERIFY(ALGS.contains("MEDIAN"));
        QCOMPARE(ALGS.keys().back(), std::string("MEDIAN"));
    }

    void trains_evaluates_and_makes_model_files() {
        put_classes(*h, {"Class0", "Class1"}, clusters(), clusters());
        QVERIFY(choose_algorithm(*h, "MEDIAN"));
        QVERIFY((ALGS.find("MEDIAN")->params_d.params ==
                 ParamBlock{{"name", "MEDIAN"}, {"metric", "euclidean"}}));
        run_train(*h);
        run_eval(*h);
        const QStringList matrix{"Confusion Matrix:", "  Ref/Hyp:     Class0          Class1     ",
                                 "   Class0:    98 ( 98.00%)     2 (  2.00%)",
                                 "   Class1:     0 (  0.00%)   100 (100.00%)"};
        QStringList expected{QString::fromStdString(header_of("MEDIAN")),
                             "-----------------------------------------------\nTraining (MEDIAN):",
                             "Training Error Rate = 1.00%"};
        expected << matrix << "\n"
                 << "-----------------------------------------------\nEvaluating (MEDIAN):"
                 << "Evaluation Error Rate = 1.00%" << matrix << "\n";
        QCOMPARE(log_text(*h), joined(expected));
        QCOMPARE(h->ui->input_display->canvas->contour_items().size(), std::size_t(1));
        QVERIFY(!probe().error());

        // Saved and loaded as a model file, it predicts as before.
        const TempDir dir("zarn_gui_custom");
        const std::string file = dir.path("median.pkl");
        QVERIFY(probe().algo()->save_model(file));
        const std::vector<Label> before = probe().model()->eval_labels;
        ALGS.find("MEDIAN")->model_d.model = Value::map();  // forget the training
        Alg loaded;
        const auto record = loaded.load_model(file);
        QVERIFY(record);
        QCOMPARE(record->name, std::string("MEDIAN"));
        const auto again = loaded.predict(*probe().model()->ml_eval);
        QVERIFY(again);
        QCOMPARE(again->labels.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i)
            QVERIFY(labels_equal(again->labels[i], before[i]));
    }

    void start_up_failures_data() {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QString>("library");  // "", "sample", "truncated", "text" or "fifo"
        QTest::addColumn<QString>("message");
        const QByteArray head = "version = param_v1.0.0\n";
        const QByteArray lda = "LDA {\n name = \"LDA\"\n prior = ml, map\n}\n";
        const QByteArray median = head + "ALGS = MEDIAN\n" + MEDIAN_BLOCK;
        const QString not_library =
            "custom_algorithms.so is not a shared library of this machine: ";
        QTest::newRow("no catalogue") << QByteArray() << ""
                                      << "zarn_alg_params.txt is missing or cannot be read.";
        QTest::newRow("no ALGS") << QByteArray(head + lda) << ""
                                 << "zarn_alg_params.txt has no \"ALGS\" entry.";
        QTest::newRow("key without block")
            << QByteArray(head + "ALGS = LDA, QDA\n" + lda) << ""
            << "zarn_alg_params.txt has no block for the algorithm \"QDA\".";
        QTest::newRow("block without name")
            << QByteArray(head + "ALGS = LDA\nLDA {\n prior = ml, map\n}\n") << ""
            << "The block of the algorithm \"LDA\" in";
        QTest::newRow("custom key without library")
            << QByteArray(head + "ALGS = LDA, MEDIAN\n" + lda + MEDIAN_BLOCK) << ""
            << "The algorithm \"MEDIAN\" is not built in and the custom algorithm file";
        QTest::newRow("custom key the library lacks")
            << QByteArray(head + "ALGS = LDA, NOPE\n" + lda) << "sample"
            << "custom_algorithms.so does not provide the algorithm \"NOPE\".";
        QTest::newRow("text, not a library")
            << median << "text" << not_library + "it is no ELF file.";
        // Mapped as it was, a library cut short killed the program in the dynamic loader.
        QTest::newRow("library cut short")
            << median << "truncated" << not_library + "a segment lies past its end.";
        // Opened as it was, a named pipe waited for a writer for ever.
        QTest::newRow("named pipe") << median << "fifo" << not_library;
    }
    void start_up_failures() {
        QFETCH(QByteArray, catalogue);
        QFETCH(QString, library);
        QFETCH(QString, message);
        QByteArray bytes;
        if (library == "sample" || library == "truncated") {
            bytes = read_all(QStringLiteral(ZARN_SAMPLE_PLUGIN));
            QVERIFY(bytes.size() > 1000);
            if (library == "truncated") bytes.truncate(1000);
        }
        if (library == "text") bytes = "not a shared library";
        const Run r = run_program(catalogue, bytes, library == "fifo");
        QVERIFY2(!r.crashed, qPrintable(r.out));
        QVERIFY2(r.code != 0 && r.code != -1, qPrintable(r.out));
        QVERIFY2(r.out.contains(message), qPrintable(r.out));
        QVERIFY(r.out.contains("Error: "));
    }

    // Quitting while a custom algorithm never returns from its training: the run is
    // cancelled, the window waits a few seconds for it, then leaves with status 0 all the
    // same, its settings written (the worker would keep the process alive for ever).
    void quitting_during_a_hung_run_leaves_with_zero() {
        const TempDir settings("zarn_gui_hung");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(settings.path().string()));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(HUNG_CHILD)});
        const bool ended = p.waitForFinished(60000);
        const qint64 took = clock.elapsed();
        if (!ended) {
            p.kill();
            p.waitForFinished();
        }
        const QString out = QString::fromUtf8(p.readAll());
        QVERIFY2(ended, qPrintable(out));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(out.contains("the run did not stop when asked"), qPrintable(out));
        QVERIFY(QFileInfo(QString::fromStdString(settings.path("Zarn/Zarn.conf"))).isFile());
        // Start-up, the training begun, three seconds of waiting: far less than for ever.
        QVERIFY2(took < 30000, qPrintable(QString::number(took)));
    }

    void the_loader_checks_key_and_library() {
        QVERIFY_EXCEPTION_THROWN(load_custom_algorithm("NOPE", ZARN_SAMPLE_PLUGIN), PluginError);
        QVERIFY_EXCEPTION_THROWN(load_custom_algorithm("MEDIAN", "/nonexistent/x.so"), PluginError);
        const auto alg = load_custom_algorithm("MEDIAN", ZARN_SAMPLE_PLUGIN);
        QVERIFY(alg);
        QCOMPARE(alg->class_name(), std::string("MEDIAN"));
        // Each load gives an independent instance.
        QVERIFY(alg.get() != ALGS.find("MEDIAN"));
    }
};

// The program finds its catalogue in config/ beside itself: this test's own directory.
int main(int argc, char** argv) {
    std::optional<QApplication> app;
    zarn::make_application(app, argc, argv);
    if (argc == 2 && std::strcmp(argv[1], HUNG_CHILD) == 0) return quit_during_a_hung_run(*app);
    const QString config = QCoreApplication::applicationDirPath() + "/config";
    QDir().mkpath(config);
    QFile::remove(config + "/custom_algorithms.so");
    if (!write_all(config + "/zarn_alg_params.txt", catalogue_with_median()) ||
        !QFile::copy(QStringLiteral(ZARN_SAMPLE_PLUGIN), config + "/custom_algorithms.so")) {
        qCritical("cannot prepare %s", qPrintable(config));
        return 1;
    }
    CustomAlgorithmTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_gui_custom_algorithm.moc"
