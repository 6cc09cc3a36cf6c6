#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace wendra::test {

// One run of the real wendra-publish: its exit code and everything it printed.
struct PublishRun {
    int exitCode = -1;
    std::string output;
};

inline PublishRun RunPublish(const std::vector<std::string>& args, const std::filesystem::path& scratch) {
    std::vector<std::string> argv = {std::string(WENDRA_BIN_DIR) + "/wendra-publish"};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::filesystem::path out = scratch / "publish-output.txt";
    std::error_code ec;
    std::filesystem::remove(out, ec);  // the runner appends to an existing file
    PublishRun run;
    run.exitCode = RunProgram(argv, out, std::chrono::milliseconds(120000));
    run.output = ReadFileOrEmpty(out);
    return run;
}

}  // namespace wendra::test
