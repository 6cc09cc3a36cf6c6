/*
 * Gathers what a front end can say about one failure report into a CErrorContext. It asks the
 * application data for the current content's addresses, paths and name, then asks the file system
 * about the download folder, any partial download and, for a space failure, the free and needed
 * bytes. A configuration failure takes an early path that only inspects the configuration file
 * named by the environment. NeededSpace changes the data's selected content while it counts, so
 * Read must not run while anything else relies on that selection.
 */
#include "frontend/ErrorContextReader.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/ErrorCodes.h"
#include "config/WendraProvider.h"
#include "core/IApplicationDataForView.h"
#include "core/WendraVariantData.h"
#include "core/WorkflowStates.h"

namespace wendra::frontend {

CErrorContext CErrorContextReader::Read(IApplicationDataForView& data, int code) {
    CErrorContext context;
    // Before the configuration is loaded the data knows nothing else.
    if (code == ErrorCode::kConfigurationFailed) {
        ReadConfiguration(context);
        return context;
    }
    data.GetProfileServiceUrl(context.serviceUrl);
    data.GetDownloadUrl(context.updateServiceUrl);
    data.GetOfferedUri(context.downloadUrl);
    data.GetOfferedTempPath(context.partialFile);
    data.GetOfferedFilePath(context.archiveFile);
    data.GetInstallFolder(context.installFolder);
    data.GetDownloadFolder(context.downloadFolder);
    const CWendraVariantData& variant = data.GetCurrentVariantData();
    context.variant = variant.GetDisplayText().empty() ? variant.GetName() : variant.GetDisplayText();
    // The starting value matters only if GetStep leaves it untouched; unpacking is true only when
    // GetStep succeeds and yields Unpack.
    int step = Step::SelectFolder;
    context.unpacking = data.GetStep(step) && step == Step::Unpack;

    if (!context.downloadFolder.empty()) context.folderError = FolderError(context.downloadFolder);
    std::error_code error;
    // file_size with an error_code returns the all-ones value on failure, which is greater than
    // zero, so the !error test is what keeps a missing partial file from counting as resumable.
    if (code == ErrorCode::kDownloadFailed && !context.partialFile.empty())
        context.resumes = std::filesystem::file_size(context.partialFile, error) > 0 && !error;
    if (code == ErrorCode::kNotEnoughSpace) {
        // Unpacking fills the installation folder once it exists, else the download folder it goes into.
        const bool intoInstallation = context.unpacking && !context.installFolder.empty() &&
                                      std::filesystem::is_directory(context.installFolder, error);
        context.freeBytes = FreeSpace(intoInstallation ? context.installFolder : context.downloadFolder);
        // The needed figure counts the download folder, so it is left empty while unpacking.
        if (!context.unpacking) context.neededBytes = NeededSpace(data);
    }
    return context;
}

bool CErrorContextReader::ReadConfiguration(CErrorContext& context) {
    const std::optional<std::filesystem::path> file = CWendraProvider::GetConfigurationFileFromEnvironment();
    if (!file) {
        context.configurationFile = "built into the program";
        return false;
    }
    context.configurationFile = file->string();
    std::error_code error;
    // is_regular_file is false both when the lookup fails and when the path is something else.
    // With no error set, the path exists but is not a regular file, recorded as EISDIR.
    if (!std::filesystem::is_regular_file(*file, error))
        context.configurationError = error ? error.value() : EISDIR;
    return true;
}

std::uint64_t CErrorContextReader::NeededSpace(IApplicationDataForView& data) {
    const std::string current = data.GetCurrentVariantData().GetName();
    std::uint64_t needed = 0;
    data.GetRequiredSpace(needed);
    std::vector<std::string> names;
    data.GetSelectedVariantsOrDefault(names);
    // With several chosen contents, each is selected and its required space added, saturating at
    // UINT64_MAX. The larger of that sum and the current content's figure is kept: current 3 GB
    // and chosen 2 GB and 4 GB give 6 GB.
    if (names.size() > 1) {
        std::uint64_t total = 0;
        for (const std::string& name : names) {
            data.SelectVariant(name);
            std::uint64_t required = 0;
            if (data.GetRequiredSpace(required))
                total = required > UINT64_MAX - total ? UINT64_MAX : total + required;
        }
        // Puts back the content that was current before the loop.
        if (!current.empty()) data.SelectVariant(current);
        needed = std::max(needed, total);
    }
    return needed;
}

std::optional<std::uint64_t> CErrorContextReader::FreeSpace(const std::string& folder) {
    struct statvfs figures {};
    if (folder.empty() || ::statvfs(folder.c_str(), &figures) != 0) return std::nullopt;
    // statvfs counts blocks in f_frsize units, and f_bsize is used when that is zero. f_bavail is
    // the count free to unprivileged users.
    const std::uint64_t unit = figures.f_frsize != 0 ? figures.f_frsize : figures.f_bsize;
    return static_cast<std::uint64_t>(figures.f_bavail) * unit;
}

int CErrorContextReader::FolderError(const std::string& folder) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(folder, error);
    if (error) return error.value();
    return std::filesystem::is_directory(status) ? 0 : ENOTDIR;
}

}  // namespace wendra::frontend
