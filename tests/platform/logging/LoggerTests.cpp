/*
 * Tests the logging layer: Logger copies that share one handler until a change is made,
 * construction checks, copies made on many threads, and how StreamLogHandler formats and escapes
 * records. A Logger copy shares its handler until mutableHandler is called on it, and then works
 * on a clone that the handler's copy() makes. SharedHandler returns itself from copy(), so it
 * stays shared. Pipe captures what a handler writes, and withoutTimestamps removes the prefix that
 * changes from run to run so the output can be compared exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logging/Logging.hpp"

namespace vx::logging {
namespace {

// A handler with reference semantics: one connection shared by every logger.
class SharedHandler final : public LogHandler, public std::enable_shared_from_this<SharedHandler> {
public:
    using LogHandler::log;
    // Records are thrown away because these tests only look at the level; the using-declaration
    // above keeps the base overloads of log visible, including the one without a source.
    void log(LogLevel, const std::string&, const std::optional<Metadata>&, std::string_view, std::string_view,
             std::string_view, unsigned) const override {}
    LogLevel logLevel() const override { return level_.load(); }
    void setLogLevel(LogLevel level) override { level_.store(level); }
    Metadata metadata() const override { return {}; }
    void setMetadata(Metadata) override {}
    std::optional<MetadataValue> metadataEntry(std::string_view) const override { return std::nullopt; }
    void setMetadataEntry(const std::string&, std::optional<MetadataValue>) override {}
    // shared_from_this needs the object to be owned by a shared_ptr, as it is when made with
    // make_shared; const_pointer_cast is needed because in a const method it gives a pointer to
    // const.
    std::shared_ptr<LogHandler> copy() const override {
        return std::const_pointer_cast<SharedHandler>(shared_from_this());
    }

private:
    // Atomic because every logger that holds this object reads and sets the same level, possibly
    // from different threads.
    std::atomic<LogLevel> level_{LogLevel::info};
};

Logger streamLogger(std::string label = "test") {
    // The -1 descriptor is fine here because tests that use this helper check only settings and
    // never read output.
    return Logger(std::move(label), std::make_shared<StreamLogHandler>("test", -1));
}

TEST(Logger, CopiesAreIndependentValues) {
    Logger original = streamLogger();
    original.mutableHandler().setMetadataEntry("shared", MetadataValue("before"));
    Logger copy = original;
    // Copying alone clones nothing; both loggers point at one handler object.
    EXPECT_EQ(&copy.handler(), &original.handler()) << "an unchanged copy shares the handler";

    copy.mutableHandler().setLogLevel(LogLevel::error);
    copy.mutableHandler().setMetadataEntry("shared", MetadataValue("after"));
    copy.mutableHandler().setMetadataEntry("added", MetadataValue("x"));

    // The first change through the copy cloned the shared handler, so the original keeps level
    // info and "before", and never gains "added".
    EXPECT_NE(&copy.handler(), &original.handler());
    EXPECT_EQ(original.handler().logLevel(), LogLevel::info);
    EXPECT_EQ(original.handler().metadataEntry("shared"), MetadataValue("before"));
    EXPECT_EQ(original.handler().metadataEntry("added"), std::nullopt);
    EXPECT_EQ(copy.handler().logLevel(), LogLevel::error);
    EXPECT_EQ(copy.handler().metadataEntry("shared"), MetadataValue("after"));
    EXPECT_EQ(copy.label(), "test");

    // A sole owner changes its handler in place.
    const LogHandler* before = &copy.handler();
    // The copy is now the only owner of its clone, so no second clone is made and the address
    // stays the same.
    copy.mutableHandler().setLogLevel(LogLevel::trace);
    EXPECT_EQ(&copy.handler(), before);
}

TEST(Logger, AssignmentAndMoveKeepBothUsable) {
    Logger a = streamLogger("a");
    Logger b = streamLogger("b");
    // b takes a's label as well as its handler, so b is now labelled "a" and not "b".
    b = a;
    b.mutableHandler().setLogLevel(LogLevel::debug);
    EXPECT_EQ(a.handler().logLevel(), LogLevel::info);
    Logger moved = std::move(a);
    EXPECT_EQ(moved.label(), "a");
    moved.mutableHandler().setLogLevel(LogLevel::critical);
    // b's handler was cloned by its own change above, so changes to the handler a moved into do
    // not reach it.
    EXPECT_EQ(b.handler().logLevel(), LogLevel::debug);
    // Assigning from b, which holds label "a", gives the moved-from logger the label "a" again.
    a = b;  // a moved-from logger can be assigned to
    EXPECT_EQ(a.label(), "a");
    // Self-assignment must keep the handler and level that a already has.
    a = a;
    EXPECT_EQ(a.handler().logLevel(), LogLevel::debug);
}

TEST(Logger, SharedHandlerObjectStaysShared) {
    const Logger original("shared", std::make_shared<SharedHandler>());
    Logger copy = original;
    // The clone on change is made with copy(), which here returns the same object, so the change
    // is seen through the original too.
    copy.mutableHandler().setLogLevel(LogLevel::warning);
    EXPECT_EQ(copy.handlerObject(), original.handlerObject());
    EXPECT_EQ(original.handler().logLevel(), LogLevel::warning);
}

TEST(Logger, MadeByAFunctionOfItsLabel) {
    std::vector<std::string> labels;
    // The factory is called exactly once, with the logger's label.
    const Logger logger("made", [&](const std::string& label) {
        labels.push_back(label);
        return std::make_shared<NoOpLogHandler>();
    });
    EXPECT_EQ(labels, std::vector<std::string>{"made"});
    EXPECT_NE(dynamic_cast<const NoOpLogHandler*>(&logger.handler()), nullptr);
    // A null handler is refused, whether it is passed directly or returned by the factory.
    EXPECT_THROW(Logger("none", std::shared_ptr<LogHandler>()), std::invalid_argument);
    EXPECT_THROW(Logger("none", [](const std::string&) { return std::shared_ptr<LogHandler>(); }),
                 std::invalid_argument);
}

// Copies taken, changed and dropped on many threads while others read the original.
TEST(Logger, CopiesOnManyThreads) {
    const Logger original = streamLogger();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // 4 threads × 500 rounds. second is copied from copy before copy is changed, so it must
        // still see info; the clone has to belong to copy alone.
        threads.emplace_back([&original, t] {
            for (int i = 0; i < 500; ++i) {
                Logger copy = original;
                Logger second = copy;
                copy.mutableHandler().setLogLevel(t % 2 ? LogLevel::error : LogLevel::trace);
                copy.mutableHandler().setMetadataEntry("thread", MetadataValue::convertible(t));
                EXPECT_EQ(second.handler().logLevel(), LogLevel::info);
                EXPECT_EQ(original.handler().metadataEntry("thread"), std::nullopt);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(original.handler().logLevel(), LogLevel::info);
}

TEST(LogHandler, SourceWithoutOneIsTheFolderOfTheFile) {
    struct Case {
        std::string_view file, folder;
    };
    // The folder is the text between the last two slashes; with fewer than two slashes it is
    // "n/a", and "a//File.cpp" gives an empty folder.
    const Case cases[] = {
        {"/abs/Module/File.cpp", "Module"}, {"Module/File.cpp", "n/a"}, {"File.cpp", "n/a"},
        {"/File.cpp", "n/a"},               {"a//File.cpp", ""},         {"", "n/a"},
    };
    for (const Case& c : cases) EXPECT_EQ(folderOf(c.file), c.folder) << c.file;
}

class Pipe {
public:
    Pipe() { EXPECT_EQ(::pipe(fds_), 0); }
    ~Pipe() {
        ::close(fds_[0]);
        // readAll may already have closed the write end and set it to -1.
        if (fds_[1] >= 0) ::close(fds_[1]);
    }
    int writeEnd() const { return fds_[1]; }
    std::string readAll() {
        ::close(fds_[1]);
        fds_[1] = -1;
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
    int fds_[2] = {-1, -1};
};

// Drops the local time and its space from the start of every line that has one
// ("2026-12-16T15:18:44+0000 ").
std::string withoutTimestamps(const std::string& text) {
    auto isTimestamp = [](std::string_view s) {
        // Checks a 25-character prefix: a digit first, '-' at 4 and 7, 'T' at 10, an offset sign
        // at 19 and a space at 24.
        if (s.size() < 25 || s[24] != ' ' || s[4] != '-' || s[7] != '-' || s[10] != 'T') return false;
        return (s[19] == '+' || s[19] == '-') && std::isdigit(static_cast<unsigned char>(s[0]));
    };
    std::string out;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t end = text.find('\n', lineStart);
        // The '\n' stays in the line, and a last line without one runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        std::string_view line(text.data() + lineStart, end - lineStart);
        if (isTimestamp(line)) line.remove_prefix(25);
        out += line;
        lineStart = end;
    }
    return out;
}

TEST(StreamLogHandler, WritesOneLinePerRecord) {
    Pipe pipe;
    StreamLogHandler handler("com.example", pipe.writeEnd());
    EXPECT_EQ(handler.logLevel(), LogLevel::info);
    handler.setMetadata({{"a", "own"}, {"b", "own"}});
    // The provider overrides the handler's own metadata and the record overrides both: b ends as
    // "provided" and c as "record".
    handler.setMetadataProvider(MetadataProvider([] { return Metadata{{"b", "provided"}, {"c", "provided"}}; }));
    handler.log(LogLevel::warning, "hello", Metadata{{"c", "record"}, {"d", MetadataValue::List{"x"}}}, "Source",
                "Source/File.cpp", "run()", 7);
    // This overload has no source argument, so the source comes from folderOf("Module/File.cpp"),
    // which is "n/a". The line break in the message is written escaped.
    handler.log(LogLevel::notice, "two\nlines", std::nullopt, "Module/File.cpp", "run()", 8);
    handler.setMetadata({});
    handler.setMetadataProvider(std::nullopt);
    // With no metadata left, only the empty source "[]" follows the colon.
    handler.log(LogLevel::critical, "bare", std::nullopt, "", "", "", 0);

    EXPECT_EQ(withoutTimestamps(pipe.readAll()),
              "warning com.example : a=own b=provided c=record d=[\"x\"] [Source] hello\n"
              "notice com.example : a=own b=provided c=provided [n/a] two\\nlines\n"
              "critical com.example : [] bare\n");
}

// Whatever a record carries, it stays one line, and nothing in it reaches the terminal as a control.
TEST(StreamLogHandler, OutsideTextCannotForgeALineNorActOnTheTerminal) {
    Pipe pipe;
    // The label, message, metadata key, value, list element and source are all escaped. The forged
    // timestamp sits after an escaped \n, so withoutTimestamps strips only the real one.
    StreamLogHandler handler("app\x1b[2J", pipe.writeEnd());
    handler.log(LogLevel::info, "ok\n2024-01-01T00:00:00+0000 critical app : [x] forged \x1b]0;t\x07 \x9b" "1m",
                Metadata{{"key\nforged", "value\r\n\x1b[31m\u202e"}, {"list", MetadataValue::List{"a\nb"}}},
                "Src\x1b[1m", "Src/File.cpp", "run()", 1);
    EXPECT_EQ(withoutTimestamps(pipe.readAll()),
              "info app\\x1b[2J : key\\nforged=value\\r\\n\\x1b[31m\\u202e list=[\"a\\nb\"] [Src\\x1b[1m] "
              "ok\\n2024-01-01T00:00:00+0000 critical app : [x] forged \\x1b]0;t\\x07 \\x9b1m\n");
}

TEST(StreamLogHandler, CopyKeepsSettingsApart) {
    StreamLogHandler handler("h", -1);
    handler.setMetadataEntry("k", MetadataValue("v"));
    // copy() gives a separate StreamLogHandler whose level and metadata change without affecting
    // the first handler.
    auto copy = handler.copy();
    copy->setLogLevel(LogLevel::error);
    copy->setMetadataEntry("k", std::nullopt);
    EXPECT_EQ(handler.logLevel(), LogLevel::info);
    EXPECT_EQ(handler.metadataEntry("k"), MetadataValue("v"));
    EXPECT_EQ(copy->metadataEntry("k"), std::nullopt);
}

TEST(NoOpLogHandler, IgnoresEverySetting) {
    NoOpLogHandler handler;
    handler.setLogLevel(LogLevel::trace);
    handler.setMetadata({{"a", "b"}});
    handler.setMetadataEntry("c", MetadataValue("d"));
    handler.setMetadataProvider(MetadataProvider([] { return Metadata{}; }));
    // Whatever was set, the level reads critical, metadata and provider stay empty, and copy()
    // still gives a NoOpLogHandler.
    EXPECT_EQ(handler.logLevel(), LogLevel::critical);
    EXPECT_TRUE(handler.metadata().empty());
    EXPECT_EQ(handler.metadataEntry("c"), std::nullopt);
    EXPECT_EQ(handler.metadataProvider(), std::nullopt);
    EXPECT_NE(dynamic_cast<NoOpLogHandler*>(handler.copy().get()), nullptr);
}

TEST(LogLevel, OrderedLowestFirstWithNames) {
    const LogLevel all[] = {LogLevel::trace,   LogLevel::debug, LogLevel::info,    LogLevel::notice,
                            LogLevel::warning, LogLevel::error, LogLevel::critical};
    const std::string_view names[] = {"trace", "debug", "info", "notice", "warning", "error", "critical"};
    // Names match the levels by index, and each level compares greater than the one before it.
    for (std::size_t i = 0; i < std::size(all); ++i) {
        EXPECT_EQ(name(all[i]), names[i]);
        if (i > 0) {
            EXPECT_LT(all[i - 1], all[i]);
        }
    }
}

}  // namespace
}  // namespace vx::logging
