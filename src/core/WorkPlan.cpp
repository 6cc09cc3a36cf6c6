/*
 * Builds the worker's copy of the selection. It selects each chosen variant in turn on the data
 * object, reads that variant's settings, and then restores the original selection.
 */
#include "core/WorkPlan.h"

#include "core/IApplicationDataForControl.h"
#include "core/WendraVariantData.h"
#include "core/WorkflowStates.h"

namespace wendra {

CWorkPlan CWorkPlan::Take(IApplicationDataForControl& data) {
    CWorkPlan plan;
    data.GetDownloadFolder(plan.downloadFolder);
    std::vector<std::string> names;
    data.GetSelectedVariantsOrDefault(names);
    // Remembered before the loop, because SelectVariant below changes the current variant.
    const std::string current = data.GetCurrentVariantData().GetName();
    for (const std::string& name : names) {
        data.SelectVariant(name);
        CVariantWork work;
        work.name = name;
        work.displayText = data.GetCurrentVariantData().GetDisplayText();
        CSecureUpdateDescription description;
        if (data.GetOfferedDescription(description)) work.offered = std::move(description);
        data.GetOfferedTempPath(work.tempPath);
        data.GetOfferedFilePath(work.filePath);
        // When the install folder cannot be read, any partial value is cleared.
        if (!data.GetInstallFolder(work.installFolder)) work.installFolder.clear();
        data.GetCleanup(work.cleanup);
        data.GetRestartIfFinished(work.restartIfFinished);
        // The step lines name the update of the variant the run begins with.
        if (plan.variants.empty()) {
            for (const int step : {Step::Download, Step::Decrypt, Step::Verify, Step::Unpack})
                data.GetStepText(step, plan.stepTexts[step]);
        }
        plan.variants.push_back(std::move(work));
    }
    // When there was no current variant before the call, the group is reset instead of selecting
    // an empty name.
    if (current.empty())
        data.SetGroup({});
    else
        data.SelectVariant(current);
    return plan;
}

}  // namespace wendra
