/*
 * Converts configuration documents between XML and the packed blob form, using a two-step
 * transform chain keyed by the configuration key. Pack first checks that the XML is well-formed,
 * then compresses and encrypts. Unpack runs the reverse order, decrypt then uncompress. The file
 * forms chain reading, converting and writing with short-circuit &&, so the first failure sets
 * `reason` and the later steps never run.
 */
#include "ConfigPacker.h"

#include "config/WendraProvider.h"
#include "config/XmlDom.h"
#include "util/FileBytes.h"
#include "util/HexCoding.h"
#include "util/TransformChain.h"

namespace wendra::publish {
namespace {

// Configuration documents are small; anything near this is not one.
constexpr std::uint64_t kMaxInputSize = 64ull * 1024 * 1024;

// The chain applies `first` and then `second`, with the key decoded from hex on each call. Its
// error code is copied out even on success, where callers ignore it.
bool RunChain(eTransform first, eTransform second, const std::vector<std::uint8_t>& in,
              std::vector<std::uint8_t>& out, std::int32_t& error) {
    CTransformChain chain(first, second);
    chain.key = HexToBytes(CWendraProvider::kConfigurationKey);
    const bool ok = chain.Run(in.data(), in.size(), out);
    error = chain.error;
    return ok;
}

bool ReadInput(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
    // Files above kMaxInputSize are refused before any transform runs.
    switch (ReadWholeFile(path, bytes, kMaxInputSize)) {
        case ReadFileResult::kOk:
            return true;
        case ReadFileResult::kCannotOpen:
            reason = "cannot open " + path.string();
            return false;
        case ReadFileResult::kShortRead:
            reason = "cannot read " + path.string();
            return false;
        case ReadFileResult::kTooLarge:
            reason = path.string() + " is larger than a configuration can be";
            return false;
    }
    return false;
}

bool WriteOutput(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                 std::string& reason) {
    if (WriteFileAtomically(path, bytes) == WriteFileResult::kOk) return true;
    reason = "cannot write " + path.string();
    return false;
}

// Well-formedness is checked before packing, so a broken document is never turned into a blob. The
// parser's error text is appended when it gives one.
bool CheckWellFormed(const std::vector<std::uint8_t>& xml, std::string& reason) {
    CXMLDOM document;
    if (document.LoadBytes(std::string_view(reinterpret_cast<const char*>(xml.data()), xml.size())))
        return true;
    reason = "not a well-formed XML document";
    if (!document.GetErrorText().empty()) reason += ": " + document.GetErrorText();
    return false;
}

}  // namespace

bool ConfigPacker::Pack(const std::vector<std::uint8_t>& xml, std::vector<std::uint8_t>& blob,
                        std::string& reason) {
    // Only Pack checks the XML; Unpack returns whatever bytes the chain yields without parsing
    // them.
    if (!CheckWellFormed(xml, reason)) return false;
    std::int32_t error = 0;
    if (RunChain(eCompress, eEncrypt, xml, blob, error)) return true;
    reason = "packing failed (transform error " + std::to_string(error) + ")";
    return false;
}

bool ConfigPacker::Unpack(const std::vector<std::uint8_t>& blob, std::vector<std::uint8_t>& xml,
                          std::string& reason) {
    std::int32_t error = 0;
    // Decrypt must come before uncompress, the reverse of Pack's order.
    if (RunChain(eDecrypt, eUncompress, blob, xml, error)) return true;
    reason = "not a packed configuration (transform error " + std::to_string(error) + ")";
    return false;
}

bool ConfigPacker::PackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                            std::string& reason) {
    std::vector<std::uint8_t> xml;
    std::vector<std::uint8_t> blob;
    // Example: a missing input stops at ReadInput with "cannot open …", and Pack and WriteOutput
    // never run.
    return ReadInput(in, xml, reason) && Pack(xml, blob, reason) && WriteOutput(out, blob, reason);
}

bool ConfigPacker::UnpackFile(const std::filesystem::path& in, const std::filesystem::path& out,
                              std::string& reason) {
    std::vector<std::uint8_t> blob;
    std::vector<std::uint8_t> xml;
    return ReadInput(in, blob, reason) && Unpack(blob, xml, reason) && WriteOutput(out, xml, reason);
}

}  // namespace wendra::publish
