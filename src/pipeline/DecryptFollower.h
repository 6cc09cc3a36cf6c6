#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "download/IFileGrowth.h"
#include "pipeline/DecryptStream.h"
#include "util/UniqueFd.h"

namespace wendra {

// Deciphers a download file while it is being written. The writer tells it how far the file has
// grown; on a thread of its own it deciphers what is there (the digest following), never reading
// past what was written, and keeps back the last block, whose padding counts only once the
// download has ended. So when the download ends only the tail is left. The plain text has no name
// until the owner links it: a follower that is dropped, or a process that is killed, leaves nothing.
class CDecryptFollower : public IFileGrowth {
public:
    enum class Outcome { kVerified, kMismatch, kStopped, kFailed };

    struct Settings {
        int folderFd = -1;                  // the download folder; not owned, open while this lives
        std::string sourceName;             // the download file in it
        std::filesystem::path destination;  // the archive's path, in the same folder
        std::string keyHex;
        std::string expectedDigest;      // compared without case
        std::uint64_t expectedSize = 0;  // of the download file: sizes the memory only
        // Asked between pieces: blocks while the work is paused; false stops the follower.
        std::function<bool()> mayGoOn;
    };

    explicit CDecryptFollower(Settings settings);
    // Stops and joins the thread; a plain text not linked goes with it.
    ~CDecryptFollower() override;
    CDecryptFollower(const CDecryptFollower&) = delete;
    CDecryptFollower& operator=(const CDecryptFollower&) = delete;

    // Takes what is on disk already (a resumed download) and starts the thread; false without one.
    bool Start();
    // On the writer's thread.
    void Grown(std::uint64_t size) override;
    // The download is complete at the size reported last: the follower takes the tail and ends.
    void EndOfInput();
    // Waits for the end after EndOfInput. kVerified: the plain text is complete, matches the
    // expected digest and is synced; kMismatch: complete with another digest. `digest` gets the
    // digest of the plain text in both cases.
    Outcome Wait(std::string& digest);
    // Gives a verified plain text the archive's name.
    bool Link() { return stream_.Link(); }

private:
    Outcome Follow();
    // Waits until the file holds `bytes`, it has ended, or the follower stops (false).
    bool WaitForBytes(std::uint64_t bytes, std::uint64_t& written, bool& ended);
    bool OpenSource();

    Settings settings_;
    CDecryptStream stream_;
    UniqueFd source_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t written_ = 0;  // guarded by mutex_
    bool ended_ = false;         // guarded by mutex_
    bool stopping_ = false;      // guarded by mutex_

    // Written by the thread, read after it was joined.
    Outcome outcome_ = Outcome::kFailed;
    std::string digest_;
    std::thread thread_;
};

}  // namespace wendra
