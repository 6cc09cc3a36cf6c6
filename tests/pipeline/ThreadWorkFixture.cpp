/*
 * Publishes variants once per suite into static members, serves each published body through the
 * fault server at the pace held in paceUs_, and builds data objects whose update descriptions
 * point at those bodies. StartWorker and RunWorker hand a data object and its plan to a worker.
 * ExpectInstalled then compares each variant folder with its published tree.
 */
#include "ThreadWorkFixture.h"

#include <algorithm>
#include <thread>
#include <utility>

#include "config/ConfigFixture.h"
#include "core/DataFixture.h"
#include "core/WorkflowStates.h"
#include "pipeline/InstalledMarker.h"

namespace wendra::test {

namespace fs = std::filesystem;

std::unique_ptr<TempDir> ThreadWorkFixture::publishDir_;
std::map<std::string, Publication> ThreadWorkFixture::publications_;

// Replaces the publish folder object; a variant of the same name overwrites its entry, others stay
// in the map until ForgetVariants.
void ThreadWorkFixture::PublishVariants(const std::string& prefix, const std::vector<Variant>& variants) {
    publishDir_ = std::make_unique<TempDir>(prefix);
    for (const Variant& variant : variants)
        publications_[variant.name] =
            Publish(publishDir_->path(), variant.name, variant.bigSize, variant.seed);
}

void ThreadWorkFixture::ForgetVariants() {
    publications_.clear();
    publishDir_.reset();
}

// at() throws std::out_of_range for a name that was never published.
const Publication& ThreadWorkFixture::Pub(const std::string& name) {
    return publications_.at(name);
}

// Each test gets its own download folder and a fresh registration of every published body.
void ThreadWorkFixture::SetUp() {
    fs::create_directories(dl_);
    for (const auto& [name, publication] : publications_)
        Serve(name, publication.encrypted);
}

void ThreadWorkFixture::Serve(const std::string& name, std::string body) {
    // The behaviour is built anew on each call and reads paceUs_ then, so a pace changed
    // mid-download takes effect without serving the file again.
    server_.ServeFile("/" + name + ".enc", std::move(body), [this](std::size_t) {
        FaultServer::FileBehaviour behaviour;
        behaviour.pacePerSlice = std::chrono::microseconds(paceUs_.load());
        return behaviour;
    });
}

std::unique_ptr<CWendraData> ThreadWorkFixture::MakeData(
    const std::vector<std::string>& variants, const std::string& extraConfig,
    const std::map<std::string, VariantOverride>& overrides) {
    auto data = std::make_unique<CWendraData>();
    std::string items;
    for (const std::string& name : variants)
        items += "<item value=\"" + name + "\"/>";
    data->SetConfigurationFile(WriteSealedConfiguration(
        dir_,
        ConfigurationXml(R"(<property name="Download.Variants">)" + items + "</property>" + extraConfig)));
    // EXPECT rather than ASSERT: a provider that fails marks the test failed, but the data object
    // is still built and returned.
    EXPECT_TRUE(data->InitializeProvider());
    data->SetDefaultDownloadFolder(dl_.string());
    for (const std::string& name : variants) {
        const Publication& pub = Pub(name);
        VariantOverride change;
        if (auto it = overrides.find(name); it != overrides.end()) change = it->second;
        // Each field takes the override when given, else the published value. For example, {.to =
        // 8} gives to="8", while the file name stays <name>-7.enc, matching Temp and Archive.
        const std::string update =
            "<update from=\"0\" to=\"" + std::to_string(change.to.value_or(7)) +
            "\" status=\"online\" uri=\"" + change.uri.value_or(server_.Url("/" + name + ".enc")) +
            "\" size=\"" + std::to_string(change.size.value_or(pub.encrypted.size())) + "\" md5=\"" +
            change.md5.value_or(pub.md5) + "\" key=\"" + pub.keyHex +
            "\" provided=\"2026-01-01\" released=\"released\" filename=\"" + name + "-7.enc\"/>";
        data->SelectVariant(name);
        EXPECT_TRUE(data->ParseUpdateDescription(Answer(update)));
    }
    data->SetSelectedVariants(variants);
    return data;
}

void ThreadWorkFixture::StartWorker(CWendraData& data, CThreadWork& work, IEvent* events) {
    work.SetData(&data);
    work.SetPlan(CWorkPlan::Take(data));
    if (events != nullptr) work.SetUpdateEvent(events);
    data.SetState(State::Running);
    // ASSERT in a void helper only returns from here, so callers go on after a failed Start.
    ASSERT_TRUE(work.Start());
}

int ThreadWorkFixture::RunWorker(CWendraData& data, CThreadWork& work, IEvent* events) {
    StartWorker(data, work, events);
    // A worker still running after 60 s fails the test, but its exit code is returned anyway.
    EXPECT_TRUE(work.Join(60000));
    return work.GetExitCode();
}

void ThreadWorkFixture::ExpectInstalled(const std::vector<std::string>& variants) {
    std::vector<std::string> folders;
    for (const std::string& name : variants) {
        auto installed = Snapshot(Folder(name));
        // The marker of the complete extraction, next to the published tree.
        EXPECT_EQ(installed.erase(CInstalledMarker::kFileName), 1u) << name;
        EXPECT_TRUE(CInstalledMarker::Has(Folder(name), Pub(name).md5, 7)) << name;
        EXPECT_EQ(installed, Snapshot(Pub(name).tree)) << name;
        // Checked besides the equality, so a published tree that lacks the empty folder or the
        // executable run.sh cannot pass unnoticed.
        EXPECT_EQ(installed.count("empty"), 1u) << name;
        EXPECT_TRUE(installed.at("run.sh").ends_with("+x")) << name;
        folders.push_back(Folder(name).filename().string());
    }
    // Nothing but the installations is left in the download folder.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dl_))
        left.push_back(entry.path().filename().string());
    // Both sides are sorted because directory_iterator gives no fixed order.
    std::sort(left.begin(), left.end());
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(left, folders);
}

std::uint64_t SizeOf(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // Any error, such as a missing path or a folder, gives 0 instead of throwing.
    return ec ? 0 : size;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        // The deadline is checked only after a failed check, so a condition that already holds
        // returns true even with a zero limit; a wait may overrun the limit by one sleep and one
        // call.
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace wendra::test
