#include "pasteboard/X11Pasteboard.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/FailureLog.hpp"
#include "support/xvfb/Xvfb.hpp"
#include "support/xvfb/XvfbTest.hpp"

// Last: Xlib defines macros (None, Bool) that clash with other headers.
#include <X11/Xlib.h>

namespace vx::pasteboard {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::FailureLog;
using test::startClipboardClient;
using test::Xvfb;

const std::string plain(plainTextType);
const std::string concealed(concealedType);

// The text --large-text N serves.
std::string largeText(std::size_t n) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) text[i] = (i % 64 == 63) ? '\n' : alphabet[i % 64];
    return text;
}

class X11PasteboardTest : public test::XvfbTest {
protected:
    void SetUp() override {
        // Generous, so that a loaded machine never fails a read; the time-out has its own tests.
        pasteboard_ = open(3000ms);
        ASSERT_NE(pasteboard_, nullptr);
    }

    std::shared_ptr<X11Pasteboard> open(std::chrono::milliseconds conversionTimeout,
                                        std::size_t maxReadBytes = X11Pasteboard::Options{}.maxReadBytes) {
        X11Pasteboard::Options options;
        options.displayName = display();
        options.onDisplayFailure = failures_.handler();
        options.conversionTimeout = conversionTimeout;
        options.maxReadBytes = maxReadBytes;
        return X11Pasteboard::create(std::move(options));
    }

    void TearDown() override {
        pasteboard_.reset();
        XvfbTest::TearDown();
    }

    std::unique_ptr<ChildProcess> copy(std::vector<std::string> args) {
        return startClipboardClient(display(), std::move(args));
    }

    // Waits until the count reaches `expected`; the count it settled on.
    std::int64_t waitForCount(std::int64_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (pasteboard_->changeCount() < expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(2ms);
        }
        return pasteboard_->changeCount();
    }

    std::shared_ptr<X11Pasteboard> pasteboard_;
};

TEST_F(X11PasteboardTest, ChangeCountRisesOnceForEachCopyClearAndOwnerExit) {
    const auto start = pasteboard_->changeCount();

    auto first = copy({"--text", "one"});
    EXPECT_EQ(waitForCount(start + 1), start + 1);
    // A new owner takes over: one change; the old owner leaving later is no change.
    auto second = copy({"--text", "two"});
    EXPECT_EQ(waitForCount(start + 2), start + 2);
    first->stop();

    auto clear = copy({"--clear"});
    EXPECT_EQ(waitForCount(start + 3), start + 3);
    clear->wait();

    auto third = copy({"--text", "three", "--exit-after", "0.3"});
    EXPECT_EQ(waitForCount(start + 4), start + 4);
    EXPECT_EQ(third->wait(), std::optional(0));  // the owner exits by itself
    EXPECT_EQ(waitForCount(start + 5), start + 5);
    second->stop();  // no longer the owner: no change

    // Nothing more trickles in.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(pasteboard_->changeCount(), start + 5);
}

