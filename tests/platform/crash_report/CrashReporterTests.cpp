/*
 * Exercises the crash reporter's static interface and its two transports. Breadcrumbs and events
 * go through CrashReporter either to a MemoryTransport, whose envelopes the tests inspect, or to
 * an OutboxTransport, which writes each envelope as a JSON file in a folder. Envelope JSON is
 * checked field by field against envelopeJson, including the shape of metadata and the replacement
 * of invalid UTF-8. The outbox tests cover file modes, the file cap across restarts and across
 * several writers, removal of stale temporary files, the folder checks and the default folder. The
 * reporter is used only through static calls, so each test stops it first and last.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "crash_report/CrashReporter.hpp"
#include "crash_report/MemoryTransport.hpp"
#include "crash_report/Outbox.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "timestamp/Timestamp.hpp"

namespace vx::crash_report {
namespace {

namespace fs = std::filesystem;
using logging::Metadata;
using logging::MetadataValue;
using Json = nlohmann::json;

// Gives MetadataValue::convertible a type with a description(); the expected JSON below shows that
// description stored as the string "(1, 2)".
struct Point {
    std::string description() const { return "(1, 2)"; }
};

// Every test starts and ends with the reporter stopped.
class CrashReporterTest : public ::testing::Test {
protected:
    // The reporter is reached only through static calls, so a reporter left started by one test
    // would otherwise take the next test's breadcrumbs and events.
    void SetUp() override { CrashReporter::stop(); }
    void TearDown() override { CrashReporter::stop(); }

    // Every breadcrumb made here has the category "Category" and the current time; only level and
    // message vary.
    static Breadcrumb crumb(int level, std::string message) {
        return Breadcrumb{level, "Category", Clock::now(), std::move(message)};
    }
    // Events carry platform "cocoa" and the current time; extra stays empty unless a test passes
    // metadata.
    static Event event(int level, std::string message, std::optional<Metadata> extra = std::nullopt) {
        return Event{level, std::move(message), std::move(extra), Clock::now(), "cocoa"};
    }
};

// Accepts exactly 32 characters drawn from 0-9 and lowercase a-f, so an uppercase or shorter id
// fails the check.
bool isEventId(const std::string& text) {
    return text.size() == 32 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// lstat reports a symbolic link's own mode rather than its target's. The mask 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits, so a private folder
// compares equal to 0700.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Lists direct entries in directory-iterator order, which is unspecified; the tests compare sizes
// or a single entry, never order.
std::vector<fs::path> reportsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

// Calls before start and after stop must leave no trace: no capture returns an id, nothing reaches
// the transport, and breadcrumbs added before start are absent once it has started.
TEST_F(CrashReporterTest, BeforeTheStartEveryCallDoesNothing) {
    CrashReporter::addBreadcrumb(crumb(2, "early"));
    EXPECT_EQ(CrashReporter::captureEvent(event(4, "early")), std::nullopt);
    EXPECT_FALSE(CrashReporter::isStarted());

    auto transport = std::make_shared<MemoryTransport>();
    CrashReporter::start(transport);
    EXPECT_TRUE(CrashReporter::breadcrumbs().empty());
    CrashReporter::stop();
    CrashReporter::addBreadcrumb(crumb(2, "late"));
    EXPECT_EQ(CrashReporter::captureEvent(event(4, "late")), std::nullopt);
    EXPECT_TRUE(transport->envelopes().empty());
}

// 150 breadcrumbs go into a buffer of maxBreadcrumbs, so "0" to "49" are dropped and the envelope
// runs from "50" to "149".
TEST_F(CrashReporterTest, KeepsTheLastHundredBreadcrumbsAndHandsThemOverWithTheEvent) {
    auto transport = std::make_shared<MemoryTransport>();
    CrashReporter::start(transport);
    for (int i = 0; i < 150; ++i) CrashReporter::addBreadcrumb(crumb(2, std::to_string(i)));
    const auto id = CrashReporter::captureEvent(event(5, "boom"));
    ASSERT_TRUE(id);
    EXPECT_TRUE(isEventId(*id)) << *id;

    const auto envelopes = transport->envelopes();
    ASSERT_EQ(envelopes.size(), 1u);
    EXPECT_EQ(envelopes[0].eventId, *id);
    ASSERT_EQ(envelopes[0].breadcrumbs.size(), CrashReporter::maxBreadcrumbs);
    EXPECT_EQ(envelopes[0].breadcrumbs.front().message, "50");
    EXPECT_EQ(envelopes[0].breadcrumbs.back().message, "149");
    EXPECT_EQ(envelopes[0].event.message, "boom");
}

TEST_F(CrashReporterTest, EnvelopeJsonKeepsTheShapeOfMetadata) {
    // 1'700'000'000'123 ms after the clock's epoch; the expected JSON gives it as a UTC time
    // ending in .123Z, so milliseconds survive formatting.
    const Clock::time_point at = Clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
    Envelope envelope{"0123456789abcdef0123456789abcdef",
                      Event{4, "failed",
                            Metadata{{"text", MetadataValue("plain")},
                                     {"number", MetadataValue::convertible(42)},
                                     {"point", MetadataValue::convertible(Point{})},
                                     {"nested", MetadataValue(Metadata{{"inner", MetadataValue("x")}})},
                                     {"list", MetadataValue(MetadataValue::List{MetadataValue("a"), MetadataValue::convertible(1.5)})}},
                            at, "cocoa"},
                      {Breadcrumb{3, "PDFSystem", at, "first"}, Breadcrumb{4, "no category set", at, "failed"}}};
    // Comparing parsed JSON rather than text makes key order and whitespace irrelevant.
    // Convertible values become strings (42 as "42", 1.5 as "1.5"), while nested metadata stays an
    // object and a list stays an array.
    const Json json = Json::parse(envelopeJson(envelope));
    const Json expected = Json::parse(R"json({
        "event_id": "0123456789abcdef0123456789abcdef",
        "timestamp": "2023-11-14T22:13:20.123Z",
        "level": 4,
        "platform": "cocoa",
        "message": {"formatted": "failed"},
        "extra": {"text": "plain", "number": "42", "point": "(1, 2)", "nested": {"inner": "x"}, "list": ["a", "1.5"]},
        "breadcrumbs": [
            {"timestamp": "2023-11-14T22:13:20.123Z", "level": 3, "category": "PDFSystem", "message": "first"},
            {"timestamp": "2023-11-14T22:13:20.123Z", "level": 4, "category": "no category set", "message": "failed"}
        ]})json");
    EXPECT_EQ(json, expected);

    // An absent extra drops the key entirely, while an empty Metadata still writes "extra" as an
    // empty object.
    envelope.event.extra.reset();
    EXPECT_FALSE(Json::parse(envelopeJson(envelope)).contains("extra"));
    envelope.event.extra = Metadata{};
    EXPECT_EQ(Json::parse(envelopeJson(envelope))["extra"], Json::object());
}

// Invalid bytes in the message, in a metadata key and value, and in a breadcrumb category each
// come out as U+FFFD (EF BF BD), and the text around them is kept.
TEST_F(CrashReporterTest, InvalidUtf8BecomesTheReplacementCharacter) {
    Envelope envelope{"0123456789abcdef0123456789abcdef",
                      Event{4, "bad \xff byte", Metadata{{"k\xc3", MetadataValue("v\x80")}}, Clock::now(), "cocoa"},
                      {Breadcrumb{4, "cat\xfe", Clock::now(), "x"}}};
    const Json json = Json::parse(envelopeJson(envelope));
    EXPECT_EQ(json["message"]["formatted"], "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(json["extra"]["k\xEF\xBF\xBD"], "v\xEF\xBF\xBD");
    EXPECT_EQ(json["breadcrumbs"][0]["category"], "cat\xEF\xBF\xBD");
}

TEST_F(CrashReporterTest, OutboxWritesPrivateFilesAndKeepsTheNewestHundred) {
    test::TemporaryFolder temporary;
    const fs::path folder = temporary / "state/reports";
    // Constructing the outbox creates the missing nested folder, which the test expects to have
    // mode 0700.
    auto outbox = std::make_shared<OutboxTransport>(folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    CrashReporter::start(outbox);

    CrashReporter::addBreadcrumb(crumb(2, "before"));
    CrashReporter::addBreadcrumb(crumb(4, "the failure"));
    const auto first = CrashReporter::captureEvent(event(4, "the failure", Metadata{{"category", MetadataValue("PDFSystem")}}));
    ASSERT_TRUE(first);
    outbox->flush();

    // Reports are named by event id plus ".json"; the file is only checked after flush.
    const fs::path firstFile = folder / (*first + ".json");
    ASSERT_EQ(reportsIn(folder), std::vector<fs::path>{firstFile});
    EXPECT_EQ(modeOf(firstFile), 0600u);
    const Json json = Json::parse(test::readText(firstFile));
    EXPECT_EQ(json["event_id"], *first);
    EXPECT_TRUE(timestamp::parseUtcMilliseconds(json["timestamp"].get<std::string>())) << json["timestamp"];
    EXPECT_EQ(json["level"], 4);
    EXPECT_EQ(json["platform"], "cocoa");
    EXPECT_EQ(json["message"]["formatted"], "the failure");
    EXPECT_EQ(json["extra"]["category"], "PDFSystem");
    ASSERT_EQ(json["breadcrumbs"].size(), 2u);
    EXPECT_EQ(json["breadcrumbs"].back()["message"], "the failure");

    // 100 more events make 101 reports. With the cap of maxFiles, the first report is the one
    // expected to be gone.
    for (int i = 1; i < 101; ++i) CrashReporter::captureEvent(event(4, "event " + std::to_string(i)));
    outbox->flush();
    const auto files = reportsIn(folder);
    EXPECT_EQ(files.size(), OutboxTransport::maxFiles);
    EXPECT_FALSE(fs::exists(firstFile));
    for (const fs::path& file : files) EXPECT_EQ(modeOf(file), 0600u) << file;

    // A new outbox on the same folder goes on from the files already there, oldest first.
    CrashReporter::stop();
    // Releasing the outbox and making another on the same folder mimics a process restart. The new
    // outbox must take the 100 files already present into account, so one more event still leaves
    // maxFiles.
    outbox.reset();
    auto again = std::make_shared<OutboxTransport>(folder);
    CrashReporter::start(again);
    CrashReporter::captureEvent(event(5, "after a restart"));
    again->flush();
    EXPECT_EQ(reportsIn(folder).size(), OutboxTransport::maxFiles);
}

// Several processes may share the folder; each outbox here stands for one of them.
TEST_F(CrashReporterTest, OutboxLimitHoldsForSeveralWritersOfOneFolder) {
    test::TemporaryFolder temporary;
    const fs::path folder = temporary / "outbox";
    // Two outboxes on one folder send 70 envelopes each. A count kept per outbox would allow 140
    // files, but the folder must end at maxFiles.
    OutboxTransport first(folder);
    OutboxTransport second(folder);
    for (int i = 0; i < 70; ++i) {
        first.send(Envelope{newEventId(), event(4, "first"), {}});
        second.send(Envelope{newEventId(), event(4, "second"), {}});
    }
    first.flush();
    second.flush();
    EXPECT_EQ(reportsIn(folder).size(), OutboxTransport::maxFiles);
}

// A process that ended while writing a report leaves its temporary file; the next outbox removes it
// once it is old enough not to be another process's write under way.
TEST_F(CrashReporterTest, OutboxRemovesStaleTemporaryFilesWhenItStarts) {
    test::TemporaryFolder temporary;
    const fs::path folder = temporary / "outbox";
    { OutboxTransport made(folder); }
    // A temporary name is a dot, an event id, ".json." and a suffix; the finished report has
    // neither the dot nor the suffix.
    const fs::path stale = folder / ".0123456789abcdef0123456789abcdef.json.0123456789abcdef";
    const fs::path young = folder / ".fedcba9876543210fedcba9876543210.json.fedcba9876543210";
    const fs::path report = folder / "0123456789abcdef0123456789abcdef.json";
    for (const fs::path& path : {stale, young, report}) test::writeText(path, "{}");
    // The stale file and the report are backdated two minutes, while the young file keeps its
    // fresh time. Only the old temporary file should go: a report stays whatever its age, and a
    // fresh temporary file may be another write still under way.
    const timespec twoMinutesAgo{::time(nullptr) - 120, 0};
    const timespec times[2] = {twoMinutesAgo, twoMinutesAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, stale.c_str(), times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, report.c_str(), times, 0), 0);

    // The removal happens at construction, with no send or flush.
    const OutboxTransport outbox(folder);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(report));
}

TEST_F(CrashReporterTest, FlushWaitsForTheOutboxAtMostUntilItsDeadline) {
    test::TemporaryFolder temporary;
    const fs::path folder = temporary / "outbox";
    // With no reporter started, flush returns true even with a deadline of now.
    EXPECT_TRUE(CrashReporter::flush(std::chrono::steady_clock::now()));  // not started: nothing to wait for
    CrashReporter::startWithOutbox(folder);
    for (int i = 0; i < 5; ++i) CrashReporter::captureEvent(event(5, "critical"));
    // A true result means all five reports were written before the twenty-second deadline.
    EXPECT_TRUE(CrashReporter::flush(std::chrono::steady_clock::now() + std::chrono::seconds(20)));
    EXPECT_EQ(reportsIn(folder).size(), 5u);
}

TEST_F(CrashReporterTest, OutboxRefusesFoldersThatAreNotPrivate) {
    test::TemporaryFolder temporary;
    const fs::path open = temporary / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0755);
    EXPECT_THROW(OutboxTransport{open}, CrashReportError);
    EXPECT_THROW(CrashReporter::startWithOutbox(open), CrashReportError);
    EXPECT_FALSE(CrashReporter::isStarted());

    const fs::path file = temporary / "file";
    test::writeText(file, "x");
    // A regular file in place of the folder is refused.
    EXPECT_THROW(OutboxTransport{file}, CrashReportError);

    const fs::path link = temporary / "link";
    fs::create_directory(temporary / "target");
    ::chmod((temporary / "target").c_str(), 0700);
    // The link's target is itself private (0700), so the refusal comes from the link alone.
    fs::create_directory_symlink(temporary / "target", link);
    EXPECT_THROW(OutboxTransport{link}, CrashReportError);

    // Only root can chown the folder to another user, so the rest of the test is skipped
    // otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const fs::path foreign = temporary / "foreign";
    fs::create_directory(foreign);
    ::chmod(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    try {
        OutboxTransport{foreign};
        ADD_FAILURE() << "a folder of another owner was taken";
    } catch (const CrashReportError& error) {
        // Only the error type and the phrase "owned by another user" in its message are checked.
        EXPECT_NE(std::string(error.what()).find("owned by another user"), std::string::npos) << error.what();
    }
}

TEST_F(CrashReporterTest, DefaultOutboxFollowsTheStateHome) {
    // With XDG_STATE_HOME set, the folder is the application's folder and crash-reports under it.
    // With it unset, the same path is built under HOME/.local/state.
    test::ScopedEnvironment state("XDG_STATE_HOME", "/state/home");
    EXPECT_EQ(OutboxTransport::defaultFolder(), "/state/home/com.morvane.VortaCopyTranslator/crash-reports");
    test::ScopedEnvironment unset("XDG_STATE_HOME", std::nullopt);
    test::ScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(OutboxTransport::defaultFolder(), "/home/someone/.local/state/com.morvane.VortaCopyTranslator/crash-reports");
}

TEST_F(CrashReporterTest, ConcurrentBreadcrumbsAndEvents) {
    auto transport = std::make_shared<MemoryTransport>();
    CrashReporter::start(transport);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                CrashReporter::addBreadcrumb(crumb(2, std::to_string(t)));
                // Each thread captures at i = 0, 20, ..., 180, ten times, so 40 envelopes in all.
                // The 800 breadcrumbs fill the buffer to maxBreadcrumbs, and no envelope may hold
                // more than that while other threads are adding.
                if (i % 20 == 0) CrashReporter::captureEvent(event(4, "event"));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(transport->envelopes().size(), 40u);
    EXPECT_EQ(CrashReporter::breadcrumbs().size(), CrashReporter::maxBreadcrumbs);
    for (const Envelope& envelope : transport->envelopes()) EXPECT_LE(envelope.breadcrumbs.size(), CrashReporter::maxBreadcrumbs);
}

}  // namespace
}  // namespace vx::crash_report
