/*
 * Publishes a demo catalogue with wendra-publish and serves it with a wendra-refserver child on a
 * loopback port. Startup is retried up to kStartAttempts times when another process has taken the
 * port. ClientConfigFor makes a client configuration for another base URL by unpacking the
 * published one, rewriting the URL in it and packing it again. RequestLogLines counts the request
 * lines in the server's captured output, and WaitForRequestLogLines polls that count.
 */
#include "e2e/ServedDemoCatalogue.h"

#include <cctype>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/LoopbackPort.h"

namespace wendra::test {

namespace fs = std::filesystem;

namespace {

// Number of ports tried, each with its own freshly published catalogue, before the constructor
// gives up.
constexpr int kStartAttempts = 5;

// The first argument is the subcommand and names the failure, so `args` must not be empty. A
// non-zero exit throws with the log's contents.
void Publish(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> argv = {kPublishBinary};
    argv.insert(argv.end(), args.begin(), args.end());
    if (RunProgram(argv, log) != 0)
        throw std::runtime_error("wendra-publish " + args.front() + " failed: " + ReadFileOrEmpty(log));
}

// "2026-05-04 10:11:12 127.0.0.1 GET /target 200 123 [note]": a date, a time, the client, a method.
bool IsRequestLine(const std::string& line) {
    // Checks only the shape. The date must be 10 characters with '-' at index 4, the time 8 with
    // ':' at index 2, and the method non-empty and all uppercase. The client and anything after
    // the method are not checked.
    std::istringstream fields(line);
    std::string date;
    std::string time;
    std::string client;
    std::string method;
    if (!(fields >> date >> time >> client >> method)) return false;
    if (date.size() != 10 || date[4] != '-' || time.size() != 8 || time[2] != ':') return false;
    for (const char c : method) {
        if (std::isupper(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

}  // namespace

ServedDemoCatalogue::ServedDemoCatalogue() {
    std::string failures;
    for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
        // Each attempt uses a new port and its own catalogue-N folder, because the listen address
        // is published into the catalogue.
        const std::string listen = "127.0.0.1:" + std::to_string(PickFreeLoopbackPort());
        catalogue_ = dir_ / ("catalogue-" + std::to_string(attempt));
        Publish({"demo", catalogue_.string(), "--listen", listen}, dir_ / "demo.log");
        try {
            // Only errors containing "cannot listen on" are retried; their messages are appended
            // to `failures` without a separator, and any other error is rethrown.
            server_ = std::make_unique<RefServerProcess>(catalogue_, std::vector<std::string>{}, listen);
        } catch (const std::runtime_error& error) {
            // Another process took the port meanwhile: a new port needs a new client configuration.
            if (std::string(error.what()).find("cannot listen on") == std::string::npos) throw;
            failures += error.what();
            continue;
        }
        // Guards against a server that reports a different address than the one it was given.
        if (server_->BaseUrl() != "http://" + listen)
            throw std::runtime_error("wendra-refserver listens on " + server_->BaseUrl() + ", not " + listen);
        return;
    }
    throw std::runtime_error("no free loopback port for wendra-refserver: " + failures);
}

fs::path ServedDemoCatalogue::ClientConfigFor(const std::string& baseUrl, const fs::path& into) const {
    const fs::path xmlFile = into / "client-config.xml";
    const fs::path packed = into / "client-config.bin";
    Publish({"unpack-config", ClientConfig().string(), xmlFile.string()}, into / "unpack.log");
    std::string xml = ReadFileBytes(xmlFile);
    const std::string& from = BaseUrl();
    std::size_t replaced = 0;
    // The search resumes after the inserted text, so a baseUrl that contains the old URL, such as
    // the old one plus "/x", is not replaced again and cannot loop forever.
    for (std::size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + baseUrl.size())) {
        xml.replace(at, from.size(), baseUrl);
        ++replaced;
    }
    // With nothing replaced, packing would only reproduce a configuration for the old address.
    if (replaced == 0) throw std::runtime_error("the client configuration does not name " + from);
    WriteFileBytes(xmlFile, xml);
    Publish({"pack-config", xmlFile.string(), packed.string()}, into / "pack.log");
    return packed;
}

// Each matching line counts once, however often `needle` occurs in it; lines that are not request
// lines never count.
std::size_t RequestLogLines(const RefServerProcess& server, const std::string& needle) {
    std::istringstream lines(server.Output());
    std::size_t count = 0;
    std::string line;
    while (std::getline(lines, line)) {
        if (IsRequestLine(line) && line.find(needle) != std::string::npos) ++count;
    }
    return count;
}

// Rereads the whole output every 10 ms and returns the last count seen. On timeout this is less
// than `count`, and it can be more when extra lines have arrived.
std::size_t WaitForRequestLogLines(const RefServerProcess& server, const std::string& needle,
                                   std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t seen = RequestLogLines(server, needle);
    while (seen < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        seen = RequestLogLines(server, needle);
    }
    return seen;
}

}  // namespace wendra::test
