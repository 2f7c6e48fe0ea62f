// Truncated, bit-flipped and random bytes fed to the parameter-file reader and the
// labelled-data reader: they must answer with a result or a documented error, never crash
// or hang, and never allocate much beyond the size of their input.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "../fuzz/alloc_tracker.h"
#include "../fuzz/fuzz_entries.h"
#include "support/tolv_param_file.h"
#include "toolkit/tolv_ml_table.h"
#include "toolkit/tolv_ml_tools.h"
#include "toolkit/tolv_model_file.h"
#include "xlsx_test_support.h"
#include "zarn_hostile_paths.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

// A read keeps the file, its lines and one label value (a few dozen bytes) per row, and a
// row may be two bytes long.
constexpr long long kBytesPerInputByte = 64;
constexpr long long kSlack = 256 * 1024;

using Entry = void (*)(const std::uint8_t*, std::size_t);

void check(Entry entry, const std::string& bytes) {
    const long long base = fuzz::AllocTracker::live.load();
    fuzz::AllocTracker::reset();
    entry(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const long long used = fuzz::AllocTracker::peak_above(base);
    ASSERT_LE(used, kBytesPerInputByte * static_cast<long long>(bytes.size()) + kSlack)
        << "input of " << bytes.size() << " bytes";
}

const char* const PARAMS =
    "version = param_v1.0.0\n"
    "ALGS = LDA, KNN\n"
    "# comment\r\n"
    "LDA {\n"
    " name = \"Linear Discriminant\"\n"
    " prior = ml, map\n"
    " n = 1, (2,3), 5\n"
    "}\r"
    "KNN{\n"
    " neighbor=1,10,5\n"
    " q = 'a, b'\n"
    " KNNX = 2\n"
    "}\n";

const char* const CSV =
    "# label, x, y\n"
    "1,1.5,2\n"
    "0,-3,4e-2 # note\n"
    "\"a,\"\"b\",0,0\r\n"
    "2.5,nan,1e300\n"
    "\n";

struct Input {
    const char* name;
    Entry entry;
    const char* sample;
    const char* alphabet;  // characters that make deep parses likely
};

const Input INPUTS[] = {
    {"param", fuzz::fuzz_param_file, PARAMS, "version=param_v1.0.0{}#\"', ()\n\rLDAKN"},
    {"csv", fuzz::fuzz_csv, CSV, "0123456789.,-+e#\"\n\r nanif"},
};

TEST(DataReadersRobustness, TruncatedAtEveryLength) {
    for (const auto& in : INPUTS) {
        SCOPED_TRACE(in.name);
        const std::string good = in.sample;
        for (std::size_t n = 0; n <= good.size(); ++n)
            check(in.entry, good.substr(0, n));
    }
}

TEST(DataReadersRobustness, EveryBitFlipped) {
    for (const auto& in : INPUTS) {
        SCOPED_TRACE(in.name);
        const std::string good = in.sample;
        for (std::size_t i = 0; i < good.size() * 8; ++i) {
            std::string bad = good;
            bad[i / 8] = static_cast<char>(bad[i / 8] ^ (1 << (i % 8)));
            check(in.entry, bad);
        }
    }
}

TEST(DataReadersRobustness, RandomBytes) {
    std::mt19937 rng(20240607);
    for (const auto& in : INPUTS) {
        SCOPED_TRACE(in.name);
        const std::string alphabet = in.alphabet;
        for (int i = 0; i < 1500; ++i) {
            const int n = std::uniform_int_distribution<int>(0, 120)(rng);
            std::string bytes;
            for (int k = 0; k < n; ++k) {
                const int r = std::uniform_int_distribution<int>(0, 9)(rng);
                bytes.push_back(
                    r < 8 ? alphabet[std::uniform_int_distribution<std::size_t>(
                                0, alphabet.size() - 1)(rng)]
                          : static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng)));
            }
            check(in.entry, bytes);
        }
    }
}

