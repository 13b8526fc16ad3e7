/*
 * Tests three closure helpers. constant returns a callable that ignores its argument and returns a
 * fresh copy of a value it owns. compose runs an optional before call with the arguments, then the
 * main function, then an optional after call with the arguments and the result, and returns the
 * main result. flatten calls a function and then calls the function that it returned.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Util/Extensions/Closures.hpp"

namespace {

TEST(Constant, IgnoresItsArgumentAndReturnsACopyEachTime) {
    // Each call returns a copy, so pushing onto first leaves the held {5} intact. The argument is
    // ignored whatever its type, so the closure also converts to a std::function taking a double.
    auto five = vx::constant(std::vector<int>{5});
    std::vector<int> first = five(1);
    first.push_back(6);
    EXPECT_EQ(five(std::string("anything")), std::vector<int>{5});
    std::function<std::vector<int>(double)> typed = five;
    EXPECT_EQ(typed(2.5), std::vector<int>{5});
}

TEST(Constant, OwnsTheValue) {
    auto shared = std::make_shared<int>(7);
    std::weak_ptr<int> weak = shared;
    {
        // Moving the only shared_ptr in leaves the closure as the sole owner. The int is freed
        // when the closure leaves scope, which weak.expired() then shows.
        auto closure = vx::constant(std::move(shared));
        EXPECT_FALSE(weak.expired());
        EXPECT_EQ(*closure(0), 7);
    }
    EXPECT_TRUE(weak.expired());
}

TEST(Compose, CallsBeforeMainAfterInOrderWithTheArgumentAndResult) {
    std::vector<std::string> calls;
    auto composed = vx::compose([&](int a) { calls.push_back("main " + std::to_string(a)); return a * 2; },
                                [&](int a) { calls.push_back("before " + std::to_string(a)); },
                                [&](int a, int r) { calls.push_back("after " + std::to_string(a) + " " + std::to_string(r)); });
    EXPECT_EQ(composed(4), 8);
    EXPECT_EQ(calls, (std::vector<std::string>{"before 4", "main 4", "after 4 8"}));
}

TEST(Compose, TwoArgumentForm) {
    std::vector<std::string> calls;
    std::function<void(int, int)> before = [&](int a, int b) { calls.push_back("before " + std::to_string(a + b)); };
    auto composed = vx::compose([&](int a, int b) { return a - b; }, before,
                                [&](int a, int b, int r) { calls.push_back("after " + std::to_string(a * b + r)); });
    EXPECT_EQ(composed(5, 3), 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"before 8", "after 17"}));
}

TEST(Compose, AbsentDecorationsBehaveLikeTheMainFunction) {
    int calls = 0;
    auto plain = vx::compose([&](const std::string& s) { ++calls; return s + "!"; });
    EXPECT_EQ(plain("hi"), "hi!");
    std::function<void(const std::string&)> emptyBefore;
    std::function<void(const std::string&, const std::string&)> emptyAfter;
    // Empty std::functions count as absent and are skipped; calling one would throw
    // bad_function_call.
    auto withEmpty = vx::compose([&](const std::string& s) { ++calls; return s + "?"; }, emptyBefore, emptyAfter);
    EXPECT_EQ(withEmpty("hi"), "hi?");
    EXPECT_EQ(calls, 2);
}

TEST(Compose, VoidMainFunction) {
    std::vector<int> calls;
    // nullptr means no before call. With a void main, after takes only the arguments.
    auto composed = vx::compose([&](int a) { calls.push_back(a); }, nullptr, [&](int a) { calls.push_back(-a); });
    composed(3);
    EXPECT_EQ(calls, (std::vector<int>{3, -3}));
}

TEST(Flatten, CallsTheReturnedFunction) {
    int outer = 0;
    // flat(4) calls the outer lambda once, then the lambda it returned: 4 * 10 gives "40".
    auto flat = vx::flatten([&](int a) {
        ++outer;
        return [a] { return std::to_string(a * 10); };
    });
    EXPECT_EQ(flat(4), "40");
    EXPECT_EQ(outer, 1);
}

}  // namespace
