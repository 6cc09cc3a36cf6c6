/*
 * Tests DecryptFile, which turns a download (an 8-byte vector, then Blowfish-CBC cipher text) into
 * a plain-text file under a given name. The fixture builds each download with OpenSSL in a fresh
 * temporary folder. Each test then runs DecryptFile with a hex key and checks the plain text, the
 * untouched source, and the exact set of names left in the folder. The cases cover lengths and
 * buffer sizes, the MD5 digest with its accept hook, progress calls and stops, a process killed
 * half-way, damaged input, unusable arguments and a full disk, each reported through
 * DecryptFailure.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "pipeline/DecryptFile.h"
#include "support/LibcryptoBlowfish.h"
#include "support/RandomText.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "util/HexCoding.h"
#include "util/MD5Digest.h"

namespace wendra {
namespace {

namespace fs = std::filesystem;
using test::RandomText;
using test::ReadFileBytes;
using test::RunShell;
using test::ShellQuote;
using test::TempDir;
using test::TmpfsMount;
using test::WriteFileBytes;

// Gives the lowercase hex text that DecryptFile takes as its key, two digits per byte: a 16-byte
// key becomes 32 digits and a 20-byte key 40, and the vector's 8 bytes become the 16 digits
// `openssl enc -iv` expects.
std::string HexOf(const std::string& bytes) {
    return ToHexLower({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

using Kind = DecryptFailure::Kind;

}  // namespace

// Readable in a failed expectation.
void PrintTo(const DecryptFailure& failure, std::ostream* os) {
    *os << "kind " << static_cast<int>(failure.kind) << ", errno " << failure.error << " ("
        << std::strerror(failure.error) << ")";
}

namespace {

// Lists only the direct entries of `folder`, not what lies below them, so a test can assert
// exactly which names a call left behind; the set makes the check independent of directory order.
std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A download file as the servers deliver it: the vector, then OpenSSL's Blowfish-CBC cipher text
// of `plain` (with its padding unless `nopad`, which then needs whole blocks). `openssl enc` makes
// it for 16-byte keys; it cuts longer keys to 16 bytes, so those go through OpenSSL's library.
class DecryptFileTest : public ::testing::Test {
protected:
    // Both branches write the same name, archive.7z.tmp, which every Names check then expects, and
    // both put the 8-byte vector in front of the cipher text, so the download is always 8 bytes
    // longer than its cipher text.
    fs::path MakeDownload(const std::string& plain, const std::string& key, const std::string& iv,
                          bool nopad = false) {
        const fs::path download = dir_ / "archive.7z.tmp";
        // Only a key of exactly 16 bytes takes the `openssl enc` path; the 20-byte key20_ goes
        // through the library call, whose last argument asks for padding unless `nopad`.
        if (key.size() != 16) {
            WriteFileBytes(download, iv + test::LibcryptoBlowfishCbc(key, iv, plain, !nopad));
            return download;
        }
        // The plain text goes through a file because the command reads and writes files; both
        // helper files are removed again below, so a successful build leaves only the download in
        // the folder.
        WriteFileBytes(dir_ / "plain.in", plain);
        // Blowfish sits in OpenSSL's legacy provider; the default provider is named as well
        // because naming any provider on the command line stops the default one from loading by
        // itself. -nopad is only passed when the caller gave whole 8-byte blocks.
        const std::string command = "openssl enc -bf-cbc -provider legacy -provider default" +
                                    std::string(nopad ? " -nopad" : "") + " -K " + HexOf(key) + " -iv " +
                                    HexOf(iv) + " -in " + ShellQuote((dir_ / "plain.in").string()) +
                                    " -out " + ShellQuote((dir_ / "cipher.out").string());
        // An EXPECT, not an ASSERT, since this helper returns a path: a failing command is
        // reported with its text and the test goes on with whatever cipher.out holds.
        EXPECT_EQ(RunShell(command), 0) << command;
        WriteFileBytes(download, iv + ReadFileBytes(dir_ / "cipher.out"));
        fs::remove(dir_ / "plain.in");
        fs::remove(dir_ / "cipher.out");
        return download;
    }

    // Each fixture instance gets its own folder, so the Names checks of one test never see
    // another's files.
    TempDir dir_{"wendra-decrypt"};
    const std::string key16_ = RandomText(16, 1);
    // The 20-byte key exercises the longest key DecryptFile accepts and the library path of
    // MakeDownload.
    const std::string key20_ = RandomText(20, 2);
    // The vector is 8 bytes, one Blowfish block, and is stored unencrypted at the start of every
    // download.
    const std::string iv_ = RandomText(8, 3);
};

// One round-trip case: plain text length, key length (20 picks key20_, any other value key16_),
// DecryptFile's buffer size, and when the written file is synced.
struct RoundTrip {
    std::size_t plainLength;
    std::size_t keyBytes;
    std::size_t bufferSize;
    // kBeforeNaming is the default; two cases repeat lengths with kLeftToCaller to show the plain
    // text is the same either way.
    DecryptSync sync = DecryptSync::kBeforeNaming;
};

class DecryptRoundTrip : public DecryptFileTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(DecryptRoundTrip, MatchesOpensslPlainText) {
    const RoundTrip& c = GetParam();
    const std::string plain = RandomText(c.plainLength, c.plainLength);
    // Only 16 and 20 occur in the table, so both key paths of MakeDownload are used.
    const std::string key = c.keyBytes == 20 ? key20_ : key16_;
    const fs::path source = MakeDownload(plain, key, iv_);
    const std::string sourceBytes = ReadFileBytes(source);
    const fs::path destination = dir_ / "archive.7z";

    // nullptr means no progress callback; the sync mode comes from the case.
    ASSERT_TRUE(DecryptFile(source, HexOf(key), destination, c.bufferSize, nullptr, c.sync));
    EXPECT_TRUE(ReadFileBytes(destination) == plain) << "plain text differs";
    // Comparing the whole download afterwards shows DecryptFile only reads it: it is neither
    // changed, truncated nor removed.
    EXPECT_TRUE(ReadFileBytes(source) == sourceBytes) << "source changed";
    // After success the folder holds exactly the download and the destination; no helper file of
    // MakeDownload and no partial output remains.
    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"archive.7z", "archive.7z.tmp"}));

    // Again with the digest computed on the way: the same plain text and md5sum's digest of it.
    fs::remove(destination);
    // The accept hook records the text it is offered and agrees, so this second run must still
    // name the destination.
    DecryptDigest digest;
    std::string offered;
    digest.accept = [&offered](const std::string& text) {
        offered = text;
        return true;
    };
    // The destination was removed above, so this run cannot pass on the first run's output.
    ASSERT_TRUE(DecryptFile(source, HexOf(key), destination, c.bufferSize, nullptr, c.sync, &digest));
    EXPECT_TRUE(ReadFileBytes(destination) == plain) << "plain text differs with the digest";
    // The expected digest is computed independently over the whole plain text with MD5Digest and
    // hex-encoded the same way.
    const std::string md5 = ToHexLower(
        MD5Digest::DigestBytes({reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}));
    // Both the digest's own text and the text passed to accept must equal it, so the hook sees the
    // finished digest, not a partial one.
    EXPECT_EQ(digest.text, md5);
    EXPECT_EQ(offered, md5);
}

// Cipher text lengths around the 8000-byte units and the 16 000 000-byte pieces (the cipher text
// is the plain text rounded up to the next multiple of 8).
INSTANTIATE_TEST_SUITE_P(
    Lengths, DecryptRoundTrip,
    ::testing::Values(RoundTrip{0, 16, kDecryptBufferSize}, RoundTrip{1, 20, kDecryptBufferSize},
                      RoundTrip{8, 16, kDecryptBufferSize}, RoundTrip{4321, 20, kDecryptBufferSize},
                      RoundTrip{7992, 16, kDecryptBufferSize},      // 8000: one unit, the last piece
                      RoundTrip{7999, 20, kDecryptBufferSize},      // 8000
                      RoundTrip{8000, 16, kDecryptBufferSize},      // 8008: a unit and a rest
                      RoundTrip{23992, 20, kDecryptBufferSize},     // 3 x 8000
                      RoundTrip{2400000, 16, kDecryptBufferSize},   // 300 units, several chunks
                      RoundTrip{15999992, 20, kDecryptBufferSize},  // exactly one full piece
                      RoundTrip{15999999, 16, kDecryptBufferSize},  // piece boundary - 1
                      RoundTrip{16000000, 20, kDecryptBufferSize},  // a piece and an 8-byte rest
                      RoundTrip{16000001, 16, kDecryptBufferSize},  // piece boundary + 1
                      RoundTrip{16008003, 20, kDecryptBufferSize},  // 2001 units and a rest
                      RoundTrip{40000005, 16, kDecryptBufferSize},  // three pieces
                      RoundTrip{40000005, 20, kDecryptBufferSize, DecryptSync::kLeftToCaller},
                      RoundTrip{4321, 16, kDecryptBufferSize, DecryptSync::kLeftToCaller},
                      RoundTrip{100005, 20, 16000},  // many small pieces
                      RoundTrip{200000, 16, 0}));    // the 64000-byte default

// A digest that is not accepted keeps the plain text from taking the destination's name; an earlier
// file there stays, and nothing else is left in the folder.
TEST_F(DecryptFileTest, RefusedDigestLeavesTheDestinationAsItWas) {
    // 5000000 plain bytes give 5000008 bytes of cipher text, so the digest covers several thousand
    // 8000-byte units.
    const std::string plain = RandomText(5000000, 13);
    const fs::path source = MakeDownload(plain, key16_, iv_);
    const fs::path destination = dir_ / "archive.7z";
    const std::string md5 = ToHexLower(
        MD5Digest::DigestBytes({reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}));
    // The first pass runs with no destination present, the second with an earlier file in its
    // place; the refusal must leave each state as it was.
    for (const bool earlier : {false, true}) {
        if (earlier) WriteFileBytes(destination, "earlier archive");
        DecryptDigest digest;
        // The hook always refuses, so DecryptFile must return false although the key and data are
        // good.
        digest.accept = [](const std::string&) { return false; };
        EXPECT_FALSE(DecryptFile(source, HexOf(key16_), destination, kDecryptBufferSize, nullptr,
                                 DecryptSync::kBeforeNaming, &digest));
        // The digest text is filled in even though refused, which shows the whole plain text was
        // digested before accept was asked.
        EXPECT_EQ(digest.text, md5);
        if (earlier) {
            EXPECT_EQ(ReadFileBytes(destination), "earlier archive");
            EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"archive.7z", "archive.7z.tmp"}));
        } else {
            EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"archive.7z.tmp"});
        }
    }
    // A wrong key gives another plain text and so another digest (its padding may still pass).
    DecryptDigest other;
    // The 20-byte key decrypts the same download to different bytes; the check passes whether the
    // padding test fails (done is false) or succeeds with another digest.
    const bool done = DecryptFile(source, HexOf(key20_), dir_ / "other", kDecryptBufferSize, nullptr,
                                  DecryptSync::kBeforeNaming, &other);
    EXPECT_TRUE(!done || other.text != md5);
}

TEST_F(DecryptFileTest, KeyTextWithOddDigitIgnoresTheLastOne) {
    const std::string plain = RandomText(5000, 9);
    const fs::path source = MakeDownload(plain, key20_, iv_);
    // 41 digits: the key's 40 plus a stray "f"; the result must still equal the plain text made
    // with all 20 bytes, so the odd last digit is dropped, not folded in.
    ASSERT_TRUE(DecryptFile(source, HexOf(key20_) + "f", dir_ / "out"));
    EXPECT_TRUE(ReadFileBytes(dir_ / "out") == plain);
    // All 20 bytes count: the first 16 alone do not give the plain text.
    fs::remove(dir_ / "out");
    // Passes when decryption fails or gives other bytes; it only fails if the 16-byte prefix alone
    // reproduces the plain text.
    EXPECT_FALSE(DecryptFile(source, HexOf(key20_.substr(0, 16)), dir_ / "out") &&
                 ReadFileBytes(dir_ / "out") == plain);
}

// Records every (done, total) pair and answers false on the stopAt-th call. With the default 0,
// calls.size() is at least 1 after the push, so it never stops.
class CRecorder : public IDecryptCallback {
public:
    explicit CRecorder(std::size_t stopAt = 0) : stopAt_(stopAt) {}
    bool Continue(std::uint64_t done, std::uint64_t total) override {
        calls.emplace_back(done, total);
        // The size check comes after the push, so the refusing call is itself recorded and
        // calls.size() equals stopAt afterwards.
        return calls.size() != stopAt_;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;

private:
    std::size_t stopAt_;
};

using Calls = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST_F(DecryptFileTest, CallbackSeesEveryPieceAsTheFileWasCut) {
    // Cipher text of 2001 units and 8 bytes: a full buffer, the last unit, then the rest.
    const fs::path source = MakeDownload(RandomText(16008003, 4), key16_, iv_);
    CRecorder recorder;
    // Done counts cipher bytes without the vector: 16008003 plain bytes round up to 16008008. The
    // first call comes after a full buffer of 16000000, then 8000 more for the last unit, then the
    // final 8.
    ASSERT_TRUE(DecryptFile(source, HexOf(key16_), dir_ / "out", kDecryptBufferSize, &recorder));
    EXPECT_EQ(recorder.calls, (Calls{{16000000, 16008008}, {16008000, 16008008}, {16008008, 16008008}}));

    CRecorder small;
    const fs::path other = MakeDownload(RandomText(40003, 5), key16_, iv_);
    // A buffer of 16000 bytes holds two 8000-byte units.
    ASSERT_TRUE(DecryptFile(other, HexOf(key16_), dir_ / "out", 16000, &small));
    // 40003 plain bytes give 40008 cipher bytes: two full buffers (16000 and 32000), then the last
    // unit up to 40000, then the rest of 8 bytes.
    EXPECT_EQ(small.calls, (Calls{{16000, 40008}, {32000, 40008}, {40000, 40008}, {40008, 40008}}));
}

TEST_F(DecryptFileTest, StoppedByCallbackLeavesNoDestination) {
    // 40000005 plain bytes give 40000008 cipher bytes, so with 16000000-byte buffers there are
    // several progress calls to stop at.
    const std::string plain = RandomText(40000005, 6);
    const fs::path source = MakeDownload(plain, key16_, iv_);
    // Stops on the first, second and third call in turn; every stop must fail the call and leave
    // only the download in the folder.
    for (const std::size_t stopAt : {1, 2, 3}) {
        CRecorder recorder(stopAt);
        EXPECT_FALSE(DecryptFile(source, HexOf(key16_), dir_ / "archive.7z", kDecryptBufferSize, &recorder));
        // Exactly stopAt calls: DecryptFile asks nothing more once told to stop.
        EXPECT_EQ(recorder.calls.size(), stopAt);
        EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"archive.7z.tmp"}) << "stopped at " << stopAt;
    }
}

TEST_F(DecryptFileTest, ExistingDestinationIsReplacedOnlyBySuccess) {
    const std::string plain = RandomText(30000, 7);
    const fs::path source = MakeDownload(plain, key16_, iv_);
    const fs::path destination = dir_ / "archive.7z";
    WriteFileBytes(destination, "earlier archive");

    // 12345 is not a multiple of 8000, so this call is rejected; together with the stop below it
    // shows that neither kind of failure touches the earlier archive.
    EXPECT_FALSE(DecryptFile(source, HexOf(key16_), destination, 12345));
    CRecorder stop(1);
    EXPECT_FALSE(DecryptFile(source, HexOf(key16_), destination, kDecryptBufferSize, &stop));
    EXPECT_EQ(ReadFileBytes(destination), "earlier archive");

    // Default buffer size, no callback and default sync; only this successful call may replace the
    // earlier file.
    ASSERT_TRUE(DecryptFile(source, HexOf(key16_), destination));
    EXPECT_TRUE(ReadFileBytes(destination) == plain);
    // The replacement is complete: no second name stays beside the destination.
    EXPECT_EQ(Names(dir_.path()), (std::set<std::string>{"archive.7z", "archive.7z.tmp"}));
}

// A decryption killed half-way leaves nothing in the folder that could pass for the archive.
TEST_F(DecryptFileTest, KilledMidwayLeavesNothingBehind) {
    const fs::path source = MakeDownload(RandomText(40000005, 8), key16_, iv_);
    // The pipe tells the parent that the child is inside DecryptFile's first progress call, so the
    // kill lands after writing began and before decryption can finish.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child runs DecryptFile in its own process so that it can be killed without ending the
    // test.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The callback signals once, then waits forever in pause(); exit code 3 marks a failed
        // write to the pipe.
        class CHold : public IDecryptCallback {
        public:
            explicit CHold(int fd) : fd_(fd) {}
            bool Continue(std::uint64_t, std::uint64_t) override {
                const char byte = 1;
                if (::write(fd_, &byte, 1) != 1) ::_exit(3);
                for (;;)
                    ::pause();
            }

        private:
            int fd_;
        } hold(ready[1]);
        // The child reaches _exit(4) only if DecryptFile returns; _exit keeps the forked copy from
        // running the test framework's exit handling and destructors.
        DecryptFile(source, HexOf(key16_), dir_ / "archive.7z", kDecryptBufferSize, &hold);
        ::_exit(4);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its own write end first, so if the child dies before writing, read returns
    // 0 instead of blocking, and the expectation fails.
    EXPECT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal status shows the child died by the kill while still waiting in the callback, not by
    // an exit of its own.
    EXPECT_TRUE(WIFSIGNALED(status));
    // Whatever had been written before the kill left no entry under any name in the folder.
    EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"archive.7z.tmp"});
}

TEST_F(DecryptFileTest, DamagedFilesAreRejectedWithoutDestination) {
    // A good download of 20000 plain bytes: 8 + 20008 = 20016 bytes, the base of the length cases
    // below.
    const std::string good = ReadFileBytes(MakeDownload(RandomText(20000, 10), key16_, iv_));
    // Plain texts whose last byte is no padding length: 0, 9, and more than the whole piece.
    std::string plain = RandomText(16000, 11);
    // 16000 bytes is a multiple of 8, so the text can be encrypted with -nopad and its last byte
    // becomes the last byte DecryptFile sees after decrypting.
    plain.back() = 0;
    const std::string pad0 = ReadFileBytes(MakeDownload(plain, key16_, iv_, true));
    plain.back() = 9;
    const std::string pad9 = ReadFileBytes(MakeDownload(plain, key16_, iv_, true));
    // A single 8-byte block whose last byte claims 255 bytes of padding, more than the 8 bytes
    // there are.
    const std::string pad255 = ReadFileBytes(MakeDownload(std::string(7, 'x') + '\xff', key16_, iv_, true));
    // The three builds above overwrote the same archive.7z.tmp; removing it leaves the folder
    // empty, so each case expects only damaged.tmp.
    fs::remove(dir_ / "archive.7z.tmp");

    // Length cases traced: 7 bytes lack a whole vector, 8 leave zero cipher bytes, 15 leave 7,
    // good plus one byte leaves 20009 and good minus one 20007; none is a positive multiple of 8.
    const struct {
        const char* name;
        std::string bytes;
        std::string key;
        Kind why;
    } cases[] = {
        {"empty", "", key16_, Kind::kBadLength},
        {"vector cut short", good.substr(0, 7), key16_, Kind::kBadLength},
        {"vector only", good.substr(0, 8), key16_, Kind::kBadLength},
        {"one byte short of a block", good.substr(0, 15), key16_, Kind::kBadLength},
        {"one byte too many", good + 'x', key16_, Kind::kBadLength},
        {"one byte missing", good.substr(0, good.size() - 1), key16_, Kind::kBadLength},
        {"padding length 0", pad0, key16_, Kind::kBadPadding},
        {"padding length 9", pad9, key16_, Kind::kBadPadding},
        {"padding longer than the piece", pad255, key16_, Kind::kBadPadding},
        // With this key (fixed by its seed) the last plain byte of `good` is no padding length.
        {"another key", good, key20_, Kind::kBadPadding},
    };
    for (const auto& c : cases) {
        const fs::path source = dir_ / "damaged.tmp";
        WriteFileBytes(source, c.bytes);
        // Starting with kNone and errno -1 proves that DecryptFile overwrites both fields, setting
        // errno to 0 for these format errors.
        DecryptFailure failure{Kind::kNone, -1};
        EXPECT_FALSE(DecryptFile(source, HexOf(c.key), dir_ / "archive.7z", kDecryptBufferSize, nullptr,
                                 DecryptSync::kBeforeNaming, nullptr, &failure))
            << c.name;
        EXPECT_EQ(failure, (DecryptFailure{c.why, 0})) << c.name;
        // No destination and no partial file appear for any damaged input.
        EXPECT_EQ(Names(dir_.path()), std::set<std::string>{"damaged.tmp"}) << c.name;
        // The damaged source itself is left exactly as written.
        EXPECT_TRUE(ReadFileBytes(source) == c.bytes) << c.name;
    }
}

TEST_F(DecryptFileTest, UnusableArgumentsAreRejectedWithoutDestination) {
    const fs::path source = MakeDownload(RandomText(20000, 12), key16_, iv_);
    // A folder and a plain file give destinations that are a folder or sit below a file.
    fs::create_directory(dir_ / "folder");
    WriteFileBytes(dir_ / "file", "x");
    // Taken after the setup, so every case must leave the folder exactly as it was.
    const std::set<std::string> before = Names(dir_.path());
    struct Case {
        const char* name;
        fs::path source;
        std::string key;
        fs::path destination;
        std::size_t bufferSize;
        DecryptFailure why;
    };
    const std::string key = HexOf(key16_);
    const std::size_t size = kDecryptBufferSize;
    // System errors carry the errno of the failed open: ENOENT, EISDIR or ENOTDIR. Argument checks
    // (buffer size, key) use errno 0. The long key is 16 + 20 = 36 bytes, 72 digits.
    const Case cases[] = {
        {"missing source", dir_ / "missing.tmp", key, dir_ / "archive.7z", size, {Kind::kCannotRead, ENOENT}},
        {"source is a folder", dir_ / "folder", key, dir_ / "archive.7z", size, {Kind::kCannotRead, EISDIR}},
        {"destination folder missing",
         source,
         key,
         dir_ / "missing" / "archive.7z",
         size,
         {Kind::kCannotWrite, ENOENT}},
        {"destination below a file",
         source,
         key,
         dir_ / "file" / "archive.7z",
         size,
         {Kind::kCannotWrite, ENOTDIR}},
        {"destination is a folder", source, key, dir_ / "folder", size, {Kind::kCannotWrite, EISDIR}},
        {"buffer size not a multiple of 8000",
         source,
         key,
         dir_ / "archive.7z",
         12345,
         {Kind::kBufferSize, 0}},
        {"empty key", source, "", dir_ / "archive.7z", size, {Kind::kBadKey, 0}},
        {"key of one digit", source, "a", dir_ / "archive.7z", size, {Kind::kBadKey, 0}},
        {"key longer than 20 bytes",
         source,
         key + HexOf(key20_),
         dir_ / "archive.7z",
         size,
         {Kind::kBadKey, 0}},
    };
    for (const Case& c : cases) {
        // Default-constructed, so the expectation shows DecryptFile sets both fields itself.
        DecryptFailure failure;
        EXPECT_FALSE(DecryptFile(c.source, c.key, c.destination, c.bufferSize, nullptr,
                                 DecryptSync::kBeforeNaming, nullptr, &failure))
            << c.name;
        EXPECT_EQ(failure, c.why) << c.name;
        EXPECT_EQ(Names(dir_.path()), before) << c.name;
        // The destination-is-a-folder case must not create anything inside that folder either.
        EXPECT_TRUE(fs::is_empty(dir_ / "folder")) << c.name;
    }
}

// A full disk under the archive is named with its errno, at the write that ran out of space, and
// leaves nothing there; so is a stop by the caller.
TEST_F(DecryptFileTest, AFullDiskAndAStopSayWhy) {
    // 3000000 plain bytes cannot fit in the 1 MiB filesystem below, so a write there runs out of
    // space.
    const fs::path source = MakeDownload(RandomText(3000000, 14), key16_, iv_);
    const std::string bytes = ReadFileBytes(source);
    {
        // A 1 MiB tmpfs mounted inside the test folder serves as the destination's folder.
        const TmpfsMount small(dir_ / "small", "size=1m");
        // Mounting needs privileges; without them the test is skipped with the mount's errno.
        if (!small.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(small.Error());
        DecryptFailure failure;
        EXPECT_FALSE(DecryptFile(source, HexOf(key16_), dir_ / "small" / "archive.7z", kDecryptBufferSize,
                                 nullptr, DecryptSync::kBeforeNaming, nullptr, &failure));
        EXPECT_EQ(failure, (DecryptFailure{Kind::kCannotWrite, ENOSPC}));
        // The full filesystem is left empty: the partial plain text was removed.
        EXPECT_TRUE(fs::is_empty(dir_ / "small"));
    }
    // Refuses at the first progress call.
    struct Stop : IDecryptCallback {
        bool Continue(std::uint64_t, std::uint64_t) override { return false; }
    } stop;
    DecryptFailure failure;
    EXPECT_FALSE(DecryptFile(source, HexOf(key16_), dir_ / "archive.7z", kDecryptBufferSize, &stop,
                             DecryptSync::kBeforeNaming, nullptr, &failure));
    // A stop is reported as kCancelled with errno 0.
    EXPECT_EQ(failure, (DecryptFailure{Kind::kCancelled, 0}));
    // After success nothing is left of an earlier failure.
    EXPECT_TRUE(DecryptFile(source, HexOf(key16_), dir_ / "archive.7z", kDecryptBufferSize, nullptr,
                            DecryptSync::kBeforeNaming, nullptr, &failure));
    // Equal to a default DecryptFailure: success resets the kind and errno left from the stop.
    EXPECT_EQ(failure, DecryptFailure{});
    // Three decryptions read the download without changing it.
    EXPECT_TRUE(ReadFileBytes(source) == bytes);
}

}  // namespace
}  // namespace wendra
