// Truncated, bit-flipped and random bytes fed to the parameter-file reader and the
// labelled-data reader: they must answer with a result or a documented error, never crash
// or hang, and never allocate much beyond the size of their input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../fuzz/alloc_tracker.h"
#include "../fuzz/fuzz_entries.h"
#include "xlsx_test_support.h"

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

}  // namespace
}  // namespace zarn
