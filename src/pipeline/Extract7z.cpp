/*
 * Runs one 7z extraction. Run loads the 7-Zip library, opens the archive file and the output
 * folder, and creates the handler with a memory limit. It then opens the archive through the
 * callback gate and reads the header facts. An archive that is encrypted, needs too much decoder
 * memory or unpacks to too many bytes is refused before any item is written. Otherwise it
 * extracts, sets the folder attributes, fills the report and maps the outcome to one HRESULT.
 * Extract7z wraps Run so that any exception becomes a code and a message.
 */
#include "pipeline/Extract7z.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "pipeline/SevenZipArchive.h"
#include "pipeline/SevenZipCallbackGate.h"
#include "pipeline/SevenZipExtractCallback.h"
#include "pipeline/SevenZipInStream.h"
#include "pipeline/SevenZipMemoryNeed.h"
#include "pipeline/SevenZipOpenCallback.h"
#include "pipeline/SevenZipOutputFolder.h"
#include "pipeline/SevenZipProperty.h"
#include "util/UniqueFd.h"

namespace wendra {

using namespace sevenzip;

namespace {

// The cast to unsigned keeps failure codes, which are negative, from printing with a sign. The 16
// characters hold "0x", eight digits and the terminator.
std::string HexCode(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(code));
    return text;
}

// What the archive's header tells before anything is decoded.
struct ArchiveFacts {
    std::uint64_t encrypted = 0;      // items
    std::uint64_t unpackedBytes = 0;  // the sum of the items' sizes
    std::uint64_t memoryNeed = 0;     // of the most demanding block
    std::string memoryMethod;         // its coders, as 7-Zip shows them
};

// Each UTF-16 unit below 0x80 is kept and every other unit becomes '?', so a character outside the
// basic plane gives two of them. A missing text gives "".
std::string Ascii(const std::optional<std::u16string>& text) {
    std::string out;
    if (!text) return out;
    for (const char16_t unit : *text)
        out += unit < 0x80 ? static_cast<char>(unit) : '?';
    return out;
}

// Sums the items' sizes with saturation: with unpackedBytes at UINT64_MAX - 10 and an item of 20
// bytes, the sum stays UINT64_MAX instead of wrapping. An item without a block property is skipped
// for the memory check.
void ReadFacts(const SevenZipLibrary& library, SevenZipArchive& archive, std::uint32_t itemCount,
               ArchiveFacts& facts) {
    std::optional<std::uint32_t> lastBlock;
    for (std::uint32_t i = 0; i < itemCount; ++i) {
        SevenZipProperty property(library);
        if (property.Read(archive, i, kpidEncrypted) && property.Bool().value_or(false)) ++facts.encrypted;
        if (property.Read(archive, i, kpidSize)) {
            const std::uint64_t size = property.UInt64().value_or(0);
            facts.unpackedBytes =
                size > UINT64_MAX - facts.unpackedBytes ? UINT64_MAX : facts.unpackedBytes + size;
        }
        // The items of a block follow each other: its coders are read once.
        if (!property.Read(archive, i, kpidBlock)) continue;
        const std::optional<std::uint32_t> block = property.UInt32();
        // Compares the optionals directly, so only a block number that differs from the previous
        // item's has its method read.
        if (!block || block == lastBlock) continue;
        lastBlock = block;
        if (!property.Read(archive, i, kpidMethod)) continue;
        std::string method = Ascii(property.Utf16());
        if (const std::uint64_t need = SevenZipMemoryNeed::OfMethod(method); need > facts.memoryNeed) {
            facts.memoryNeed = need;
            facts.memoryMethod = std::move(method);
        }
    }
}

HRESULT Run(const std::filesystem::path& archivePath, const std::filesystem::path& folder,
            I7zSimpleCallback& callback, Extract7zReport& report, const Extract7zOptions& options) {
    // On failure the library's loader has already written report.message.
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
    // A limit of 0 in the options takes the default. A handler that does not know the setting
    // (E_NOINTERFACE) is still used, because the dictionary check below does not depend on it.
    const std::uint64_t memoryLimit =
        options.memoryLimit != 0 ? options.memoryLimit : SevenZipMemoryNeed::DefaultLimit();
    // Bounds what 7-Zip's multi-threaded decoders add; the dictionaries are checked below.
    if (const HRESULT result = archive.SetMemoryLimit(memoryLimit);
        result != S_OK && result != E_NOINTERFACE) {
        report.message = "7-Zip does not take the memory limit: " + HexCode(result);
        return result;
    }
    const HRESULT opened = archive.Open(inStream, openCallback);
    // Cancellation is checked before the open result, so a callback that answered false always
    // gives E_ABORT.
    if (gate.Cancelled()) return E_ABORT;
    if (opened != S_OK) {
        report.message = archivePath.string() +
                         ": cannot open the archive (damaged, truncated, not a 7z archive or with encrypted "
                         "headers): " +
                         HexCode(opened);
        // Success codes other than S_OK, and an E_ABORT the caller did not ask for, become E_FAIL.
        return Failed(opened) && opened != E_ABORT ? opened : E_FAIL;
    }
    const std::uint32_t itemCount = archive.ItemCount();

    ArchiveFacts facts;
    // Runs before Extract, so each refusal below leaves no item written, although the folder
    // itself may already have been created by Open.
    ReadFacts(*library, archive, itemCount, facts);

    // No password is ever given: an archive with encrypted items is refused before anything is
    // written (7-Zip would still create its empty files and folders).
    if (facts.encrypted != 0) {
        report.itemErrors = facts.encrypted;
        report.message = archivePath.string() + ": the archive is encrypted (" +
                         std::to_string(facts.encrypted) + " items); no password is given";
        return E_FAIL;
    }
    // 7-Zip allocates a block's dictionary as its header says, however little the block holds: a
    // small archive must not take the machine's memory.
    if (facts.memoryNeed > memoryLimit) {
        report.message = archivePath.string() + ": unpacking needs " + std::to_string(facts.memoryNeed) +
                         " bytes of memory (" + facts.memoryMethod + "), more than the " +
                         std::to_string(memoryLimit) + " bytes allowed";
        return E_OUTOFMEMORY;
    }
    // Without acceptUnpackedSize any size is accepted. The sum it gets may be saturated at
    // UINT64_MAX.
    if (options.acceptUnpackedSize && !options.acceptUnpackedSize(facts.unpackedBytes)) {
        report.message = archivePath.string() + ": unpacks to " + std::to_string(facts.unpackedBytes) +
                         " bytes, more than the space in " + folder.string();
        return kHResultDiskFull;
    }

    // The process umask is passed so that stored permission bits are applied without its bits.
    SevenZipExtractCallback extractCallback(*library, archive, output, gate, itemCount, ReadProcessUmask());
    const HRESULT extracted = archive.Extract(extractCallback);
    extractCallback.Abandon();
    archive.Reset();
    // Folder attributes are set only after every item is written, because creating entries in a
    // folder changes its modification time.
    const std::size_t foldersNotUpdated = output.ApplyDirectoryAttributes();

    report.itemsWritten = extractCallback.ItemsWritten();
    report.itemErrors = extractCallback.ItemErrors();
    // The first item error takes precedence over the note about folders below.
    report.message = extractCallback.FirstError();
    // Folder times and permissions are kept when they cannot be set (a folder of another user);
    // the files are complete, so this is only noted.
    if (report.message.empty() && foldersNotUpdated != 0) {
        report.message =
            "cannot set the time or permissions of " + std::to_string(foldersNotUpdated) + " folders";
    }
    // The checks run in this order: cancellation, then a fatal callback error, then 7-Zip's own
    // result.
    if (gate.Cancelled()) return E_ABORT;
    if (const HRESULT fatal = extractCallback.Fatal(); fatal != S_OK) return fatal;
    if (extracted != S_OK) {
        if (report.message.empty()) report.message = "7-Zip failed: " + HexCode(extracted);
        return Failed(extracted) && extracted != E_ABORT ? extracted : E_FAIL;
    }
    // The caller learns that the extraction ended.
    if (const HRESULT result = gate.SetCurrentItem(""); result != S_OK) {
        // A false answer to the empty name counts as a cancel and gives E_ABORT.
        return gate.Cancelled() ? E_ABORT : result;
    }
    // Even when 7-Zip reports success, any item not written makes the whole extraction E_FAIL.
    return report.itemErrors == 0 ? S_OK : E_FAIL;
}

}  // namespace

// The report is reset before the run, so no stale counts remain after a failure. A system_error
// gives its errno as an HRESULT only in the system category; other categories give E_FAIL.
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
