/*
 * Checks how SentryLogHandler turns records into crash-reporter breadcrumbs and events: which
 * levels make which, which breadcrumb category is picked, what an event's extra holds, how copies
 * and settings behave, and what happens with the reporter stopped or fed from many threads. Each
 * test runs against a CrashReporter restarted over a MemoryTransport. Breadcrumbs are read back
 * through CrashReporter::breadcrumbs() and sent events through transport->envelopes(), so a test
 * only sees what the handler did since the last restart.
 */
#include <gtest/gtest.h>

#include <thread>

#include "VortaLogging/SentryLogHandler.hpp"
#include "crash_report/CrashReporter.hpp"
#include "crash_report/MemoryTransport.hpp"

namespace vx::testing {
namespace {

using crash_report::Breadcrumb;
using crash_report::CrashReporter;
using crash_report::Envelope;

// The reporter started over memory for each test.
class SentryLogHandlerTest : public ::testing::Test {
protected:
    // Stop before start, so a reporter left running by an earlier test is replaced and the
    // breadcrumb counts below start from zero.
    void SetUp() override {
        CrashReporter::stop();
        CrashReporter::start(transport);
    }
    void TearDown() override { CrashReporter::stop(); }

    std::shared_ptr<crash_report::MemoryTransport> transport = std::make_shared<crash_report::MemoryTransport>();
};

// The text under "category" gives the breadcrumb category "PDFSystem"; the convertible 7 checks
// that an event's extra is this metadata unchanged, with the value not turned into text.
const Metadata pdf{{"category", MetadataValue("PDFSystem")}, {"document", MetadataValue::convertible(7)}};

// Numbers are the reporter's levels: trace and debug give nothing, info and notice a level-2
// breadcrumb, warning a level-3 one, error level 4 both, critical level 5 both; only error and
// critical send an event.
TEST_F(SentryLogHandlerTest, EachLevelBecomesABreadcrumbAnEventOrNothing) {
    struct Case {
        LogLevel level;
        std::optional<int> breadcrumb;
        std::optional<int> event;
    };
    const Case cases[] = {
        {LogLevel::trace, std::nullopt, std::nullopt}, {LogLevel::debug, std::nullopt, std::nullopt},
        {LogLevel::info, 2, std::nullopt},             {LogLevel::notice, 2, std::nullopt},
        {LogLevel::warning, 3, std::nullopt},          {LogLevel::error, 4, 4},
        {LogLevel::critical, 5, 5},
    };
    // Its own level is not consulted: trace lets nothing more through, critical nothing less.
    for (const LogLevel handlerLevel : {LogLevel::trace, LogLevel::critical}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(logging::name(c.level)) + " through a handler at " +
                         std::string(logging::name(handlerLevel)));
            // A fresh transport per case, with the reporter restarted onto it, keeps each case's
            // counts at zero or one; TearDown still stops whichever reporter is running.
            transport = std::make_shared<crash_report::MemoryTransport>();
            CrashReporter::stop();
            CrashReporter::start(transport);
            // Empty own metadata, so the category can only come from the record's pdf metadata.
            SentryLogHandler handler({}, handlerLevel);
            handler.log(c.level, "the message", pdf, "Source", "Module/File.cpp", "f()", 12);

            const auto crumbs = CrashReporter::breadcrumbs();
            const auto envelopes = transport->envelopes();
            ASSERT_EQ(crumbs.size(), c.breadcrumb ? 1u : 0u);
            ASSERT_EQ(envelopes.size(), c.event ? 1u : 0u);
            if (c.breadcrumb) {
                EXPECT_EQ(crumbs[0].level, *c.breadcrumb);
                EXPECT_EQ(crumbs[0].category, "PDFSystem");
                EXPECT_EQ(crumbs[0].message, "the message");
            }
            if (c.event) {
                const Envelope& envelope = envelopes[0];
                EXPECT_EQ(envelope.event.level, *c.event);
                EXPECT_EQ(envelope.event.platform, "cocoa");
                // A breadcrumb and its event carry the same message, and the breadcrumb came first.
                EXPECT_EQ(envelope.event.message, crumbs[0].message);
                // The envelope carries the breadcrumbs recorded so far, here exactly one, so the
                // breadcrumb was added before the event was sent.
                ASSERT_EQ(envelope.breadcrumbs.size(), 1u);
                EXPECT_EQ(envelope.breadcrumbs.back().message, "the message");
                EXPECT_EQ(envelope.event.extra, pdf);
            }
        }
    }
}

