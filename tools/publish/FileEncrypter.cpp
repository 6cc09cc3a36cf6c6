/*
 * Encrypts a file into a temporary ".part" sibling, piece by piece, then renames it to the target
 * name. Encrypt sets the key, writes the vector in the clear, and reads up to kPieceSize bytes at
 * a time through ReadUpTo. The first short read marks the last piece, which is padded before it is
 * encrypted. Write counts every byte it puts, so the reported size includes the vector. The output
 * appears only after fsync, close and rename, and the folder is synced last so the rename itself
 * is kept.
 */
#include "FileEncrypter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/FdIo.h"
#include "util/UniqueFd.h"

namespace wendra::publish {
namespace {

// Reads until `size` bytes are in or the file ends; -1 on an error.
long long ReadUpTo(int fd, std::uint8_t* data, std::size_t size) {
    // Loops because read may return fewer bytes than asked, and retries a call interrupted by a
    // signal. A result below size means the end of the file was reached.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// Adds to total only after the whole block has been written.
bool Write(int fd, const std::uint8_t* data, std::size_t size, std::uint64_t& total) {
    if (!WriteAll(fd, data, size)) return false;
    total += size;
    return true;
}

}  // namespace

bool FileEncrypter::Encrypt(const std::filesystem::path& in, const std::filesystem::path& out,
                            std::span<const std::uint8_t> key, const CBlowfish::Vector& vector,
                            std::uint64_t& outSize, std::string& reason) {
    CBlowfish cipher;
    if (!cipher.SetKey(key)) {
        reason = "no key";
        return false;
    }
    const UniqueFd source(::open(in.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.Valid()) {
        reason = "cannot open " + in.string();
        return false;
    }
    const std::filesystem::path part = out.string() + ".part";
    UniqueFd target(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!target.Valid()) {
        reason = "cannot create " + part.string();
        return false;
    }
    // The extra block leaves room for up to 8 padding bytes after a short last piece.
    std::vector<std::uint8_t> buffer(kPieceSize + CBlowfish::kBlockSize);
    // A copy, so the caller's vector, written in the clear just below, cannot be changed by the
    // cipher calls. The same variable is handed to every piece.
    CBlowfish::Vector chain = vector;
    std::uint64_t total = 0;
    bool ok = Write(target.Get(), vector.data(), vector.size(), total);
    while (ok) {
        const long long n = ReadUpTo(source.Get(), buffer.data(), kPieceSize);
        if (n < 0) {
            reason = "cannot read " + in.string();
            ok = false;
            break;
        }
        std::size_t length = static_cast<std::size_t>(n);
        // A full piece is never treated as last. A file whose size is an exact multiple of
        // kPieceSize therefore ends with a read of 0 bytes, which becomes a piece holding only
        // padding.
        const bool last = length < kPieceSize;
        if (last) {
            // Padding is 1 to 8 bytes: 13 bytes get 3 bytes of value 3, giving 16 in all, while 0
            // or 16 bytes get a whole block of eight 8s.
            const std::size_t padding = CBlowfish::kBlockSize - length % CBlowfish::kBlockSize;
            for (std::size_t i = 0; i < padding; ++i)
                buffer[length + i] = static_cast<std::uint8_t>(padding);
            length += padding;
        }
        ok = cipher.EncryptCbc(buffer.data(), buffer.data(), length, chain) &&
             Write(target.Get(), buffer.data(), length, total);
        if (!ok && reason.empty()) reason = "cannot write " + part.string();
        if (last) break;
    }
    // Data is flushed to disk and the descriptor closed before the rename, so the final name never
    // points at a partly written file.
    if (ok && (::fsync(target.Get()) != 0 || !target.Close())) {
        reason = "cannot write " + part.string();
        ok = false;
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(part, out, ec);
        if (ec) {
            reason = "cannot rename " + part.string() + " to " + out.string();
            ok = false;
        }
    }
    // Any failure removes the .part file and leaves the target name untouched.
    if (!ok) {
        std::filesystem::remove(part, ec);
        return false;
    }
    SyncFolder(out.parent_path());
    // outSize covers the 8-byte vector plus the cipher text: a 13-byte file gives 8 + 16 = 24.
    outSize = total;
    return true;
}

}  // namespace wendra::publish
