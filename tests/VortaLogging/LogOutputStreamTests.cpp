/*
 * Tests that a LogOutputStream turns each write into one record on its logger, and that logEvents
 * logs a publisher's events while passing its values on unchanged. Each test writes through a
 * logger built on the fixture's sink. It then calls delivered(), which waits for the logging
 * queue, so queued records have reached the sink before they are read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingHandler.hpp"
#include "VortaLogging/CategoryMetadata.hpp"
#include "VortaLogging/LogEvents.hpp"
#include "combine/PassthroughSubject.hpp"
#include "combine/Sink.hpp"

namespace vx::testing {
namespace {

class LogOutputStreamTest : public RecordingTest {
protected:
    // Built from the fixture's sink, so every handler this logger makes records into the same sink
    // that delivered() and sink->messages() read.
    VortaLogger logger = recordingLogger(sink);
};

TEST_F(LogOutputStreamTest, EveryPieceButAnEmptyOneOrALoneBreakIsARecord) {
    struct Case {
        std::string text;
        bool logged;
    };
    // Only the empty text and a single "\n" are dropped. "\n\n" and " " still become records, so
    // the rule is about those two exact texts, not about blank text in general.
    const Case cases[] = {{"", false}, {"\n", false}, {"\n\n", true}, {" ", true}, {"two\nlines", true}};
    const LogOutputStream stream{logger, LogLevel::debug, std::nullopt};
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // The stream is const, so write has to be callable on a const stream.
        stream.write(c.text);
        if (c.logged) expected.push_back(c.text);
    }
    // Reading the sink without waiting for the logging queue could miss records still queued.
    const auto records = delivered();
    EXPECT_EQ(sink->messages(), expected);
    for (const Record& record : records) {
        EXPECT_EQ(record.level, LogLevel::debug);
        EXPECT_EQ(record.metadata, std::nullopt);
    }
}

TEST_F(LogOutputStreamTest, RecordsCarryTheStreamsLevelMetadataAndPlace) {
    const LogOutputStream stream{logger, LogLevel::notice, LogMetadata::pdfSystem()};
    stream.write("first");
    // The copy must keep the original's level and metadata; both records below are checked against
    // them.
    LogOutputStream copy = stream;
    copy.write("second");
    const auto records = delivered();
    ASSERT_EQ(records.size(), 2u);
    for (const Record& record : records) {
        EXPECT_EQ(record.level, LogLevel::notice);
        EXPECT_EQ(record.metadata, (Metadata{{"category", "PDFSystem"}}));
        // The function and line name the stream's own write, not this test, for the original and
        // the copy alike.
        EXPECT_EQ(record.function, "write(_:)");
        EXPECT_EQ(record.line, 21u);
        EXPECT_TRUE(record.file.ends_with("VortaLogging/LogOutputStream.cpp")) << record.file;
        // The source is the file's text before its first '/'; for a file of
        // "VortaLogging/LogOutputStream.cpp" it would be "VortaLogging".
        EXPECT_EQ(record.source, record.file.substr(0, record.file.find('/'))) << "derived from the file";
    }
}

TEST_F(LogOutputStreamTest, LogEventsPassesValuesOnAndLogsEachLine) {
    combine::PassthroughSubject<int> subject;
    std::vector<int> received;
    bool finished = false;
    // logEvents sits between subject and sink, so the values and the completion reach the sink
    // while each event is logged under the "Numbers" prefix.
    auto handle = subject | logEvents("Numbers", logger, LogLevel::info) |
                  combine::sink([&](const combine::Completion<combine::Never>&) { finished = true; },
                                [&](int value) { received.push_back(value); });
    subject.send(1);
    subject.send(2);
    subject.send(3);
    subject.sendFinished();
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(finished);
    delivered();
    // The subscription and its unlimited demand are logged before any value, each value is wrapped
    // in parentheses, and the completion is logged last.
    EXPECT_EQ(sink->messages(), (std::vector<std::string>{
                                    "Numbers: receive subscription",
                                    "Numbers: request unlimited",
                                    "Numbers: receive value: (1)",
                                    "Numbers: receive value: (2)",
                                    "Numbers: receive value: (3)",
                                    "Numbers: receive finished",
                                }));
}

}  // namespace
}  // namespace vx::testing
