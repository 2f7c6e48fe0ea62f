// The facade: selection, parameters, models and the messages of every failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/tolv_debug_tools.h"
#include "toolkit/tolv_alg_limits.h"
#include "toolkit/tolv_model_file.h"
#include "toy_algorithm.h"
#include "zarn_temp_dir.h"

namespace zarn {
namespace {

using testing::register_toy;

// Captures standard output for the lifetime of the object.
class StdoutCapture {
  public:
    // GoogleTest allows one stdout capture at a time and aborts on a second, so two of these
    // objects must not be alive together. That is why the tests put each capture into its own
    // braces.
    StdoutCapture() { ::testing::internal::CaptureStdout(); }
    std::string text() {
        // The first call ends the capture and keeps the text; later calls return the kept copy.
        // Output printed after the first call goes to the real stdout and is missing from the
        // result, so call this after the code under test has run.
        if (!done_) out_ = ::testing::internal::GetCapturedStdout();
        done_ = true;
        return out_;
    }
    // Ends a capture that was not read, also when an exception unwinds the scope; otherwise the
    // next capture would start while this one is still open. After an earlier text() it changes
    // nothing.
    ~StdoutCapture() { text(); }

  private:
    // GetCapturedStdout may run once per capture, and this flag keeps text() and the destructor
    // from calling it twice.
    bool done_ = false;
    std::string out_;
};

// The tests below change the TOY instance inside the global registry ALGS, which outlives each
// fixture object. State therefore passes from test to test unless SetUp clears it.
class FacadeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration has to come first, because the two lines below dereference what find("TOY")
        // returns. Resetting parameters and model keeps, for example, the shift of 2 left by
        // SetParameters out of the next test.
        register_toy();
        ALGS.find("TOY")->params_d = ParamSet{"TOY", {}};
        ALGS.find("TOY")->model_d = ModelRecord{"TOY", Value::map()};
    }
    std::string path(const std::string& name) const { return dir_.path(name); }

    // Rows fill in reading order: class 0 gets (0,0), (1,0) and (0,1), class 1 the single far
    // point (10,10). The label of each row is the position of its matrix in the list, so the last
    // label is 1.
    static MLToolData two_classes() {
        Eigen::MatrixXd a(3, 2), b(1, 2);
        a << 0, 0, 1, 0, 0, 1;
        b << 10, 10;
        return MLToolData::from_zarn({a, b});
    }

    const test::TempDir dir_{"zarn_facade"};
};

TEST_F(FacadeTest, SelectionAndItsFailures) {
    Alg alg;
    {
        // With nothing selected, get() gives an empty result and prints the reason instead of
        // throwing. The braces end this capture before the next one begins.
        StdoutCapture out;
        EXPECT_FALSE(alg.get());
        EXPECT_NE(out.text().find("no algorithm has been set"), std::string::npos);
    }
    EXPECT_TRUE(alg.set("TOY"));
    EXPECT_EQ(alg.get(), "TOY");
    {
        StdoutCapture out;
        EXPECT_FALSE(alg.set("NOPE"));
        const std::string text = out.text();
        // The message is checked in two parts, before and after the line number, so that edits
        // which move the reporting line do not break the test.
        EXPECT_TRUE(text.starts_with("Error: tolv_ml_tools.cpp (line: ")) << text;
        EXPECT_NE(text.find(") set: unknown algorithm name (NOPE)\n"), std::string::npos) << text;
    }
    EXPECT_EQ(alg.get(), "TOY");  // the failed set kept the selection
}

