// Debug and verbosity levels and the head of trace and error lines.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include "zarn_regex.h"

#include "support/tolv_debug_tools.h"

using namespace zarn;

namespace {

// Standard output to standard error, so that a death test can read the message.
void stdout_to_stderr() {
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

// Set while reporting_function runs, so it must be read after the call; before that it is still 0.
int reporting_line = 0;
std::string reporting_function() {
    // The + 1 points at the return statement, where msg_head takes its line number. The two lines
    // must stay next to each other.
    reporting_line = __LINE__ + 1;
    return msg_head();
}

}  // namespace

// The level belongs to the process, not to a holder, so this holds only if tests run earlier in
// the same process put theirs back. That is why the tests below end with a set() without
// arguments.
TEST(Levels, StartAtNoneAndNamesMatchNumbers) {
    const Dbgl dbgl;
    const Vrbl vrbl;
    EXPECT_TRUE(dbgl == NONE);
    EXPECT_EQ(static_cast<int>(dbgl), 0);
    EXPECT_EQ(dbgl.get(), "NONE");
    EXPECT_EQ(vrbl.get(), "NONE");
    const std::pair<const char*, int> expected[] = {{"NONE", 0},   {"BRIEF", 1},    {"SHORT", 2},
                                                    {"MEDIUM", 3}, {"DETAILED", 4}, {"FULL", 5}};
    // The lookups below would miss a surplus entry; the size check catches it.
    ASSERT_EQ(LEVELS().size(), 6U);
    for (const auto& [name, number] : expected) {
        EXPECT_EQ(LEVELS().at(name), number);
        EXPECT_EQ(NAMES().at(number), name);
    }
}

TEST(Levels, SharedByTheClassAndIndependentBetweenClasses) {
    Dbgl early;
    const Dbgl other;
    // Names are matched without regard to case, so "full" gives FULL, and set returns the level
    // now in force.
    EXPECT_EQ(early.set(std::nullopt, std::string("full")), FULL);
    const Dbgl late;  // creating a holder does not reset the level
    // The cast gives all three pointers the type const Dbgl*. With early being non-const, the
    // braced list would otherwise mix two types and not compile.
    for (const Dbgl* d : {static_cast<const Dbgl*>(&early), &other, &late}) {
        EXPECT_TRUE(*d == FULL);
        EXPECT_EQ(d->get(), "FULL");
    }
    const Vrbl vrbl;
    EXPECT_TRUE(vrbl == NONE);

    Vrbl loud;
    loud.set(MEDIUM);
    EXPECT_TRUE(vrbl == MEDIUM);
    EXPECT_TRUE(other == FULL);
    // Resetting through early must show in late, and resetting through loud must show in vrbl,
    // because holders of one class read one shared level.
    early.set();
    loud.set();
    EXPECT_TRUE(late == NONE);
    EXPECT_TRUE(vrbl == NONE);
}

TEST(Levels, SetRules) {
    // Input of one set call and the level it must leave. When both arguments are present the
    // number decides: 0.0 with "FULL" gives NONE.
    struct Case {
        std::optional<double> level;
        std::optional<std::string> name;
        int expected;
        const char* expected_name;
    };
    const Case cases[] = {
        {2.9, std::nullopt, SHORT, "SHORT"},       // truncated
        {0.0, std::string("FULL"), NONE, "NONE"},  // the number wins
        {5.0, std::string("brief"), FULL, "FULL"},
        {std::nullopt, std::string("Medium"), MEDIUM, "MEDIUM"},
        {std::nullopt, std::string("detailed"), DETAILED, "DETAILED"},
        {std::nullopt, std::nullopt, NONE, "NONE"},  // no arguments reset
    };
    Dbgl dbgl;
    for (const auto& c : cases) {
        // Starting each row from FULL shows that a row expecting NONE really changed the level and
        // did not just find it there.
        dbgl.set(FULL);
        EXPECT_EQ(dbgl.set(c.level, c.name), c.expected);
        EXPECT_EQ(dbgl.get(), c.expected_name);
        // A newly made holder must report the same level, so the value went to the shared state.
        EXPECT_EQ(static_cast<int>(Dbgl()), c.expected);
    }
    dbgl.set();
}

TEST(Levels, ComparisonsAndCheck) {
    Dbgl dbgl;
    dbgl.set(MEDIUM);
    EXPECT_TRUE(dbgl > BRIEF);
    EXPECT_TRUE(dbgl >= MEDIUM);
    EXPECT_TRUE(dbgl != FULL);
    EXPECT_TRUE(dbgl < FULL);
    EXPECT_TRUE(dbgl <= MEDIUM);
    EXPECT_FALSE(dbgl == FULL);
    EXPECT_FALSE(dbgl > MEDIUM);
    dbgl.set();

    struct Case {
        double level;
        bool ok;
    };
    // The range is tested on the value before truncation: 5.01 would truncate to 5 and -0.1 to 0,
    // yet both are refused, while 2.5 lies within 0 to 5 and passes. NaN and infinity are refused
    // too.
    const Case cases[] = {{0, true},
                          {5, true},
                          {2.5, true},
                          {-0.1, false},
                          {5.01, false},
                          {std::nan(""), false},
                          {std::numeric_limits<double>::infinity(), false}};
    for (const auto& c : cases)
        EXPECT_EQ(Dbgl::check(c.level), c.ok) << c.level;
}

// EXPECT_EXIT runs each block in a child process, so neither the redirected output nor the exit
// reaches the other tests. The matcher reads standard error, hence the redirection first in each
// block.
TEST(LevelsDeathTest, InvalidLevelEndsTheProcessWithStatus70) {
    // The line number is left open as a pattern, so edits to the source that reports the error do
    // not break the test. The dots and parentheses are escaped because the text is a regular
    // expression.
    const std::string head = "^Error: tolv_debug_tools\\.cpp \\(line: [0-9]+\\) ";
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            Dbgl().set(6);
        },
        testing::ExitedWithCode(70), head + "Dbgl::set: invalid value \\(6\\)\n$");
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            Dbgl().set(std::nullopt, std::string("loud"));
        },
        testing::ExitedWithCode(70), head + "Dbgl::set: invalid value \\(loud\\)\n$");
    // An invalid number is an error even beside a valid name; set does not fall back to FULL.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            Vrbl().set(-1, std::string("FULL"));
        },
        testing::ExitedWithCode(70), head + "Vrbl::set: invalid value \\(-1\\)\n$");
    // The value is shown as an integer, as the message's format asks.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            Vrbl().set(7.5);
        },
        testing::ExitedWithCode(70), head + "Vrbl::set: invalid value \\(7\\)\n$");
}

