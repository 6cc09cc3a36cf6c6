#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wendra::frontend {

// What a front end knows around a failure report, to say in words what failed and why.
struct CErrorContext {
    std::string serviceUrl;   // the maker's service the login went to
    std::string downloadUrl;  // the file the download fetched
    std::string partialFile;  // where the download writes
    std::string downloadFolder;
    int folderError = 0;                       // errno of the download folder (ENOTDIR for a file)
    std::string configurationFile;             // the client configuration the program reads
    int configurationError = 0;                // errno of the configuration file
    bool resumes = false;                      // the next run resumes the download from disk
    std::string updateServiceUrl;              // the service the list of updates comes from
    std::string variant;                       // the content being worked on, as the user reads its name
    std::string archiveFile;                   // the decrypted archive
    std::string installFolder;                 // where the archive is unpacked
    bool unpacking = false;                    // the failure came while unpacking
    std::optional<std::uint64_t> freeBytes;    // free space where the failure ran out of it
    std::optional<std::uint64_t> neededBytes;  // space the download folder needs
};

// The error reports of the controller, the services and the worker in words: what failed, with
// the host and port or the path it concerns and the transport's or the system's reason, then the
// code in brackets for support. Toolkit-free, for every front end.
class CErrorWords {
public:
    // The words for a report; `fallback` (the report's own message) when the code has none.
    static std::string Describe(int code, std::optional<std::string_view> detail,
                                const CErrorContext& context, std::string_view fallback);
    // "host:port" of an http or https address (the scheme's port when none is given); the address
    // itself when it is not of that form.
    static std::string HostAndPort(std::string_view url);
    // The words of a transport code of the service requests (629, 602, 607, 700 + libcurl's code).
    static std::string TransportReason(int code);
    // The words of an unpacking result (7-Zip's code, "%08X"); empty when it has none.
    static std::string UnpackReason(std::uint32_t result);
};

}  // namespace wendra::frontend
