// Output plug-in host: the search, the listing and the choice of a plug-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel.h"
#include "test_support.h"

namespace {
using Host = qvtest::PluginFolder;

// Collects every description that plugin_list reports, using the callback's context pointer to
// reach the vector.
std::vector<std::string> list() {
    std::vector<std::string> descriptions;
    int32_t result = plugin_list(
        [](void* context, const char* d) {
            static_cast<std::vector<std::string>*>(context)->push_back(d);
        },
        &descriptions);
    // plugin_list returns 1 exactly when it reported at least one description.
    EXPECT_EQ(result, descriptions.empty() ? 0 : 1);
    return descriptions;
}

// The same start is passed to every plugin_plot call below.
const Dot kStart = {0, 0, 9, nullptr};

TEST(PluginList, UsablePlugInsInNameOrder) {
    Host host({"tp_zero.qvp", "tp_rec.qvp", "tp_single.qvp", "tp_prefix_b.qvp", "tp_full.qvp",
               "tp_prefix_a.qvp", "tp_fail.qvp"});
    qvtest::write_file(host / "junk.qvp", {'n', 'o', 't'});  // no library at all
    qvtest::write_file(host / "tp_rec.qvp.txt", {'x'});      // another extension
    // The order is by file name (fail, full, prefix_a, prefix_b, rec). tp_single and tp_zero are
    // absent, junk.qvp is not a library, and a .qvp.txt file is not searched.
    const std::vector<std::string> expected = {"Test Fail", std::string(1023, 'F'), "Prefix Alpha",
                                               "Prefix Beta", "Test Recorder"};
    EXPECT_EQ(list(), expected);
    // The single-export library is passed over before it is asked anything.
    EXPECT_EQ(host.calls().find("tp_single"), std::string::npos);
    // tp_zero is asked for its description with a 1023-byte room, yet it is not listed.
    EXPECT_NE(host.calls().find("tp_zero info 1023"), std::string::npos);
}

// A match is a case-sensitive prefix of the description: "test recorder" and "Test Recorder!"
// match nothing. Candidates go in file-name order, so "Prefix" reaches tp_prefix_a first. Success
// turns the path "out" into "out.rec", and failure leaves it as "out".
TEST(PluginPlot, ChoiceSelectsByDescriptionPrefix) {
    struct Case {
        const char* choice;
        std::vector<std::string> files;
        int32_t result;
        const char* path;
        std::string calls;
    } cases[] = {
        // A failing plug-in does not end the attempt: the next match gets the same path.
        {"Test",
         {"tp_fail.qvp", "tp_rec.qvp"},
         1,
         "out.rec",
         "tp_fail info 1023\ntp_fail plot -9 -9 9 9 1 out\n"
         "tp_rec info 1023\ntp_rec plot -9 -9 9 9 1 out\n"},
        {"Test Recorder",
         {"tp_fail.qvp", "tp_rec.qvp"},
         1,
         "out.rec",
         "tp_fail info 1023\ntp_rec info 1023\ntp_rec plot -9 -9 9 9 1 out\n"},
        {"test recorder", {"tp_rec.qvp"}, 0, "out", "tp_rec info 1023\n"},
        {"Test Recorder!", {"tp_rec.qvp"}, 0, "out", "tp_rec info 1023\n"},
        {"Prefix",
         {"tp_prefix_b.qvp", "tp_prefix_a.qvp"},
         1,
         "out.rec",
         "tp_prefix_a info 1023\ntp_prefix_a plot -9 -9 9 9 1 out\n"},
        {"Prefix B",
         {"tp_prefix_b.qvp", "tp_prefix_a.qvp"},
         1,
         "out.rec",
         "tp_prefix_a info 1023\ntp_prefix_b info 1023\ntp_prefix_b plot -9 -9 9 9 1 out\n"},
        {"Test", {"tp_single.qvp", "tp_zero.qvp"}, 0, "out", "tp_zero info 1023\n"},
        // No choice: nobody is asked for a description, the first that renders wins.
        {nullptr,
         {"tp_fail.qvp", "tp_rec.qvp"},
         1,
         "out.rec",
         "tp_fail plot -9 -9 9 9 1 out\ntp_rec plot -9 -9 9 9 1 out\n"},
        {"",
         {"tp_fail.qvp", "tp_rec.qvp"},
         1,
         "out.rec",
         "tp_fail plot -9 -9 9 9 1 out\ntp_rec plot -9 -9 9 9 1 out\n"},
        {"", {"tp_fail.qvp"}, 0, "out", "tp_fail plot -9 -9 9 9 1 out\n"},
    };
    for (const Case& c : cases) {
        // A fresh plug-in folder for each case, so calls() holds only this case's calls.
        Host host(c.files);
        char path[QV_PATH_MAX] = "out";
        EXPECT_EQ(plugin_plot(&kStart, -9, -9, 9, 9, path, c.choice), c.result)
            << (c.choice ? c.choice : "(null)");
        EXPECT_STREQ(path, c.path) << (c.choice ? c.choice : "(null)");
        EXPECT_EQ(host.calls(), c.calls) << (c.choice ? c.choice : "(null)");
    }
}

TEST(PluginList, ACallbackThatThrowsLeavesNoLibraryLoaded) {
    // The dialog program's callback builds a std::string, so it may throw; the plug-in whose
    // description it was given must be unloaded all the same.
    Host host({"tp_rec.qvp", "tp_fail.qvp"});
    // The load log shows which libraries were loaded and unloaded, in order.
    const std::string loads = host / "loads.log";
    qvtest::set_env("QV_TEST_LOAD_LOG", loads);
    const int32_t result = plugin_list(
        [](void*, const char*) { throw std::runtime_error("no room for the description"); },
        nullptr);
    qvtest::unset_env("QV_TEST_LOAD_LOG");
    EXPECT_EQ(result, 0);
    const std::vector<uint8_t> log = qvtest::read_file(loads);
    // The throw ends the listing at tp_fail, first in name order: tp_rec is never loaded, and
    // tp_fail is still unloaded.
    EXPECT_EQ(std::string(log.begin(), log.end()), "tp_fail load\ntp_fail unload\n");
}

TEST(PluginHost, NothingToFind) {
    Host host({});
    char path[QV_PATH_MAX] = "out";
    EXPECT_EQ(list(), std::vector<std::string>{});
    EXPECT_EQ(plugin_plot(&kStart, -9, -9, 9, 9, path, nullptr), 0);
    EXPECT_STREQ(path, "out");

    // The program's own path cannot be had: nothing is searched.
    qvtest::stage(host.path(), {"tp_rec.qvp"});
    // An empty program path means no folder is searched, even though tp_rec.qvp is staged.
    qvtest::set_program_path("");
    EXPECT_EQ(list(), std::vector<std::string>{});
    EXPECT_EQ(plugin_plot(&kStart, -9, -9, 9, 9, path, nullptr), 0);
    EXPECT_EQ(host.calls(), "");
    // A null callback also returns 0.
    EXPECT_EQ(plugin_list(nullptr, nullptr), 0);
}

// The front ends' words for a writing that failed: one line for each way, a plug-in's refusal
// in its own words; nothing for a success.
TEST(DotEncodeWords, EachFailureSaysWhatStoppedIt) {
    // minx = -side/2 and maxx = side - side/2 - 1 span exactly side units. For example, side 4097
    // gives -2048 to 2048, which is 4097 wide.
    const auto report = [](int32_t outcome, int16_t side, int32_t refusal) {
        EncodeReport r{};
        r.outcome = outcome;
        r.bytes = 5147;
        r.placed = 3945;
        r.minx = r.miny = int16_t(-side / 2);
        r.maxx = r.maxy = int16_t(side - side / 2 - 1);
        r.refusal = refusal;
        std::snprintf(r.refused, sizeof r.refused, "%s", "a.txt.bmp");
        return r;
    };
    const struct {
        EncodeReport report;
        const char* choice;
        const char* words;
    } cases[] = {
        {report(DOT_WROTE, 100, 0), "", ""},
        {report(DOT_WRITE_EMPTY, 0, 0), "", "empty file: nothing to keep"},
        {report(DOT_WRITE_CORNERED, 4000, 0), "",
         "too large for one picture: the spiral closed after 3945 of 5147 bytes"},
        {report(DOT_WRITE_NO_PLUGIN, 100, 0), "GIF", "no output plug-in starts with \"GIF\""},
        {report(DOT_WRITE_NOT_RENDERED, 4097, 0), "Windows",
         "the chain spans 4097x4097 dot units, over 4096 a side"},
        {report(DOT_WRITE_NOT_RENDERED, 4096, 0), "Windows", "\"Windows\" wrote no picture"},
        {report(DOT_WRITE_NOT_RENDERED, 4096, 0), "", "no output plug-in wrote the picture"},
        {report(DOT_WRITE_NOT_RENDERED, 100, QV_PLOT_LINK), "",
         "a.txt.bmp is a symbolic link; never written through"},
    };
    for (const auto& c : cases) {
        char words[QV_PATH_MAX] = "x";
        EXPECT_EQ(dot_encode_words(&c.report, c.choice, words, sizeof words),
                  std::strlen(c.words));
        EXPECT_STREQ(words, c.words);
    }
    char small[10] = "x";
    // Ten bytes cannot hold "empty file: nothing to keep", so the call returns 0 with an empty
    // string.
    EXPECT_EQ(dot_encode_words(&cases[1].report, "", small, sizeof small), 0u);
    EXPECT_STREQ(small, "");
}
}  // namespace
