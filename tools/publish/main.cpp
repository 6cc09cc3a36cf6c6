// wendra-publish: the maker's side of Wendra.
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ConfigPacker.h"
#include "DemoCatalogue.h"
#include "OptionParser.h"
#include "UpdatePackager.h"
#include "catalogue/ListenAddress.h"
#include "catalogue/VariantDescription.h"
#include "services/PresetPassword.h"

namespace {

using wendra::publish::ConfigPacker;

// Exit codes: 0 for success, 1 for a failure while doing the work, and 2 for a bad command line.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// One subcommand. Its usage and summary appear in the command list, its details only in that
// command's help, and run receives the arguments after the command name.
struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    std::string_view details;
    int (*run)(const std::vector<std::string>& args);
};

// Declared ahead so kCommands can name them before their definitions.
int PackConfig(const std::vector<std::string>& args);
int UnpackConfig(const std::vector<std::string>& args);
int Package(const std::vector<std::string>& args);
int Password(const std::vector<std::string>& args);
int Demo(const std::vector<std::string>& args);

// main searches this table in order by name. Single-command help adds a full stop after the
// summary, so summaries end without one; details end with their own newline.
constexpr Command kCommands[] = {
    {"pack-config", "pack-config IN.xml OUT.bin",
     "packs a configuration document into the encrypted form the client reads (built in, or named by "
     "WENDRA_CONFIG)",
     "", PackConfig},
    {"unpack-config", "unpack-config IN.bin OUT.xml",
     "writes the configuration document held in a packed file", "", UnpackConfig},
    {"package", "package --catalogue DIR --variant NAME --to LEVEL [--from LEVEL] [--beta] ARCHIVE.7z",
     "encrypts an archive into a catalogue and adds it as an update of a variant",
     "The archive is encrypted with a fresh random 20-byte key (8-byte vector, Blowfish-CBC, padding)\n"
     "into DIR/files/, its MD5 digest and size are computed, and the update is appended to\n"
     "DIR/descriptions/NAME.xml. The added <update .../> element is printed on one line.\n"
     "\n"
     "  --catalogue DIR     the catalogue folder (made when missing)\n"
     "  --variant NAME      the variant (letters, digits, '.', '_', '-')\n"
     "  --to LEVEL          the level the update brings\n"
     "  --from LEVEL        the level it starts from (default 0: a full installation)\n"
     "  --beta              release it as beta (released=\"beta\"), else released today\n"
     "  --service NAME      for a new variant: its service (default: the built-in configuration's)\n"
     "  --entity NAME       for a new variant: its entity (default: the built-in configuration's)\n"
     "  --files-url URL     store the address as URL/<file> instead of relative to the server, for a\n"
     "                      files/ folder served by another web server (http:// or https://)\n",
     Package},
    {"password", "password TEXT", "prints the enciphered form of a password for the client's -E option", "",
     Password},
    {"demo", "demo DIR [--listen HOST:PORT] [--files-url URL]",
     "makes a complete demo catalogue in a new or empty folder",
     "Every variant of the built-in configuration gets real content as 7z archives: updates from 0 to 1\n"
     "and 0 to 2 (2 is offered), an offline update to 3 and a beta update to 4. The account is company\n"
     "id DEMO, user demo, password demo, allowed every service. DIR/client-config.bin is the packed\n"
     "client configuration with the services at HOST:PORT (default 127.0.0.1:8470; an address may\n"
     "begin with https:// for a server run with TLS). Serve it with\n"
     "  wendra-refserver --catalogue DIR --listen HOST:PORT\n"
     "and point the client at it with WENDRA_CONFIG=DIR/client-config.bin.\n"
     "With --files-url URL the updates name their files as URL/<file>: serve DIR/files/ there with any\n"
     "web server that answers byte ranges (nginx, a CDN); the services stay with wendra-refserver.\n",
     Demo},
};

