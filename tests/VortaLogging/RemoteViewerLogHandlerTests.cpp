/*
 * Tests for the handler that forwards log records to a remote viewer client. The fixture builds a
 * client over an in-memory transport with a viewer present, and sent() decodes what the transport
 * received back into log messages. The tests cover how tags come from category metadata, how
 * levels map to client levels, the fixed position each message carries, which client settings the
 * constructor changes, the option-set arithmetic, and settings changed while records arrive from
 * several threads. An end-to-end fixture sends records through a logger to the real viewer program
 * over a socket, across a viewer restart.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "VortaLogging/RemoteViewerLogHandler.hpp"
#include "VortaLogging/VortaLogger.hpp"
#include "platform/remote_log_viewer/ViewerFixture.hpp"
#include "remote_log_viewer/Client.hpp"
#include "remote_log_viewer/Wire.hpp"

namespace vx::testing {
namespace {

using namespace std::chrono_literals;
namespace viewer = remote_log_viewer;
using Options = RemoteViewerLogHandler::Options;

// A handler over a client of its own whose viewer is in memory.
class RemoteViewerLogHandlerTest : public ::testing::Test {
protected:
    // Messages are held until the in-memory viewer connects and is discovered.
    RemoteViewerLogHandlerTest() {
        memory->setViewerPresent(true);
        client.setOptions(viewer::holdUntilConnected | viewer::discoverViewers);
    }

    std::vector<viewer::LogMessage> sent() {
        // Fails the test if the client has not sent within five seconds, but still decodes
        // whatever lines exist.
        EXPECT_TRUE(client.waitUntilSent(5s));
        std::vector<viewer::LogMessage> out;
        for (const std::string& line : memory->lines()) {
            const auto decoded = viewer::decode(line);
            // Skips lines that fail to decode or that decode to some other kind of message.
            if (decoded && std::holds_alternative<viewer::LogMessage>(*decoded)) {
                out.push_back(std::get<viewer::LogMessage>(*decoded));
            }
        }
        return out;
    }

    std::shared_ptr<viewer::MemoryTransport> memory = std::make_shared<viewer::MemoryTransport>();
    // Members are initialised in declaration order, so memory must stay declared before client.
    viewer::Client client{memory, 10ms};
};

TEST_F(RemoteViewerLogHandlerTest, TagsLevelsAndTheFixedPosition) {
    struct Case {
        const char* name;
        LogLevel level;
        std::optional<Metadata> record;
        Metadata own;
        const char* tag;
        int clientLevel;
    };
    const Metadata ownCategory{{"category", MetadataValue("Own")}};
    // The tag is the category only when it is a string; a list or dictionary gives "no category
    // set". The handler's own metadata is used only when the record has none, and a record without
    // a category does not fall back to it. Client levels: trace 5, debug 4, info 3, notice 2,
    // warning 1, error 0, critical 7.
    const Case cases[] = {
        {"text category", LogLevel::info, Metadata{{"category", MetadataValue("Translator")}}, {}, "Translator", 3},
        {"list category", LogLevel::trace, Metadata{{"category", MetadataValue(MetadataValue::List{})}}, {},
         "no category set", 5},
        {"dictionary category", LogLevel::debug, Metadata{{"category", MetadataValue(Metadata{})}}, {},
         "no category set", 4},
        {"no record metadata: the handler's", LogLevel::notice, std::nullopt, ownCategory, "Own", 2},
        {"record without category", LogLevel::warning, Metadata{{"other", MetadataValue("x")}}, ownCategory,
         "no category set", 1},
        {"error", LogLevel::error, std::nullopt, {}, "no category set", 0},
        {"critical", LogLevel::critical, std::nullopt, {}, "no category set", 7},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh handler on the same client, so the messages come out in case
        // order.
        auto handler = std::make_shared<RemoteViewerLogHandler>(std::nullopt, std::nullopt, client);
        handler->setMetadata(c.own);
        // The file, function and line given here are not sent. Every message carries the handler's
        // own fixed position instead.
        handler->log(c.level, c.name, c.record, "Source", "Module/Elsewhere.cpp", "elsewhere()", 1234);
    }
    const auto messages = sent();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messages[i].message, c.name);
        EXPECT_EQ(messages[i].tag, c.tag);
        EXPECT_EQ(messages[i].level, c.clientLevel);
        EXPECT_EQ(messages[i].line, 59);
        EXPECT_EQ(messages[i].function, "log(level:message:metadata:file:function:line:)");
        EXPECT_EQ(messages[i].file, RemoteViewerLogHandler::positionFile());
        EXPECT_TRUE(messages[i].file.ends_with("VortaLogging/RemoteViewerLogHandler.cpp")) << messages[i].file;
    }
}

TEST_F(RemoteViewerLogHandlerTest, ItsOwnLevelIsNotConsulted) {
    RemoteViewerLogHandler handler(std::nullopt, std::nullopt, client);
    // The handler's level is set to critical, yet the debug record is still sent with client level
    // 4.
    handler.setLogLevel(LogLevel::critical);
    handler.log(LogLevel::debug, "still sent", std::nullopt, "f.cpp", "f()", 1);
    const auto messages = sent();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].level, 4);
}

TEST_F(RemoteViewerLogHandlerTest, InitSetsOnlyTheClientSettingsItIsGiven) {
    // These preset values must survive a constructor given no options and no limit.
    client.setOptions(5);
    client.setBufferLimit(7);
    const RemoteViewerLogHandler plain(std::nullopt, std::nullopt, client);
    EXPECT_EQ(client.options(), 5u);
    EXPECT_EQ(client.bufferLimit(), 7u);
    // A new handler has info level and empty metadata.
    EXPECT_EQ(plain.logLevel(), LogLevel::info);
    EXPECT_TRUE(plain.metadata().empty());

    const RemoteViewerLogHandler withOptions(Options{Options::holdUntilConnected, Options::secureConnection},
                                             std::nullopt, client);
    // holdUntilConnected (2) plus secureConnection (16) gives 18, and the limit stays at 7.
    EXPECT_EQ(client.options(), 18u);
    EXPECT_EQ(client.bufferLimit(), 7u);
    // Giving only a limit leaves the options at 18.
    const RemoteViewerLogHandler withLimit(std::nullopt, 5000, client);
    EXPECT_EQ(client.options(), 18u);
    EXPECT_EQ(client.bufferLimit(), 5000u);
    // consoleOutput takes captureConsole out of the word.
    const RemoteViewerLogHandler console(Options{Options::consoleOutput, Options::captureConsole}, std::nullopt, client);
    // consoleOutput (1) with captureConsole (32) would be 33, but the client receives 1.
    EXPECT_EQ(client.options(), 1u);
}

TEST(RemoteViewerLogHandlerOptions, AreAnOptionSetOverTheClientsWord) {
    const std::pair<Options, std::uint32_t> members[] = {
        {Options::consoleOutput, 1},    {Options::holdUntilConnected, 2}, {Options::discoverViewers, 4},
        {Options::localDomainOnly, 8},  {Options::secureConnection, 16},  {Options::captureConsole, 32},
        {Options::peerToPeer, 64},
    };
    for (const auto& [member, raw] : members) EXPECT_EQ(member.rawValue, raw);
    Options all{Options::holdUntilConnected, Options::discoverViewers, Options::localDomainOnly,
                Options::secureConnection, Options::captureConsole, Options::peerToPeer};
    // The six options other than consoleOutput give 2+4+8+16+32+64 = 126, the client's default.
    EXPECT_EQ(all.rawValue, viewer::Client::defaultOptions);
    EXPECT_TRUE(all.contains(Options{Options::holdUntilConnected, Options::secureConnection}));
    EXPECT_FALSE(all.contains(Options::consoleOutput));
    EXPECT_EQ((all & Options{Options::consoleOutput, Options::peerToPeer}), Options::peerToPeer);
    // 126 minus peerToPeer (64) is 62.
    EXPECT_EQ((all - Options::peerToPeer).rawValue, 62u);
    EXPECT_EQ((Options::consoleOutput | Options::peerToPeer).rawValue, 65u);
    // 1 XOR 65 is 64.
    EXPECT_EQ((Options::consoleOutput ^ Options(65)).rawValue, 64u);
    all.remove(Options::captureConsole);
    all.insert(Options::consoleOutput);
    // 126 without captureConsole (32) is 94, and adding consoleOutput (1) gives 95.
    EXPECT_EQ(all.rawValue, 95u);
    EXPECT_TRUE(Options{}.isEmpty());
}

TEST_F(RemoteViewerLogHandlerTest, OneSharedObjectWithGuardedSettings) {
    auto handler = std::make_shared<RemoteViewerLogHandler>(std::nullopt, std::nullopt, client);
    // copy() returns the same object, so all holders share one set of settings.
    EXPECT_EQ(handler->copy().get(), handler.get());
    handler->setMetadataEntry("category", MetadataValue("A"));
    EXPECT_EQ(handler->metadataEntry("category"), MetadataValue("A"));
    // Setting an entry to nullopt removes it.
    handler->setMetadataEntry("category", std::nullopt);
    EXPECT_TRUE(handler->metadata().empty());
    handler->setMetadataProvider(logging::MetadataProvider([] { return Metadata{}; }));
    // Setting a provider is ignored, and the getter stays empty.
    EXPECT_FALSE(handler->metadataProvider());

    // Records arrive while other threads change the settings.
    std::atomic<bool> done{false};
    // Keeps switching the category and the level until done is set.
    std::thread setter([&] {
        for (int i = 0; !done; ++i) {
            handler->setMetadataEntry("category", MetadataValue(i % 2 ? "Odd" : "Even"));
            handler->setLogLevel(i % 2 ? LogLevel::debug : LogLevel::error);
            (void)handler->metadata();
        }
    });
    // Records from the logger go through the logging queue, while the direct thread calls log
    // itself.
    const VortaLogger logger(logging::Logger("shared", handler));
    std::thread direct([&] {
        for (int i = 0; i < 300; ++i) handler->log(LogLevel::info, "direct", std::nullopt, "f.cpp", "f()", 1);
    });
    for (int i = 0; i < 300; ++i) logger.error("queued");
    direct.join();
    // Waits until every queued record has been handled before stopping the setter.
    loggingQueue().sync([] {});
    done = true;
    setter.join();
    const auto messages = sent();
    // 300 direct plus 300 queued. None is dropped, even at error level, because the handler's own
    // level is not consulted.
    EXPECT_EQ(messages.size(), 600u);
    // Records handled before the setter's first entry have no category.
    for (const auto& m : messages) EXPECT_TRUE(m.tag == "Odd" || m.tag == "Even" || m.tag == "no category set") << m.tag;
}

// The handler through a logger, to the real viewer program over its socket.
class RemoteViewerEndToEnd : public viewer::testing::ViewerFixture {
protected:
    // Trace level lets every level through to the viewer.
    RemoteViewerEndToEnd() {
        client.setOptions(viewer::holdUntilConnected | viewer::discoverViewers);
        handler->setLogLevel(LogLevel::trace);
    }

    // The rest of the viewer's next line after its time, or why there is none.
    std::string next(test::ChildProcess& process) {
        // Removes the viewer's time prefix. If no line arrives, the placeholder text makes the
        // mismatch show in the failure.
        return viewer::testing::withoutTime(process.readLine()).value_or("(no viewer line)");
    }
    std::string expected(const std::string& rest) const {
        // Viewer lines begin with the process's short name and its pid in brackets.
        return std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + "] " + rest;
    }

    viewer::Client client{std::make_shared<viewer::SocketTransport>(socketPath()), 20ms};
    std::shared_ptr<RemoteViewerLogHandler> handler =
        std::make_shared<RemoteViewerLogHandler>(std::nullopt, std::nullopt, client);
    VortaLogger logger{logging::Logger("end-to-end", handler)};
};

TEST_F(RemoteViewerEndToEnd, RecordsArriveInOrderHeldOnesFirstAndAfterAViewerRestart) {
    const Metadata translator{{"category", MetadataValue("Translator")}};
    // Logged before any viewer runs, so the client holds it.
    logger.info("held 1", translator);
    logger.warning("held 2");
    // Ensures the queued records have reached the client before the viewer starts.
    loggingQueue().sync([] {});

    auto process = startViewer();
    // The held records arrive first, in the order they were logged.
    EXPECT_EQ(next(*process), expected("info Translator: held 1"));
    EXPECT_EQ(next(*process), expected("warning no category set: held 2"));

    struct Case {
        LogLevel level;
        const char* rest;
    };
    const Case cases[] = {
        {LogLevel::trace, "trace Translator: record trace"},       {LogLevel::debug, "debug Translator: record debug"},
        {LogLevel::info, "info Translator: record info"},          {LogLevel::notice, "notice Translator: record notice"},
        {LogLevel::warning, "warning Translator: record warning"}, {LogLevel::error, "error Translator: record error"},
        {LogLevel::critical, "critical Translator: record critical"},
    };
    // Each message is "record <level name>", which the viewer shows as "<level> Translator: record
    // <level>".
    for (const Case& c : cases) logger.log(c.level, "record " + std::string(logging::name(c.level)), translator);
    for (const Case& c : cases) EXPECT_EQ(next(*process), expected(c.rest));

    // The viewer is killed and two records are logged while none runs. The restarted viewer must
    // still get them, in order.
    process->signal(SIGKILL);
    process->wait();
    logger.info("after the restart 1");
    logger.info("after the restart 2");
    loggingQueue().sync([] {});
    process = startViewer();
    EXPECT_EQ(next(*process), expected("info no category set: after the restart 1"));
    EXPECT_EQ(next(*process), expected("info no category set: after the restart 2"));
}

}  // namespace
}  // namespace vx::testing