TEST_F(FacadeTest, SetParameters) {
    Alg alg;
    // There is no set() before this call: set_parameters selects the algorithm as well. The next
    // line looks in the registry itself to show that the block is stored in the shared instance
    // and not in a private copy of the facade.
    ASSERT_TRUE(alg.set_parameters(ParamSet{"TOY", {{"shift", "0.5"}}}));
    EXPECT_EQ(ALGS.find("TOY")->params_d.params, (ParamBlock{{"shift", "0.5"}}));
    {
        StdoutCapture out;
        EXPECT_FALSE(alg.set_parameters(ParamSet{"NOPE", {{"shift", "9"}}}));
        const std::string text = out.text();
        const auto first = text.find("unknown algorithm name (NOPE)");
        const auto second = text.find("unsupported algorithm name (NOPE)");
        // Both messages must be found before their order is compared. A missing second message
        // would give npos, the largest position, and the comparison alone would still pass.
        EXPECT_NE(first, std::string::npos);
        EXPECT_NE(second, std::string::npos);
        EXPECT_LT(first, second);
    }
    // Selection and parameters are unchanged by the failure.
    EXPECT_EQ(alg.get(), "TOY");
    EXPECT_EQ(ALGS.find("TOY")->params_d.params, (ParamBlock{{"shift", "0.5"}}));

    // The generic form: a map is accepted, anything else is a type error.
    Value generic = Value::map({{"name", "TOY"}, {"params", Value::map({{"shift", "2"}})}});
    EXPECT_TRUE(alg.set_parameters(generic));
    EXPECT_EQ(ALGS.find("TOY")->params_d.params, (ParamBlock{{"shift", "2"}}));
    try {
        // A value of the wrong kind throws, while an unknown algorithm name is printed and returns
        // false. Callers have to be ready for both ways of failing.
        alg.set_parameters(Value(Value::List{}));
        FAIL() << "no type error";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("invalid parameter structure (list)"),
                  std::string::npos);
    }
}

TEST_F(FacadeTest, FacadesShareTheRegistryInstanceButCopiesDoNot) {
    Alg first, second;
    ASSERT_TRUE(first.set_parameters(ParamSet{"TOY", {{"shift", "0"}}}));
    ASSERT_TRUE(second.set("TOY"));
    // Training goes through one facade and prediction through the other. It works because both
    // point to the registry's TOY, so the model trained by first is the one second uses.
    ASSERT_TRUE(first.train(two_classes()));
    const auto predicted = second.predict(two_classes());
    ASSERT_TRUE(predicted);
    EXPECT_EQ(predicted->labels.back(), Label(std::int64_t{1}));

    // Copying a facade clones its algorithm, so the two pointers differ. Setting shift to 100 in
    // the copy must leave the registry's value at 0.
    Alg copy(first);
    ASSERT_NE(copy.alg_d, first.alg_d);
    copy.alg_d->params_d.params.set("shift", "100");
    EXPECT_EQ(param_text(*ALGS.find("TOY")->params_d.params.find("shift")), "0");
    // Retraining the registry instance does not touch the copy's model.
    Eigen::MatrixXd a(1, 2), b(1, 2);
    // One point per class at (5,5) and (6,6) gives a model unlike the one from two_classes(). If
    // the copy shared its record with the registry, the two models would still compare equal.
    a << 5, 5;
    b << 6, 6;
    ASSERT_TRUE(first.train(MLToolData::from_zarn({a, b})));
    EXPECT_NE(copy.alg_d->model_d, first.alg_d->model_d);
}

TEST_F(FacadeTest, TrainAndPredictFailures) {
    Alg alg;
    {
        StdoutCapture out;
        EXPECT_FALSE(alg.train(two_classes()));
        EXPECT_FALSE(alg.predict(two_classes()));
        // The text is read once after both calls, since reading ends the capture. The method name
        // in front of each message tells the two failures apart.
        const std::string text = out.text();
        EXPECT_NE(text.find("train: no algorithm has been set"), std::string::npos) << text;
        EXPECT_NE(text.find("predict: no algorithm has been set"), std::string::npos) << text;
    }
    ASSERT_TRUE(alg.set("TOY"));
    {
        StdoutCapture out;
        // The cast picks the overload that takes a pointer, next to the one that takes a data set
        // by reference. A null pointer is reported and gives a false result; it does not throw.
        EXPECT_FALSE(alg.train(static_cast<const MLToolData*>(nullptr)));
        EXPECT_FALSE(alg.predict(static_cast<const MLToolData*>(nullptr)));
        const std::string text = out.text();
        EXPECT_NE(text.find("train: data is not type of MLToolData"), std::string::npos) << text;
        EXPECT_NE(text.find("predict: data is not type of MLToolData"), std::string::npos) << text;
    }
}