TEST(MessageHead, NamesFileLineAndFunctionOfTheCallSite) {
    // Called in a statement of its own, so that reporting_line is already set when the expected
    // text is built below.
    const std::string head = reporting_function();
    EXPECT_EQ(head, "test_debug_tools.cpp (line: " + std::to_string(reporting_line) +
                        ") reporting_function");

    testing::internal::CaptureStdout();
    // Each recorded number is that of the following line, so no line may be put between a
    // recording and its call.
    const int l1 = __LINE__ + 1;
    print_error("bad thing");
    const int l2 = __LINE__ + 1;
    print_error("bad thing", "x.txt");
    const int l3 = __LINE__ + 1;
    print_trace("tracing");
    const std::string out = testing::internal::GetCapturedStdout();
    // The TEST macro places the body in a method called TestBody, and that is the name the message
    // head finds.
    const std::string fn = "TestBody";
    EXPECT_EQ(out,
              "Error: test_debug_tools.cpp (line: " + std::to_string(l1) + ") " + fn +
                  ": bad thing\n" + "Error: test_debug_tools.cpp (line: " + std::to_string(l2) +
                  ") " + fn + ": bad thing (x.txt)\n" +
                  "test_debug_tools.cpp (line: " + std::to_string(l3) + ") " + fn + ": tracing\n");
    const int l4 = __LINE__ + 1;
    EXPECT_EQ(error_text("oops", "v"),
              "Error: test_debug_tools.cpp (line: " + std::to_string(l4) + ") TestBody: oops (v)");
}

TEST(MessageHead, LinesGoToTheChosenDiagnosticStream) {
    std::ostringstream diag;
    // The choice of stream outlasts this statement and refers to diag itself, so it must be undone
    // before diag goes out of scope. Standard output is captured as well, to show that nothing is
    // written there.
    set_diagnostic_stream(diag);
    testing::internal::CaptureStdout();
    print_error("bad thing", "x.txt");
    print_trace("tracing");
    const std::string out = testing::internal::GetCapturedStdout();
    set_diagnostic_stream(std::cout);
    EXPECT_EQ(out, "");
    EXPECT_NE(diag.str().find("TestBody: bad thing (x.txt)\n"), std::string::npos) << diag.str();
    EXPECT_NE(diag.str().find("TestBody: tracing\n"), std::string::npos) << diag.str();
    EXPECT_EQ(&diagnostic_stream(), &std::cout);
}

// The signatures have the shape GCC gives __PRETTY_FUNCTION__. The name is what remains without
// return type, scope, parameters and the trailing "[with ...]": the first row shrinks to "set".
// Operators are the hard cases, as their names may themselves contain parentheses, angle brackets
// or a space.
TEST(MessageHead, BareFunctionNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"int zarn::LevelHolder<Tag>::set(std::optional<double>, std::optional<std::__cxx11::"
         "basic_string<char> >) [with Tag = zarn::DbglTag]",
         "set"},
        {"zarn::MLToolData::MLToolData(std::string, int, int)", "MLToolData"},
        {"std::vector<std::variant<long int, double, std::__cxx11::basic_string<char> > >& "
         "zarn::MLToolData::map_label()",
         "map_label"},
        {"bool zarn::LabelLess::operator()(const Label&, const Label&) const", "operator()"},
        {"bool zarn::operator<(const A&, const A&)", "operator<"},
        {"bool zarn::operator==(const A&, const A&)", "operator=="},
        {"zarn::Foo::operator bool() const", "operator bool"},
        {"void f()", "f"},
        {"T zarn::g(T) [with T = int]", "g"},
        {"int main()", "main"},
    };
    for (const auto& [sig, name] : cases)
        EXPECT_EQ(bare_function_name(sig), name) << sig;
}
