// What the running helper sends, and what it keeps to itself: one helper, one listener and one
// Xvfb serve the whole table; copies are made by x11-clipboard-client dressed as applications.
//
// "Nothing is sent" is shown by what comes next: after a rejected copy has had time to be read,
// an accepted copy is made, and it must be the next line the listener prints. Without the wait
// the helper could skip the rejected copy altogether (it reads only the latest one) and the case
// would prove nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PasteboardInteractionCLI/HelperHarness.hpp"
#include "support/files/TemporaryFolder.hpp"

namespace vx::test {
namespace {

using namespace std::chrono_literals;

// Long enough for many 30 ms polls and the extraction; a rejected copy is read well within it.
constexpr auto settle = 250ms;
// An accepted copy arrives within milliseconds; this bound is for loaded machines and sanitizers.
constexpr auto arrival = 10s;

const std::string blockedList = "org.example.Blocked, b";

// The text x11-clipboard-client serves for --large-text n.
std::string largeText(std::size_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) text[i] = (i % 64 == 63) ? '\n' : alphabet[i % 64];
    return text;
}

struct CopyCase {
    std::string name;
    // The clipboard client's arguments: the contents and how its window names the application.
    std::vector<std::string> clientArgs;
    // The text that arrives; none when nothing may be sent.
    std::optional<std::string> arrives;
    // How often the same copy is made, one after the other; each one arrives on its own.
    int times = 1;
    // No window is active while the copy is made.
    bool noActiveWindow = false;
    // The copy is made by this owner of the desktop with the text that arrives; the clipboard
    // client then only dresses and activates its window (clientArgs) for it.
    std::optional<DesktopOwner> desktopOwner = std::nullopt;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> editor(std::vector<std::string> contents) {
    contents.insert(contents.end(), {"--gtk-application-id", "org.example.Editor"});
    return contents;
}

std::vector<std::string> text(const std::string& value, const std::string& applicationOption = "--gtk-application-id",
                              const std::string& application = "org.example.Editor") {
    return {"--text", value, applicationOption, application};
}

std::vector<std::string> marked(const std::string& target) {
    return editor({"--text", "a secret, marked " + target, "--target", target});
}

// The same scene for every case; the shared Xvfb is the only display the suite copies on.
class CopyTableTest : public ::testing::TestWithParam<CopyCase> {
protected:
    static void SetUpTestSuite() {
        HelperSession::Options options;
        options.identifier = "copy-table";
        options.blockedApplications = blockedList;
        session_ = new HelperSession(options);
        const auto probe = session_->waitUntilDelivering();
        delivering_ = probe.has_value();
        if (probe) lastChangeCount_ = probe->changeCount;
    }

    static void TearDownTestSuite() {
        clients_.clear();
        delete session_;
        session_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(delivering_) << "the helper never delivered a probe";
        ASSERT_FALSE(session_->helper().wait(0ms)) << "the helper has ended";
    }

    // Makes a copy and keeps its owner alive until two copies later: the helper reads it at leisure,
    // and no owner leaves the clipboard by exiting while it is read.
    static pid_t copy(const std::vector<std::string>& clientArgs) {
        clients_.push_back(startClipboardClient(session_->display(), clientArgs));
        const pid_t pid = clients_.back()->pid();
        while (clients_.size() > 2) clients_.erase(clients_.begin());
        return pid;
    }

    // Copies `text` with `owner` while the clipboard client's window (clientArgs) is active; the
    // process that will be named, the window's.
    static pid_t copyWith(DesktopOwner owner, const std::string& text, std::vector<std::string> clientArgs) {
        clientArgs.push_back("--no-own");
        const pid_t pid = copy(clientArgs);
        const TemporaryFolder folder;
        writeText(folder / "text", text);
        clients_.push_back(startDesktopOwner(session_->display(), owner, (folder / "text").string()));
        while (clients_.size() > 2) clients_.erase(clients_.begin());
        return pid;
    }