TEST_F(X11PasteboardTest, ChangeWaitersWakeOnTheNextChangeOnly) {
    EXPECT_TRUE(pasteboard_->notifiesChanges());
    const auto start = pasteboard_->changeCount();
    std::promise<std::int64_t> woken;
    auto seen = woken.get_future();
    // Runs once: a second run would throw from set_value.
    auto watch = pasteboard_->watchChangeCount(start, [&] { woken.set_value(pasteboard_->changeCount()); });
    EXPECT_EQ(seen.wait_for(100ms), std::future_status::timeout);

    auto owner = copy({"--text", "wake"});
    ASSERT_EQ(seen.wait_for(10s), std::future_status::ready);
    // The count is raised before the waiters run.
    EXPECT_EQ(seen.get(), start + 1);
    auto second = copy({"--text", "no one waits"});
    EXPECT_EQ(waitForCount(start + 2), start + 2);

    // A waiter for a count already passed runs at once, on the caller's thread.
    int runs = 0;
    auto late = pasteboard_->watchChangeCount(start, [&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST_F(X11PasteboardTest, ChangeCountStartsAtOneWhenTheClipboardHoldsSomething) {
    auto owner = copy({"--text", "already there"});
    auto held = open(3000ms);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->changeCount(), 1);
    copy({"--clear"})->wait();
    auto empty = open(3000ms);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->changeCount(), 0);
}

TEST_F(X11PasteboardTest, ChangeCountIsReadWithoutTalkingToTheServer) {
    auto owner = copy({"--text", "held"});
    const auto count = waitForCount(1);

    // While another client holds the server grab, no request of ours would be answered.
    Display* grabber = test::openDisplay(display());
    ASSERT_NE(grabber, nullptr);
    XGrabServer(grabber);
    XSync(grabber, False);

    auto reads = std::async(std::launch::async, [this] {
        std::int64_t last = 0;
        for (int i = 0; i < 1'000'000; ++i) last = pasteboard_->changeCount();
        return last;
    });
    const auto status = reads.wait_for(20s);

    XUngrabServer(grabber);
    XCloseDisplay(grabber);
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(reads.get(), count);
}

TEST(X11PasteboardTypes, FromTargets) {
    struct Case {
        std::vector<std::string> targets;
        std::vector<Type> types;
    };
    const std::vector<Case> cases{
        {{}, {}},
        {{"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR", "INSERT_SELECTION", "INSERT_PROPERTY"},
         {}},
        {{"TARGETS", "UTF8_STRING", "STRING"}, {plain, "UTF8_STRING", "STRING"}},
        {{"image/png", "text/plain;charset=utf-8"}, {"image/png", plain, "text/plain;charset=utf-8"}},
        {{"STRING"}, {plain, "STRING"}},
        {{"TEXT", "text/plain", "COMPOUND_TEXT"}, {"TEXT", "text/plain", "COMPOUND_TEXT"}},
        {{"x-kde-passwordManagerHint", "UTF8_STRING"}, {concealed, plain, "UTF8_STRING"}},
        {{"org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint"}, {concealed}},
        {{"org.nspasteboard.TransientType", "org.nspasteboard.AutoGeneratedType"},
         {"org.nspasteboard.TransientType", "org.nspasteboard.AutoGeneratedType"}},
        {{plain, "UTF8_STRING"}, {plain, "UTF8_STRING"}},
        {{"image/png", "image/png"}, {"image/png"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(X11Pasteboard::typesFromTargets(c.targets), c.types) << ::testing::PrintToString(c.targets);
    }
}

TEST_F(X11PasteboardTest, TypesAsTheOwnerOffersThem) {
    struct Case {
        std::vector<std::string> args;
        std::vector<Type> types;
    };
    const std::vector<Case> cases{
        {{"--target", "MULTIPLE", "--target", "SAVE_TARGETS", "--target", "DELETE", "--target", "INCR", "--target",
          "INSERT_SELECTION", "--target", "INSERT_PROPERTY", "--target", "image/png"},
         {plain, "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "image/png"}},
        {{"--text-targets", "STRING", "--target", "x-kde-passwordManagerHint"}, {plain, "STRING", concealed}},
        {{"--text-targets", "UTF8_STRING", "--target", "org.nspasteboard.ConcealedType", "--target",
          "org.nspasteboard.TransientType"},
         {plain, "UTF8_STRING", concealed, "org.nspasteboard.TransientType"}},
        {{"--no-text", "--target", "image/png"}, {"image/png"}},
    };
    for (const auto& c : cases) {
        auto owner = copy(c.args);
        EXPECT_EQ(pasteboard_->types(), std::optional(c.types)) << ::testing::PrintToString(c.args);

        const auto items = pasteboard_->pasteboardItems();
        ASSERT_TRUE(items.has_value());
        ASSERT_EQ(items->size(), 1u);
        EXPECT_EQ(items->front()->types(), c.types);
    }
}

TEST_F(X11PasteboardTest, ConcealedTypeReadsThePasswordManagerHint) {
    auto owner = copy({"--target", "x-kde-passwordManagerHint"});
    EXPECT_EQ(pasteboard_->string(concealedType), "data:x-kde-passwordManagerHint");
    EXPECT_EQ(pasteboard_->string("x-kde-passwordManagerHint"), "data:x-kde-passwordManagerHint");
    EXPECT_EQ(pasteboard_->string("image/png"), std::nullopt);
}

TEST_F(X11PasteboardTest, PlainTextInEveryEncoding) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string text;
    };
    const std::vector<Case> cases{
        {"utf8", {"--text", "Grüße, 世界 🌍"}, "Grüße, 世界 🌍"},
        {"text/plain only", {"--text", "naïve", "--text-targets", "text/plain;charset=utf-8"}, "naïve"},
        {"latin1 only", {"--text", "café ÿ", "--text-targets", "STRING"}, "café ÿ"},
        {"empty", {"--text", ""}, ""},
        {"invalid utf8", {"--text-hex", "6869ff21e282", "--text-targets", "UTF8_STRING"},
         "hi\xEF\xBF\xBD!\xEF\xBF\xBD"},
        {"surrogate and overlong", {"--text-hex", "eda080c0af41", "--text-targets", "UTF8_STRING"},
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "A"},
        {"1 MiB by INCR", {"--large-text", "1048576"}, largeText(1 << 20)},
    };
    for (const auto& c : cases) {
        auto owner = copy(c.args);
        const auto text = pasteboard_->string(plainTextType);
        ASSERT_TRUE(text.has_value()) << c.name;
        EXPECT_EQ(text->size(), c.text.size()) << c.name;
        EXPECT_TRUE(*text == c.text) << c.name;
    }
}

// The write side as one call makes it: clear, declare, write.
void writeText(Pasteboard& board, const std::string& text, std::vector<Type> types) {
    board.clearContents();
    board.declareTypes(types);
    board.writeObjects({text});
}

TEST_F(X11PasteboardTest, WrittenTextIsServedToOtherClientsAndToOurselves) {
    auto other = open(3000ms);
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"beyond the basic plane", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8C\x8D \xF0\x9D\x84\x9E"},
        {"empty", ""},
        {"1 MiB by INCR", largeText(1 << 20)},
    };
    for (const auto& c : cases) {
        const auto before = pasteboard_->changeCount();
        writeText(*pasteboard_, c.text, {plain});
        // Each write is a take-over of ours, seen before it returns.
        EXPECT_GE(pasteboard_->changeCount(), before + 3) << c.name;
        for (auto* reader : {other.get(), pasteboard_.get()}) {
            const auto text = reader->string(plainTextType);
            ASSERT_TRUE(text.has_value()) << c.name;
            EXPECT_EQ(text->size(), c.text.size()) << c.name;
            EXPECT_TRUE(*text == c.text) << c.name;
        }
    }
    pasteboard_->clearContents();
    EXPECT_EQ(other->types(), std::optional(std::vector<Type>{}));
    EXPECT_EQ(other->string(plainTextType), std::nullopt);
}

TEST_F(X11PasteboardTest, WrittenTypesAreOfferedInOrderAndFurtherTypesAreRefused) {
    auto other = open(3000ms);
    ASSERT_NE(other, nullptr);
    writeText(*pasteboard_, "a\xF0\x9F\x98\x80\xC3\xA9", {plain, "com.example.marker", concealed, plain});
    const std::vector<Type> types{plain, "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "com.example.marker",
                                  concealed};
    EXPECT_EQ(other->types(), std::optional(types));
    EXPECT_EQ(other->string("com.example.marker"), std::nullopt);
    EXPECT_EQ(other->string(concealedType), std::nullopt);
    EXPECT_EQ(other->string("STRING"), "a?\xC3\xA9");
    EXPECT_EQ(other->string("text/plain;charset=utf-8"), "a\xF0\x9F\x98\x80\xC3\xA9");
}

// The resident memory of this process, in KiB.
long residentKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// Every answer shares the text written, Latin-1 included: a requestor that asks for it again and again
// and never takes the answers does not make the owner hold it once more for each request.
TEST_F(X11PasteboardTest, AnswersShareTheTextWritten) {
    const std::size_t size = 4u << 20;
    writeText(*pasteboard_, std::string(size, 'a'), {plain});
    Display* requestor = XOpenDisplay(display().c_str());
    ASSERT_NE(requestor, nullptr);
    const Window window = XCreateSimpleWindow(requestor, DefaultRootWindow(requestor), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(requestor, "CLIPBOARD", False);
    const long before = residentKib();
    constexpr int requests = 16;
    for (const char* target : {"STRING", "UTF8_STRING"}) {
        for (int i = 0; i < requests; ++i) {
            const Atom property = XInternAtom(requestor, ("VX_TEST_" + std::to_string(i)).c_str(), False);
            XConvertSelection(requestor, clipboard, XInternAtom(requestor, target, False), property, window, CurrentTime);
        }
    }
    XFlush(requestor);
    // Every request is answered (an INCR transfer begins, which is never taken).
    int answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (answered < 2 * requests && std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (XCheckTypedWindowEvent(requestor, window, SelectionNotify, &event)) {
            ++answered;
        } else {
            std::this_thread::sleep_for(2ms);
        }
    }
    EXPECT_EQ(answered, 2 * requests);
    [[maybe_unused]] const long grown = residentKib() - before;
    // The Latin-1 text once, not once per request (16 times 4 MiB). (The thread sanitizer's shadow
    // grows with every byte written, several times over.)
#if !defined(__SANITIZE_THREAD__)
    EXPECT_LT(grown, static_cast<long>(3 * size / 1024)) << "KiB";
#endif
    XCloseDisplay(requestor);
}

TEST_F(X11PasteboardTest, AnotherOwnerEndsOurs) {
    writeText(*pasteboard_, "ours", {plain, "com.example.marker"});
    const auto ours = pasteboard_->changeCount();
    auto theirs = copy({"--text", "theirs"});
    EXPECT_EQ(waitForCount(ours + 1), ours + 1);
    EXPECT_EQ(pasteboard_->string(plainTextType), "theirs");
    theirs->stop();
    EXPECT_EQ(waitForCount(ours + 2), ours + 2);
    // Nobody owns it now: ours does not come back.
    EXPECT_EQ(pasteboard_->pasteboardItems(), std::optional(ItemList{}));
    // A later write starts afresh: the types declared for the ended offer are gone.
    pasteboard_->writeObjects({"again"});
    EXPECT_EQ(pasteboard_->types(),
              std::optional(std::vector<Type>{plain, "UTF8_STRING", "text/plain;charset=utf-8", "STRING"}));
    EXPECT_EQ(pasteboard_->string(plainTextType), "again");
}

TEST_F(X11PasteboardTest, NoOwnerAndNoText) {
    auto clear = copy({"--clear"});
    EXPECT_EQ(pasteboard_->types(), std::nullopt);
    EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
    EXPECT_EQ(pasteboard_->pasteboardItems(), std::optional(ItemList{}));

    auto image = copy({"--no-text", "--target", "image/png"});
    EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
    EXPECT_EQ(pasteboard_->string("image/png"), "data:image/png");
}

TEST_F(X11PasteboardTest, HungOwnerCostsOneTimeOut) {
    pasteboard_ = open(X11Pasteboard::Options{}.conversionTimeout);
    ASSERT_NE(pasteboard_, nullptr);
    auto hung = copy({"--no-answer"});
    for (int round = 0; round < 2; ++round) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
        EXPECT_EQ(pasteboard_->types(), std::nullopt);
        // Two reads of about 500 ms each; generous for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    }
    hung->stop();

    // A slow TARGETS answer costs the types, not the text.
    auto slow = copy({"--text", "slow", "--targets-delay-ms", "1000"});
    EXPECT_EQ(pasteboard_->types(), std::nullopt);
    EXPECT_EQ(pasteboard_->string(plainTextType), "slow");
    slow->stop();
    auto quick = copy({"--text", "quick", "--text-targets", "UTF8_STRING"});
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pasteboard_->types(), std::optional(std::vector<Type>{plain, "UTF8_STRING"}));
    EXPECT_EQ(pasteboard_->string(plainTextType), "quick");
}

TEST_F(X11PasteboardTest, LateAnswerOfAFormerOwnerIsNotTaken) {
    auto pasteboard = open(1500ms);
    ASSERT_NE(pasteboard, nullptr);

    // The former owner answers 2.7 s after the first request, while the second read (from
    // 2.2 s) waits for the new owner, whose answer comes 1 s after it asked.
    auto former = copy({"--no-text", "--target", "former/type", "--targets-delay-ms", "2700"});
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(pasteboard->types(), std::nullopt);
    auto current = copy({"--no-text", "--target", "current/type", "--targets-delay-ms", "1000"});
    std::this_thread::sleep_until(asked + 2200ms);
    EXPECT_EQ(pasteboard->types(), std::optional(std::vector<Type>{"current/type"}));
}

// Owners that answer against the protocol. Each answer is read as it comes: nothing ends the
// reader, a list that is not a list of atoms is none, and the next copy reads as usual.
TEST_F(X11PasteboardTest, HostileOwnersEndNothing) {
    const std::vector<Type> textTypes{plain, "UTF8_STRING", "text/plain;charset=utf-8", "STRING"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::vector<Type>> types;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {"bad atom id in TARGETS", {"--hostile", "targets-bad-atom"}, textTypes, "hello"},
        {"TARGETS in 8-bit items", {"--hostile", "targets-format-8"}, std::nullopt, "hello"},
        {"TARGETS in 16-bit items", {"--hostile", "targets-format-16"}, std::nullopt, "hello"},
        {"TARGETS of type STRING", {"--hostile", "targets-type-string"}, std::nullopt, "hello"},
        {"text of type ATOM", {"--hostile", "text-type-atom"}, textTypes, std::nullopt},
        {"replies of 0 items", {"--hostile", "empty-replies"}, std::vector<Type>{}, ""},
        {"UTF8_STRING not UTF-8", {"--text-hex", "c3ff", "--text-targets", "UTF8_STRING"},
         std::vector<Type>{plain, "UTF8_STRING"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"INCR of announced size 0", {"--hostile", "incr-size-0", "--text", "incremental", "--incr-chunk", "4"},
         textTypes, "incremental"},
    };
    for (const auto& c : cases) {
        auto owner = copy(c.args);
        EXPECT_EQ(pasteboard_->types(), c.types) << c.name;
        EXPECT_EQ(pasteboard_->string(plainTextType), c.text) << c.name;
        auto next = copy({"--text", std::string("after ") + c.name});
        EXPECT_EQ(pasteboard_->string(plainTextType), std::string("after ") + c.name);
        EXPECT_FALSE(pasteboard_->displayLost()) << c.name;
    }

    // The owner goes between TARGETS and the text: no text, and no time-out waited for it.
    pasteboard_ = open(20s);
    ASSERT_NE(pasteboard_, nullptr);
    auto vanishing = copy({"--hostile", "vanish-after-targets"});
    EXPECT_EQ(pasteboard_->types(), textTypes);
    vanishing->wait();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    auto next = copy({"--text", "after vanishing"});
    EXPECT_EQ(pasteboard_->string(plainTextType), "after vanishing");
}

// A text larger than the reader may hold is not read to its end: it reads as none, by any of
// the text targets, and the next copy reads as usual.
TEST_F(X11PasteboardTest, TextBeyondTheReadLimitIsNone) {
    pasteboard_ = open(3000ms, 100000);
    ASSERT_NE(pasteboard_, nullptr);
    for (const char* size : {"100001", "1000000"}) {
        for (const std::string incrChunk : {"65536", "4000000"}) {
            auto owner = copy({"--large-text", size, "--incr-chunk", incrChunk});
            EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt) << size << " " << incrChunk;
        }
    }
    auto announcedSmall = copy({"--large-text", "1000000", "--hostile", "incr-size-0"});
    EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
    // The limit holds for what a text becomes: Latin-1 and repaired UTF-8 grow as they convert.
    const std::vector<std::vector<std::string>> growing{
        {"--fill-text", "60000", "e9", "--text-targets", "STRING"},
        {"--fill-text", "40000", "ff", "--text-targets", "UTF8_STRING"},
        {"--fill-text", "40000", "ff", "--text-targets", "UTF8_STRING", "--incr-chunk", "4096"},
    };
    for (const auto& args : growing) {
        auto owner = copy(args);
        EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt) << ::testing::PrintToString(args);
    }
    // Text in 32-bit items is no text, however it is sent.
    for (const std::string incrChunk : {"65536", "4096"}) {
        auto owner = copy({"--text", "four", "--text-format", "32", "--incr-chunk", incrChunk});
        EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt) << incrChunk;
    }
    auto growsToTheLimit = copy({"--fill-text", "50000", "e9", "--text-targets", "STRING", "--incr-chunk", "4096"});
    std::string accents;
    for (int i = 0; i < 50000; ++i) accents += "\xC3\xA9";
    EXPECT_TRUE(pasteboard_->string(plainTextType) == accents);
    auto fits = copy({"--large-text", "100000"});
    EXPECT_EQ(pasteboard_->string(plainTextType), largeText(100000));
}

