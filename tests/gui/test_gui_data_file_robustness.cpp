// Truncated, bit-flipped and random bytes read as a class data file (File > Load): the
// reader gives the classes, nothing (a row it cannot read) or a DataFileError, and never
// crashes. The committed inputs of the reader's fuzz target run here too, through the same
// entry, so that a g++ build without clang still replays what the fuzzer once found.
#include <QObject>
#include <QtTest>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "demo/zarn_class_data.h"
#include "demo/zarn_data_io.h"
#include "fuzz_class_data_entry.h"
#include "zarn_temp_dir.h"

using namespace zarn;

namespace {

const char* const SAMPLE =
    "\xEF\xBB\xBF# filename: /tmp/sample.csv\n"
    "# classes: [Class0, Class1]\n"
    "# colors: [#ff0000, #00ff00]\r\n"
    "# limits: [-1.0, 1.0, -1.0, 1.0]\n"
    "# \n"
    "Class0, -0.500000, 0.250000\n"
    "Class1,1e-3,-2E1\n"
    "Class0,  0.1,0.2 \r\n";

}  // namespace

class DataFileRobustnessTest : public QObject {
    Q_OBJECT

    const test::TempDir dir_{"zarn_data_file_robustness"};
    int read_ = 0;

    // One read: a result whose classes hold as many x as y, all finite; nothing; or the
    // reader's own error. Any other exception fails the test where it escapes.
    void check(const std::string& bytes) {
        const std::string path = dir_.file("data.csv", bytes);
        try {
            const auto got = DataIO::read_data(path);
            if (!got) return;
            ++read_;
            for (const auto& [name, points] : got->points) {
                QVERIFY(!name.empty());
                QCOMPARE(points.x.size(), points.y.size());
                for (std::size_t i = 0; i < points.x.size(); ++i)
                    QVERIFY(std::isfinite(points.x[i]) && std::isfinite(points.y[i]));
            }
        } catch (const DataFileError&) {
        }
    }

  private slots:
    void truncated_at_every_length() {
        const std::string good = SAMPLE;
        for (std::size_t n = 0; n <= good.size(); ++n)
            check(good.substr(0, n));
    }

    void every_bit_flipped() {
        const std::string good = SAMPLE;
        for (std::size_t i = 0; i < good.size() * 8; ++i) {
            std::string bad = good;
            bad[i / 8] = static_cast<char>(bad[i / 8] ^ (1 << (i % 8)));
            check(bad);
        }
    }

    void random_bytes() {
        std::mt19937 rng(4711);
        const std::string alphabet = "#classes:colorslimits[],AB0123456789.-+e \n\r\xEF\xBB\xBF";
        for (int i = 0; i < 3000; ++i) {
            const int n = std::uniform_int_distribution<int>(0, 150)(rng);
            std::string bytes;
            for (int k = 0; k < n; ++k) {
                const int r = std::uniform_int_distribution<int>(0, 9)(rng);
                bytes.push_back(
                    r < 8 ? alphabet[std::uniform_int_distribution<std::size_t>(
                                0, alphabet.size() - 1)(rng)]
                          : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng)));
            }
            check(bytes);
        }
        // The sample itself and most of its damaged forms read: the reads above got far.
        QVERIFY(read_ > 100);
    }

    // A file opened by name is told from a table by its start: a header line of its own or a
    // first row that is a point. One that cannot be read goes to the class data reader, which
    // names what is wrong with it.
    void class_data_is_told_from_a_table() {
        const struct {
            const char* name;
            std::string bytes;
            bool class_data;
        } cases[] = {
            {"header first", "# colors: [red]\nx,y,label\n", true},
            {"a point after blank lines", "\xEF\xBB\xBF\n  \r\np, 0.5,-1e-3\n", true},
            {"comment skipped", "# made by hand\n\tq,1,2\n", true},
            {"column names", "x,y,label\n0.5,0.5,a\n", false},
            {"a number first", "1,2,3\n", false},
            {"two fields", "p,1\n", false},
            {"empty", "", false},
        };
        for (const auto& c : cases)
            QVERIFY2(looks_like_class_data(dir_.file("sniffed.csv", c.bytes)) == c.class_data,
                     c.name);
        QVERIFY(looks_like_class_data(dir_.path("missing.csv")));
    }

    // Names in quotes read as they are; what files without quotes held reads as it always
    // did, also a quote that opens no quoted name.
    void quoted_names_and_names_as_before() {
        const struct {
            const char* bytes;
            std::vector<std::string> classes;  // of the header
            std::vector<std::string> names;    // of the rows; none: the file is refused
        } cases[] = {
            {"\"a \"\"b\"\"\" , 1,2\n", {}, {"a \"b\""}},
            {"# classes: [\"a,b\", c , \"#d\"]\n\"a,b\",1,2\n c,1,2\n\"#d\",1,2\n",
             {"a,b", "c", "#d"},
             {"a,b", "c", "#d"}},
            {"# classes: [a b,c]\na b,1,2\n", {"ab", "c"}, {"ab"}},
            {"\"open,1,2\n", {}, {"\"open"}},
            {"\"x\"y,1,2\n", {}, {"\"x\"y"}},
            {"# classes: [\"a\"]x\n\"a\",1,2\n", {"\"a\"x"}, {"a"}},
            {"\"\",1,2\n", {}, {}},
        };
        for (const auto& c : cases) {
            const auto got = DataIO::read_data(dir_.file("quoted.csv", c.bytes));
            QVERIFY2(got.has_value() == !c.names.empty(), c.bytes);
            if (!got) continue;
            QVERIFY2(got->classes == c.classes, c.bytes);
            std::vector<std::string> names;
            for (const auto& [name, points] : got->points)
                names.push_back(name);
            QVERIFY2(names == c.names, c.bytes);
        }
    }

    void committed_fuzz_inputs() {
        int inputs = 0;
        for (const auto& file : std::filesystem::directory_iterator(
                 std::filesystem::path(ZARN_FUZZ_CORPUS_DIR) / "fuzz_class_data")) {
            std::ifstream in(file.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            const std::string b = bytes.str();
            fuzz::fuzz_class_data(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
            ++inputs;
        }
        QVERIFY(inputs >= 2);
    }
};

QTEST_GUILESS_MAIN(DataFileRobustnessTest)

#include "test_gui_data_file_robustness.moc"
