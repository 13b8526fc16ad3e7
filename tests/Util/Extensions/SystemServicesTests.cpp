/*
 * Tests the system-facing helpers: recognition languages, lookup of running processes by pid,
 * rectangle hashing, control states and the shared translation notification name. Test doubles of
 * `TextRecognitionRequest` show how `supportedRecognitionLanguagesOrEmpty` handles a failing
 * engine and a working one. The Tesseract tests set `TESSDATA_PREFIX` to control which trained
 * data the engine sees. The process test forks and reaps a child, so it has a pid that no longer
 * names a process.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Util/Extensions/CGRect.hpp"
#include "Util/Extensions/ControlStateValue.hpp"
#include "Util/Extensions/Ext+RunningApplication.hpp"
#include "Util/Extensions/Ext+TextRecognition.hpp"
#include "Util/Extensions/Notification.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "text_recognition/TesseractTextRecognitionRequest.hpp"

namespace {

class FailingRequest final : public vx::TextRecognitionRequest {
public:
    std::vector<std::string> supportedRecognitionLanguages() const override {
        throw std::runtime_error("no engine");
    }
};

class FixedRequest final : public vx::TextRecognitionRequest {
public:
    std::vector<std::string> supportedRecognitionLanguages() const override { return {"en", "de"}; }
};

TEST(RecognitionLanguages, FailuresBecomeTheEmptyList) {
    // A request that throws gives an empty list, and one that works has its list passed on in the
    // same order.
    EXPECT_TRUE(vx::supportedRecognitionLanguagesOrEmpty(FailingRequest()).empty());
    EXPECT_EQ(vx::supportedRecognitionLanguagesOrEmpty(FixedRequest()), (std::vector<std::string>{"en", "de"}));
}

TEST(RecognitionLanguages, TesseractDataNamesAsLanguageTags) {
    // Data file names map to language tags. Script suffixes become script subtags, while the
    // vertical and old variants map to the base language. Orientation and equation data give an
    // empty tag, and so do empty or capitalised names.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"eng", "en"},        {"deu", "de"},           {"chi_sim", "zh-Hans"}, {"chi_tra", "zh-Hant"},
        {"chi_sim_vert", "zh-Hans"}, {"srp_latn", "sr-Latn"}, {"ita_old", "it"}, {"heb", "he"},
        {"osd", ""},          {"equ", ""},             {"", ""},               {"Eng", ""},
    };
    for (const auto& [name, tag] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(vx::languageTagOfTesseractData(name), tag);
    }
}

TEST(RecognitionLanguages, TesseractWithTheInstalledEnglishData) {
    // This test needs English data installed on the machine. It also checks that orientation data
    // is never listed and that no language appears twice.
    const auto languages = vx::supportedRecognitionLanguagesOrEmpty(vx::TesseractTextRecognitionRequest());
    EXPECT_NE(std::ranges::find(languages, "en"), languages.end());
    EXPECT_EQ(std::ranges::find(languages, "osd"), languages.end());
    EXPECT_EQ(std::unordered_set<std::string>(languages.begin(), languages.end()).size(), languages.size());
}

TEST(RecognitionLanguages, TesseractWithoutDataCannotStartAndSaysNothing) {
    vx::test::TemporaryFolder empty;
    // The prefix ends with a slash and points at an empty folder, so no data can be found.
    vx::test::ScopedEnvironment prefix("TESSDATA_PREFIX", empty.path().string() + "/");
    ::testing::internal::CaptureStderr();  // descriptor 2 itself, where the engine writes
    // A direct call throws `TextRecognitionError`, the or-empty helper turns that into an empty
    // list, and the captured stderr shows that neither call printed anything.
    EXPECT_THROW(vx::TesseractTextRecognitionRequest().supportedRecognitionLanguages(), vx::TextRecognitionError);
    EXPECT_TRUE(vx::supportedRecognitionLanguagesOrEmpty(vx::TesseractTextRecognitionRequest()).empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The data's file names are the languages, English or not; the engine need not load them to list them.
TEST(RecognitionLanguages, TesseractListsWhicheverDataIsInstalled) {
    vx::test::TemporaryFolder data;
    vx::test::ScopedEnvironment prefix("TESSDATA_PREFIX", data.path().string() + "/");
    // The file's content is not valid data, yet it is still listed as "de", because only the name
    // is read.
    vx::test::writeText(data / "deu.traineddata", "German data");
    EXPECT_EQ(vx::TesseractTextRecognitionRequest().supportedRecognitionLanguages(), std::vector<std::string>{"de"});
    vx::test::writeText(data / "chi_sim.traineddata", "Chinese data");
    // Orientation data and files without the data suffix are left out of the list.
    vx::test::writeText(data / "osd.traineddata", "orientation data");
    vx::test::writeText(data / "notes.txt", "not data");
    EXPECT_EQ(vx::TesseractTextRecognitionRequest().supportedRecognitionLanguages(),
              (std::vector<std::string>{"zh-Hans", "de"}));
}

TEST(RunningApplicationByPid, LiveGoneAndInvalid) {
    // The test process itself must be found, with its own pid reported back.
    const auto self = vx::runningApplication(::getpid());
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->processIdentifier, ::getpid());
    // The optional overload gives the same answer as the plain one when a pid is present.
    EXPECT_EQ(vx::runningApplication(std::optional<pid_t>(::getpid())), self);

    // The child exits at once, and `waitpid` reaps it, so its pid no longer names a live process
    // when it is looked up below.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    // Pid 0, pid -1 and the reaped child all give `nullopt`, as does an empty optional.
    for (const pid_t pid : {pid_t{0}, pid_t{-1}, child}) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(vx::runningApplication(pid), std::nullopt);
    }
    EXPECT_EQ(vx::runningApplication(std::optional<pid_t>()), std::nullopt);
}

TEST(CGRectHashing, SignedZerosHashAlikeAndCompareEqual) {
    // Equality and hashing must treat -0.0 and 0.0 as the same, or equal rectangles would land in
    // different hash buckets.
    const vx::CGRect positive{0.0, 0.0, 0.0, 0.0};
    const vx::CGRect negative{-0.0, -0.0, -0.0, -0.0};
    const vx::CGRect negativeWidth{1.5, 2.5, -0.0, 4.0};
    const vx::CGRect positiveWidth{1.5, 2.5, 0.0, 4.0};
    EXPECT_EQ(positive, negative);
    EXPECT_EQ(std::hash<vx::CGRect>{}(positive), std::hash<vx::CGRect>{}(negative));
    EXPECT_EQ(negativeWidth, positiveWidth);
    EXPECT_EQ(std::hash<vx::CGRect>{}(negativeWidth), std::hash<vx::CGRect>{}(positiveWidth));
    // The order of the components counts.
    EXPECT_NE((vx::CGRect{1, 2, 3, 4}), (vx::CGRect{2, 1, 3, 4}));
    EXPECT_NE(std::hash<vx::CGRect>{}(vx::CGRect{1, 2, 3, 4}), std::hash<vx::CGRect>{}(vx::CGRect{2, 1, 3, 4}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN components make two rectangles unequal, in line with floating-point comparison.
    EXPECT_NE((vx::CGRect{nan, 0, 0, 0}), (vx::CGRect{nan, 0, 0, 0}));
    // The two zero rectangles and the two width-zero rectangles collapse, leaving two entries.
    const std::unordered_set<vx::CGRect> set = {positive, negative, negativeWidth, positiveWidth};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ControlState, IsOneReadAndSet) {
    // Only `on` reads as one. Off, mixed and the raw value 2 all read as not one.
    const std::vector<std::pair<vx::ControlStateValue, bool>> reads = {
        {vx::ControlStateValue::off(), false},
        {vx::ControlStateValue::on(), true},
        {vx::ControlStateValue::mixed(), false},
        {vx::ControlStateValue{2}, false},
    };
    for (const auto& [state, one] : reads) {
        SCOPED_TRACE(state.rawValue);
        EXPECT_EQ(vx::isOne(state), one);
    }
    vx::ControlStateValue state = vx::ControlStateValue::mixed();
    // Setting from `mixed` still gives exactly `on` for true and `off` for false.
    vx::setIsOne(state, true);
    EXPECT_EQ(state, vx::ControlStateValue::on());
    vx::setIsOne(state, false);
    EXPECT_EQ(state, vx::ControlStateValue::off());
}

TEST(DidTranslate, OneNameMadeOnceForAllThreads) {
    // Eight threads fetch the name at the same time. Every address must be the same, which shows a
    // single instance is created and shared.
    std::vector<const vx::Notification::Name*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &vx::didTranslate(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto* name : seen) {
        EXPECT_EQ(name, &vx::didTranslate());
    }
    EXPECT_EQ(vx::didTranslate().rawValue, "TranslatorViewModel.didTranslate");
}

}  // namespace