// A text too large to be read, or cut off by the reader, is still the user's copy: the owner must
// live on and serve it whole to anyone else. (xclip and xsel end on the first X error, such as a
// chunk written to a window the reader destroyed when it gave up.)
TEST_F(X11PasteboardTest, AnOwnerOfATextTooLargeToReadLivesOnAndServesIt) {
    test::TemporaryFolder folder;
    const std::string text = largeText(3 << 20);
    const auto file = folder / "text";
    test::writeText(file, text);
    const auto small = open(3000ms, 1 << 20);
    ASSERT_NE(small, nullptr);
    for (const auto owner : {test::DesktopOwner::xclip, test::DesktopOwner::xsel}) {
        const std::string row(test::nameOf(owner));
        auto process = test::startDesktopOwner(display(), owner, file.string());
        EXPECT_EQ(small->string(plainTextType), std::nullopt) << row;
        const auto read = pasteboard_->string(plainTextType);
        ASSERT_TRUE(read) << row;
        EXPECT_TRUE(*read == text) << row;
        process->stop();
    }
}

// The clipboard as the desktop's own owners serve it, each with a short text and with one large
// enough for INCR (xclip announces INCR with no size at all): read whole, with its types.
TEST_F(X11PasteboardTest, DesktopOwnersAreReadWhole) {
    test::TemporaryFolder folder;
    const std::string shortText = "caf\xC3\xA9 \xE2\x82\xAC 1";
    const std::string longText = largeText(3 << 20);
    for (const auto owner : {test::DesktopOwner::xclip, test::DesktopOwner::xsel, test::DesktopOwner::qt}) {
        for (const auto& text : {shortText, longText}) {
            const auto file = folder / "text";
            test::writeText(file, text);
            const std::string row = std::string(test::nameOf(owner)) + " " + std::to_string(text.size());
            auto process = test::startDesktopOwner(display(), owner, file.string());
            const auto types = pasteboard_->types();
            ASSERT_TRUE(types) << row;
            EXPECT_NE(std::find(types->begin(), types->end(), plain), types->end()) << row;
            const auto read = pasteboard_->string(plainTextType);
            ASSERT_TRUE(read) << row;
            EXPECT_EQ(read->size(), text.size()) << row;
            EXPECT_TRUE(*read == text) << row;
            process->stop();
        }
    }
}

