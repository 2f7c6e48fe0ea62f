// The program itself starts, whatever arguments it is given, and stays up quietly.
#include <QProcess>
#include <QTest>

#include "gui_test_main.h"

// Runs the built zarn binary as a child process on the offscreen platform and judges it from
// outside, by its process state and its standard output.
class ProgramTest : public QObject {
    Q_OBJECT

  private slots:
    void starts_and_ignores_arguments() {
        QProcess zarn;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        zarn.setProcessEnvironment(env);
        zarn.start(QStringLiteral(ZARN_BIN_DIR) + "/zarn",
                   {"-style", "nosuchstyle", "--bogus", "-platform", "nosuchplatform"});
        QVERIFY(zarn.waitForStarted(5000));
        // A process that has started may still exit while it handles its arguments, so the state
        // is read only after 1.5 seconds.
        QTest::qWait(1500);
        QCOMPARE(zarn.state(), QProcess::Running);
        zarn.kill();
        QVERIFY(zarn.waitForFinished(5000));
        const QByteArray out = zarn.readAllStandardOutput();
        QVERIFY2(!out.contains("Error"), out.constData());
    }
};

ZARN_GUI_TEST_MAIN(ProgramTest)
#include "test_gui_program.moc"
