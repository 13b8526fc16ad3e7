#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VXDependencies/UserDefaults+Serializable.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/DefaultValues.hpp"
#include "support/files/TemporaryFolder.hpp"
#include "support/xvfb/ChildProcess.hpp"

using vx::URL;
using Date = std::chrono::system_clock::time_point;

namespace {

enum class Switch : std::int64_t { off, on };

struct Pair {
    std::int64_t first = 0;
    std::string second;
};

std::string base64(const vx::Data& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        group |= n > 1 ? static_cast<std::uint32_t>(bytes[i + 1]) << 8 : 0;
        group |= n > 2 ? bytes[i + 2] : 0;
        for (std::size_t k = 0; k < 4; ++k) {
            out.push_back(k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3F] : '=');
        }
    }
    return out;
}

// Runs a program to its end and gives its first line of output, or "<status N>" when it fails.
std::string firstLineOf(std::vector<std::string> argv) {
    vx::test::ChildProcess child(std::move(argv));
    const std::optional<std::string> line = child.readLine();
    const std::optional<int> status = child.wait();
    if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        return "<status " + std::to_string(status ? *status : -1) + ">";
    }
    return line.value_or("");
}

// Every test gets a private XDG_CONFIG_HOME, so the live suite's file lives in its temporary folder.
class LiveSuite : public ::testing::Test {
protected:
    std::filesystem::path suiteFile() const {
        return folder_.path() / "preferences" / (std::string(vx::appGroupSuiteName) + ".plist");
    }

    vx::test::TemporaryFolder folder_;
    vx::test::ScopedEnvironment configHome_{"XDG_CONFIG_HOME", folder_.path().string()};
};

}  // namespace

template <>
struct vx::CaseIterableTraits<Switch> {
    static std::vector<Switch> allCases() { return {Switch::off, Switch::on}; }
};
template <>
struct vx::UserDefaultsSerializableTraits<Switch> : vx::StoredAsRawValue<Switch> {};

template <>
struct vx::plist::Coding<Pair> {
    static void encode(const Pair& pair, Encoder& encoder) {
        auto container = encoder.container();
        container.encode(pair.first, "first");
        container.encode(pair.second, "second");
    }
    static Pair decode(Decoder& decoder) {
        auto container = decoder.container();
        return Pair{container.decode<std::int64_t>("first"), container.decode<std::string>("second")};
    }
};
template <>
struct vx::UserDefaultsSerializableTraits<Pair> : vx::StoredAsCodedValue<Pair> {};

TEST_F(LiveSuite, EveryKindOfValueWrittenHereReadsBackInAnotherProcess) {
    const Date reference(std::chrono::seconds(978'307'200));
    const vx::Data pairData = vx::plist::PropertyListEncoder().encode(Pair{3, "x"});
    struct Row {
        const char* key;
        std::function<void(vx::defaults::UserDefaults&)> write;
        std::string json;
    };
    const std::vector<Row> rows = {
        {"bool", [](auto& s) { vx::setSerializable(s, true, "bool"); }, "true"},
        {"int", [](auto& s) { vx::setSerializable(s, std::int64_t{-5}, "int"); }, "-5"},
        {"uint", [](auto& s) { vx::setSerializable(s, std::numeric_limits<std::uint64_t>::max(), "uint"); },
         "18446744073709551615"},
        {"float", [](auto& s) { vx::setSerializable(s, 0.5f, "float"); }, "0.5"},
        {"double", [](auto& s) { vx::setSerializable(s, 0.25, "double"); }, "0.25"},
        {"string", [](auto& s) { vx::setSerializable(s, std::string("h\xc3\xa9llo"), "string"); },
         "\"h\xc3\xa9llo\""},
        {"data", [](auto& s) { vx::setSerializable(s, vx::Data{0, 1, 2}, "data"); }, R"({"$data":"AAEC"})"},
        {"url", [](auto& s) { vx::setSerializable(s, *URL::fromString("https://example.org/a"), "url"); },
         "\"https://example.org/a\""},
        {"date", [&](auto& s) { vx::setSerializable(s, reference, "date"); },
         R"({"$data":")" + base64(*vx::storedValue(reference)) + R"("})"},
        {"array", [](auto& s) { vx::setSerializable(s, std::vector<std::string>{"b", "a"}, "array"); },
         R"(["b","a"])"},
        {"set", [](auto& s) { vx::setSerializable(s, std::set<std::string>{"y", "x"}, "set"); }, R"(["x","y"])"},
        {"dictionary",
         [](auto& s) { vx::setSerializable(s, std::map<std::string, URL>{{"home", *URL::fromString("file:///h/")}}, "dictionary"); },
         R"({"home":"file:///h/"})"},
        {"raw", [](auto& s) { vx::setSerializable(s, Switch::on, "raw"); }, "1"},
        {"coded", [](auto& s) { vx::setSerializable(s, Pair{3, "x"}, "coded"); },
         R"({"$data":")" + base64(pairData) + R"("})"},
    };
    {
        const auto store = vx::openSuiteOrStop(vx::appGroupSuiteName);
        for (const Row& row : rows) {
            row.write(*store);
        }
    }
    for (const Row& row : rows) {
        EXPECT_EQ(firstLineOf({VX_DEFAULTS_TOOL, std::string(vx::appGroupSuiteName), "read", row.key}), row.json)
            << row.key;
    }

    // A date's data is a property list of its own that another reader takes for {"date": datetime}.
    const char* script =
        "import datetime, plistlib, sys\n"
        "top = plistlib.load(open(sys.argv[1], 'rb'))\n"
        "inner = plistlib.loads(top['date'])\n"
        "print('ok' if inner == {'date': datetime.datetime(2001, 1, 1)} else repr(inner))\n";
    EXPECT_EQ(firstLineOf({VX_PYTHON, "-c", script, suiteFile().string()}), "ok");
}

TEST_F(LiveSuite, MocksNamedLikeTheLiveSuiteLeaveItsFileAlone) {
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    vx::setSerializable(*live, std::string("live"), "k");
    const std::string before = vx::test::readText(suiteFile());

    vx::MockUserDefaults first{std::string(vx::appGroupSuiteName)};
    EXPECT_EQ(first.object("k"), std::nullopt);
    vx::setSerializable(first, std::string("mock"), "k");
    vx::MockUserDefaults second{std::string(vx::appGroupSuiteName)};
    EXPECT_EQ(second.object("k"), std::nullopt);
    second.remove("k");

    EXPECT_EQ(vx::test::readText(suiteFile()), before);
    EXPECT_EQ(vx::serializableValue<std::string>(*live, "k"), "live");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path() / "preferences"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(LiveSuite, RegisteringWritesNothingToTheSuitesFile) {
    const auto live = vx::openSuiteOrStop(vx::appGroupSuiteName);
    vx::registerSerializable(*live, true, "flag");
    EXPECT_EQ(vx::serializableValue<bool>(*live, "flag"), true);
    EXPECT_FALSE(std::filesystem::exists(suiteFile()));
}

TEST_F(LiveSuite, LiveAndPreviewShareOneStoreOfTheAppGroupSuite) {
    const auto live = vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::live);
    EXPECT_EQ(vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::live), live);
    EXPECT_EQ(vx::deps::defaultValue<vx::UserDefaultsKey>(vx::deps::DependencyContext::preview), live);
    const auto* file = dynamic_cast<vx::defaults::FileUserDefaults*>(live.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->path(), suiteFile().string());
}

TEST(LiveSuiteDeathTest, AnInvalidSuiteNameStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(vx::openSuiteOrStop("../escape"), "cannot open the user-defaults suite \"../escape\"");
}