// Every decision about one copy is taken on the list of types read first: the item's types are
// that list, whatever the owner answers later, and a list that cannot be read is no item at all
// (never an item that claims to have no types).
TEST_F(X11PasteboardTest, ItemsAreTheTypesReadFirstOrNone) {
    pasteboard_ = open(400ms);
    ASSERT_NE(pasteboard_, nullptr);
    const std::vector<Type> marked{plain, "UTF8_STRING", "text/plain;charset=utf-8", "STRING", concealed};
    for (const char* failure : {"slow", "refused", "wrong-type"}) {
        auto owner = copy({"--text", "secret", "--target", "x-kde-passwordManagerHint", "--fail-after", "1", failure});
        EXPECT_EQ(pasteboard_->types(), marked) << failure;
        const auto items = pasteboard_->pasteboardItems();
        ASSERT_TRUE(items && items->size() == 1) << failure;
        EXPECT_EQ(items->front()->types(), marked) << failure;
    }
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const std::vector<Case> unreadable{
        {"no answer", {"--no-answer"}},
        {"refused", {"--fail-after", "0", "refused"}},
        {"TARGETS in 8-bit items", {"--hostile", "targets-format-8"}},
        {"TARGETS of type STRING", {"--hostile", "targets-type-string"}},
    };
    for (const auto& c : unreadable) {
        auto owner = copy(c.args);
        EXPECT_EQ(pasteboard_->pasteboardItems(), std::nullopt) << c.name;
    }
    auto none = copy({"--clear"});
    EXPECT_EQ(pasteboard_->pasteboardItems(), std::optional(ItemList{}));
}

