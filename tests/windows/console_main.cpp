// The test programs' main on Windows. Google Test's own printer also hands each message of a
// failed or skipped test to OutputDebugString, whose exception ends the process under emulated
// 32-bit Wine; this printer writes the same lines to the console alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {
// Stands in for Google Test's default printer with the same bracketed lines, flushing stdout after
// each event so the output survives if the process ends early; failed_ gathers the failed tests'
// names for the closing summary.
class ConsolePrinter : public ::testing::EmptyTestEventListener {
   public:
    void OnTestProgramStart(const ::testing::UnitTest& unit) override {
        std::printf("[==========] Running %d tests from %d test suites.\n",
                    unit.test_to_run_count(), unit.test_suite_to_run_count());
        std::fflush(stdout);
    }
    void OnTestStart(const ::testing::TestInfo& test) override {
        std::printf("[ RUN      ] %s\n", name(test).c_str());
        std::fflush(stdout);
    }
    void OnTestPartResult(const ::testing::TestPartResult& part) override {
        // Passing assertions print nothing; only failures and skips show their place and message.
        if (part.type() == ::testing::TestPartResult::kSuccess) return;
        // A result without a source file has a null file name, printed as "unknown file".
        std::printf("%s:%d: %s\n%s\n", part.file_name() ? part.file_name() : "unknown file",
                    part.line_number(), part.skipped() ? "Skipped" : "Failure", part.message());
        std::fflush(stdout);
    }
    void OnTestEnd(const ::testing::TestInfo& test) override {
        const ::testing::TestResult& result = *test.result();
        // Skipped is tested first so a skipped test gets its own tag rather than OK or FAILED.
        const char* word = result.Skipped()  ? "[  SKIPPED ]"
                           : result.Passed() ? "[       OK ]"
                                             : "[  FAILED  ]";
        // Names are kept in the order the tests ran and listed again by OnTestProgramEnd.
        if (result.Failed()) failed_.push_back(name(test));
        std::printf("%s %s (%lld ms)\n", word, name(test).c_str(),
                    static_cast<long long>(result.elapsed_time()));
        std::fflush(stdout);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::printf("[==========] %d tests from %d test suites ran. (%lld ms total)\n",
                    unit.test_to_run_count(), unit.test_suite_to_run_count(),
                    static_cast<long long>(unit.elapsed_time()));
        std::printf("[  PASSED  ] %d tests.\n", unit.successful_test_count());
        if (unit.skipped_test_count()) std::printf("[  SKIPPED ] %d tests.\n", unit.skipped_test_count());
        for (const std::string& f : failed_) std::printf("[  FAILED  ] %s\n", f.c_str());
        std::fflush(stdout);
    }

   private:
    // Suite and test joined by a dot, e.g.
    // "ForeignPlugin.DeliversPicturesToTheEngineAndTheDialogProgram".
    static std::string name(const ::testing::TestInfo& test) {
        return std::string(test.test_suite_name()) + "." + test.name();
    }
    std::vector<std::string> failed_;
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::TestEventListeners& listeners = ::testing::UnitTest::GetInstance()->listeners();
    // Release takes the default printer out of the listeners and hands it back, so it must be
    // deleted here; left in place, it would print every line a second time.
    delete listeners.Release(listeners.default_result_printer());
    // The listeners take ownership of the new printer.
    listeners.Append(new ConsolePrinter);
    return RUN_ALL_TESTS();
}