// The handler's own metadata never reaches an event: the error's extra is the record's metadata
// alone, with the list kept as a list, and a record without metadata sends no extra at all.
TEST_F(SentryLogHandlerTest, EventExtraIsOnlyTheRecordsMetadataWithItsValuesAsTheyAre) {
    SentryLogHandler handler(Metadata{{"category", MetadataValue("Own")}, {"own", MetadataValue("entry")}});
    const Metadata nested{{"category", MetadataValue("PDFSystem")},
                          {"pages", MetadataValue(MetadataValue::List{MetadataValue("1"), MetadataValue("2")})}};
    handler.log(LogLevel::error, "with metadata", nested, "f.cpp", "f()", 1);
    handler.log(LogLevel::critical, "without metadata", std::nullopt, "f.cpp", "f()", 2);

    const auto envelopes = transport->envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    ASSERT_TRUE(envelopes[0].event.extra);
    EXPECT_EQ(*envelopes[0].event.extra, nested);
    EXPECT_EQ(envelopes[0].event.extra->at("pages").kind(), MetadataValue::Kind::list);
    EXPECT_EQ(envelopes[1].event.extra, std::nullopt);
    EXPECT_EQ(envelopes[1].event.level, 5);

    const auto crumbs = CrashReporter::breadcrumbs();
    ASSERT_EQ(crumbs.size(), 2u);
    EXPECT_EQ(crumbs[0].category, "PDFSystem");
    // The handler's own metadata still supplies the breadcrumb category when the record has none.
    EXPECT_EQ(crumbs[1].category, "Own");  // from the handler's own metadata
}

// Only a text value under "category" names the category; a list, dictionary or convertible gives
// "no category set". Record metadata that is present but lacks a category still hides the
// handler's, and the handler's is consulted only when the record has no metadata.
TEST_F(SentryLogHandlerTest, BreadcrumbCategory) {
    struct Case {
        const char* name;
        std::optional<Metadata> record;
        Metadata own;
        const char* category;
    };
    const Case cases[] = {
        {"record's text", Metadata{{"category", MetadataValue("Translator")}}, {}, "Translator"},
        {"record's list", Metadata{{"category", MetadataValue(MetadataValue::List{MetadataValue("a")})}}, {},
         "no category set"},
        {"record's dictionary", Metadata{{"category", MetadataValue(Metadata{})}}, {}, "no category set"},
        {"record's convertible", Metadata{{"category", MetadataValue::convertible(3)}}, {}, "no category set"},
        {"record without category beats the handler's", Metadata{{"other", MetadataValue("x")}},
         Metadata{{"category", MetadataValue("Own")}}, "no category set"},
        {"no record metadata: the handler's", std::nullopt, Metadata{{"category", MetadataValue("Own")}}, "Own"},
        {"no metadata anywhere", std::nullopt, {}, "no category set"},
        {"handler's not a text", std::nullopt, Metadata{{"category", MetadataValue(MetadataValue::List{})}},
         "no category set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CrashReporter::stop();
        CrashReporter::start(transport);
        SentryLogHandler(c.own).log(LogLevel::notice, "m", c.record, "f.cpp", "f()", 1);
        const auto crumbs = CrashReporter::breadcrumbs();
        ASSERT_EQ(crumbs.size(), 1u);
        EXPECT_EQ(crumbs[0].category, c.category);
        EXPECT_EQ(crumbs[0].level, 2);
    }
    // Notice records make breadcrumbs only, so no case sends an event.
    EXPECT_TRUE(transport->envelopes().empty());
}

// Defaults are level info and no metadata. copy() makes a separate handler, so clearing its entry
// or raising its level leaves the original as it was. A metadata provider is not kept: after
// setting one, metadataProvider() is still empty.
TEST_F(SentryLogHandlerTest, SettingsAndValueSemantics) {
    SentryLogHandler handler;
    EXPECT_EQ(handler.logLevel(), LogLevel::info);
    EXPECT_TRUE(handler.metadata().empty());
    handler.setMetadataEntry("category", MetadataValue("A"));
    auto copy = handler.copy();
    copy->setMetadataEntry("category", std::nullopt);
    copy->setLogLevel(LogLevel::error);
    EXPECT_EQ(handler.metadataEntry("category"), MetadataValue("A"));
    EXPECT_EQ(copy->metadataEntry("category"), std::nullopt);
    EXPECT_EQ(handler.logLevel(), LogLevel::info);
    handler.setMetadataProvider(logging::MetadataProvider([] { return Metadata{}; }));
    EXPECT_FALSE(handler.metadataProvider());
}

// With the reporter stopped, even a critical record leaves no breadcrumb and sends no event.
TEST_F(SentryLogHandlerTest, BeforeTheReporterStartsNothingIsKept) {
    CrashReporter::stop();
    SentryLogHandler().log(LogLevel::critical, "m", std::nullopt, "f.cpp", "f()", 1);
    EXPECT_TRUE(CrashReporter::breadcrumbs().empty());
    EXPECT_TRUE(transport->envelopes().empty());
}

// Four threads log 100 records each, and every tenth is an error: 4 × 10 = 40 events. The 400
// breadcrumbs overflow the cap, so exactly maxBreadcrumbs remain, which holds only while that cap
// is at most 400.
TEST_F(SentryLogHandlerTest, ReportsFromManyThreads) {
    const SentryLogHandler handler;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i) handler.log(i % 10 == 0 ? LogLevel::error : LogLevel::info, "m", pdf, "f", "g", 1);
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(transport->envelopes().size(), 40u);
    EXPECT_EQ(CrashReporter::breadcrumbs().size(), CrashReporter::maxBreadcrumbs);
}

}  // namespace
}  // namespace vx::testing