// A list of types costs what it can yield, not what it repeats: one of 1 M items naming one atom
// reads as that one type, and a list of more distinct types than any owner offers is none.
// (scripts/bench-helper measures 4 M items end to end.)
TEST_F(X11PasteboardTest, LongTypeListsCostTheirDistinctTypes) {
    auto repeating = copy({"--text-targets", "UTF8_STRING", "--targets-repeat", "1000000", "--incr-chunk", "1048576"});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pasteboard_->types(), std::optional(std::vector<Type>{plain, "UTF8_STRING"}));
    // Moments of the owner's sending; naming each item would take minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);

    auto distinct = copy({"--targets-distinct", "5000"});
    EXPECT_EQ(pasteboard_->types(), std::nullopt);
    EXPECT_EQ(pasteboard_->pasteboardItems(), std::nullopt);
    auto fewer = copy({"--text-targets", "UTF8_STRING", "--targets-distinct", "4000"});
    const auto types = pasteboard_->types();
    ASSERT_TRUE(types);
    EXPECT_EQ(types->size(), 4002u);

    // Few types, but with names longer in all than any owner's (an atom's name may be 64 KiB).
    auto longNames = copy({"--targets-distinct", "300", "--target-name-bytes", "8192"});
    EXPECT_EQ(pasteboard_->types(), std::nullopt);
    EXPECT_EQ(pasteboard_->pasteboardItems(), std::nullopt);
    auto longButFew = copy({"--text-targets", "UTF8_STRING", "--targets-distinct", "8", "--target-name-bytes", "8192"});
    const auto named = pasteboard_->types();
    ASSERT_TRUE(named);
    ASSERT_EQ(named->size(), 10u);
    EXPECT_EQ(named->back().size(), 8192u);
}

