/*
 * Builds test catalogues with the wendra-publish tool. MakeDemo makes the demo once. The
 * constructor copies its catalogue.xml into a new folder, unpacks the demo client configuration to
 * XML and keeps that text. Package runs `package` and reads the file name, served name and size
 * from the `<update` element it prints. ClientConfig points a copy of the kept XML at a real
 * server, sets properties and packs it again. Each tool run writes to a log, and a failed run
 * throws with the log's text.
 */
#include "e2e/CliCatalogue.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace wendra::test::cli_e2e {

namespace fs = std::filesystem;

namespace {

const std::string kPublish = std::string(WENDRA_BIN_DIR) + "/wendra-publish";
// Where the demo's configuration points before ClientConfig moves it to a real server.
constexpr std::string_view kPlaceholderListen = "127.0.0.1:9";
const std::string kPlaceholderUrl = "http://" + std::string(kPlaceholderListen) + "/";

// Runs wendra-publish to its end; its output, or an exception naming it when it failed.
std::string Publish(std::vector<std::string> args, const fs::path& log) {
    // The tool's path becomes the first argument, so args[1] is the subcommand that the error
    // names.
    args.insert(args.begin(), kPublish);
    std::error_code ignored;
    fs::remove(log, ignored);  // the runner appends
    const int code = RunProgram(args, log, std::chrono::milliseconds(120000));
    std::string output = ReadFileOrEmpty(log);
    if (code != 0) throw std::runtime_error("wendra-publish " + args[1] + " failed: " + output);
    return output;
}

// The key starts with a space so that it matches only a whole attribute name. For example, with
// `<update filename="a.7z" size="12"/>` the name "size" gives "12".
std::string Attribute(const std::string& element, const std::string& name) {
    const std::string key = " " + name + "=\"";
    const std::size_t start = element.find(key);
    if (start == std::string::npos) throw std::runtime_error("no " + name + " in " + element);
    const std::size_t from = start + key.size();
    return element.substr(from, element.find('"', from) - from);
}

// Matches only the form name="…" value="…" in that order and replaces the text up to the next
// quote. A property that is missing is added just before the last `</root>`.
void SetProperty(std::string& xml, const std::string& name, const std::string& value) {
    const std::string key = "name=\"" + name + "\" value=\"";
    const std::size_t start = xml.find(key);
    if (start == std::string::npos) {
        const std::size_t end = xml.rfind("</root>");
        if (end == std::string::npos) throw std::runtime_error("configuration without </root>");
        xml.insert(end, "  <property name=\"" + name + "\" value=\"" + value + "\"/>\n");
        return;
    }
    const std::size_t from = start + key.size();
    xml.replace(from, xml.find('"', from) - from, value);
}

}  // namespace

fs::path CliCatalogue::MakeDemo(const fs::path& scratch) {
    const fs::path demo = scratch / "demo";
    Publish({"demo", demo.string(), "--listen", std::string(kPlaceholderListen)}, scratch / "demo.log");
    return demo;
}

CliCatalogue::CliCatalogue(const fs::path& folder, const fs::path& demo) : folder_(folder) {
    fs::create_directories(folder_);
    // copy_file with default options throws when the target exists, so the folder must be new.
    fs::copy_file(demo / "catalogue.xml", folder_ / "catalogue.xml");
    // The configuration XML and the log sit beside the folder, under its name plus a suffix,
    // outside the catalogue itself.
    const fs::path xml = folder_.string() + ".client-config.xml";
    Publish({"unpack-config", (demo / "client-config.bin").string(), xml.string()},
            folder_.string() + ".publish.log");
    configXml_ = ReadFileBytes(xml);
    // Checked here so that ClientConfig always finds something to replace.
    if (configXml_.find(kPlaceholderUrl) == std::string::npos)
        throw std::runtime_error("the demo configuration does not name " + kPlaceholderUrl);
}

PackagedUpdate CliCatalogue::Package(const std::string& variant, int to, const fs::path& archive, bool beta) {
    std::vector<std::string> args = {"package", "--catalogue", folder_.string(),  "--variant",
                                     variant,   "--to",        std::to_string(to)};
    if (beta) args.emplace_back("--beta");
    args.push_back(archive.string());
    const std::string output = Publish(args, folder_.string() + ".publish.log");
    const std::size_t start = output.find("<update ");
    if (start == std::string::npos) throw std::runtime_error("package printed no update: " + output);
    // The element runs to the end of its line, or to the end of the output when no newline
    // follows.
    const std::string element = output.substr(start, output.find('\n', start) - start);
    PackagedUpdate update;
    update.fileName = Attribute(element, "filename");
    // Only the last path component of the uri is kept. For example, ".../files/abc" gives "abc".
    update.servedName = fs::path(Attribute(element, "uri")).filename().string();
    update.size = std::stoull(Attribute(element, "size"));
    return update;
}

void CliCatalogue::ClientConfig(const std::string& baseUrl,
                                const std::map<std::string, std::string>& properties,
                                const fs::path& out) const {
    std::string xml = configXml_;
    // The next search starts just past the replacement, which is baseUrl plus "/". A baseUrl that
    // itself contains the placeholder is therefore not replaced again.
    for (std::size_t at = xml.find(kPlaceholderUrl); at != std::string::npos;
         at = xml.find(kPlaceholderUrl, at + baseUrl.size() + 1))
        xml.replace(at, kPlaceholderUrl.size(), baseUrl + "/");
    for (const auto& [name, value] : properties)
        SetProperty(xml, name, value);
    // The edited XML stays beside the packed file as `out` plus ".xml".
    const fs::path source = out.string() + ".xml";
    WriteFileBytes(source, xml);
    Publish({"pack-config", source.string(), out.string()}, out.string() + ".log");
}

}  // namespace wendra::test::cli_e2e