// Lists every command's usage line and summary. main prints the list to stdout when help is asked
// for and to stderr on a usage error.
void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: wendra-publish COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) {
        std::fprintf(out, "  %.*s\n      %.*s\n", static_cast<int>(c.usage.size()), c.usage.data(),
                     static_cast<int>(c.summary.size()), c.summary.data());
    }
    std::fprintf(out, "\n'wendra-publish COMMAND --help' describes one command.\n");
}

// Looks for --help or -h only up to a bare "--", so a file named -h after it stays an argument.
// This runs before option parsing, so "--variant --help" also shows help.
bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// UsageError and Failed print the same message and differ only in exit code, which tells a bad
// call apart from a failed run.
int UsageError(std::string_view command, const std::string& reason) {
    std::fprintf(stderr, "wendra-publish %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 reason.c_str());
    return kExitUsage;
}

int Failed(std::string_view command, const std::string& reason) {
    std::fprintf(stderr, "wendra-publish %.*s: %s\n", static_cast<int>(command.size()), command.data(),
                 reason.c_str());
    return kExitFailed;
}

// The client fetches files over HTTP(S) only; anything else would give descriptions nobody can use.
bool CheckFilesUrl(const wendra::publish::OptionParser& options, std::string& reason) {
    if (!options.Has("--files-url")) return true;
    const std::string url = options.Value("--files-url");
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (url.size() > scheme.size() && url.rfind(scheme, 0) == 0) return true;
    }
    reason = "--files-url must be an http:// or https:// address, not '" + url + "'";
    return false;
}

// from_chars reads decimal digits with an optional minus sign and no '+' or spaces. The whole text
// must be consumed, so "3x" fails; a value too large for int fails with an out-of-range error, and
// a negative number fails the last check.
bool ParseLevel(const std::string& text, int& level) {
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), level);
    return !text.empty() && ec == std::errc() && ptr == text.data() + text.size() && level >= 0;
}

