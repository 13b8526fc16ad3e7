/*
 * Tests redaction of the account's names: how makeSensitive escapes a name and picks regex
 * anchors, and how redact replaces whole occurrences with [REDACTED]. It also covers how error
 * descriptions and error metadata are redacted, and how logError and logCritical deliver, reorder
 * or drop records. The LiveNames fixture builds its expected texts from the live short name, and
 * skips when that name is empty or does not redact. ErrorRecords uses the shared recording sink,
 * with a QueueGate holding the logging queue so arrival order can be checked.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "RecordingHandler.hpp"
#include "VortaLogging/Dep+UserDefaults+VortaLogger.hpp"
#include "VortaLogging/LogError.hpp"
#include "VortaLogging/Sensitive.hpp"

namespace vx::testing {
namespace {

using Case = Sensitive::Case;

TEST(Redaction, MakeSensitiveClassifiesANameByTheWordBoundariesAtItsEnds) {
    struct Row {
        std::string name;
        Case kind;
        std::string escaped;
        std::string pattern;
    };
    // An end that is a word character is anchored with \b, and an end that is not gets \B. For
    // example, ".jo" begins with a dot, so its pattern is \B\.jo\b. Non-ASCII letters count as
    // word characters. The empty name is classed as having both boundaries, which gives \B\B.
    const Row rows[] = {
        {"Jane Doe", Case::noBoundaries, "Jane Doe", "\\bJane Doe\\b"},
        {".jo", Case::leftBoundary, "\\.jo", "\\B\\.jo\\b"},
        {"J.R.", Case::rightBoundary, "J\\.R\\.", "\\bJ\\.R\\.\\B"},
        {"(admin)", Case::bothBoundaries, "\\(admin\\)", "\\B\\(admin\\)\\B"},
        {"Zo\u00EB \u00C5ngstr\u00F6m", Case::noBoundaries, "Zo\u00EB \u00C5ngstr\u00F6m",
         "\\bZo\u00EB \u00C5ngstr\u00F6m\\b"},
        {"a", Case::noBoundaries, "a", "\\ba\\b"},
        {"", Case::bothBoundaries, "", "\\B\\B"},
    };
    for (const Row& row : rows) {
        const Sensitive sensitive = makeSensitive(row.name);
        EXPECT_EQ(sensitive.kind(), row.kind) << row.name;
        EXPECT_EQ(sensitive.text().string, row.escaped) << row.name;
        EXPECT_EQ(sensitive.pattern(), row.pattern) << row.name;
        // unescaped() must give back the exact name that was passed in, whatever escaping text()
        // applied.
        EXPECT_EQ(sensitive.unescaped(), row.name);
    }
}

TEST(Redaction, RedactReplacesEachNameWhereItStandsAsAWhole) {
    struct Row {
        std::string fullName, shortName, text, redacted;
    };
    // Matching is whole-word and case-sensitive: "janet" and "JANE" stay. Regex characters are
    // escaped, so "j.doe" does not match "jxdoe". "x(admin)y" stays because \B needs a non-word
    // neighbour beside each parenthesis. Whitespace-only names and empty names redact nothing.
    // Text that is only whitespace comes back empty, while other text keeps its surrounding
    // whitespace.
    const Row rows[] = {
        {"Jane Doe", "jane", "open /home/jane/doc.txt failed", "open /home/[REDACTED]/doc.txt failed"},
        {"Jane Doe", "jane", "janet met jane", "janet met [REDACTED]"},
        {"Jane Doe", "jane", "JANE", "JANE"},
        {"Jane Doe", "jane", "Jane Doe (jane) wrote", "[REDACTED] ([REDACTED]) wrote"},
        // The full name goes first, so a short name inside it leaves no part of it behind.
        {"jane x", "jane", "by jane x.", "by [REDACTED]."},
        {"Zo\u00EB \u00C5ngstr\u00F6m", "zoe", "Zo\u00EB \u00C5ngstr\u00F6m's file", "[REDACTED]'s file"},
        {"Zo\u00EB", "", "Zo\u00EBs Zo\u00EB", "Zo\u00EBs [REDACTED]"},
        {"", "j.doe", "j.doe and jxdoe", "[REDACTED] and jxdoe"},
        {"", "a+b", "a+b aab", "[REDACTED] aab"},
        {"(admin)", "", "x(admin)y", "x(admin)y"},
        {"(admin)", "", "user (admin) here", "user [REDACTED] here"},
        {".jo", "", "see /tmp/.jo/x", "see /tmp/[REDACTED]/x"},
        {"", "", "jane", "jane"},
        {" ", "\t", "a \t b", "a \t b"},
        {"\n", " \n ", "a \n b\n\n", "a \n b\n\n"},
        {"Jane Doe", "jane", " \n\t ", ""},
        {"Jane Doe", "jane", "", ""},
        {"Jane Doe", "jane", "  nothing to hide \n", "  nothing to hide \n"},
        {"Jane Doe", "jane", "  jane \n", "  [REDACTED] \n"},
        // Bytes that are no UTF-8 come back as they were when nothing is replaced.
        {"Jane Doe", "jane", "a\xff b", "a\xff b"},
    };
    for (const Row& row : rows) {
        // sensitiveValues builds the patterns from the given names rather than the live account,
        // so each row is independent of who runs the test.
        EXPECT_EQ(redact(row.text, sensitiveValues(UserNames{row.fullName, row.shortName})), row.redacted)
            << "[" << row.fullName << "] [" << row.shortName << "] [" << row.text << "]";
    }
}

TEST(Redaction, TheLiveNamesAreTheAccountsFullAndShortName) {
    // Without a password entry for the user, both names are expected to be empty.
    const passwd* entry = ::getpwuid(::getuid());
    const UserNames& names = UserNames::current();
    if (entry == nullptr) {
        EXPECT_EQ(names.fullName, "");
        EXPECT_EQ(names.shortName, "");
        return;
    }
    // pw_gecos may be null. The full name is the gecos text up to its first comma, so "A B,room 1"
    // gives "A B".
    const std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    EXPECT_EQ(names.fullName, gecos.substr(0, gecos.find(',')));
    EXPECT_EQ(names.shortName, entry->pw_name);
    // sensitiveValues() with no argument must match the live names.
    EXPECT_EQ(sensitiveValues(), sensitiveValues(names));
    // UserNames::current() must return the same object on every call.
    EXPECT_EQ(&UserNames::current(), &names) << "read once per process";
}

// What the live user's short name becomes in a text.
class LiveNames : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty name, or one that redact does not turn into exactly [REDACTED], would make
        // every expected text below wrong, so the test is skipped instead.
        if (name.empty() || redact(name) != "[REDACTED]") GTEST_SKIP() << "no account name to redact";
    }
    const std::string name = UserNames::current().shortName;
};

struct PathError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Offers a user-facing text of its own, or none.
struct LocalizedError : std::runtime_error {
    LocalizedError(std::string plain, std::optional<std::string> localized)
        : std::runtime_error(plain), localized(std::move(localized)) {}
    // Returning nullopt means the error has no localized text.
    std::optional<std::string> errorDescription() const { return localized; }
    std::optional<std::string> localized;
};

// Not an exception type. Its domain and code alone make the expected description "Codes error 3".
struct CodeError {
    std::string errorDomain() const { return "Codes"; }
    std::int64_t errorCode() const { return 3; }
};

// Gives fixed descriptions of its own.
struct OwnDesensitized : DesensitizableError {
    std::string desensitizedLocalizedDescription() const override { return "own localized"; }
    std::string desensitizedDescription() const override { return "own plain"; }
    const char* what() const noexcept override { return "own"; }
};

TEST_F(LiveNames, ErrorDescriptionsAreRedactedOfTheUsersNames) {
    const std::string path = "/home/" + name + "/x";
    struct Row {
        std::string localized, plain;
        AnyDesensitizableError error;
    };
    // The localized description prefers errorDescription() and falls back to what() when it is
    // nullopt. The plain description always uses what(). Both are redacted.
    const Row rows[] = {
        {"cannot read /home/[REDACTED]/x", "cannot read /home/[REDACTED]/x",
         AnyDesensitizableError(PathError("cannot read " + path))},
        {"Hello [REDACTED]", "plain [REDACTED]",
         AnyDesensitizableError(LocalizedError("plain " + name, "Hello " + name))},
        {"plain [REDACTED]", "plain [REDACTED]",
         AnyDesensitizableError(LocalizedError("plain " + name, std::nullopt))},
        {"Codes error 3", "Codes error 3", AnyDesensitizableError(CodeError{})},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.desensitizedLocalizedDescription(), row.localized);
        EXPECT_EQ(row.error.desensitizedDescription(), row.plain);
    }
    // The free functions redact a bare error the same way the wrapper does.
    EXPECT_EQ(desensitizedDescription(PathError(path)), "/home/[REDACTED]/x");
    EXPECT_EQ(desensitizedLocalizedDescription(LocalizedError("p", name)), "[REDACTED]");

    // The error itself is held.
    const AnyDesensitizableError wrapped = AnyDesensitizableError::evaluating([&] { return PathError(path); });
    // The wrapper keeps the original error: it can be read back as its own type and rethrown as
    // that type.
    ASSERT_NE(wrapped.inner.as<PathError>(), nullptr);
    EXPECT_EQ(std::string(wrapped.inner.as<PathError>()->what()), path);
    EXPECT_THROW(wrapped.inner.rethrow(), PathError);
}

TEST_F(LiveNames, ErrorMetadataInAllFiveForms) {
    const PathError error("no " + name);
    const AnyDesensitizableError wrapped(error);
    const OwnDesensitized own;
    const Metadata callers{{"error", "mine"}, {"k", "v"}};
    const Metadata besides{{"k", "v"}};
    const Metadata redacted{{"error", "no [REDACTED]"}};
    const Metadata redactedBesides{{"error", "no [REDACTED]"}, {"k", "v"}};
    // With no caller metadata, or caller metadata without an "error" key, the redacted description
    // is added under "error".
    EXPECT_EQ(errorMetadata(wrapped, std::optional<Metadata>()), redacted);
    EXPECT_EQ(errorMetadata(wrapped, std::optional<Metadata>(besides)), redactedBesides);
    // A caller's "error" entry is kept as it is and the error's text is not added.
    EXPECT_EQ(errorMetadata(wrapped, callers), callers) << "the caller's \"error\" wins";
    EXPECT_EQ(errorMetadata(wrapped), redacted);
    EXPECT_EQ(errorMetadata(error, besides), redactedBesides);
    EXPECT_EQ(errorMetadata(error, callers), callers);
    EXPECT_EQ(errorMetadata(error), redacted);
    // A DesensitizableError speaks for itself; it is not wrapped.
    EXPECT_EQ(errorMetadata(own), (Metadata{{"error", "own plain"}}));
    EXPECT_EQ(errorMetadata(own, besides), (Metadata{{"error", "own plain"}, {"k", "v"}}));
}

using ErrorRecords = RecordingTest;

TEST_F(ErrorRecords, AtCriticalLogErrorEvaluatesNothingAndLogCriticalDeliversAtOnceOnTheCallersThread) {
    const std::string name = UserNames::current().shortName;
    const VortaLogger logger = recordingLogger(sink, LogLevel::critical);
    bool evaluated = false;
    // The logger only passes critical, so logError must call none of its message, error or
    // metadata closures.
    logError(
        logger, [&] { return evaluated = true, "m"; },
        [&] {
            evaluated = true;
            return PathError("e");
        },
        [&] { return evaluated = true, Metadata{}; });
    EXPECT_FALSE(evaluated);

    const std::string text = "failed for " + name;
    // Only the error's text, placed in the metadata, is redacted.
    logCritical(logger, text, PathError("cannot read /home/" + name + "/x"), Metadata{{"k", "v"}});
    // No flush of the logging queue: the record is there when the call returns.
    const std::vector<Record> records = sink->records();
    ASSERT_EQ(records.size(), 1u);
    const Record& record = records[0];
    EXPECT_EQ(record.level, LogLevel::critical);
    EXPECT_EQ(record.message, text) << "the message is not redacted";
    EXPECT_EQ(record.thread, std::this_thread::get_id());
    // The expected path is built with redact(name), so it matches whatever the live name redacts
    // to.
    EXPECT_EQ(record.metadata, (Metadata{{"error", "cannot read /home/" + redact(name) + "/x"}, {"k", "v"}}));
    EXPECT_EQ(record.file, __FILE__);
    const std::string file = __FILE__;
    EXPECT_EQ(record.source, file.substr(0, file.find('/'))) << "the default: the file's text before its first /";
    // The function is expected to be the caller's.
    EXPECT_NE(record.function.find("AtCriticalLogError"), std::string::npos) << record.function;
}

TEST_F(ErrorRecords, LogErrorPassesAtErrorWithTheGivenSourceAndOvertakesQueuedRecords) {
    const VortaLogger logger = recordingLogger(sink, LogLevel::error);
    {
        // While the gate stands, the logging queue is held, so "queued first" waits behind the
        // gate's own record until the block ends.
        QueueGate gate;
        logger.critical("queued first");
        // The given source, file, function and line replace the caller's place in the record.
        logError(logger, "now", PathError("e"), NoMetadata{}, std::optional<std::string>("Given"), "Mod/F.cpp", "fn",
                 7);
        // Through the front end's logger value as well: it is an ExtendedLogger too.
        logCritical(logger.logger(), "plain logger", CodeError{});
    }
    // The two error records are expected before the queued critical one.
    const std::vector<Record> records = delivered();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "now");
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].source, "Given");
    EXPECT_EQ(records[0].file, "Mod/F.cpp");
    EXPECT_EQ(records[0].function, "fn");
    EXPECT_EQ(records[0].line, 7u);
    // The metadata holds PathError's own text.
    EXPECT_EQ(records[0].metadata, (Metadata{{"error", "e"}}));
    EXPECT_EQ(records[1].message, "plain logger");
    EXPECT_EQ(records[1].metadata, (Metadata{{"error", "Codes error 3"}}));
    EXPECT_EQ(records[2].message, "queued first");
}

TEST_F(ErrorRecords, AThrowingPartOrHandlerDropsTheRecordWithOneLineAndNothingReachesTheCaller) {
    enum class Thrower { message, metadata, error, source, handler };
    const VortaLogger logger = recordingLogger(sink);
    // Throws from inside the handler, and only for the record whose message is "handler throws".
    sink->onLog = [](const Record& record) {
        if (record.message == "handler throws") throw std::runtime_error("handler");
    };
    for (Thrower thrower : {Thrower::message, Thrower::metadata, Thrower::error, Thrower::source, Thrower::handler}) {
        // Each pass makes exactly one part throw: one of the four closures, or the handler itself.
        auto fail = [thrower](Thrower part) {
            if (part == thrower) throw std::runtime_error("part");
        };
        ::testing::internal::CaptureStderr();
        // No exception may reach the caller, whichever part throws.
        EXPECT_NO_THROW(logError(
            logger, [&] { return fail(Thrower::message), thrower == Thrower::handler ? "handler throws" : "m"; },
            [&] { return fail(Thrower::error), PathError("e"); }, [&] { return fail(Thrower::metadata), Metadata{}; },
            [&] { return fail(Thrower::source), std::optional<std::string>(); }, "VortaLogging/Thrower.cpp", "f",
            42));
        // Each drop writes exactly one line to stderr, naming the given file and line.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "VortaLogging: dropped the record logged at VortaLogging/Thrower.cpp:42: producing or handling it "
                  "threw\n");
    }
    // No pass may leave a record, including a partly produced one.
    EXPECT_TRUE(sink->records().empty());
}

TEST(LevelText, EveryLevelIsStoredAsItsNameAndOtherTextsReadAsDebug) {
    const std::pair<LogLevel, std::string> rows[] = {
        {LogLevel::trace, "trace"},     {LogLevel::debug, "debug"}, {LogLevel::info, "info"},
        {LogLevel::notice, "notice"},   {LogLevel::warning, "warning"}, {LogLevel::error, "error"},
        {LogLevel::critical, "critical"},
    };
    for (const auto& [level, text] : rows) {
        EXPECT_EQ(rawValue(level), text);
        EXPECT_EQ(fromRawValue<LogLevel>(text), level);
        EXPECT_EQ(storedValue(level), text);
        EXPECT_EQ(fromStoredValue<LogLevel>(text), level);
    }
    // Matching is exact: case or a leading space makes a text unknown. An unknown raw value is
    // nullopt, while an unknown stored value falls back to debug.
    for (const std::string other : {"verbose", "", "Warning", " info"}) {
        EXPECT_EQ(fromRawValue<LogLevel>(other), std::nullopt) << other;
        EXPECT_EQ(fromStoredValue<LogLevel>(other), LogLevel::debug) << other;
    }
}

}  // namespace
}  // namespace vx::testing
