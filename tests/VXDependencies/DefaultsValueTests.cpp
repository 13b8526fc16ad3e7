/*
 * Tests DefaultsValue and OptionalDefaultsValue, typed views of one key in the user-defaults store
 * that the dependency container gives for vx::userDefaults. Reads and writes go to whichever store
 * that accessor resolves at the time of the call. projectedValue() is a subject that starts from
 * the value's current reading and then follows the store's change reports. A missing key, or a
 * stored value of the wrong type, reads as the registered default. Most tests use the test
 * context's store through store(); a few swap in a file-backed or mock store with
 * withDependencies. The concurrency tests run the captured DependencyValues on worker threads so
 * those threads write to the same store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VXDependencies/DefaultsValue.hpp"
#include "VXDependencies/Dep+UserDefaults.hpp"
#include "VXDependencies/MockUserDefaults.hpp"
#include "VXDependencies/OptionalDefaultsValue.hpp"
#include "combine/Sink.hpp"
#include "defaults/FileUserDefaults.hpp"
#include "dependencies/DefaultValues.hpp"
#include "dependencies/WithDependencies.hpp"
#include "support/concurrency/Recorder.hpp"
#include "support/concurrency/RunWithin.hpp"
#include "support/files/TemporaryFolder.hpp"

using vx::DefaultsValue;
using vx::MockUserDefaults;
using vx::OptionalDefaultsValue;
using vx::plist::Value;
using Date = std::chrono::system_clock::time_point;

namespace {

using vx::test::Recorder;

// Resolved again on every call, so after resetTestValues or inside withDependencies it returns the
// store the values themselves resolve at that moment.
std::shared_ptr<vx::defaults::UserDefaults> store() { return vx::userDefaults(); }

}  // namespace

TEST(DefaultsValue, ANewValueReadsItsDefaultAndRegistersItWithoutStoringIt) {
    vx::test::TemporaryFolder folder;
    // Pointing XDG_CONFIG_HOME at the temporary folder makes FileUserDefaults::open place its file
    // there, so the last check sees only this test's file.
    vx::test::ScopedEnvironment configHome("XDG_CONFIG_HOME", folder.path().string());
    const auto file = vx::defaults::FileUserDefaults::open("vx.test.values");
    // The file store stands in for vx::userDefaults only while the second closure runs, which is
    // why the value is built and read inside it.
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, file); },
                               [&] {
                                   const DefaultsValue<bool> flag("flag", true);
                                   EXPECT_TRUE(flag.wrappedValue());
                                   EXPECT_TRUE(flag.projectedValue().value());
                                   // The default lands in the store's registration domain, which
                                   // registeredObject reads; the file check after the closure
                                   // shows nothing reached disk.
                                   EXPECT_EQ(file->registeredObject("flag"), Value(true));
                               });
    EXPECT_FALSE(std::filesystem::exists(file->path()));
}

TEST(DefaultsValue, GetAndSetGoStraightToTheStoreAndTheSubjectFollowsItsReports) {
    const DefaultsValue<std::int64_t> one("count", 1);
    // Registers 2 in the same store: the later registration is the key's default for both.
    const DefaultsValue<std::int64_t> other("count", 2);
    // Each recorder keeps every value its subject emits, starting with the one current at
    // subscription: 1 for `one` and 2 for `other`. After that, both follow the same store reports:
    // 5, then the outside write 6, then the registered default 2 once the key is removed.
    Recorder<std::int64_t> first(one.projectedValue());
    Recorder<std::int64_t> second(other.projectedValue());
    one.setWrappedValue(5);
    EXPECT_EQ(other.wrappedValue(), 5);
    EXPECT_EQ(store()->object("count"), Value(5));
    store()->set("count", Value(6));  // anybody else's write
    EXPECT_EQ(one.wrappedValue(), 6);
    store()->remove("count");
    EXPECT_EQ(one.wrappedValue(), 2);
    EXPECT_EQ(first.values(), (std::vector<std::int64_t>{1, 5, 6, 2}));
    EXPECT_EQ(second.values(), (std::vector<std::int64_t>{2, 5, 6, 2}));
}

TEST(DefaultsValue, AWrongTypedStoredValueReadsAsTheDefaultInGetterAndSubject) {
    // A string is stored under a bool key before the value exists, so the first read already meets
    // a wrong type and must fall back to the default true.
    store()->set("flag", Value("yes"));
    const DefaultsValue<bool> flag("flag", true);
    EXPECT_TRUE(flag.wrappedValue());
    Recorder<bool> recorded(flag.projectedValue());
    store()->set("flag", Value(false));
    // An integer 1 is not a bool either, so the getter and the subject both go back to true rather
    // than reading it as true-ish. That gives the recorded sequence true, false, true.
    store()->set("flag", Value(1));
    EXPECT_TRUE(flag.wrappedValue());
    EXPECT_EQ(recorded.values(), (std::vector<bool>{true, false, true}));
}

TEST(DefaultsValue, ChangeInPlaceIsAGetAndASet) {
    const DefaultsValue<std::vector<std::string>> recent("recent", {});
    // modifyWrappedValue reads the current list, lets the closure change it and writes the result
    // back, so the second call starts from {"de"} and yields {"de", "fr"}.
    recent.modifyWrappedValue([](std::vector<std::string>& list) { list.push_back("de"); });
    recent.modifyWrappedValue([](std::vector<std::string>& list) { list.push_back("fr"); });
    // A vector of strings is stored as a plist array of strings.
    EXPECT_EQ(store()->object("recent"), Value(vx::plist::Array{"de", "fr"}));
    EXPECT_EQ(recent.projectedValue().value(), (std::vector<std::string>{"de", "fr"}));
}

TEST(DefaultsValue, OutsideKeysAreStoredUnderTheirStoredString) {
    // An outside key is stored under its stored string rather than its case name; both wrapper
    // types accept one.
    const DefaultsValue<std::string> guid(vx::VXUserDefaults::OutsideKey::deviceIDMemory, "none");
    EXPECT_EQ(guid.key(), "GUID");
    guid.setWrappedValue("id");
    EXPECT_EQ(store()->object("GUID"), Value("id"));
    const OptionalDefaultsValue<std::string> level(vx::VXUserDefaults::OutsideKey::logLevel);
    EXPECT_EQ(level.key(), "logLevel");
}

TEST(DefaultsValue, ASubscriberMayAskForTheProjectedValueWhileItReceives) {
    const DefaultsValue<std::int64_t> value("k", 0);
    std::vector<std::int64_t> seen;
    // The subscriber reads the subject from inside its own delivery. The test only finishes if
    // that read returns, rather than waiting on the delivery in progress, and if it returns the
    // value being delivered.
    auto subscription = vx::combine::sinkTo(value.projectedValue(), [](auto) {}, [&](std::int64_t received) {
        seen.push_back(value.projectedValue().value());
        EXPECT_EQ(received, seen.back());
    });
    value.setWrappedValue(3);
    // 0 comes from subscribing, 3 from the set.
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 3}));
}

TEST(OptionalDefaultsValue, NoneRemovesTheKeyAndTheSubjectReceivesNone) {
    // No default is given, so nothing is registered for "when", as the last check confirms, and an
    // absent key reads as nullopt.
    const OptionalDefaultsValue<Date> date("when");
    EXPECT_EQ(date.wrappedValue(), std::nullopt);
    Recorder<std::optional<Date>> recorded(date.projectedValue());
    const Date moment(std::chrono::seconds(1'700'000'000));
    date.setWrappedValue(moment);
    EXPECT_EQ(date.wrappedValue(), moment);
    EXPECT_NE(store()->object("when"), std::nullopt);
    // Setting nullopt removes the key from the store rather than storing a null.
    date.setWrappedValue(std::nullopt);
    EXPECT_EQ(store()->object("when"), std::nullopt);
    // A one-byte Data value does not decode as a Date, so it reads as nullopt.
    store()->set("when", Value(vx::Data{1}));  // data that no longer decodes
    EXPECT_EQ(date.wrappedValue(), std::nullopt);
    // Both the removal and the undecodable data are delivered, which is why nullopt appears twice
    // in a row at the end.
    EXPECT_EQ(recorded.values(), (std::vector<std::optional<Date>>{std::nullopt, moment, std::nullopt, std::nullopt}));
    EXPECT_EQ(store()->registeredObject("when"), std::nullopt);
}

TEST(DefaultsValue, ReleasingEveryCopyEndsTheObservation) {
    // Held outside the block so the subject outlives every DefaultsValue it came from.
    std::optional<vx::ReadOnlySubject<std::int64_t>> subject;
    std::weak_ptr<vx::defaults::UserDefaults> observed = store();
    {
        const DefaultsValue<std::int64_t> value("k", 0);
        // The copy's subject sees the write made through the original, so the two copies share one
        // observation.
        const DefaultsValue<std::int64_t> copy = value;
        subject = copy.projectedValue();
        value.setWrappedValue(1);
        EXPECT_EQ(subject->value(), 1);
    }
    // With both copies gone, this write no longer reaches the subject, which keeps its last value
    // 1.
    store()->set("k", Value(2));
    EXPECT_EQ(subject->value(), 1);
}

TEST(DefaultsValue, AValueFollowsTheStoreItsAccessorsResolve) {
    const DefaultsValue<std::int64_t> value("k", 1);
    // Recorded values: 1 at subscription, 10 from the first store, 20 when the read inside the
    // closure resolves the second store, 21 from the set, and 22 from the outside write to the
    // second store.
    Recorder<std::int64_t> recorded(value.projectedValue());
    const auto first = store();
    first->set("k", Value(10));

    const auto second = std::make_shared<MockUserDefaults>();
    second->set("k", Value(20));
    vx::deps::withDependencies([&](vx::deps::DependencyValues& values) { values.set(vx::userDefaults, second); },
                               [&] {
                                   EXPECT_EQ(value.wrappedValue(), 20);
                                   // Reading through the newly resolved store registers the
                                   // default there too.
                                   EXPECT_EQ(second->registeredObject("k"), Value(1));
                                   value.setWrappedValue(21);
                                   EXPECT_EQ(value.projectedValue().value(), 21);
                                   second->set("k", Value(22));
                               });
    EXPECT_EQ(first->object("k"), Value(10));
    EXPECT_EQ(second->object("k"), Value(22));
    // The old store is no longer followed until an accessor resolves it again.
    first->set("k", Value(11));
    EXPECT_EQ(recorded.values(), (std::vector<std::int64_t>{1, 10, 20, 21, 22}));
    // This read resolves the first store again. It returns 11, the subject emits 11, and from then
    // on the second store's write of 23 is not followed.
    EXPECT_EQ(value.wrappedValue(), 11);
    second->set("k", Value(23));
    EXPECT_EQ(recorded.values(), (std::vector<std::int64_t>{1, 10, 20, 21, 22, 11}));
}

TEST(DefaultsValue, AValueMadeInAnEarlierTestFollowsTheNextTestsStore) {
    const OptionalDefaultsValue<bool> value("k");
    const DefaultsValue<bool> flag("flag", true);
    value.setWrappedValue(true);
    flag.setWrappedValue(false);
    // resetTestValues gives the test context a fresh store. The values made above keep working and
    // read that store, where neither key is set.
    vx::deps::resetTestValues();
    EXPECT_EQ(value.wrappedValue(), std::nullopt);
    EXPECT_EQ(value.projectedValue().value(), std::nullopt);
    EXPECT_EQ(flag.projectedValue().value(), true);
    // The subject now follows the fresh store: a write there reaches it.
    store()->set("k", Value(false));
    EXPECT_EQ(value.projectedValue().value(), false);
}

TEST(DefaultsValueConcurrency, WritersOnFourThreadsLeaveBothSubjectsAtTheStoresValue) {
    // Two values on one key, so every write through either one must reach both subjects.
    const DefaultsValue<std::int64_t> one("shared", -1);
    const DefaultsValue<std::int64_t> two("shared", -1);
    // Captured so each worker thread runs under this test's dependency values and writes the store
    // the final checks read.
    const auto values = vx::deps::DependencyValues::current();
    std::vector<std::function<void()>> writers;
    for (int thread = 0; thread < 4; ++thread) {
        // Values written are distinct per thread and step; for example, thread 2 at step 5 writes
        // 2005. Even steps go through `one`, odd steps through `two`.
        writers.push_back([&, thread] {
            vx::deps::withDependencies(values, [&] {
                for (int i = 0; i < 1000; ++i) {
                    (i % 2 == 0 ? one : two).setWrappedValue(thread * 1000 + i);
                }
            });
        });
    }
    // Fails the test if the writers have not all finished within 60 seconds.
    vx::test::runWithin(std::chrono::seconds(60), writers);
    const std::int64_t stored = one.wrappedValue();
    // Whatever write landed last in the store, neither subject may be left holding an earlier
    // report.
    EXPECT_EQ(one.projectedValue().value(), stored);
    EXPECT_EQ(two.projectedValue().value(), stored);
}

TEST(DefaultsValueConcurrency, SubscribersWritingEachOthersKeyFromTwoThreadsDoNotDeadlock) {
    // Each mirror writes the other key from inside a delivery, so deliveries of one key run writes
    // of the other on both threads at once.
    const DefaultsValue<std::int64_t> a("a", 0);
    const DefaultsValue<std::int64_t> b("b", 0);
    // Each mirrors its value into the other key when that differs.
    auto mirrorA = vx::combine::sinkTo(a.projectedValue(), [](auto) {}, [&](std::int64_t value) {
        // The inequality check ends the mirroring. After a becomes 5 and b is set to 5, mirrorB
        // sees a already at 5 and writes nothing.
        if (b.wrappedValue() != value) b.setWrappedValue(value);
    });
    auto mirrorB = vx::combine::sinkTo(b.projectedValue(), [](auto) {}, [&](std::int64_t value) {
        if (a.wrappedValue() != value) a.setWrappedValue(value);
    });
    const auto values = vx::deps::DependencyValues::current();
    // The 60-second bound turns a deadlock between the two delivery paths into a failure instead
    // of a hang.
    vx::test::runWithin(std::chrono::seconds(60),
              {[&] {
                   vx::deps::withDependencies(values, [&] {
                       for (int round = 1; round <= 1000; ++round) a.setWrappedValue(round);
                   });
               },
               [&] {
                   vx::deps::withDependencies(values, [&] {
                       for (int round = 1; round <= 1000; ++round) b.setWrappedValue(-round);
                   });
               }});
    EXPECT_EQ(a.projectedValue().value(), a.wrappedValue());
    EXPECT_EQ(b.projectedValue().value(), b.wrappedValue());
}