// The time-out counts only time in which the owner makes no progress: a transfer whose chunks
// each come well within it is read however long it lasts in all, and one that stops costs one.
TEST_F(X11PasteboardTest, SlowButSteadyTransfersAreReadWhole) {
    pasteboard_ = open(800ms);
    ASSERT_NE(pasteboard_, nullptr);
    // 80 chunks 250 ms apart: 20 s in all, 25 time-outs.
    auto steady = copy({"--large-text", "327680", "--incr-chunk", "4096", "--chunk-delay-ms", "250"});
    EXPECT_TRUE(pasteboard_->string(plainTextType) == largeText(327680));

    auto stopping = copy({"--large-text", "262144", "--incr-chunk", "4096", "--chunk-delay-ms", "60000"});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 30s);
}

TEST_F(X11PasteboardTest, OwnerVanishingMidTransferEndsNothing) {
    pasteboard_ = open(20s);
    ASSERT_NE(pasteboard_, nullptr);
    auto vanishing = copy({"--large-text", "1048576", "--vanish-mid-transfer"});
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pasteboard_->string(plainTextType), std::nullopt);
    // Ended by the owner's going, not by the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    vanishing->wait();

    auto next = copy({"--text", "after"});
    EXPECT_EQ(pasteboard_->string(plainTextType), "after");
    EXPECT_FALSE(pasteboard_->displayLost());
}

