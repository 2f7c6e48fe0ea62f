// Locale-independent number texts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "support/tolv_text_tools.h"

using namespace zarn;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// Switches the C locale to one whose decimal mark is a comma for the lifetime of the
// object; empty name() when the system offers none. When no such locale is installed,
// one is compiled into a temporary folder if the system's locale sources are there.
class CommaLocale {
  public:
    CommaLocale() {
        // With a null name setlocale only reports the current locale. Its result may be
        // overwritten by the next call, hence the copy into a string.
        old_ = std::setlocale(LC_ALL, nullptr);
        for (const char* name :
             {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE", "fr_FR"}) {
            if (try_locale(name)) return;
        }
        namespace fs = std::filesystem;
        // Building a locale needs both the German source and the localedef program. Without them
        // name_ stays empty, which tells the test to skip.
        if (!fs::exists("/usr/share/i18n/locales/de_DE") || !fs::exists("/usr/bin/localedef"))
            return;
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("zarn_locale_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + (dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        // localedef can exit with a non-zero status for mere warnings and still write the locale,
        // so only a failure with no output gives up.
        if (std::system(cmd.c_str()) != 0 && !fs::exists(dir_ / "de_DE.UTF-8")) return;
        ::setenv("LOCPATH", dir_.c_str(), 1);
        // LOCPATH has to be set before this call, because the C library consults it when it looks
        // up the locale.
        try_locale("de_DE.UTF-8");
    }
    ~CommaLocale() {
        // Returns to the old locale before the folder holding the compiled one is removed.
        std::setlocale(LC_ALL, old_.c_str());
        if (!dir_.empty()) {
            ::unsetenv("LOCPATH");
            // The error_code form keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
        }
    }
    const std::string& name() const { return name_; }

  private:
    bool try_locale(const char* name) {
        if (!std::setlocale(LC_ALL, name)) return false;
        // An installed locale may still use another decimal mark. It is then undone, so a failed
        // try leaves the old locale active and name_ empty.
        if (std::string(std::localeconv()->decimal_point) != ",") {
            std::setlocale(LC_ALL, old_.c_str());
            return false;
        }
        name_ = name;
        return true;
    }
    std::string old_;
    std::string name_;
    std::filesystem::path dir_;
};

}  // namespace

TEST(TextTools, ParseDouble) {
    struct Case {
        const char* text;
        std::optional<double> expected;
    };
    // Out-of-range numbers are still numbers: 1e400 becomes infinity and 1e-400 zero. Blanks
    // around the number are accepted, but a second sign, a comma, hex or trailing text refuses the
    // whole input.
    const Case cases[] = {
        {"1.5", 1.5},
        {" 2 ", 2.0},
        {"+3", 3.0},
        {"-0.25", -0.25},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {".5", 0.5},
        {"5.", 5.0},
        {"inf", INF},
        {"-Infinity", -INF},
        {"1e400", INF},
        {"-1e400", -INF},
        {"1e-400", 0.0},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5x", std::nullopt},
        {"1 2", std::nullopt},
        {"++1", std::nullopt},
        {"+-1", std::nullopt},
        {"-", std::nullopt},
        {"0x10", std::nullopt},
        // Underflow without an exponent reads as zero, not as infinity.
        {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000001",
         0.0},
        {"-0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000001",
         -0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_double(c.text), c.expected) << c.text;
    // NaN is unequal to itself, so it cannot stand in the table.
    EXPECT_TRUE(std::isnan(*parse_double("nan")));
    // -0.0 == 0.0 holds, so the table cannot see a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(*parse_double("-1e-400")));
}

TEST(TextTools, ParseInt) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> expected;
    };
    // The largest value is 2^63 - 1. One more gives no result, unlike parse_double, which turns
    // overflow into infinity.
    const Case cases[] = {
        {"42", 42},
        {" -7 ", -7},
        {"+7", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", std::nullopt},
        {"1.0", std::nullopt},
        {"", std::nullopt},
        {"+-1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_int(c.text), c.expected) << c.text;
}

TEST(TextTools, FormatAndRoundTrip) {
    EXPECT_EQ(format_number(0.1), "0.1");
    EXPECT_EQ(format_number(3.0), "3");
    EXPECT_EQ(format_number(-2.5), "-2.5");
    EXPECT_EQ(format_number(1e300), "1e+300");
    EXPECT_EQ(format_number(INF), "inf");
    EXPECT_EQ(format_fixed(12.345, 2), "12.35");
    // With three arguments the middle one is the width: "0.00" has four characters, so six blanks
    // fill it to 10. With two arguments the second is the number of decimals.
    EXPECT_EQ(format_fixed(0.0, 10, 2), "      0.00");
    EXPECT_EQ(format_fixed(100.0, 6, 2), "100.00");
    EXPECT_EQ(pad_left("ab", 4), "  ab");
    EXPECT_EQ(pad_right("ab", 4, '.'), "ab..");
    EXPECT_EQ(pad_left("abcdef", 4), "abcdef");

    std::mt19937_64 gen(7);
    std::uniform_int_distribution<std::uint64_t> bits;
    for (int i = 0; i < 2000; ++i) {
        // Random bit patterns reach all exponents and both signs, including subnormal values,
        // which drawing from a numeric range would hardly touch. The fixed seed repeats the same
        // patterns on each run.
        const std::uint64_t b = bits(gen);
        double x = 0;
        std::memcpy(&x, &b, sizeof x);
        // A NaN would fail the equality check below even after a perfect round trip.
        if (std::isnan(x)) continue;
        const auto back = parse_double(format_number(x));
        ASSERT_TRUE(back) << format_number(x);
        EXPECT_EQ(*back, x) << format_number(x);
    }
}

TEST(TextTools, AlignmentCountsCharactersNotBytes) {
    const std::string ete = "\xC3\xA9t\xC3\xA9";  // three characters in five bytes
    struct Case {
        std::string text;
        std::size_t width;
        std::string right;
        std::string centre;
    };
    // "ab" in 7 leaves 5 spare places, split 2 before and 3 after. The accented word in 8 also
    // leaves 5, since it counts as 3; counting its bytes would leave 3.
    const Case cases[] = {
        {"", 3, "   ", "   "},
        {"ab", 7, "     ab", "  ab   "},  // the smaller half of the spare room first
        {ete, 5, "  " + ete, " " + ete + " "},
        {ete, 8, "     " + ete, "  " + ete + "   "},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80", 3, " \xE2\x82\xAC\xF0\x9F\x98\x80",
         "\xE2\x82\xAC\xF0\x9F\x98\x80 "},
        {"abc", 3, "abc", "abc"},
        {"abcdef", 4, "abcdef", "abcdef"},  // never cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
        EXPECT_EQ(align_right(c.text, c.width), c.right);
        EXPECT_EQ(align_centre(c.text, c.width), c.centre);
    }
    EXPECT_EQ(display_width(ete), 3U);
    EXPECT_EQ(display_width("\xF0\x9F\x98\x80x"), 2U);
}

TEST(TextTools, IndependentOfTheLocale) {
    const CommaLocale locale;
    if (locale.name().empty()) GTEST_SKIP() << "no locale with a decimal comma available";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", 0.5);
    // Shows that the comma is in force for the C library; otherwise the checks below would pass
    // without proving anything.
    ASSERT_EQ(std::string(buf), "0,5") << "the locale is not active";

    EXPECT_EQ(parse_double("0.5"), 0.5);
    // The comma is refused even while the locale uses it as its decimal mark.
    EXPECT_EQ(parse_double("0,5"), std::nullopt);
    EXPECT_EQ(format_number(0.5), "0.5");
    EXPECT_EQ(format_fixed(1234.5678, 2), "1234.57");
    EXPECT_EQ(format_fixed(-0.125, 8, 3), "  -0.125");
}