// Damaged worksheet XML inside an intact archive: the checksums are right, so the damage
// reaches the XML reading rather than stopping at the archive.
TEST(DataReadersRobustness, DamagedWorksheetsInIntactArchives) {
    const std::string rows =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>1.5</v></c><c r="C1" t="b"><v>1</v></c></row>)"
        R"(<row r="2"><c r="A2" t="inlineStr"><is><r><t>b</t></r></is></c><c r="B2"><v>-2E1</v></c><c><v>3</v></c></row>)";
    const std::string good = test::sheet(rows);
    const std::string shared = "<si><t>a_x0041_</t></si>";
    const auto wrap = [&](const std::string& xml) {
        return test::make_zip({{"xl/workbook.xml", test::WORKBOOK},
                               {"xl/_rels/workbook.xml.rels", test::RELS},
                               {"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"},
                               {"xl/worksheets/sheet1.xml", xml}});
    };
    for (std::size_t n = 0; n <= good.size(); n += 3)
        check(fuzz::fuzz_csv, wrap(good.substr(0, n)));
    for (std::size_t i = 0; i < good.size() * 8; i += 5) {
        std::string bad = good;
        bad[i / 8] = static_cast<char>(bad[i / 8] ^ (1 << (i % 8)));
        check(fuzz::fuzz_csv, wrap(bad));
    }
    // Whole archives cut short or damaged anywhere.
    const std::string zip = wrap(good);
    for (std::size_t n = 0; n <= zip.size(); n += 7)
        check(fuzz::fuzz_csv, zip.substr(0, n));
    for (std::size_t i = 0; i < zip.size() * 8; i += 11) {
        std::string bad = zip;
        bad[i / 8] = static_cast<char>(bad[i / 8] ^ (1 << (i % 8)));
        check(fuzz::fuzz_csv, bad);
    }
}

TEST(DataReadersRobustness, LongLinesStayLinear) {
    // Commas without parentheses once made the value splitter scan to the end of the line
    // for every comma.
    const std::string commas(1 << 20, ',');
    check(fuzz::fuzz_param_file,
          "version = param_v1.0.0\nLDA {\n a = " + commas + "\n}\nALGS = " + commas + "\n");
    check(fuzz::fuzz_csv, "1" + commas + "\n");
    std::string rows;
    for (int i = 0; i < 100000; ++i)
        rows += "1\n";
    check(fuzz::fuzz_csv, rows);
    check(fuzz::fuzz_param_file, std::string(1 << 20, '\n'));
}

// A spreadsheet is read as it inflates: the peak of memory follows the cells it keeps, not
// the text of its sheet. (A 3.6 MB file whose sheet inflated to 225 MB took 4 GB before it
// was refused for its cells.) The sheet here is a written one: many rows, every cell named.
TEST(DataReadersRobustness, SpreadsheetsAreCheckedAsTheyInflate) {
    const test::TempDir dir("zarn_xlsx_stream");
    const Eigen::Index rows = 100000;
    const std::string path = dir.path("big.xlsx");
    ASSERT_EQ(data_io::write_xlsx(path, Eigen::MatrixXd::Constant(rows, 3, 0.25),
                                  std::vector<Label>(static_cast<std::size_t>(rows), Label{"abc"})),
              "");
    const auto peak = [](const std::function<void()>& read) {
        const long long base = fuzz::AllocTracker::live.load();
        fuzz::AllocTracker::reset();
        read();
        return fuzz::AllocTracker::peak_above(base);
    };
    // About 12 MB of sheet text; a table of 10,000 cells is refused at its 10,001st.
    const long long refused = peak([&] {
        try {
            (void)data_io::read_xlsx_cells(path, 10000);
            ADD_FAILURE() << "read";
        } catch (const data_io::TableRefused& e) {
            EXPECT_STREQ(e.what(), "is a spreadsheet whose sheet has more than 10000 cells");
        }
    });
    EXPECT_LT(refused, 2 << 20);
    // Read whole as a data set: the matrix and the labels, and little beside them.
    const long long whole = peak([&] {
        const MLToolData d(path);
        EXPECT_EQ(d.data.rows(), rows);
        EXPECT_EQ(d.data.cols(), 3);
        EXPECT_EQ(d.data(rows - 1, 2), 0.25);
    });
    const long long kept =
        rows * (3 * static_cast<long long>(sizeof(double)) + static_cast<long long>(sizeof(Label)));
    EXPECT_LT(whole, 2 * kept + (4 << 20));
}

// ---------------------------------------------------------------------------------------
// Paths that name no regular file, empty files and files cut short: every reader of a file
// by name ends at once, says what is wrong and allocates next to nothing (a reader that read
// /dev/zero or waited on a pipe would exceed the bound or never end).

constexpr long long kHostileBytes = 1 << 20;

// The message a reader gives for path, with the peak of heap bytes it took.
struct Outcome {
    std::string message;
    long long peak = 0;
};