TEST(X11PasteboardDisplay, NoDisplayAtStartIsToldOnce) {
    FailureLog failures;
    X11Pasteboard::Options options;
    options.displayName = ":59999";
    options.onDisplayFailure = failures.handler();
    EXPECT_EQ(X11Pasteboard::create(std::move(options)), nullptr);
    ASSERT_EQ(failures.count(), 1u);
    EXPECT_NE(failures.messages()[0].find(":59999"), std::string::npos);
    EXPECT_EQ(failures.messages()[0].find('\n'), std::string::npos);
}

TEST(X11PasteboardDisplay, DefaultActionExitsWithStatus69) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    X11Pasteboard::Options options;
    options.displayName = ":59999";
    EXPECT_EXIT(X11Pasteboard::create(std::move(options)), ::testing::ExitedWithCode(69),
                "cannot open the X display \":59999\"");
}

// The pasteboard and the workspace each notice a lost display on their own threads; the process
// prints its one line once, however many of them get there at the same moment.
void failFromManyThreadsAtOnce() {
    constexpr int threads = 8;
    std::atomic<int> waiting{threads};
    std::vector<std::thread> failing;
    for (int i = 0; i < threads; ++i) {
        failing.emplace_back([&waiting] {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) {
            }
            x11::exitOnDisplayFailure("vx: lost the X display \":7\"");
        });
    }
    for (auto& thread : failing) thread.join();
}