    // The next request must carry `text` from `pid`, with a higher change count than any before.
    static void expectNextArrival(const std::string& text, pid_t pid) {
        const auto line = session_->listener().nextLine(arrival);
        ASSERT_TRUE(line) << "nothing arrived";
        const auto object = parseJsonLine(*line);
        ASSERT_TRUE(object && object->count("text")) << "not a text request: " << *line;
        ListenerRequest request;
        request.text = object->at("text");
        request.changeCount = std::stoll(object->at("changeCount"));
        request.pid = static_cast<pid_t>(std::stol(object->at("pid")));
        EXPECT_EQ(request.text.size(), text.size());
        EXPECT_TRUE(request.text == text) << "arrived: " << request.text.substr(0, 200);
        EXPECT_EQ(request.pid, pid);
        EXPECT_GT(request.changeCount, lastChangeCount_);
        lastChangeCount_ = request.changeCount;
    }

    // Nothing came of the last copy: once it has been read (`readTime` after it was made), an
    // accepted copy is the next line.
    static void expectNothingSent(const std::string& caseName, std::chrono::milliseconds readTime = settle) {
        std::this_thread::sleep_for(readTime);
        const std::string marker = "accepted after " + caseName;
        const pid_t pid = copy(text(marker));
        std::vector<std::string> before;
        std::optional<ListenerRequest> request;
        // Read up to the marker, so that a failing case leaves nothing behind for the next one.
        while ((request = session_->listener().nextRequest(arrival)) && request->text != marker) {
            before.push_back(request->text.substr(0, 200));
        }
        EXPECT_TRUE(before.empty()) << "sent: " << ::testing::PrintToString(before);
        ASSERT_TRUE(request) << "the accepted copy after it never arrived";
        EXPECT_EQ(request->pid, pid);
        EXPECT_GT(request->changeCount, lastChangeCount_);
        lastChangeCount_ = request->changeCount;
    }