TEST_F(FacadeTest, ModelSaveLoadAndItsFailures) {
    Alg alg;
    {
        StdoutCapture out;
        EXPECT_FALSE(alg.save_model(path("none.pkl")));
        EXPECT_NE(out.text().find("save_model: invalid model"), std::string::npos);
    }
    ASSERT_TRUE(alg.set_parameters(ParamSet{"TOY", {{"shift", "0.25"}}}));
    // An untrained model is saved too and loads back empty.
    ASSERT_TRUE(alg.save_model(path("empty.pkl")));
    ASSERT_TRUE(alg.train(two_classes()));
    const auto before = alg.predict(two_classes());
    ASSERT_TRUE(alg.save_model(path("toy.pkl")));

    ASSERT_TRUE(alg.load_model(path("empty.pkl")));
    EXPECT_TRUE(alg.alg_d->model_d.model.is_empty());
    EXPECT_FALSE(alg.predict(two_classes()));

    Alg other;
    // This facade has no selection yet; the name stored in the file selects TOY. The load also
    // puts the trained model back into the shared instance, which the empty file had cleared.
    const auto loaded = other.load_model(path("toy.pkl"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(other.get(), "TOY");
    // Loading keeps the current parameters.
    EXPECT_EQ(param_text(*other.alg_d->params_d.params.find("shift")), "0.25");
    const auto after = other.predict(two_classes());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->labels, before->labels);
    EXPECT_EQ(after->posteriors, before->posteriors);

    {
        StdoutCapture out;
        // Saving does not create missing folders. The failure is reported with the full path and a
        // false result.
        EXPECT_FALSE(alg.save_model(path("missing/dir/toy.pkl")));
        EXPECT_NE(out.text().find("error writing model file (" + path("missing/dir/toy.pkl") + ")"),
                  std::string::npos);
    }
}

TEST_F(FacadeTest, LoadModelRejectsWhatIsNoModel) {
    // Returns the path so that a case can write its file inside the table. The check is an EXPECT
    // because ASSERT macros return without a value and do not compile in a lambda that returns
    // one.
    const auto write = [&](const std::string& name, const Value& v) {
        EXPECT_TRUE(write_model_file(path(name), v));
        return path(name);
    };
    { std::ofstream(path("text.pkl")) << "hello"; }
    // The cases go from the outside in: a file that cannot be decoded, a value that is no map, a
    // map with the wrong entries, then a well-formed record of an unknown algorithm. A record has
    // exactly the entries name and model: a third entry is refused, and so are two entries with
    // one misnamed.
    const struct {
        std::string file;
        std::string message;
    } cases[] = {
        {path("text.pkl"), "error loading model file (" + path("text.pkl") + ")"},
        {path("absent.pkl"), "error loading model file (" + path("absent.pkl") + ")"},
        {write("list.pkl", Value(Value::List{Value("TOY")})), "unknown model type"},
        {write("three.pkl", Value::map({{"name", "TOY"}, {"model", Value::map()}, {"x", 1}})),
         "unknown model format"},
        {write("noname.pkl", Value::map({{"nom", "TOY"}, {"model", Value::map()}})),
         "unknown model format"},
        {write("other.pkl", Value::map({{"name", "NOPE"}, {"model", Value::map()}})),
         "unsupported algorithm name (NOPE)"},
    };
    for (const auto& c : cases) {
        Alg alg;
        ASSERT_TRUE(alg.set("TOY"));
        // A copy by value, taken before the load, so that the comparison at the end would notice a
        // failed load that had already replaced the model.
        const ModelRecord kept = alg.alg_d->model_d;
        StdoutCapture out;
        EXPECT_FALSE(alg.load_model(c.file)) << c.file;
        EXPECT_NE(out.text().find(c.message), std::string::npos) << out.text();
        EXPECT_EQ(alg.alg_d->model_d, kept);
    }
}

TEST_F(FacadeTest, ParameterFilesRoundTrip) {
    Alg alg;
    {
        StdoutCapture out;
        // Without a selection both directions fail. The file does not exist at this point either,
        // and the check looks at the message of the save.
        EXPECT_FALSE(alg.save_parameters(path("p.txt")));
        EXPECT_FALSE(alg.load_parameters(path("p.txt")));
        EXPECT_NE(out.text().find("save_parameters: no algorithm has been set"), std::string::npos);
    }
    ASSERT_TRUE(alg.set("TOY"));
    {
        StdoutCapture out;
        // A selected algorithm with no parameters is refused as well, because SetUp left TOY with
        // an empty block.
        EXPECT_FALSE(alg.save_parameters(path("p.txt")));
        EXPECT_NE(out.text().find("parameter block is empty"), std::string::npos);
    }
    // The block mixes single texts with a list and has a value with a blank inside, which is the
    // one entry that does not survive the round trip.
    const ParamBlock block{{"name", "TOY"},
                           {"prior", "ml"},
                           {"weights", std::vector<std::string>{"1.00", "2.50"}},
                           {"label", "two words"}};
    ASSERT_TRUE(alg.set_parameters(ParamSet{"TOY", block}));
    ASSERT_TRUE(alg.save_parameters(path("p.txt")));
    std::ifstream in(path("p.txt"));
    std::stringstream written;
    written << in.rdbuf();
    // The exact text fixes the format: a version line, the algorithm name with an opening brace,
    // one entry per line indented by one blank, and list items joined by a comma and a blank.
    EXPECT_EQ(written.str(),
              "version = param_v1.0.0\nTOY {\n name = TOY\n prior = ml\n weights = 1.00, 2.50\n"
              " label = two words\n}\n");

    // Emptying the parameters first makes sure that what is compared below came from the file. The
    // load both returns the block and stores it in the algorithm.
    alg.alg_d->params_d = ParamSet{"TOY", {}};
    const auto loaded = alg.load_parameters(path("p.txt"));
    ASSERT_TRUE(loaded);
    // Blanks of an unquoted value are dropped on reading; the keys keep their order.
    const ParamBlock expected{{"name", "TOY"},
                              {"prior", "ml"},
                              {"weights", std::vector<std::string>{"1.00", "2.50"}},
                              {"label", "twowords"}};
    EXPECT_EQ(loaded->params, expected);
    EXPECT_EQ(alg.alg_d->params_d.params, expected);
}

TEST_F(FacadeTest, ParameterFileFailuresKeepTheParameters) {
    Alg alg;
    ASSERT_TRUE(alg.set_parameters(ParamSet{"TOY", {{"shift", "1"}}}));
    std::ofstream(path("noversion.txt")) << "TOY {\n shift = 3\n}\n";
    // The version line is valid here, but the file holds a block for LDA while TOY is selected.
    // Loading looks for the block of the selected algorithm, so this is a parse failure and LDA is
    // not selected instead.
    std::ofstream(path("noblock.txt")) << "version = param_v1.0.0\nLDA {\n prior = ml\n}\n";
    {
        StdoutCapture out;
        EXPECT_FALSE(alg.load_parameters(path("noversion.txt")));
        // The two literals join into one string, and the run of blanks in the middle is part of
        // the message. Both have to match character for character.
        EXPECT_NE(out.text().find("invalid parameter file (version not specified or                "
                                  "    invalid verison)"),
                  std::string::npos);
    }
    {
        StdoutCapture out;
        EXPECT_FALSE(alg.load_parameters(path("noblock.txt")));
        EXPECT_NE(out.text().find("load_parameters: unable to parse parameter file [" +
                                  path("noblock.txt") + "]"),
                  std::string::npos)
            << out.text();
    }
    EXPECT_EQ(alg.alg_d->params_d.params, (ParamBlock{{"shift", "1"}}));

    // A failed write leaves the earlier file whole.
    ASSERT_TRUE(alg.save_parameters(path("kept.txt")));
    // Taking away write permission on a folder forbids creating files in it, though an existing
    // file could still be opened for writing. A save that fails here therefore needs a new file
    // beside the target, which is what protects the earlier one.
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool can_write_anyway = std::ofstream(path("probe")).good();  // root ignores permissions
    if (!can_write_anyway) {
        StdoutCapture out;
        EXPECT_FALSE(alg.save_parameters(path("kept.txt")));
        EXPECT_NE(out.text().find("error opening file"), std::string::npos);
    }
    // The permission has to come back before the test ends, or the files in the folder could not
    // be removed. The load then shows that kept.txt is still complete.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::owner_all);
    EXPECT_TRUE(alg.load_parameters(path("kept.txt")));
}

TEST(SharedSteps, ClassSplitPriorsAndFitScore) {
    Eigen::MatrixXd data(5, 1);
    data << 1, 2, 3, 4, 5;
    // The empty matrix merely yields an object to fill; data and labels are replaced by hand so
    // that the labels can be unordered and start at neither 0 nor 1.
    MLToolData d = MLToolData::from_zarn({Eigen::MatrixXd(0, 1)});
    d.data = data;
    d.labels = {Label(std::int64_t{7}), Label(std::int64_t{3}), Label(std::int64_t{7}),
                Label(std::int64_t{3}), Label(std::int64_t{7})};
    // Classes come out in label order and keep the row order inside each class. Label 3 sits on
    // rows 2 and 4, label 7 on rows 1, 3 and 5, although 7 appears first.
    const ClassSplit split = class_split(d);
    ASSERT_EQ(split.num_classes(), 2);
    EXPECT_EQ(split.labels[0], Label(std::int64_t{3}));
    EXPECT_EQ(split.classes[0], (Eigen::MatrixXd(2, 1) << 2, 4).finished());
    EXPECT_EQ(split.classes[1], (Eigen::MatrixXd(3, 1) << 1, 3, 5).finished());

    // The value ml gives each of the two classes 1/2. The value map uses their share of the rows,
    // 2/5 and 3/5.
    EXPECT_EQ(prior_rule(ParamBlock{{"prior", "ml"}}, split), (std::vector<double>{0.5, 0.5}));
    EXPECT_EQ(prior_rule(ParamBlock{{"prior", "map"}}, split), (std::vector<double>{0.4, 0.6}));
    // A missing entry, a different letter case and a list in place of one text are refused alike.
    // There is no default prior.
    for (const ParamBlock& bad : {ParamBlock{}, ParamBlock{{"prior", "ML"}},
                                  ParamBlock{{"prior", std::vector<std::string>{"ml", "map"}}}}) {
        StdoutCapture out;
        EXPECT_FALSE(prior_rule(bad, split));
        EXPECT_NE(out.text().find("unknown value for priors"), std::string::npos);
    }
    // Class means 3 and 3: distances 1,1 and 2,0,2; (0.5*2 + 0.5*4) / 5.
    const std::vector<Eigen::RowVectorXd> means{Eigen::RowVectorXd::Constant(1, 3.0),
                                                Eigen::RowVectorXd::Constant(1, 3.0)};
    // The score adds plain distances. Squared ones would give (0.5*2 + 0.5*8) / 5 = 1.0 instead of
    // 0.6.
    EXPECT_DOUBLE_EQ(fit_score(split, {0.5, 0.5}, means), 0.6);
}

// --------------------------------------------------------------------------------------
// Limits of a training, checked by the facade for every algorithm

// Runs out of memory whenever it trains.
class HOG : public AlgClone<HOG> {
  public:
    HOG() : AlgClone<HOG>("HOG", Value::map()) {}
    std::optional<TrainResult> train(const MLToolData&, bool, const std::string&) override {
        // Throwing directly reaches the facade's handling of exhausted memory with a tiny data set
        // and without using up any real memory.
        throw std::bad_alloc();
    }
    std::optional<PredictResult> predict(const MLToolData&, const ModelRecord*) override {
        throw std::bad_alloc();
    }
};

// n rows of f zero features, labelled 0 .. classes-1 in turn.
MLToolData labelled(Eigen::Index n, Eigen::Index f, std::int64_t classes) {
    // Data and labels are the parts replaced below, so the class counts expected in the refusal
    // messages have to come from the labels.
    MLToolData d = MLToolData::from_zarn({Eigen::MatrixXd(0, 1)});
    d.data = Eigen::MatrixXd::Zero(n, f);
    d.labels.clear();
    // The remainder spreads the classes evenly: 5 rows and 2 classes give 0, 1, 0, 1, 0. With as
    // many classes as rows, each row is a class of its own.
    for (Eigen::Index i = 0; i < n; ++i)
        d.labels.emplace_back(static_cast<std::int64_t>(i) % classes);
    return d;
}

// Gives the text of the exception that training throws, or "(trained)" if it throws none, whatever
// train returned. The capture lives inside the try block, so it has ended before the handler runs.
std::string refusal(const std::string& key, const MLToolData& data) {
    register_toy();
    Alg alg;
    EXPECT_TRUE(alg.set(key));
    try {
        StdoutCapture quiet;
        (void)alg.train(data);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(trained)";
}

TEST(TrainingLimits, DataThatCannotBeClassesIsRefusedForEveryAlgorithm) {
    struct Case {
        const char* name;
        MLToolData data;
        const char* message;
    };
    // Each case breaks a different rule. 20000 classes exceed the limit of 1000; 200 classes stay
    // below it but exceed half of 300 rows; the last has acceptable classes but no column to learn
    // from.
    const Case cases[] = {
        // A feature column taken for the labels.
        {"a class per row", labelled(20000, 1, 20000),
         "too many classes: is the label column the right one? (20000 classes in 20000 rows; at "
         "most 1000 are allowed)"},
        {"most rows their own class", labelled(300, 1, 200),
         "(200 classes in 300 rows; at most half the rows are allowed)"},
        {"no feature columns", labelled(6, 0, 2), "the data set has no feature columns (6 rows)"},
    };
    // TOY is added by hand because it may not be registered yet when keys() runs; refusal()
    // registers it. If an earlier test did so already, it is tried twice without harm.
    std::vector<std::string> keys = ALGS.keys();
    keys.push_back("TOY");
    for (const auto& c : cases)
        for (const std::string& key : keys)
            EXPECT_NE(refusal(key, c.data).find(c.message), std::string::npos)
                << c.name << ", " << key << ": " << refusal(key, c.data);
    // The window's few classes with few points each are never refused.
    EXPECT_EQ(refusal("TOY", labelled(3, 2, 3)), "(trained)");
    EXPECT_EQ(refusal("TOY", labelled(100, 2, 100)), "(trained)");
}

TEST(TrainingLimits, TrainingsBeyondTheMemoryBudgetAreRefusedBeforeTheyStart) {
    // A covariance of a million features is 8 TB.
    const MLToolData wide = labelled(4, 1000000, 2);
    for (const char* key : {"PCA", "LDA", "QDA", "QLDA"}) {
        const std::string what = refusal(key, wide);
        EXPECT_NE(what.find("the training would need more memory than allowed"), std::string::npos)
            << what;
        EXPECT_NE(what.find(std::string(key) + " on 4 rows x 1000000 features, 2 classes"),
                  std::string::npos)
            << what;
    }
    // The budget is half the machine's memory; the estimate grows with the parameters that
    // size the model.
    EXPECT_GT(limits::memory_budget(), 0.0);
    const limits::Shape shape{4, 1000000, 2};
    const double gib = 1024.0 * 1024.0 * 1024.0;
    // The estimate is the algorithm's own (AlgBase::training_bytes).
    const auto bytes = [](const std::string& key, const ParamBlock& params,
                          const limits::Shape& s) {
        // The estimate reads the parameters of the instance it is called on. Working on a clone
        // leaves the registry's parameters as they are.
        const auto alg = ALGS.find(key)->clone();
        alg->params_d.params = params;
        return alg->training_bytes(s);
    };
    // The weights from a million features into the hidden layer number ten million for size 10,
    // about 80 MB as doubles, and a thousand million for size 1000, about 8 GB. The budget of 1
    // GiB lies between them.
    const ParamBlock small{{"hidden_size", "10"}}, large{{"hidden_size", "1000"}};
    EXPECT_NO_THROW(limits::check_memory("MLP", bytes("MLP", small, shape), shape, gib));
    try {
        limits::check_memory("MLP", bytes("MLP", large, shape), shape, gib);
        ADD_FAILURE() << "a network of a thousand million weights fits in 1 GiB";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("MLP on 4 rows x 1000000 features, 2 classes, "
                                             "allowed 1024 MiB"),
                  std::string::npos)
            << e.what();
    }
    const ParamBlock forest{{"estimator", "500"}, {"max_depth", "50"}};
    // Two features on a million rows are just 16 MB of data. What passes the budget here is the
    // forest, whose estimate follows the number of trees, their depth and the rows.
    const limits::Shape rows{1e6, 2, 2};
    EXPECT_THROW(limits::check_memory("RNF", bytes("RNF", forest, rows), rows, gib),
                 std::invalid_argument);
}

TEST(TrainingLimits, RunningOutOfMemorySaysWhatWasBeingDone) {
    // The registry lasts for the whole process, so HOG is already there when the tests are
    // repeated in one run.
    if (!ALGS.contains("HOG")) ALGS.add("HOG", std::make_unique<HOG>());
    Alg alg;
    ASSERT_TRUE(alg.set("HOG"));
    const MLToolData data = labelled(4, 2, 2);
    try {
        (void)alg.train(data);
        ADD_FAILURE() << "trained";
    } catch (const std::runtime_error& e) {
        // std::bad_alloc is no std::runtime_error, so reaching this handler shows that the facade
        // translated the exception and added the size of the task. The text for predict further
        // down ends after the features, without a class count.
        EXPECT_NE(std::string(e.what()).find(
                      "not enough memory to train (HOG on 4 rows x 2 features, 2 classes)"),
                  std::string::npos)
            << e.what();
    }
    try {
        (void)alg.predict(data);
        ADD_FAILURE() << "predicted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(
            std::string(e.what()).find("not enough memory to predict (HOG on 4 rows x 2 features)"),
            std::string::npos)
            << e.what();
    }
}

