/*
 * Runs a configured list of byte transformations, such as zlib compression, Blowfish encryption,
 * hex and Base64 text, file and resource input and output, and UTF-16/code-page conversion, each
 * step reading the previous step's output. Run copies the input into one of two buffers and
 * alternates between them, dispatching each operation through RunStep to a step method that fills
 * the other buffer. Steps report failure by returning false, mostly through Fail, which stores a
 * code in the public `error` field; Allocate enforces kMaxBufferSize on every buffer it sizes.
 * Paths, resource names, code pages and the key are read from the public fields, so they must be
 * set before Run.
 */
#include "util/TransformChain.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string_view>

#include "util/Base64Coder.h"
#include "util/Blowfish.h"
#include "util/FileBytes.h"
#include "util/ResourceBundle.h"
#include "util/ResourceTable.h"
#include "util/TextConversion.h"

namespace wendra {
namespace {

// Reads the 4-byte little-endian length header that Compress and Encrypt write with PutU32.
std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void PutU32(std::uint8_t* p, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

int HexDigit(std::uint16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Returns the index-th UTF-16 unit of a little-endian text buffer; the caller must keep 2 * index
// + 1 inside bytes.
std::uint16_t Unit(const std::vector<std::uint8_t>& bytes, std::size_t index) {
    return static_cast<std::uint16_t>(bytes[2 * index] | (bytes[2 * index + 1] << 8));
}

// Writes an ASCII character as one little-endian UTF-16 unit, the text form used in the chain.
void PutUnit(std::uint8_t* p, char c) {
    p[0] = static_cast<std::uint8_t>(c);
    p[1] = 0;
}

// Rounds up to whole cipher blocks; e.g. with a block size of 8, 13 becomes 16 and 0 stays 0.
constexpr std::uint64_t RoundUpToBlock(std::uint64_t n) {
    return (n + CBlowfish::kBlockSize - 1) / CBlowfish::kBlockSize * CBlowfish::kBlockSize;
}

}  // namespace

CTransformChain::CTransformChain(eTransform first, eTransform second) {
    if (first != eNone) operations.push_back(first);
    if (second != eNone) operations.push_back(second);
}

CTransformChain::~CTransformChain() {
    // explicit_bzero wipes the key bytes before the vector frees them, and unlike a plain store it
    // is not removed as dead code.
    if (!key.empty()) explicit_bzero(key.data(), key.size());
}

// The size comes in as 64 bits so callers can pass sums such as 4 + bound without wrapping; the
// limit is checked before the cast to size_t.
bool CTransformChain::Allocate(Buffer& out, std::uint64_t size) {
    if (size > kMaxBufferSize) return Fail(eErrorAllocation);
    try {
        out.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return Fail(eErrorAllocation);
    }
    return true;
}

bool CTransformChain::Run(const std::uint8_t* input, std::size_t inputLength,
                          std::vector<std::uint8_t>& output) {
    if (operations.empty()) return Fail(eErrorNoOperations);

    Buffer buffers[2];
    // A null or empty input leaves buffers[0] empty, so the first step starts from no bytes
    // instead of failing.
    if (input != nullptr && inputLength > 0 && !Allocate(buffers[0], inputLength)) {
        output.clear();
        return false;
    }
    if (input != nullptr && inputLength > 0) std::memcpy(buffers[0].data(), input, inputLength);

    bool ok = true;
    std::size_t last = 0;
    for (std::size_t i = 0; i < operations.size() && ok; ++i) {
        last = i;
        // Step i reads buffers[i % 2] and writes buffers[(i + 1) % 2]; e.g. three steps write
        // buffers 1, 0, 1. Swapping with an empty vector frees the previous step's input, which is
        // no longer needed.
        const Buffer& in = buffers[i % 2];
        Buffer& out = buffers[(i + 1) % 2];
        Buffer().swap(out);
        // Allocation failures thrown inside a step, such as string growth in the text conversions,
        // become error 27 instead of leaving Run.
        try {
            ok = RunStep(operations[i], in, out);
        } catch (const std::bad_alloc&) {
            ok = Fail(eErrorAllocation);
        } catch (const std::length_error&) {
            ok = Fail(eErrorAllocation);
        }
    }
    // last is the final step run, a failing one included, so its input is freed and its output,
    // possibly partial or empty, goes to the caller.
    Buffer().swap(buffers[last % 2]);
    output = std::move(buffers[(last + 1) % 2]);
    return ok;
}

bool CTransformChain::RunStep(eTransform operation, const Buffer& in, Buffer& out) {
    switch (operation) {
        case eNone:
            return true;
        case eCopy:
            return Copy(in, out);
        case eCompress:
            return Compress(in, out);
        case eUncompress:
            return Uncompress(in, out);
        case eEncrypt:
            return Encrypt(in, out);
        case eDecrypt:
            return Decrypt(in, out);
        case eToHex:
            return ToHex(in, out);
        case eFromHex:
            return FromHex(in, out);
        case eWriteFile:
            return WriteFile(in, out);
        case eReadFile:
            return ReadFile(out);
        case eWriteResource:
            return WriteResource(in, out);
        case eReadResource:
            return ReadResource(out);
        case eWideToMultiByte:
            return WideToMultiByte(in, out);
        case eMultiByteToWide:
            return MultiByteToWide(in, out);
        case eToBase64:
            return ToBase64(in, out);
        case eFromBase64:
            return FromBase64(in, out);
    }
    // Reached only for a value outside the enumerators, since each named one returns above.
    return Fail(eErrorUnknownOperation);
}

bool CTransformChain::Copy(const Buffer& in, Buffer& out) {
    if (!Allocate(out, in.size())) return false;
    std::copy(in.begin(), in.end(), out.begin());
    return true;
}

bool CTransformChain::Compress(const Buffer& in, Buffer& out) {
    // Output layout: 4-byte little-endian original length, then the zlib stream; compressBound is
    // the largest output compress2 can write, so one call suffices and the buffer is cut to the
    // real length afterwards.
    const uLong bound = compressBound(static_cast<uLong>(in.size()));
    if (!Allocate(out, 4 + std::uint64_t{bound})) return false;
    uLongf compressedLength = bound;
    if (compress2(out.data() + 4, &compressedLength, in.data(), static_cast<uLong>(in.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        return Fail(eErrorCompress);
    }
    PutU32(out.data(), static_cast<std::uint32_t>(in.size()));
    out.resize(4 + compressedLength);
    return true;
}

// Inflates into a buffer that grows with the data instead of trusting the stored length for one
// allocation up front: a damaged or hostile length costs no more memory than the data itself.
bool CTransformChain::Uncompress(const Buffer& in, Buffer& out) {
    if (in.size() <= 3) return false;
    // The stored length is what the stream must inflate to; it bounds the buffer growth below.
    const std::uint64_t stored = GetU32(in.data());

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Fail(eErrorUncompress);
    // Calls inflateEnd on every return path once inflateInit has succeeded.
    struct InflateEnd {
        z_stream* s;
        ~InflateEnd() { inflateEnd(s); }
    } end{&stream};

    stream.next_in = const_cast<Bytef*>(in.data() + 4);
    stream.avail_in = static_cast<uInt>(in.size() - 4);

    std::uint64_t produced = 0;
    Buffer data;
    // The first buffer is the stored length capped at four times the input or 64 KiB, whichever is
    // larger; e.g. a 1000-byte input claiming 1 000 000 bytes starts at 65 536.
    const std::uint64_t firstSize =
        std::min<std::uint64_t>(stored, std::max<std::uint64_t>(in.size() * 4, 1 << 16));
    data.resize(static_cast<std::size_t>(std::min<std::uint64_t>(firstSize, kMaxBufferSize)));
    std::uint8_t probe = 0;  // room for one byte beyond the stored length, to notice excess data
    for (;;) {
        const bool full = produced == data.size();
        if (full && produced < stored && produced < kMaxBufferSize) {
            // Doubles a full buffer, never past the stored length or kMaxBufferSize; e.g. 65 536
            // grows to 131 072.
            const std::uint64_t grown = std::min({stored, std::uint64_t{kMaxBufferSize}, 2 * produced});
            data.resize(static_cast<std::size_t>(grown));
        }
        // Once the buffer reaches the stored length or the limit, inflate writes into the single
        // probe byte, so any byte produced there shows the stream is longer.
        const bool probing = produced == data.size();
        stream.next_out = probing ? &probe : data.data() + produced;
        stream.avail_out =
            probing ? 1u : static_cast<uInt>(std::min<std::uint64_t>(data.size() - produced, 1u << 30));
        const uInt room = stream.avail_out;
        const int rc = inflate(&stream, Z_NO_FLUSH);
        const uInt made = room - stream.avail_out;
        // The range error is reported only when output hit the buffer limit and the stored length
        // also exceeds it; excess past an in-range stored length is a plain uncompress error.
        if (probing && made > 0) {
            // Data beyond the stored length: the one-call inflate would run out of room.
            return produced >= kMaxBufferSize && stored > kMaxBufferSize ? Fail(eErrorUncompressRange)
                                                                         : Fail(eErrorUncompress);
        }
        if (!probing) produced += made;
        if (rc == Z_STREAM_END) break;
        // On a zlib error the bytes inflated so far are still handed out, matching Run's passing
        // on of partial output.
        if (rc != Z_OK) {
            data.resize(static_cast<std::size_t>(produced));
            out = std::move(data);
            return Fail(eErrorUncompress);
        }
        if (made == 0 && stream.avail_in == 0) {
            data.resize(static_cast<std::size_t>(produced));
            out = std::move(data);
            return Fail(eErrorUncompress);  // the stream ends before its end marker
        }
    }
    data.resize(static_cast<std::size_t>(produced));
    out = std::move(data);
    // A stream that ends with fewer bytes than stored keeps its data but reports error 5.
    if (produced != stored) return Fail(eErrorUncompressLength);
    return true;
}

bool CTransformChain::Encrypt(const Buffer& in, Buffer& out) {
    if (in.empty()) return false;
    CBlowfish cipher;
    if (!cipher.SetKey(key)) return Fail(eErrorEncryptKey);
    // Output layout: 4-byte little-endian plain length, then the input zero-padded to whole blocks
    // and encrypted in place in ECB mode; Allocate's zero fill supplies the padding.
    const std::uint64_t padded = RoundUpToBlock(in.size());
    if (!Allocate(out, 4 + padded)) return false;
    PutU32(out.data(), static_cast<std::uint32_t>(in.size()));
    std::copy(in.begin(), in.end(), out.begin() + 4);
    cipher.EncryptEcb(out.data() + 4, out.data() + 4, static_cast<std::size_t>(padded));
    return true;
}

bool CTransformChain::Decrypt(const Buffer& in, Buffer& out) {
    if (in.size() <= 3) return false;
    CBlowfish cipher;
    if (!cipher.SetKey(key)) return Fail(eErrorDecryptKey);
    // The header length decides how many blocks are decrypted and the output is cut back to it,
    // dropping padding; e.g. length 13 decrypts 16 bytes and keeps 13.
    const std::uint32_t length = GetU32(in.data());
    const std::uint64_t padded = RoundUpToBlock(length);  // 64-bit: 0xFFFFFFFF must not wrap to 0
    if (in.size() - 4 < padded) return Fail(eErrorDecryptShort);
    if (padded == 0) return Fail(eErrorDecryptEmpty);
    if (!Allocate(out, padded)) return false;
    cipher.DecryptEcb(in.data() + 4, out.data(), static_cast<std::size_t>(padded));
    out.resize(length);
    return true;
}

bool CTransformChain::ToHex(const Buffer& in, Buffer& out) {
    constexpr char kDigits[] = "0123456789abcdef";
    // Each byte becomes two hex characters of two bytes each, so four output bytes per input byte;
    // e.g. 0x3A gives '3', 0, 'a', 0.
    if (!Allocate(out, 4 * std::uint64_t{in.size()})) return false;
    for (std::size_t i = 0; i < in.size(); ++i) {
        PutUnit(&out[4 * i], kDigits[in[i] >> 4]);
        PutUnit(&out[4 * i + 2], kDigits[in[i] & 0x0F]);
    }
    return true;
}

bool CTransformChain::FromHex(const Buffer& in, Buffer& out) {
    // In.size() / 2 units give characters / 2 bytes, so an odd trailing unit or byte is ignored.
    // Each byte reads exactly two units: a space or tab is skipped, any other non-hex unit stops
    // the pair, keeping the value so far; e.g. '4' and ' ' give 0x04, 'G' and '1' give 0.
    const std::size_t characters = in.size() / 2;
    if (!Allocate(out, characters / 2)) return false;
    for (std::size_t k = 0; k < out.size(); ++k) {
        unsigned value = 0;
        for (std::size_t c = 2 * k; c < 2 * k + 2; ++c) {
            const std::uint16_t unit = Unit(in, c);
            const int digit = HexDigit(unit);
            if (digit >= 0) {
                value = value * 16 + static_cast<unsigned>(digit);
            } else if (unit != ' ' && unit != '\t') {
                break;
            }
        }
        out[k] = static_cast<std::uint8_t>(value);
    }
    return true;
}

bool CTransformChain::WriteFile(const Buffer& in, Buffer& out) {
    if (outputFilePath.empty()) return Fail(eErrorFileCreate);
    // The file receives the step's input, which then passes on unchanged as output for later
    // steps.
    switch (WriteFileAtomically(outputFilePath, in)) {
        case WriteFileResult::kOk:
            break;
        case WriteFileResult::kCannotCreate:
            return Fail(eErrorFileCreate);
        case WriteFileResult::kWriteFailed:
            return Fail(eErrorFileWrite);
    }
    return Copy(in, out);
}

// Ignores the step's input: the file content replaces it, and a file over kMaxBufferSize
// (kTooLarge) falls through to error 27.
bool CTransformChain::ReadFile(Buffer& out) {
    if (inputFilePath.empty()) return Fail(eErrorFileOpen);
    switch (ReadWholeFile(inputFilePath, out, kMaxBufferSize)) {
        case ReadFileResult::kOk:
            return true;
        case ReadFileResult::kCannotOpen:
            return Fail(eErrorFileOpen);
        case ReadFileResult::kShortRead:
            return Fail(eErrorFileRead);
        case ReadFileResult::kTooLarge:
            break;
    }
    return Fail(eErrorAllocation);
}

bool CTransformChain::WriteResource(const Buffer& in, Buffer& out) {
    // As with WriteFile, the stored bytes pass on unchanged as the step's output.
    switch (ResourceBundle::Write(updateModulePath, updateResourceType, updateResourceName, in)) {
        case ResourceBundle::WriteResult::kOk:
            break;
        case ResourceBundle::WriteResult::kCannotOpen:
            return Fail(eErrorResourceOpenForUpdate);
        case ResourceBundle::WriteResult::kCannotStore:
            return Fail(eErrorResourceStore);
    }
    return Copy(in, out);
}

bool CTransformChain::ReadResource(Buffer& out) {
    // With no module the item comes from the table compiled into the program; otherwise it is read
    // from the named bundle file, and an oversized result is refused with error 27.
    if (resourceModule.empty()) {
        bool found = false;
        const std::span<const std::uint8_t> bytes = ResourceTable::Find(resourceType, resourceName, found);
        if (!found) return Fail(eErrorResourceNotFound);
        if (!Allocate(out, bytes.size())) return false;
        std::copy(bytes.begin(), bytes.end(), out.begin());
        return true;
    }
    Buffer bytes;
    switch (ResourceBundle::Read(resourceModule, resourceType, resourceName, bytes)) {
        case ResourceBundle::ReadResult::kOk:
            break;
        case ResourceBundle::ReadResult::kCannotOpen:
            return Fail(eErrorResourceModule);
        case ResourceBundle::ReadResult::kNotFound:
            return Fail(eErrorResourceNotFound);
        case ResourceBundle::ReadResult::kCannotRead:
            return Fail(eErrorResourceLoad);
    }
    if (bytes.size() > kMaxBufferSize) return Fail(eErrorAllocation);
    out = std::move(bytes);
    return true;
}

bool CTransformChain::WideToMultiByte(const Buffer& in, Buffer& out) {
    // As with the platform's conversion, nothing to convert, an unknown code page or a text that
    // cannot be converted fail at the size query.
    if (in.size() < 2 || !IsSupportedCodePage(outputCodePage)) return Fail(eErrorToMultiByteSize);
    std::string text;
    // Every supported code page is UTF-8, so this is UTF-16 to UTF-8; an odd trailing byte is
    // dropped and a lone surrogate fails with error 20.
    if (!TryUtf16ToUtf8(Utf16FromLeBytes(in), text)) return Fail(eErrorToMultiByteSize);
    if (!Allocate(out, text.size())) return false;
    std::copy(text.begin(), text.end(), out.begin());
    return true;
}

bool CTransformChain::MultiByteToWide(const Buffer& in, Buffer& out) {
    if (in.empty() || !IsSupportedCodePage(inputCodePage)) return Fail(eErrorToWideSize);
    std::u16string text;
    const std::string_view bytes(reinterpret_cast<const char*>(in.data()), in.size());
    // Input must be strict UTF-8; the result is written as little-endian UTF-16 units, e.g. 'A'
    // becomes 0x41, 0x00.
    if (!TryUtf8ToUtf16(bytes, text)) return Fail(eErrorToWideSize);
    if (!Allocate(out, 2 * std::uint64_t{text.size()})) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
    return true;
}

bool CTransformChain::ToBase64(const Buffer& in, Buffer& out) {
    // Checks the final size, 4 characters per 3 input bytes rounded up at 2 bytes each, before
    // encoding; e.g. 10 bytes give 16 characters and 32 output bytes.
    const std::uint64_t characters = (std::uint64_t{in.size()} + 2) / 3 * 4;
    if (characters * 2 > kMaxBufferSize) return Fail(eErrorAllocation);
    const std::string text = Base64Encode(in);
    if (!Allocate(out, 2 * std::uint64_t{text.size()})) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        PutUnit(&out[2 * i], text[i]);
    return true;
}

bool CTransformChain::FromBase64(const Buffer& in, Buffer& out) {
    // Each UTF-16 unit becomes one character; an odd trailing byte is ignored.
    std::string text(in.size() / 2, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint16_t unit = Unit(in, i);
        if (unit > 0x7F) return false;  // not Base64 text
        text[i] = static_cast<char>(unit);
    }
    Buffer bytes;
    if (!Base64Decode(text, bytes)) return false;
    out = std::move(bytes);
    return true;
}

}  // namespace wendra