TEST(X11PasteboardDisplay, ConcurrentFailuresPrintOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int round = 0; round < 5; ++round) {
        EXPECT_EXIT(failFromManyThreadsAtOnce(), ::testing::ExitedWithCode(69),
                    "^vx: lost the X display \":7\"\n$")
            << "round " << round;
    }
}

TEST(X11PasteboardDisplay, LostDisplayIsToldOnceAndReadsEndQuietly) {
    Xvfb xvfb;
    FailureLog failures;
    X11Pasteboard::Options options;
    options.displayName = xvfb.displayName();
    options.onDisplayFailure = failures.handler();
    auto pasteboard = X11Pasteboard::create(std::move(options));
    ASSERT_NE(pasteboard, nullptr);
    auto owner = startClipboardClient(xvfb.displayName(), {"--text", "x"});
    EXPECT_EQ(pasteboard->string(plainTextType), "x");

    xvfb.kill();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (failures.count() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(failures.count(), 1u);
    EXPECT_TRUE(pasteboard->displayLost());
    EXPECT_EQ(pasteboard->types(), std::nullopt);
    EXPECT_EQ(pasteboard->string(plainTextType), std::nullopt);
    EXPECT_EQ(pasteboard->pasteboardItems(), std::nullopt);
    pasteboard.reset();
    EXPECT_EQ(failures.count(), 1u);
}

// A write to a server that is gone raises SIGPIPE; its default action would end the process before
// Xlib sees the failed write, silently and with the wrong status. The loss is told instead.
TEST(X11PasteboardDisplay, WritingToALostDisplayTellsTheLossInsteadOfEndingTheProcess) {
    Xvfb xvfb;
    FailureLog failures;
    x11::DisplayFailure failure(xvfb.displayName(), failures.handler());
    Display* dpy = failure.open();
    ASSERT_NE(dpy, nullptr);
    XSync(dpy, False);

    xvfb.kill();
    // Xlib's own writes hit this only when the server goes between its poll and its write; the
    // connection's socket shows it every time.
    const char byte = 0;
    errno = 0;
    EXPECT_EQ(::write(ConnectionNumber(dpy), &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    XSync(dpy, False);
    EXPECT_TRUE(failure.lost());
    EXPECT_EQ(failures.count(), 1u);
    XCloseDisplay(dpy);
}

}  // namespace
}  // namespace vx::pasteboard
