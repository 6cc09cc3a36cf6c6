#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/SecureUpdateDescription.h"

namespace wendra {

class IApplicationDataForControl;

// What the worker needs of one selected variant. An empty path is one the data could not tell.
struct CVariantWork {
    std::string name;
    std::string displayText;
    std::optional<CSecureUpdateDescription> offered;  // address, size, key, digest, level, file name
    std::string tempPath;                             // the download file
    std::string filePath;                             // the archive
    std::string installFolder;
    bool cleanup = true;  // empty the installation folder before unpacking
    bool restartIfFinished = false;
};

// The worker's own copy of the selection, read once on the front end's thread when a run starts:
// selecting another variant on a page while the run goes on or is paused changes nothing of it.
struct CWorkPlan {
    std::string downloadFolder;
    std::vector<CVariantWork> variants;    // in the order of the selection
    std::map<int, std::string> stepTexts;  // the log line of each step, with the first variant's update

    // The plan of the selected variants (the default one when none is). Selects each in turn and
    // leaves the current variant as it was: only for the front end's thread, with no worker running.
    static CWorkPlan Take(IApplicationDataForControl& data);
};

}  // namespace wendra