// Shared by pack-config and unpack-config: exactly two file arguments and no options. Errors print
// the packer's reason without the command name and exit with 1.
int Convert(const std::vector<std::string>& args, bool pack) {
    if (args.size() != 2) {
        std::fprintf(stderr, "wendra-publish: %s takes an input and an output file\n",
                     pack ? "pack-config" : "unpack-config");
        return kExitUsage;
    }
    std::string reason;
    const bool ok = pack ? ConfigPacker::PackFile(args[0], args[1], reason)
                         : ConfigPacker::UnpackFile(args[0], args[1], reason);
    if (!ok) {
        std::fprintf(stderr, "wendra-publish: %s\n", reason.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

int PackConfig(const std::vector<std::string>& args) {
    return Convert(args, true);
}
int UnpackConfig(const std::vector<std::string>& args) {
    return Convert(args, false);
}

// --from is optional and keeps Request's default of 0. Unset --service, --entity and --files-url
// become empty strings, which the packager treats as not given.
int Package(const std::vector<std::string>& args) {
    wendra::publish::OptionParser options(
        {"--catalogue", "--variant", "--to", "--from", "--service", "--entity", "--files-url"}, {"--beta"});
    std::string reason;
    if (!options.Parse(args, reason)) return UsageError("package", reason);
    if (!options.Has("--catalogue") || !options.Has("--variant") || !options.Has("--to"))
        return UsageError("package", "--catalogue, --variant and --to are required");
    if (options.Positional().size() != 1) return UsageError("package", "give exactly one archive");
    if (!CheckFilesUrl(options, reason)) return UsageError("package", reason);
    wendra::publish::UpdatePackager::Request request;
    request.catalogue = options.Value("--catalogue");
    request.variant = options.Value("--variant");
    // --from is parsed only when given. A failed parse of either level returns before the packager
    // runs, so nothing is written.
    if (!ParseLevel(options.Value("--to"), request.to) ||
        (options.Has("--from") && !ParseLevel(options.Value("--from"), request.from)))
        return UsageError("package", "levels are whole numbers from 0");
    request.beta = options.Flag("--beta");
    request.archive = options.Positional().front();
    request.service = options.Value("--service");
    request.entity = options.Value("--entity");
    request.filesBaseUrl = options.Value("--files-url");
    wendra::catalogue::UpdateEntry added;
    if (!wendra::publish::UpdatePackager::Package(request, added, reason)) return Failed("package", reason);
    // On success, stdout receives just the one line of the added update.
    std::printf("%s\n", wendra::catalogue::VariantDescription::UpdateLine(added).c_str());
    return kExitOk;
}

// Needs exactly one argument. An empty password is refused, and an empty result from the
// encipherment counts as a failure.
int Password(const std::vector<std::string>& args) {
    if (args.size() != 1) return UsageError("password", "give exactly one password");
    if (args[0].empty()) return Failed("password", "the password is empty");
    const std::string value = wendra::EncipherPresetPassword(args[0]);
    if (value.empty()) return Failed("password", "the password cannot be enciphered");
    std::printf("%s\n", value.c_str());
    return kExitOk;
}

int Demo(const std::vector<std::string>& args) {
    wendra::publish::OptionParser options({"--listen", "--files-url"}, {});
    std::string reason;
    if (!options.Parse(args, reason)) return UsageError("demo", reason);
    if (options.Positional().size() != 1) return UsageError("demo", "give exactly one folder");
    if (!CheckFilesUrl(options, reason)) return UsageError("demo", reason);
    std::string address = options.Has("--listen") ? options.Value("--listen")
                                                  : std::string(wendra::catalogue::ListenAddress::kDefault);
    std::string scheme = "http";
    for (const std::string_view prefix : {"http://", "https://"}) {
        if (address.rfind(prefix, 0) == 0) {
            // Drops the trailing "://", three characters, from the matched prefix.
            scheme = std::string(prefix.substr(0, prefix.size() - 3));
            address.erase(0, prefix.size());
        }
    }
    wendra::catalogue::ListenAddress listen;
    if (!wendra::catalogue::ListenAddress::Parse(address, listen, reason)) return UsageError("demo", reason);
    // Port 0 names no fixed port, and the base URL written into the client configuration needs
    // one.
    if (listen.port == 0) return UsageError("demo", "the client needs a fixed port, not 0");
    const std::string baseUrl = scheme + "://" + listen.HostPort();
    const std::string folder = options.Positional().front();
    std::printf("making the demo catalogue in %s\n", folder.c_str());
    // An absent --files-url gives an empty string, which Make treats as not given.
    if (!wendra::publish::DemoCatalogue::Make(folder, baseUrl, stdout, reason, options.Value("--files-url")))
        return Failed("demo", reason);
    // The refserver command line shows host and port without the scheme, while the client
    // configuration uses the full base URL.
    std::printf(
        "done. account: company id %s, user %s, password %s\n"
        "serve it:   wendra-refserver --catalogue %s --listen %s\n"
        "the client: WENDRA_CONFIG=%s/client-config.bin wendra-cli\n",
        wendra::publish::DemoCatalogue::kAccount, wendra::publish::DemoCatalogue::kUser,
        wendra::publish::DemoCatalogue::kPassword, folder.c_str(), listen.HostPort().c_str(), folder.c_str());
    return kExitOk;
}

}  // namespace

// Without a command, usage goes to stderr and the exit code is 2. --help, -h or help as the
// command prints usage to stdout and exits with 0.
int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return kExitUsage;
    }
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return kExitOk;
    }
    // The command's arguments exclude the program name and the command name.
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (c.name != name) continue;
        // Per-command help wins over running the command, whatever other arguments come before a
        // "--".
        if (WantsHelp(args)) {
            std::printf("usage: wendra-publish %.*s\n\n%.*s.\n", static_cast<int>(c.usage.size()),
                        c.usage.data(), static_cast<int>(c.summary.size()), c.summary.data());
            if (!c.details.empty())
                std::printf("\n%.*s", static_cast<int>(c.details.size()), c.details.data());
            return kExitOk;
        }
        return c.run(args);
    }
    // An unknown command reports its name, lists all commands and exits with 2.
    std::fprintf(stderr, "wendra-publish: unknown command '%.*s'\n\n", static_cast<int>(name.size()),
                 name.data());
    PrintUsage(stderr);
    return kExitUsage;
}
