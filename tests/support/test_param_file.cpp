// Parameter blocks and parameter files: the version finder, the pair splitter and the block
// reader.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>
#include "zarn_regex.h"

#include "support/tolv_debug_tools.h"
#include "support/tolv_file_read.h"
#include "support/tolv_param_file.h"
#include "zarn_hostile_paths.h"
#include "zarn_temp_dir.h"

using namespace zarn;

namespace {

using Seq = std::vector<std::string>;

using zarn::test::TempDir;

// Runs f with standard output captured.
template <class F>
std::string captured(F&& f) {
    // Google Test allows one stdout capture at a time, so f must not start one itself. Failure
    // reports printed by checks inside f also land in the returned text instead of on the console.
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Each block sets up one reading quirk, so the order and spelling of the lines matter. LDA2 stands
// before LDA to show prefix matching, and KNN and MLP share their first two entries so that only
// KNNX explains their different results. One test cuts the LDA2 block out by its exact text.
const char* const CATALOGUE =
    "version = param_v1.0.0\n"
    "# the algorithms of the menu\n"
    "ALGS = LDA, QDA, KNN\n"
    "\n"
    "LDA2 {\n"
    " name = \"Second LDA\"\n"
    "}\n"
    "LDA {\n"
    " name = \"Linear Discriminant Analysis\"\n"
    " prior = ml\n"
    " weights = (4,2), 3\n"
    " note = equal prior\n"
    " range = 1, 10, 5\n"
    "}\n"
    "QDA {\n"
    "\tname = QDA\n"
    "  # prior = map\n"
    "  prior = map\n"
    "  prior = ml\n"
    "  cut = 2 } trailing\n"
    "  lost = 1\n"
    "}\n"
    "KNN {\n"
    " ALGS = 7\n"
    " k = 5\n"
    " KNNX = 3\n"
    " after = 1\n"
    "}\n"
    "MLP {\n"
    " ALGS = 7\n"
    " k = 5\n"
    "}\n";

}  // namespace

// ---------------------------------------------------------------------------------------
// Parameter block

TEST(ParamBlock, KeepsFirstPlaceTakesLastValueAndFindsAfterErase) {
    ParamBlock block{{"a", std::string("1")}, {"b", std::string("2")}, {"c", std::string("3")}};
    // Setting an existing key replaces the value in place. The order runs a, b, c, then a, c after
    // the erase, then a, c, b, because an erased key that is set again goes to the end.
    block.set("a", std::string("4"));
    EXPECT_TRUE(block.erase("b"));
    EXPECT_FALSE(block.erase("b"));
    block.set("b", std::string("5"));
    // c moved up one place when b was erased, so this fails if the block still looks for c at its
    // former position.
    block.set("c", std::string("6"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : block)
        keys.push_back(k + "=" + param_text(v));
    EXPECT_EQ(keys, (Seq{"a=4", "c=6", "b=5"}));
    EXPECT_EQ(param_text(block, "c"), "6");
    EXPECT_FALSE(block.contains("d"));
    // Equal blocks are equal however they were built.
    EXPECT_EQ(
        block,
        (ParamBlock{{"a", std::string("4")}, {"c", std::string("6")}, {"b", std::string("5")}}));
}

// ---------------------------------------------------------------------------------------
// Version finder

TEST(GetVersion, ReadsTheFirstVersionLineInItsForms) {
    struct Case {
        const char* content;
        std::optional<std::string> expected;
    };
    // The value is the first word after "version" and any blanks or equals sign, with quotes
    // dropped and letters lowered. So "versions = x" leaves "s = x" behind the word and gives "s",
    // and the xml line gives 1.0?> once its two quotes are gone. A lone CR ends a line just as LF
    // does.
    const Case cases[] = {
        {"version = param_v1.0.0\n", "param_v1.0.0"},
        {"VERSION = PARAM_V1.0.0 and more words\n", "param_v1.0.0"},
        {"# version = \"param_v1.0.0\"\n", "param_v1.0.0"},
        {"# comment\n\nversion=param_v1.0.0", "param_v1.0.0"},
        {"versions = x\n", "s"},
        {"<?xml version=\"1.0\"?>\n", "1.0?>"},
        {"version = first\nversion = param_v1.0.0\n", "first"},
        {"  version = param_v1.0.0\n", std::nullopt},  // does not begin with the word
        {"no version here\n", std::nullopt},
        {"", std::nullopt},
        {"version =\n", std::nullopt},
        {"a = 1\rversion = param_v1.0.0\r", "param_v1.0.0"},
    };
    const TempDir dir;
    for (const auto& c : cases) {
        // Every case rewrites the same v.txt, so a case depends on its own content only.
        const auto path = dir.file("v.txt", c.content);
        EXPECT_EQ(get_version(path), c.expected) << c.content;
    }
}

TEST(GetVersion, MissingFileReportsWithoutErrorPrefix) {
    const TempDir dir;
    const std::string path = (dir.path() / "absent.txt").string();
    // Starts with a value, so that the check below proves the call returned an empty optional and
    // did not merely leave v untouched.
    std::optional<std::string> v{"x"};
    const auto out = captured([&] { v = get_version(path); });
    EXPECT_FALSE(v);
    // The match covers the whole output, so a leading "Error:" or a second message would fail it.
    // The line number is matched as digits only, which lets the source lines of get_version move.
    EXPECT_TRUE(std::regex_match(
        out, std::regex("tolv_param_file\\.cpp \\(line: [0-9]+\\) get_version: file not found \\(" +
                        path + "\\)\n")))
        << out;
    // A directory is not a parameter file either.
    EXPECT_FALSE(get_version(dir.path().string()));
}

// ---------------------------------------------------------------------------------------
// Pair splitter

TEST(GetKvPair, SplitsValuesByTheQuotingAndParenthesesRules) {
    struct Case {
        const char* line;
        const char* key;
        ParamValue value;
    };
    // A comma outside quotes and parentheses turns the value into a sequence: "(4,2), 3" splits
    // once, into (4,2) and 3. A trailing or doubled comma yields an empty item, an unmatched quote
    // stays in the text, and whatever follows a second equals sign is dropped.
    const Case cases[] = {
        {"a = 1, 10, 5", "a", Seq{"1", "10", "5"}},
        {"a = (4,2), 3", "a", Seq{"(4,2)", "3"}},
        {"a=(4, 2),(1,1)", "a", Seq{"(4, 2)", "(1,1)"}},
        {"a = equal prior", "a", std::string("equal prior")},
        {"a = \"equal prior\"", "a", std::string("equal prior")},
        {"a = \"A, B\"", "a", std::string("A, B")},
        {"a = 'single, quoted'", "a", std::string("single, quoted")},
        {"a = '\"both\"'", "a", std::string("both")},
        {"a = b = c", "a", std::string("b")},
        {"  key with blanks  =  v  ", "key with blanks", std::string("v")},
        {"a = 1,", "a", Seq{"1", ""}},
        {"a = 1,,2", "a", Seq{"1", "", "2"}},
        {"a =", "a", std::string("")},
        {"a = \"unbalanced", "a", std::string("\"unbalanced")},
    };
    for (const auto& c : cases) {
        const auto [key, value] = get_kv_pair(c.line);
        EXPECT_EQ(key, c.key) << c.line;
        // The expected value also fixes the kind: a lone item must come back as a plain string,
        // not as a sequence of one.
        EXPECT_EQ(value, c.value) << c.line;
    }
}

// ---------------------------------------------------------------------------------------
// Block reader

TEST(LoadParameters, ReadsBlocksAndEntriesWithTheFormatsQuirks) {
    struct Case {
        const char* keyword;
        std::optional<ParamBlock> expected;
    };
    // Reading stops at the first match for the keyword, so ALGS gives the menu line and never the
    // entries of that name inside KNN and MLP. In QDA the line "cut = 2 } trailing" closes the
    // block without adding cut, and lost is not reached.
    const Case cases[] = {
        // A single-line entry is the whole answer.
        {"ALGS", ParamBlock{{"ALGS", Seq{"LDA", "QDA", "KNN"}}}},
        // LDA2 comes first and LDA is a prefix of it.
        {"LDA", ParamBlock{{"name", std::string("Second LDA")}}},
        {"LDA2", ParamBlock{{"name", std::string("Second LDA")}}},
        // A repeated key keeps its place and takes the last value; "}" with more text
        // closes; the comment inside is skipped.
        {"QDA", ParamBlock{{"name", std::string("QDA")}, {"prior", std::string("ml")}}},
        // An entry beginning with the keyword ends the read with only itself; other keys
        // (ALGS too) are plain entries.
        {"KNN", ParamBlock{{"KNNX", std::string("3")}}},
        {"MLP", ParamBlock{{"ALGS", std::string("7")}, {"k", std::string("5")}}},
        {"version", ParamBlock{{"version", std::string("param_v1.0.0")}}},
    };
    const TempDir dir;
    const auto path = dir.file("cat.txt", CATALOGUE);
    for (const auto& c : cases)
        EXPECT_EQ(load_parameters(path, c.keyword), c.expected) << c.keyword;
}

TEST(LoadParameters, BlockEntriesKeepOrderQuotedBlanksAndSequences) {
    const TempDir dir;
    // The same catalogue without the LDA2 block, in the three line-end styles.
    std::string text = CATALOGUE;
    // Without this cut, LDA would match the LDA2 block first. If the catalogue's LDA2 text
    // changes, find gives npos and erase throws std::out_of_range, so both places must be edited
    // together.
    text.erase(text.find("LDA2 {"), std::string("LDA2 {\n name = \"Second LDA\"\n}\n").size());
    // The quoted name keeps its blanks, while the unquoted "equal prior" becomes "equalprior".
    // get_kv_pair alone keeps that blank, so the loss belongs to the block reader.
    const ParamBlock expected{{"name", std::string("Linear Discriminant Analysis")},
                              {"prior", std::string("ml")},
                              {"weights", Seq{"(4,2)", "3"}},
                              {"note", std::string("equalprior")},
                              {"range", Seq{"1", "10", "5"}}};
    // The lone CR style leaves the file without a single LF, so a reader that splits on LF only
    // would see one long line.
    for (const std::string eol : {"\n", "\r\n", "\r"}) {
        const std::string converted = std::regex_replace(text, std::regex("\n"), eol);
        const auto path = dir.file("cat.txt", converted);
        const auto block = load_parameters(path, "LDA");
        ASSERT_TRUE(block);
        EXPECT_EQ(*block, expected);
        // Compares the key order by itself, so the check does not rest on how block equality
        // treats order.
        std::vector<std::string> keys;
        for (const auto& [k, v] : *block)
            keys.push_back(k);
        EXPECT_EQ(keys, (Seq{"name", "prior", "weights", "note", "range"}));
    }
}

TEST(LoadParameters, VersionRulesAndFailures) {
    const TempDir dir;
    const std::string block = "LDA {\n prior = ml\n}\n";
    // found tells whether a block comes back. invalid_message marks the files that pass the
    // version check but hold no LDA block; a missing or different version fails without printing
    // anything.
    struct Case {
        std::string content;
        bool found;
        bool invalid_message;
    };
    // In the fifth case the accepted version stands on the second line, yet param_v2 above it
    // decides. The unclosed block still counts as found, with the end of the file ending it.
    const Case cases[] = {
        {"# version \"param_v1.0.0\"\n" + block, true, false},
        {"VERSION = PARAM_V1.0.0\n" + block, true, false},
        {block, false, false},                                                   // no version line
        {"version = param_v2.0.0\n" + block, false, false},                      // other version
        {"version = param_v2\nversion = param_v1.0.0\n" + block, false, false},  // first counts
        {"version = param_v1.0.0\nQDA {\n prior = ml\n}\n", false, true},        // no such block
        {"version = param_v1.0.0\nLDA {\n prior = ml\n a = 1\n", true, false},   // not closed
        {"version = param_v1.0.0\n\n\n", false, true},
    };
    for (const auto& c : cases) {
        const auto path = dir.file("p.txt", c.content);
        std::optional<ParamBlock> got;
        const auto out = captured([&] { got = load_parameters(path, "LDA"); });
        EXPECT_EQ(got.has_value(), c.found) << c.content;
        if (got) {
            // Every content that yields a block has "prior = ml" in it, which is why one check
            // serves all found cases.
            EXPECT_EQ(param_text(*got->find("prior")), "ml");
        }
        const std::string invalid =
            "Error: tolv_param_file\\.cpp \\(line: [0-9]+\\) load_parameters: invalid parameter "
            "file \\(" +
            path + "\\)\n";
        EXPECT_EQ(std::regex_match(out, std::regex(invalid)), c.invalid_message)
            << c.content << "\n"
            << out;
        // Failing to match the invalid-file message could still mean some other output, so the
        // remaining cases must print nothing at all.
        if (!c.invalid_message) {
            EXPECT_EQ(out, "") << c.content;
        }
    }
    // A missing file: the version finder's message only.
    std::optional<ParamBlock> got;
    const auto out =
        captured([&] { got = load_parameters((dir.path() / "none.txt").string(), "LDA"); });
    EXPECT_FALSE(got);
    EXPECT_NE(out.find("get_version: file not found"), std::string::npos) << out;
    EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
}

TEST(LoadParameters, RefusesWhatIsNoRegularFileSayingWhy) {
    const TempDir dir;
    for (const auto& c : zarn::test::hostile_paths(dir, ".txt")) {
        std::optional<ParamBlock> got;
        const auto out = captured([&] { got = load_parameters(c.path, "LDA"); });
        EXPECT_FALSE(got) << c.name;
        // An absent path keeps the plain "file not found" wording. The other paths exist but
        // cannot be read as a parameter file, and their message must carry the path and the
        // reason.
        if (c.name == "missing") {
            EXPECT_NE(out.find("get_version: file not found"), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find("get_version: cannot read parameter file (" + c.path + " " +
                               c.reason + ")"),
                      std::string::npos)
                << out;
        }
        EXPECT_FALSE(is_readable(c.path)) << c.name;
    }
    // Empty, and cut off inside its block.
    for (const char* text : {"", "version = param_v1.0.0\nLDA {\n prior = m"}) {
        const auto path = dir.file("cut.txt", text);
        std::optional<ParamBlock> got;
        (void)captured([&] { got = load_parameters(path, "LDA"); });
        // True only for the non-empty text. The file cut off in "prior = m" still gives a block,
        // and its last line counts although no line end follows.
        EXPECT_EQ(got.has_value(), *text != '\0') << text;
        if (got) {
            EXPECT_EQ(param_text(*got, "prior"), "m");
        }
    }
}

// The reader takes the file a block at a time: lines and CR LF pairs that straddle a block
// boundary read as the same lines.
TEST(LoadParameters, LinesAcrossReadBlocksReadTheSame) {
    const TempDir dir;
    // The text before the padding is 26 bytes, so the CR after it sits at offset 26 + pad. The
    // four pads put it at 65532 to 65535. The last one splits CR from LF at offset 65536, the one
    // before starts "LDA {" exactly there, and the second splits that word after its L.
    for (const std::size_t pad : {65536 - 30, 65536 - 29, 65536 - 28, 65536 - 27}) {
        const std::string text = "version = param_v1.0.0\r\n# " + std::string(pad, 'x') +
                                 "\r\nLDA {\r\n prior = ml\r\n w = 1, 2\r\n}\r\n";
        const auto path = dir.file("p.txt", text);
        const ParamBlock expected{{"prior", std::string("ml")}, {"w", Seq{"1", "2"}}};
        EXPECT_EQ(load_parameters(path, "LDA"), expected) << pad;
    }
    // A long value is read whole.
    const std::string items(200000, 'v');
    // 200000 characters exceed three stretches of 65536 bytes, so the value must be joined from
    // several reads.
    const auto path =
        dir.file("long.txt", "version = param_v1.0.0\nLDA {\n k = " + items + "\n}\n");
    EXPECT_EQ(param_text(*load_parameters(path, "LDA"), "k"), items);
}

TEST(LoadParameters, WrittenFormRoundTrips) {
    // The form the facade writes: a blank before each entry, values unquoted.
    const TempDir dir;
    const auto path = dir.file("lda_param.txt",
                               "version = param_v1.0.0\nLDA {\n name = LDA\n prior = ml\n"
                               " label = two words\n weights = 0.5, 0.5\n}\n");
    // "two words" comes back as "twowords": a value written without quotes does not keep its inner
    // blanks, so only values free of them survive the trip unchanged.
    const ParamBlock expected{{"name", std::string("LDA")},
                              {"prior", std::string("ml")},
                              {"label", std::string("twowords")},
                              {"weights", Seq{"0.5", "0.5"}}};
    EXPECT_EQ(load_parameters(path, "LDA"), expected);
}

TEST(LoadParameters, TraceLinesFollowTheDebugLevel) {
    const TempDir dir;
    const auto path = dir.file("p.txt", "version = param_v1.0.0\nLDA {\n}\n");
    // load_parameters never receives this object, so the level set through it is state shared with
    // the reader.
    Dbgl dbgl;
    const auto head = [](const char* fn) {
        return std::string("tolv_param_file\\.cpp \\(line: [0-9]+\\) ") + fn + ": ";
    };

    dbgl.set(std::nullopt, std::string("full"));
    // The loading line comes first because load_parameters prints it before it calls get_version,
    // which then reports opening the file.
    auto out = captured([&] { EXPECT_TRUE(load_parameters(path, "LDA")); });
    EXPECT_TRUE(std::regex_match(
        out, std::regex(head("load_parameters") + "loading \\(" + path + " LDA\\)\n" +
                        head("get_version") + "opening file \\(" + path + "\\)\n")))
        << out;

    dbgl.set(SHORT);
    // SHORT drops the loading line but keeps the opening one, so the two functions trace at
    // different levels.
    out = captured([&] { EXPECT_TRUE(load_parameters(path, "LDA")); });
    EXPECT_TRUE(std::regex_match(
        out, std::regex(head("get_version") + "opening file \\(" + path + "\\)\n")))
        << out;

    dbgl.set(BRIEF);
    out = captured([&] { EXPECT_TRUE(load_parameters(path, "LDA")); });
    EXPECT_EQ(out, "");
    // The level outlives the calls above, and other tests compare complete output, so the test
    // does not end on a level it picked for itself.
    dbgl.set();
}
