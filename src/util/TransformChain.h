#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace wendra {

// The byte transformations of a chain. Texts in the chain are UTF-16 code units in little-endian
// order without terminator.
enum eTransform : std::int32_t {
    eNone = 0,
    eCopy = 1,
    eCompress = 2,
    eUncompress = 3,
    eEncrypt = 4,
    eDecrypt = 5,
    eToHex = 6,
    eFromHex = 7,
    eWriteFile = 8,
    eReadFile = 9,
    eWriteResource = 10,
    eReadResource = 11,
    eWideToMultiByte = 12,
    eMultiByteToWide = 13,
    eToBase64 = 14,
    eFromBase64 = 15,
};

// Runs its operations one after another, each on the output of the one before. Failure codes
// are kept in `error`; a run never clears it.
//
// Resources: with an empty `resourceModule`, eReadResource reads the items compiled into the
// program (util/ResourceTable.h); otherwise `resourceModule` and `updateModulePath` name resource
// bundle files (util/ResourceBundle.h).
class CTransformChain {
public:
    enum eError : std::int32_t {
        eErrorNoOperations = 1,
        eErrorUnknownOperation = 2,
        eErrorCompress = 3,
        eErrorUncompress = 4,
        eErrorUncompressLength = 5,
        eErrorEncryptKey = 6,
        eErrorDecryptKey = 8,
        eErrorDecryptEmpty = 9,
        eErrorFileCreate = 10,
        eErrorFileWrite = 11,
        eErrorFileOpen = 12,
        eErrorFileRead = 13,
        eErrorResourceOpenForUpdate = 14,
        eErrorResourceStore = 15,
        eErrorResourceModule = 16,
        eErrorResourceNotFound = 17,
        eErrorResourceLoad = 18,
        eErrorResourceLock = 19,
        eErrorToMultiByteSize = 20,
        eErrorToMultiByte = 21,
        eErrorToWideSize = 22,
        eErrorToWide = 23,
        eErrorAllocation = 27,
        eErrorDecryptShort = 30,
        eErrorUncompressRange = 41,
    };

    // A chain buffer has a signed 32-bit length.
    static constexpr std::size_t kMaxBufferSize = 0x7FFFFFFF;

    // A value of 0 (eNone) adds no operation.
    explicit CTransformChain(eTransform first = eNone, eTransform second = eNone);
    ~CTransformChain();
    CTransformChain(const CTransformChain&) = delete;
    CTransformChain& operator=(const CTransformChain&) = delete;

    // Runs every operation over a copy of the input. `output` receives the last step's output,
    // also a partial or empty one when a step fails; it is left alone when there are no operations.
    bool Run(const std::uint8_t* input, std::size_t inputLength, std::vector<std::uint8_t>& output);
    bool Run(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& output) {
        return Run(input.data(), input.size(), output);
    }

    void SetKey(std::span<const std::uint8_t> bytes) { key.assign(bytes.begin(), bytes.end()); }

    std::vector<eTransform> operations;
    std::string outputFilePath;
    std::string updateResourceName;
    std::string updateResourceType;
    std::string updateModulePath;
    std::uint32_t outputCodePage = 0;
    std::string inputFilePath;
    std::string resourceName;
    std::string resourceType;
    std::string resourceModule;
    std::uint32_t inputCodePage = 0;
    std::vector<std::uint8_t> key;  // its size is the key length
    std::int32_t error = 0;

private:
    using Buffer = std::vector<std::uint8_t>;

    bool RunStep(eTransform operation, const Buffer& in, Buffer& out);
    bool Fail(eError code) {
        error = code;
        return false;
    }
    // Sizes `out` (zero-filled); false with error 27 when the size exceeds the chain's limit or
    // cannot be allocated.
    bool Allocate(Buffer& out, std::uint64_t size);

    bool Copy(const Buffer& in, Buffer& out);
    bool Compress(const Buffer& in, Buffer& out);
    bool Uncompress(const Buffer& in, Buffer& out);
    bool Encrypt(const Buffer& in, Buffer& out);
    bool Decrypt(const Buffer& in, Buffer& out);
    bool ToHex(const Buffer& in, Buffer& out);
    bool FromHex(const Buffer& in, Buffer& out);
    bool WriteFile(const Buffer& in, Buffer& out);
    bool ReadFile(Buffer& out);
    bool WriteResource(const Buffer& in, Buffer& out);
    bool ReadResource(Buffer& out);
    bool WideToMultiByte(const Buffer& in, Buffer& out);
    bool MultiByteToWide(const Buffer& in, Buffer& out);
    bool ToBase64(const Buffer& in, Buffer& out);
    bool FromBase64(const Buffer& in, Buffer& out);
};

}  // namespace wendra
