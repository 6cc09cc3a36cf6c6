#pragma once

// The set-up the worker tests share: variants published at test time and served by the local test
// server at a pace the test sets, a download folder in a temporary folder, a data object over a
// small test configuration, and recorders of the reports and log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WorkerTestKit.h"
#include "app/Recorders.h"
#include "core/IEvent.h"
#include "core/WendraData.h"
#include "pipeline/ThreadWork.h"
#include "support/FaultServer.h"
#include "support/TempDir.h"

namespace wendra::test {

// The size of a file; 0 when there is none.
std::uint64_t SizeOf(const std::filesystem::path& path);
// Polls the condition until it holds (true) or the limit has passed (false).
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(10));

// What a test changes in one variant's update description.
struct VariantOverride {
    std::optional<std::string> md5 = {};
    std::optional<std::string> uri = {};
    std::optional<std::uint64_t> size = {};
    std::optional<int> to = {};
};

class ThreadWorkFixture : public ::testing::Test {
protected:
    // One variant to publish: the size of its big file and the seed of its bytes.
    struct Variant {
        std::string name;
        std::size_t bigSize;
        std::uint32_t seed;
    };

    // Publishing takes the real tools a while: once a suite, in a folder named after `prefix`.
    static void PublishVariants(const std::string& prefix, const std::vector<Variant>& variants);
    static void ForgetVariants();
    static const Publication& Pub(const std::string& name);

    explicit ThreadWorkFixture(const std::string& prefix) : dir_(prefix) {}

    // Serves every published variant at /<name>.enc.
    void SetUp() override;
    // Serves `body` at /<name>.enc, paced by paceUs_ at each slice.
    void Serve(const std::string& name, std::string body);

    // A fresh data object, as a new program start has it: configuration, folder, descriptions.
    std::unique_ptr<CWendraData> MakeData(const std::vector<std::string>& variants,
                                          const std::string& extraConfig = "",
                                          const std::map<std::string, VariantOverride>& overrides = {});
    // Starts the worker as the controller does; `events` gets its update events when given.
    void StartWorker(CWendraData& data, CThreadWork& work, IEvent* events = nullptr);
    // Starts the worker and waits for its end; its exit code.
    int RunWorker(CWendraData& data, CThreadWork& work, IEvent* events = nullptr);

    std::filesystem::path Temp(const std::string& name) const { return dl_ / (name + "-7.enc.tmp"); }
    std::filesystem::path Archive(const std::string& name) const { return dl_ / (name + "-7.enc"); }
    std::filesystem::path Folder(const std::string& name) const { return dl_ / (name + "-7"); }

    // Each variant installed as published, with its marker, and nothing else in the download folder.
    void ExpectInstalled(const std::vector<std::string>& variants);

    TempDir dir_;
    std::filesystem::path dl_ = dir_ / "downloads";
    std::atomic<long> paceUs_{0};
    FaultServer server_;
    RecordedErrors errors_;
    RecordedNotifications log_;

private:
    static std::unique_ptr<TempDir> publishDir_;
    static std::map<std::string, Publication> publications_;
};

}  // namespace wendra::test
