// wendra-refserver: the maker's services over a catalogue folder.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "RefServer.h"
#include "ServerOptions.h"
#include "StopSignal.h"
#include "util/SignalWatcher.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace wendra::refserver;
    ServerOptions options;
    std::string reason;
    switch (ServerOptions::Parse(std::vector<std::string>(argv + 1, argv + argc), options, reason)) {
        case ServerOptions::Outcome::kHelp:
            std::fputs(ServerOptions::Usage(), stdout);
            return kExitOk;
        case ServerOptions::Outcome::kUsage:
            std::fprintf(stderr, "wendra-refserver: %s\n\n%s", reason.c_str(), ServerOptions::Usage());
            return kExitUsage;
        case ServerOptions::Outcome::kRun:
            break;
    }

    std::signal(SIGPIPE, SIG_IGN);

    RefServer server(options);
    if (!server.Bind(reason)) {
        std::fprintf(stderr, "wendra-refserver: %s\n", reason.c_str());
        return kExitFailed;
    }
    StopSignal finished;
    bool served = false;
    {
        const wendra::CSignalWatcher watcher([&server, &finished](int signal) {
            server.Log().Line(std::string("stopping on ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
            // A stop that lands before the server has started serving is lost; repeat until it ends.
            do {
                server.Stop();
            } while (!finished.WaitFor(std::chrono::milliseconds(100)));
        });
        // Announced once a stop signal is taken care of: whoever started the server may send one now.
        std::printf("listening on %s\n", server.BaseUrl().c_str());
        std::fflush(stdout);
        served = server.Run();
        finished.Set();
    }
    if (!served) {
        std::fprintf(stderr, "wendra-refserver: serving failed\n");
        return kExitFailed;
    }
    return kExitOk;
}