Outcome run_reader(const std::function<std::string()>& read) {
    const long long base = fuzz::AllocTracker::live.load();
    fuzz::AllocTracker::reset();
    std::string message;
    testing::internal::CaptureStdout();
    try {
        message = read();
    } catch (const std::exception& e) {
        message = e.what();
    }
    message += testing::internal::GetCapturedStdout();
    return {message, fuzz::AllocTracker::peak_above(base)};
}

struct Reader {
    const char* name;
    const char* suffix;
    std::function<std::string(const std::string&)> read;
    // The message for a path that is there but no regular file ("PATH REASON" in it) and
    // for one that is missing.
    std::string (*refused)(const std::string& path_and_reason);
    std::string (*missing)(const std::string& path);
    // A good file's content, and how much of it is kept for the truncated case (a block cut
    // short still gives what it held, so the parameter file is cut in its version line).
    std::string good;
    std::size_t cut;
};

std::string model_bytes() {
    return encode_model_file(
        Value::map({{"name", "LDA"}, {"model", Value(Eigen::MatrixXd(3, 3))}}));
}

const Reader& reader(std::size_t i) {
    static const Reader readers[] = {
        {"model file", ".pkl",
         [](const std::string& path) {
             Alg alg;
             return alg.load_model(path) ? std::string("loaded") : std::string();
         },
         [](const std::string& what) { return "error loading model file (" + what + ")"; },
         [](const std::string& path) { return "error loading model file (" + path + ")"; },
         model_bytes(), model_bytes().size() / 2},
        {"parameter file", ".txt",
         [](const std::string& path) {
             Alg alg;
             return alg.set("LDA") && alg.load_parameters(path) ? std::string("loaded")
                                                                : std::string();
         },
         [](const std::string& what) { return "cannot read parameter file (" + what + ")"; },
         [](const std::string& path) { return "file not found (" + path + ")"; },
         "version = param_v1.0.0\nLDA {\n prior = ml\n}\n", 14},
        {"comma-separated data", ".csv",
         [](const std::string& path) {
             const MLToolData d(path);
             return std::string("loaded");
         },
         [](const std::string& what) { return "load: unable to read file (" + what + ")"; },
         [](const std::string& path) { return "load: unknown file or data format (" + path + ")"; },
         "1,0.5,0.25\n2,0.75,1\n", 14},
        {"spreadsheet", ".xlsx",
         [](const std::string& path) {
             const MLToolData d(path);
             return std::string("loaded");
         },
         [](const std::string& what) { return "load: unable to read file (" + what + ")"; },
         [](const std::string& path) { return "load: unknown file or data format (" + path + ")"; },
         test::simple_xlsx(R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row>)"),
         300},
    };
    return readers[i];
}

TEST(FileReadersRobustness, HostilePathsEndAtOnceSayingWhy) {
    const test::TempDir dir("zarn_hostile");
    for (std::size_t r = 0; r < 4; ++r) {
        const Reader& rd = reader(r);
        SCOPED_TRACE(rd.name);
        for (const auto& h : test::hostile_paths(dir, rd.suffix)) {
            const Outcome o = run_reader([&] { return rd.read(h.path); });
            const std::string expected =
                h.name == "missing" ? rd.missing(h.path) : rd.refused(h.path + " " + h.reason);
            EXPECT_NE(o.message.find(expected), std::string::npos)
                << h.name << ": " << o.message << "\nexpected: " << expected;
            EXPECT_LE(o.peak, kHostileBytes) << h.name;
        }
    }
}

TEST(FileReadersRobustness, EmptyAndTruncatedFilesAreErrors) {
    const test::TempDir dir("zarn_hostile");
    for (std::size_t r = 0; r < 4; ++r) {
        const Reader& rd = reader(r);
        SCOPED_TRACE(rd.name);
        // The good file reads; empty and cut-short ones do not, and say why.
        const std::string good = dir.file(std::string("good") + rd.suffix, rd.good);
        EXPECT_EQ(run_reader([&] { return rd.read(good); }).message, "loaded");
        for (const std::size_t keep : {std::size_t{0}, rd.cut}) {
            const std::string path =
                dir.file(std::string("cut") + rd.suffix, rd.good.substr(0, keep));
            const Outcome o = run_reader([&] { return rd.read(path); });
            EXPECT_NE(o.message, "loaded") << keep;
            EXPECT_NE(o.message.find("Error: "), std::string::npos) << keep << ": " << o.message;
            EXPECT_LE(o.peak, kHostileBytes) << keep;
        }
    }
}

}  // namespace
}  // namespace zarn
