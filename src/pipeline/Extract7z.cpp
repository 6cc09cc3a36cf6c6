#include "pipeline/Extract7z.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "pipeline/SevenZipArchive.h"
#include "pipeline/SevenZipCallbackGate.h"
#include "pipeline/SevenZipExtractCallback.h"
#include "pipeline/SevenZipInStream.h"
#include "pipeline/SevenZipOpenCallback.h"
#include "pipeline/SevenZipOutputFolder.h"
#include "pipeline/SevenZipProperty.h"
#include "util/UniqueFd.h"

namespace wendra {

using namespace sevenzip;

namespace {

std::string HexCode(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(code));
    return text;
}

HRESULT Run(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
            I7zSimpleCallback& callback, Extract7zReport& report, const Extract7zOptions& options) {
    const SevenZipLibrary* library = SevenZipLibrary::Load(options.library, report.message);
    if (library == nullptr) return kHResultLibraryUnavailable;

    UniqueFd archiveFile(::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!archiveFile.Valid()) {
        const int error = errno;
        report.message = "cannot open " + archivePath.string() + ": " + std::strerror(error);
        return HResultFromErrno(error);
    }
    SevenZipOutputFolder output;
    if (const int error = output.Open(folder); error != 0) {
        report.message = "cannot create the folder " + folder.string() + ": " + std::strerror(error);
        return HResultFromErrno(error);
    }

    // Our objects outlive the archive object, which holds references to them until released.
    SevenZipCallbackGate gate(callback);
    SevenZipInStream inStream(archiveFile.Get());
    SevenZipOpenCallback openCallback(gate);
    SevenZipArchive archive;
    if (const HRESULT result = archive.Create(*library); result != S_OK) {
        report.message = "7-Zip cannot create its 7z handler: " + HexCode(result);
        return result;
    }
    const HRESULT opened = archive.Open(inStream, openCallback);
    if (gate.Cancelled()) return E_ABORT;
    if (opened != S_OK) {
        report.message = archivePath.string() +
                         ": cannot open the archive (damaged, truncated, not a 7z archive or with encrypted "
                         "headers): " +
                         HexCode(opened);
        return Failed(opened) && opened != E_ABORT ? opened : E_FAIL;
    }
    const std::uint32_t itemCount = archive.ItemCount();

    // No password is ever given: an archive with encrypted items is refused before anything is
    // written (7-Zip would still create its empty files and folders).
    std::uint64_t encrypted = 0;
    for (std::uint32_t i = 0; i < itemCount; ++i) {
        SevenZipProperty property(*library);
        if (property.Read(archive, i, kpidEncrypted) && property.Bool().value_or(false)) ++encrypted;
    }
    if (encrypted != 0) {
        report.itemErrors = encrypted;
        report.message = archivePath.string() + ": the archive is encrypted (" + std::to_string(encrypted) +
                         " items); no password is given";
        return E_FAIL;
    }

    SevenZipExtractCallback extractCallback(*library, archive, output, gate, itemCount, ReadProcessUmask());
    const HRESULT extracted = archive.Extract(extractCallback);
    extractCallback.Abandon();
    archive.Reset();
    const std::size_t foldersNotUpdated = output.ApplyDirectoryAttributes();

    report.itemsWritten = extractCallback.ItemsWritten();
    report.itemErrors = extractCallback.ItemErrors();
    report.message = extractCallback.FirstError();
    // Folder times and permissions are kept when they cannot be set (a folder of another user);
    // the files are complete, so this is only noted.
    if (report.message.empty() && foldersNotUpdated != 0) {
        report.message =
            "cannot set the time or permissions of " + std::to_string(foldersNotUpdated) + " folders";
    }
    if (gate.Cancelled()) return E_ABORT;
    if (const HRESULT fatal = extractCallback.Fatal(); fatal != S_OK) return fatal;
    if (extracted != S_OK) {
        if (report.message.empty()) report.message = "7-Zip failed: " + HexCode(extracted);
        return Failed(extracted) && extracted != E_ABORT ? extracted : E_FAIL;
    }
    // The caller learns that the extraction ended.
    if (const HRESULT result = gate.SetCurrentItem(""); result != S_OK) {
        return gate.Cancelled() ? E_ABORT : result;
    }
    return report.itemErrors == 0 ? S_OK : E_FAIL;
}

}  // namespace

HRESULT Extract7z(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
                  I7zSimpleCallback& callback, Extract7zReport* report, const Extract7zOptions& options) {
    Extract7zReport local;
    Extract7zReport& out = report != nullptr ? *report : local;
    out = Extract7zReport{};
    try {
        return Run(archivePath, folder, callback, out, options);
    } catch (const std::system_error& e) {
        out.message = e.what();
        return e.code().category() == std::system_category() ? HResultFromErrno(e.code().value()) : E_FAIL;
    } catch (const std::bad_alloc&) {
        out.message = "out of memory";
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        out.message = e.what();
        return E_FAIL;
    } catch (...) {
        out.message = "unknown failure";
        return E_FAIL;
    }
}

}  // namespace wendra
