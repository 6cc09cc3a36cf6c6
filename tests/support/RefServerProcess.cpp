/*
 * Starts the real reference server on a catalogue and learns its address from the first output
 * line; SharedDemoCatalogue builds a demo catalogue once with the publish tool, and
 * CopyCatalogueSettings copies part of it into a test's own folder.
 */
#include "support/RefServerProcess.h"

#include <csignal>
#include <stdexcept>
#include <thread>

namespace wendra::test {

// Function-local statics are initialised once, on the first call; if publishing throws, the next
// call tries again in the same TempDir.
const std::filesystem::path& SharedDemoCatalogue() {
    static TempDir dir("wendra-demo-catalogue");
    static const std::filesystem::path catalogue = [] {
        const std::filesystem::path folder = dir / "catalogue";
        if (RunProgram({kPublishBinary, "demo", folder.string()}, dir / "demo.log") != 0)
            throw std::runtime_error("wendra-publish demo failed: " + ReadFileOrEmpty(dir / "demo.log"));
        return folder;
    }();
    return catalogue;
}

std::filesystem::path CopyCatalogueSettings(const std::filesystem::path& into) {
    const std::filesystem::path& demo = SharedDemoCatalogue();
    std::filesystem::create_directories(into);
    // copy_file with default options fails when the target exists, so into must not hold a
    // catalogue.xml yet.
    std::filesystem::copy_file(demo / "catalogue.xml", into / "catalogue.xml");
    std::filesystem::copy(demo / "descriptions", into / "descriptions",
                          std::filesystem::copy_options::recursive);
    return into;
}

RefServerProcess::RefServerProcess(const std::filesystem::path& catalogue,
                                   const std::vector<std::string>& extraArgs, const std::string& listen)
    : output_(dir_ / "output.txt") {
    std::vector<std::string> argv = {kRefServerBinary, "--catalogue", catalogue.string(), "--listen", listen};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<ChildProcess>(argv, output_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms until a whole first line is out, the child ends or ten seconds pass.
    while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
        const std::string text = Output();
        const std::size_t end = text.find('\n');
        if (end != std::string::npos) {
            constexpr std::string_view kPrefix = "listening on ";
            if (text.rfind(kPrefix, 0) != 0) throw std::runtime_error("unexpected first line: " + text);
            baseUrl_ = text.substr(kPrefix.size(), end - kPrefix.size());
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("wendra-refserver did not start: " + Output());
}

std::unique_ptr<httplib::Client> RefServerProcess::Client() const {
    auto client = std::make_unique<httplib::Client>(baseUrl_);
    client->set_connection_timeout(5);
    client->set_read_timeout(30);
    return client;
}

std::optional<int> RefServerProcess::StopWith(int signal, std::chrono::milliseconds timeout) {
    ::kill(process_->Pid(), signal);
    // On timeout the process is left running for the destructor to stop.
    if (!process_->WaitForExit(timeout)) return std::nullopt;
    return process_->ExitStatus();
}

}  // namespace wendra::test
