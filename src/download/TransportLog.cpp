/*
 * Builds readable reasons for failed libcurl transfers from the handle's effective URL, its system
 * errno and libcurl's own texts. TransportReason merges the system reason into libcurl's message.
 * TransportFailureLine builds a full log line naming the target, and LogTransportFailure sends
 * that line to the notification handler.
 */
#include "download/TransportLog.h"

#include <cstring>

#include "base/LogLevel.h"
#include "base/NotificationHandler.h"
#include "download/CurlHandles.h"

namespace wendra {
namespace {

// "host:port" of the address the handle last used (the scheme's port when none is given).
std::string HostAndPort(CURL* handle) {
    // When the URL cannot be read, the text falls back to "the server".
    char* effective = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK || effective == nullptr)
        return "the server";
    const CurlUrlPtr url(curl_url());
    // CURLU_NON_SUPPORT_SCHEME lets URLs with schemes unknown to libcurl parse too. If parsing
    // still fails, the whole effective URL is used.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, effective, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return effective;
    char* host = nullptr;
    char* port = nullptr;
    curl_url_get(url.get(), CURLUPART_HOST, &host, 0);
    // CURLU_DEFAULT_PORT yields the scheme's port when the URL names none, e.g. 443 for https.
    curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
    const CurlStringPtr ownedHost(host);
    const CurlStringPtr ownedPort(port);
    if (host == nullptr) return effective;
    std::string text(host);
    if (port != nullptr) text.append(":").append(port);
    return text;
}

// The errno of the handle's last failed connection; 0 when the system gave none.
int SystemError(CURL* handle) {
    long error = 0;
    // If the query itself fails, the result is 0, which callers treat as having no system reason.
    return curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &error) == CURLE_OK ? static_cast<int>(error) : 0;
}

}  // namespace

std::string TransportReason(CURL* handle, CURLcode code, const char* errorBuffer) {
    const std::string general = curl_easy_strerror(code);
    // An empty or null error buffer falls back to libcurl's general text for the code.
    std::string text = errorBuffer != nullptr && errorBuffer[0] != '\0' ? errorBuffer : general;
    const int error = SystemError(handle);
    if (error == 0) return text;
    const std::string system = std::strerror(error);
    // A message that already contains the system text is returned as it is.
    if (text.find(system) != std::string::npos) return text;
    if (text.ends_with(general)) {
        // Example: with an empty buffer the text is exactly the general words, so it becomes just
        // the system reason, e.g. "Connection refused".
        text.replace(text.size() - general.size(), general.size(), system);
        return text;
    }
    return text + ": " + system;
}

std::string TransportFailureLine(CURL* handle, CURLcode code, const char* errorBuffer) {
    // Resolving and connecting failures read "connect to"; every other code reads "request to".
    const bool connecting = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                            code == CURLE_COULDNT_RESOLVE_PROXY;
    const std::string libcurl =
        errorBuffer != nullptr && errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
    const int error = SystemError(handle);
    // Without an errno, libcurl's text appears twice: once as the reason and once in the
    // parentheses.
    return std::string(connecting ? "connect to " : "request to ") + HostAndPort(handle) +
           " failed: " + (error != 0 ? std::string(std::strerror(error)) : libcurl) + " (libcurl " +
           std::to_string(static_cast<int>(code)) + ": " + libcurl + ")";
}

void LogTransportFailure(CURL* handle, CURLcode code, const char* errorBuffer) {
    theNotificationHandler.Notify(TransportFailureLine(handle, code, errorBuffer), LogLevel::Debug);
}

}  // namespace wendra