TEST(TrainingLimits, SavedParametersMustLieInTheCataloguesRanges) {
    const std::string catalogue = ZARN_TEST_DATA_DIR "/../../config/zarn_alg_params.txt";
    struct Case {
        const char* key;
        ParamBlock block;
        std::optional<std::string> wrong;
    };
    // An empty expectation means that the block is accepted. The bounds are inclusive: hidden_size
    // 1000 passes and 1001 does not. The nan case matters because it compares false with both
    // bounds and would slip through a test for too small or too large. A list is checked item by
    // item and the message names the item at fault, -2.
    const Case cases[] = {
        {"SVM", {{"c", "1"}, {"gamma", "0.5"}, {"kernel", "rbf"}}, std::nullopt},
        // Took 11 s to train.
        {"SVM", {{"c", "1e308"}}, "c = 1e308, allowed 0.01 to 1000"},
        {"SVM", {{"gamma", "nan"}}, "gamma = nan, allowed 0.01 to 100"},
        {"KMEANS", {{"n_cluster", "25"}}, "n_cluster = 25, allowed 2 to 20"},
        {"RNF", {{"estimator", "100000"}}, "estimator = 100000, allowed 1 to 500"},
        {"MLP", {{"learning_rate_init", "0.001"}, {"hidden_size", "1000"}}, std::nullopt},
        {"MLP", {{"hidden_size", "1001"}}, "hidden_size = 1001, allowed 1 to 1000"},
        {"EUCLIDEAN",
         {{"weights", std::vector<std::string>{"1.00", "-2"}}},
         "weights = -2, allowed 0 to 2147483647"},
        // Texts are the algorithm's to refuse; keys and algorithms not in the catalogue are free.
        {"KNN", {{"neighbor", "many"}}, std::nullopt},
        {"KNN", {{"other", "1e308"}}, std::nullopt},
        {"TOY", {{"shift", "1e308"}}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(limits::outside_catalogue(catalogue, c.key, c.block), c.wrong) << c.key;
    // A catalogue that cannot be read sets no limits, so even 1e308 is accepted.
    EXPECT_EQ(limits::outside_catalogue("/nonexistent/catalogue.txt", "SVM", {{"c", "1e308"}}),
              std::nullopt);
    // The range of n_components is the window's two features: data of any width (zarn-ml)
    // leaves it to the algorithm, and only it.
    const ParamBlock components{{"n_components", "3"}};
    EXPECT_EQ(limits::outside_catalogue(catalogue, "PCA", components),
              "n_components = 3, allowed 1 to 2");
    // The last argument lifts the range of n_components, and the next check shows that the range
    // of c still holds with it.
    EXPECT_EQ(limits::outside_catalogue(catalogue, "QDA", components, true), std::nullopt);
    EXPECT_EQ(limits::outside_catalogue(catalogue, "SVM", {{"c", "1e308"}}, true),
              "c = 1e308, allowed 0.01 to 1000");
}

// Rows without feature columns have no storage: splitting, sorting and grouping them must
// not touch it (Eigen offset a null pointer before).
TEST(SharedSteps, RowsWithoutFeatureColumns) {
    // The labels are 0, 1, 0, 1, 0, so class 0 has three rows and class 1 has two. Row counts must
    // survive although there is not one coefficient to copy.
    MLToolData d = labelled(5, 0, 2);
    const ClassSplit split = class_split(d);
    ASSERT_EQ(split.num_classes(), 2);
    EXPECT_EQ(split.classes[0].rows(), 3);
    EXPECT_EQ(split.classes[1].rows(), 2);
    const MLToolData sorted = d.sort();
    EXPECT_EQ(sorted.data.rows(), 5);
    EXPECT_EQ(sorted.labels.back(), Label(std::int64_t{1}));
    const auto groups = d.group_by_class();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].second.rows(), 2);
    EXPECT_EQ(groups[1].second.cols(), 0);
}

}  // namespace
}  // namespace zarn