    static HelperSession* session_;
    static bool delivering_;
    static std::int64_t lastChangeCount_;
    static std::vector<std::unique_ptr<ChildProcess>> clients_;
};

HelperSession* CopyTableTest::session_ = nullptr;
bool CopyTableTest::delivering_ = false;
std::int64_t CopyTableTest::lastChangeCount_ = 0;
std::vector<std::unique_ptr<ChildProcess>> CopyTableTest::clients_;

TEST_P(CopyTableTest, SendsExactlyTheAcceptedCopies) {
    const auto& c = GetParam();
    if (c.noActiveWindow) {
        ASSERT_TRUE(clearActiveWindow(session_->display()));
    }
    for (int i = 0; i < c.times; ++i) {
        const pid_t pid = c.desktopOwner ? copyWith(*c.desktopOwner, *c.arrives, c.clientArgs) : copy(c.clientArgs);
        if (c.arrives) {
            expectNextArrival(*c.arrives, pid);
        } else {
            expectNothingSent(c.name);
        }
    }
}

// Owners that answer against the protocol: whatever they answer, the helper lives on, sends what
// can be read of their copy (or nothing) and then the next ordinary copy.
class HostileOwnerTest : public CopyTableTest {};

TEST_P(HostileOwnerTest, HelperLivesOnAndSendsTheNextCopy) {
    const auto& c = GetParam();
    const pid_t pid = copy(c.clientArgs);
    if (c.arrives) {
        expectNextArrival(*c.arrives, pid);
    } else {
        // Time for a read to time out (500 ms) before the next copy would end it.
        expectNothingSent(c.name, 1200ms);
    }
    const std::string after = "ordinary copy after " + c.name;
    expectNextArrival(after, copy(text(after)));
    EXPECT_FALSE(session_->helper().wait(0ms)) << "the helper has ended";
}

std::vector<std::string> hostile(const std::string& kind, const std::string& value) {
    return editor({"--hostile", kind, "--text", value});
}

// A password manager's copy whose owner answers `answered` conversions and fails the later ones.
std::vector<std::string> failingAfter(int answered, const std::string& failure) {
    return editor({"--text", "a secret", "--target", "x-kde-passwordManagerHint", "--fail-after",
                   std::to_string(answered), failure});
}

INSTANTIATE_TEST_SUITE_P(
    Owners, HostileOwnerTest,
    ::testing::Values(
        CopyCase{"BadAtomIdInTargets", hostile("targets-bad-atom", "bad atom"), "bad atom"},
        // Types that cannot be read may hide a password manager's mark: such a copy is never sent.
        CopyCase{"TargetsIn8BitItems", hostile("targets-format-8", "format 8"), std::nullopt},
        CopyCase{"TargetsIn16BitItems", hostile("targets-format-16", "format 16"), std::nullopt},
        CopyCase{"TargetsOfTypeString", hostile("targets-type-string", "type STRING"), std::nullopt},
        CopyCase{"TextOfTypeAtom", hostile("text-type-atom", "atoms"), std::nullopt},
        CopyCase{"RepliesOfZeroItems", hostile("empty-replies", "nothing"), std::nullopt},
        CopyCase{"Utf8StringNotUtf8", editor({"--text-hex", "6869c0", "--text-targets", "UTF8_STRING"}),
                 "hi\xEF\xBF\xBD"},
        CopyCase{"IncrOfAnnouncedSize0",
                 editor({"--hostile", "incr-size-0", "--large-text", "100000", "--incr-chunk", "4096"}),
                 largeText(100000)},
        CopyCase{"OwnerGoneBetweenTargetsAndText", hostile("vanish-after-targets", "gone"), std::nullopt},
        // A password manager that answers the first read of its types and then fails every later
        // read (a busy one, or one that refuses, answers wrongly or goes): its secret is never sent.
        CopyCase{"MarkedThenTextSlow", failingAfter(1, "slow"), std::nullopt},
        CopyCase{"MarkedThenTextRefused", failingAfter(1, "refused"), std::nullopt},
        CopyCase{"MarkedThenTextOfWrongType", failingAfter(1, "wrong-type"), std::nullopt},
        CopyCase{"MarkedThenGone", failingAfter(1, "gone"), std::nullopt},
        CopyCase{"MarkedThenTypesSlow", failingAfter(2, "slow"), std::nullopt},
        CopyCase{"MarkedThenTypesRefused", failingAfter(2, "refused"), std::nullopt},
        CopyCase{"MarkedThenTypesOfWrongType", failingAfter(2, "wrong-type"), std::nullopt},
        CopyCase{"MarkedThenGoneAfterText", failingAfter(2, "gone"), std::nullopt},
        // Unmarked, the same owners lose only what they fail to give.
        CopyCase{"UnmarkedThenTypesRefused", editor({"--text", "unmarked", "--fail-after", "2", "refused"}),
                 "unmarked"},
        // Type lists that repeat or pile up atoms.
        CopyCase{"TypesRepeatedAMillionTimes",
                 editor({"--text", "repeated types", "--text-targets", "UTF8_STRING", "--targets-repeat", "1000000",
                         "--incr-chunk", "1048576"}),
                 "repeated types"},
        CopyCase{"MoreDistinctTypesThanAnyOwnerOffers", editor({"--text", "5000 types", "--targets-distinct", "5000"}),
                 std::nullopt},
        CopyCase{"TypeNamesLongerThanAnyOwners",
                 editor({"--text", "long names", "--targets-distinct", "4000", "--target-name-bytes", "16384"}),
                 std::nullopt}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.name; });

const std::vector<CopyCase> copyCases = {
    // Accepted: the text exactly as copied, from the copier's process.
    {"Sentence", text("The quick brown fox."), "The quick brown fox."},
    {"BlanksAndLineBreaksKept", text("  indented\tand trailing \n"), "  indented\tand trailing \n"},
    {"SameTextTwiceArrivesTwice", text("copied twice"), "copied twice", 2},
    {"LinkInsideASentence", text("see https://x"), "see https://x"},
    {"DigitsWithABlank", text("12 34"), "12 34"},
    {"OnlyBlanks", text("   "), "   "},
    {"NumberWithEmoji", text("42 \xF0\x9F\x98\x80"), "42 \xF0\x9F\x98\x80"},
    {"InvalidUtf8BecomesReplacementCharacter", editor({"--text-hex", "6869ff21"}), "hi\xEF\xBF\xBD!"},
    {"Latin1OnlyOwner", editor({"--text", "caf\xC3\xA9", "--text-targets", "STRING"}), "caf\xC3\xA9"},
    {"OneMebibyteText", editor({"--large-text", "1048576"}), largeText(1048576)},
    {"ApplicationNamedByWmClass", text("from a classed window", "--wm-class", "editor,Editor"),
     "from a classed window"},
    {"ApplicationNamedByKdeDesktopFile", text("from a KDE window", "--kde-desktop-file", "org.example.Kde"),
     "from a KDE window"},
    // The list holds " b", blank included; "b" is another application.
    {"IdentifierMatchingABlockedPieceOnlyWithoutItsBlank", text("from b", "--gtk-application-id", "b"), "from b"},
    {"WindowWithoutApplicationName", {"--text", "from an unnamed window"}, "from an unnamed window"},

    // Rejected: blocked applications, by each of the names a window can carry.
    {"BlockedByApplicationId", text("blocked text", "--gtk-application-id", "org.example.Blocked"), std::nullopt},
    {"BlockedByKdeDesktopFile", text("blocked text", "--kde-desktop-file", "org.example.Blocked"), std::nullopt},
    {"BlockedByWmClass", text("blocked text", "--wm-class", "blocked,org.example.Blocked"), std::nullopt},
    {"BlockedPieceWithItsBlank", text("blocked text", "--gtk-application-id", " b"), std::nullopt},
    {"DesktopApplicationItself", text("own text", "--gtk-application-id", "com.morvane.VortaCopyTranslator"),
     std::nullopt},
    // Rejected: marked by the copier.
    {"Concealed", marked("org.nspasteboard.ConcealedType"), std::nullopt},
    {"Transient", marked("org.nspasteboard.TransientType"), std::nullopt},
    {"AutoGenerated", marked("org.nspasteboard.AutoGeneratedType"), std::nullopt},
    {"RemoteClipboard", marked("com.apple.is-remote-clipboard"), std::nullopt},
    {"PasswordManagerHint", marked("x-kde-passwordManagerHint"), std::nullopt},
    // Rejected: nothing worth translating.
    {"LoneLink", text("https://example.com/a?b=c"), std::nullopt},
    {"LoneLinkWithBlanksAround", text("  HTTPS://example.com \n"), std::nullopt},
    {"LoneNumber", text("1234"), std::nullopt},
    {"LoneMailAddress", text("someone@example.com"), std::nullopt},
    {"ImageOnly", editor({"--no-text", "--target", "image/png"}), std::nullopt},
    {"NoActiveWindow", {"--text", "nobody copied this", "--no-activate"}, std::nullopt, 1, true},
    {"RootWindowActive", {"--text", "the desktop copied this", "--activate-root"}, std::nullopt},
    {"BlockedByUtf8WmClass", text("blocked text", "--wm-class-utf8", "blocked,org.example.Blocked"), std::nullopt},

    // The desktop's own owners, short texts and texts large enough for INCR (xclip announces its
    // transfers with no size), each from the application whose window is active.
    {"XclipShort", editor({}), "copied with xclip", 1, false, DesktopOwner::xclip},
    {"XclipThreeMebibytes", editor({}), largeText(3 << 20), 1, false, DesktopOwner::xclip},
    {"XselShort", editor({}), "copied with xsel", 1, false, DesktopOwner::xsel},
    {"XselThreeMebibytes", editor({}), largeText(3 << 20), 1, false, DesktopOwner::xsel},
    {"QtShort", editor({}), "copied with Qt \xE2\x82\xAC", 1, false, DesktopOwner::qt},
    {"QtThreeMebibytes", editor({}), largeText(3 << 20), 1, false, DesktopOwner::qt},
};

INSTANTIATE_TEST_SUITE_P(CopyTable, CopyTableTest, ::testing::ValuesIn(copyCases),
                         [](const auto& info) { return info.param.name; });

// Requests that arrive until a probe does; probes are copied one after the other meanwhile.
struct Probing {
    std::optional<ListenerRequest> probe;
    std::vector<std::string> others;  // texts of the requests that were not probes
};

Probing probeUntilDelivering(HelperSession& session, Listener& listener,
                             std::vector<std::unique_ptr<ChildProcess>>& keep, const std::string& prefix) {
    Probing result;
    const auto deadline = std::chrono::steady_clock::now() + arrival;
    for (int n = 1; !result.probe && std::chrono::steady_clock::now() < deadline; ++n) {
        keep.push_back(session.copy(prefix + std::to_string(n), {"--gtk-application-id", "org.example.Probe"}));
        while (auto request = listener.nextRequest(300ms)) {
            if (request->text.rfind(prefix, 0) == 0) {
                result.probe = request;
                break;
            }
            result.others.push_back(request->text);
        }
    }
    return result;
}

TEST(CopyAtStartTest, TextOnTheClipboardAtStartIsNeverSent) {
    auto before = startClipboardClient(sharedXvfb().displayName(),
                                       text("on the clipboard before the helper started"));
    HelperSession session;
    std::vector<std::unique_ptr<ChildProcess>> keep;
    const auto probing = probeUntilDelivering(session, session.listener(), keep, "start probe ");
    ASSERT_TRUE(probing.probe);
    EXPECT_TRUE(probing.others.empty()) << ::testing::PrintToString(probing.others);

    auto after = session.copy("copied after the start", {"--gtk-application-id", "org.example.Editor"});
    const auto request = session.listener().nextRequest(arrival);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "copied after the start");
}

TEST(ListenerAbsenceTest, CopiesWithoutAListenerAreDroppedAndLaterCopiesArrive) {
    HelperSession::Options options;
    options.identifier = "late";
    options.startListener = false;
    HelperSession session(options);
    std::vector<std::unique_ptr<ChildProcess>> keep;
    ASSERT_TRUE(session.waitUntilSigtermBlocked());
    std::this_thread::sleep_for(settle);
    keep.push_back(session.copy("copied before any listener", {"--gtk-application-id", "org.example.Editor"}));
    std::this_thread::sleep_for(settle);

    auto listener = std::make_unique<Listener>(session.runtimeDirectory(), options.identifier);
    auto probing = probeUntilDelivering(session, *listener, keep, "first probe ");
    ASSERT_TRUE(probing.probe);
    EXPECT_TRUE(probing.others.empty()) << ::testing::PrintToString(probing.others);

    // The application goes away (its socket file stays behind) and comes back.
    listener->process().stop();
    listener.reset();
    keep.push_back(session.copy("copied while the listener was away", {"--gtk-application-id", "org.example.Editor"}));
    std::this_thread::sleep_for(settle);
    listener = std::make_unique<Listener>(session.runtimeDirectory(), options.identifier);
    probing = probeUntilDelivering(session, *listener, keep, "second probe ");
    ASSERT_TRUE(probing.probe);
    EXPECT_TRUE(probing.others.empty()) << ::testing::PrintToString(probing.others);

    keep.push_back(session.copy("copied once it was back", {"--gtk-application-id", "org.example.Editor"}));
    const auto request = listener->nextRequest(arrival);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "copied once it was back");
    EXPECT_FALSE(session.helper().wait(0ms)) << "the helper has ended";
}

TEST(SlowListenerTest, CopiesMadeWhileSendsWaitForRepliesAllArrive) {
    HelperSession::Options options;
    options.identifier = "slow";
    // Each reply takes longer than the copies below are apart; sends to it pile up.
    options.listenerArgs = {"--reply-delay-ms", "400"};
    HelperSession session(options);
    ASSERT_TRUE(session.waitUntilDelivering());

    const std::set<std::string> copied{"slow one", "slow two", "slow three"};
    std::vector<std::unique_ptr<ChildProcess>> keep;
    for (const auto& t : copied) {
        keep.push_back(session.copy(t, {"--gtk-application-id", "org.example.Editor"}));
        std::this_thread::sleep_for(150ms);
    }
    std::set<std::string> arrived;
    const auto deadline = std::chrono::steady_clock::now() + arrival;
    while (arrived.size() < copied.size() && std::chrono::steady_clock::now() < deadline) {
        const auto request = session.listener().nextRequest(1s);
        // Late probes may still come in; they are not what this test is about.
        if (request && request->text.rfind("probe ", 0) != 0) arrived.insert(request->text);
    }
    // Sends travel on threads of their own and may overtake each other.
    EXPECT_EQ(arrived, copied);
}

}  // namespace
}  // namespace vx::test
