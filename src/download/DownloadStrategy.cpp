/*
 * Chooses how one file is fetched. It first tries ranges or a single request. It retries at most
 * once at the https Location of an upgrade redirect, then falls back to ranges after a time-out or
 * 403. Finally it logs the mode flags set along the way.
 */
#include <string>

#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "download/DownloadFile.h"

namespace wendra {

int CDownloadFile::DownloadWithStrategy(const std::string& url, const std::filesystem::path& localPath,
                                        std::string& errorText, CProgress* progress) {
    // Clears both flags, so the final log reflects only this call.
    ResetModes();
    std::string currentUrl = url;
    int code = kResultNone;
    if (multiRequestEnabled_) {
        multiMode_ = true;
        code = MultiRequestDownload(currentUrl, localPath, errorText, progress);
    } else {
        code = Download(currentUrl, localPath, errorText, progress);
    }
    // Later downloads report through the handler the first one installed.
    if (code != kResultOk) {
        if (IsHttpsUpgradeRedirect(code, currentUrl, errorText)) {
            // After a 302, errorText holds the Location value; it becomes the URL for this retry
            // and for any ranged fallback after it.
            currentUrl = errorText;
            redirectMode_ = true;
            // A null progress keeps the handler the first download installed.
            code = Download(currentUrl, localPath, errorText, nullptr);
        }
        // A stalled or refused single request of a large file may pass in ranges.
        if (code != kResultOk && expectedSize_ != 0 &&
            (code == kResultSendTimeout || code == kResultReceiveTimeout || code == kResultForbidden)) {
            multiMode_ = true;
            // Continues from the local file's length, so bytes stored by the failed attempt are
            // kept.
            code = MultiRequestDownload(currentUrl, localPath, errorText, nullptr);
        }
    }
    // multiMode_ stays set from a first ranged attempt, so a redirect retry made with Download
    // still logs "Redirect + Multi".
    if (multiMode_ && redirectMode_) {
        theNotificationHandler.Notify("DownloadMode : Redirect + Multi", LogLevel::Info);
    } else if (multiMode_) {
        theNotificationHandler.Notify("DownloadMode : Multi", LogLevel::Info);
    } else if (redirectMode_) {
        theNotificationHandler.Notify("DownloadMode : Redirect", LogLevel::Info);
    }
    return code;
}

}  // namespace wendra
