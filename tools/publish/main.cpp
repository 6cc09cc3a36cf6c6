// wendra-publish: the maker's side of Wendra.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "ConfigPacker.h"

namespace {

using wendra::publish::ConfigPacker;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Command {
    std::string_view name;
    std::string_view usage;
    std::string_view summary;
    int (*run)(const std::vector<std::string>& args);
};

int PackConfig(const std::vector<std::string>& args);
int UnpackConfig(const std::vector<std::string>& args);

constexpr Command kCommands[] = {
    {"pack-config", "pack-config IN.xml OUT.bin",
     "packs a configuration document into the encrypted form the client reads (built in, or named by "
     "WENDRA_CONFIG)",
     PackConfig},
    {"unpack-config", "unpack-config IN.bin OUT.xml", "writes the configuration document held in a packed file",
     UnpackConfig},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: wendra-publish COMMAND [ARGS]\n\ncommands:\n");
    for (const Command& c : kCommands) {
        std::fprintf(out, "  %-32.*s %.*s\n", static_cast<int>(c.usage.size()), c.usage.data(),
                     static_cast<int>(c.summary.size()), c.summary.data());
    }
    std::fprintf(out, "\n'wendra-publish COMMAND --help' describes one command.\n");
}

bool WantsHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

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

int PackConfig(const std::vector<std::string>& args) { return Convert(args, true); }
int UnpackConfig(const std::vector<std::string>& args) { return Convert(args, false); }

}  // namespace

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
    const std::vector<std::string> args(argv + 2, argv + argc);
    for (const Command& c : kCommands) {
        if (c.name != name) continue;
        if (WantsHelp(args)) {
            std::printf("usage: wendra-publish %.*s\n\n%.*s.\n", static_cast<int>(c.usage.size()), c.usage.data(),
                        static_cast<int>(c.summary.size()), c.summary.data());
            return kExitOk;
        }
        return c.run(args);
    }
    std::fprintf(stderr, "wendra-publish: unknown command '%.*s'\n\n", static_cast<int>(name.size()), name.data());
    PrintUsage(stderr);
    return kExitUsage;
}
