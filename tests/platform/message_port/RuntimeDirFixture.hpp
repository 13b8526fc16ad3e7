/*
 * Test fixture that gives each test a fresh 0700 XDG_RUNTIME_DIR made with mkdtemp, so port
 * folders resolve inside it. TearDown removes it and restores or unsets the old value.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

// Gives every test a fresh private XDG_RUNTIME_DIR and puts the old value back afterwards.
class RuntimeDirFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Remembers whether the variable existed at all, so TearDown can unset it rather than
        // leave it set.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            saved_ = old;
        }
        char pattern[] = "/tmp/vx-msgport-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runtimeDir_ = pattern;
        ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
        if (saved_) {
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }

    const std::string& runtimeDir() const { return runtimeDir_; }
    // Only names where the port folder is expected to be; nothing here creates it.
    std::string portDir() const { return runtimeDir_ + "/msgports"; }

private:
    std::string runtimeDir_;
    std::optional<std::string> saved_;
};
