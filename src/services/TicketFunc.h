#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendra {

class CCancelToken;

// One text request to a service: the body goes out as UTF-8 (its XML declaration rewritten to
// UTF-8), the query pairs are appended as given. `text` holds the answer on 0, else the diagnostic
// text (the URL-split report of 101, the refused address of 113, otherwise empty). An empty
// answer gives 1001. A set `cancel` ends the request within about a second with 115.
int SendServiceRequest(std::string_view url, std::string& text, const std::vector<std::string>& names,
                       const std::vector<std::string>& values, std::string_view basicUser,
                       std::string_view basicPassword, std::string_view proxyUser,
                       std::string_view proxyPassword, std::string_view serverUser,
                       std::string_view serverPassword, std::string_view headers, std::string_view verb,
                       const CCancelToken* cancel = nullptr);

// The HTTP client of the services (libcurl, one synchronous exchange per call), and the ticket
// exchange built on it. An object lives for one operation and is used by one thread.
//
// Requests carry passwords (in the body, or as answers to 401 and 407), so a redirect is followed
// only within its origin (same scheme, host and port, at most 5 times); any other is refused with
// 113. Proxy credentials go only to the proxy, server credentials only to the server, and each
// only as the answer to its own challenge.
class CTicketFunc {
public:
    // Result codes of the exchanges.
    static constexpr int kOk = 0;
    static constexpr int kUrlSplitFailed = 101;
    static constexpr int kOpenFailed = 102;     // no curl handle
    static constexpr int kRequestFailed = 104;  // the request could not be prepared
    static constexpr int kProxyUserFailed = 105;
    static constexpr int kProxyPasswordFailed = 106;
    static constexpr int kServerUserFailed = 107;
    static constexpr int kServerPasswordFailed = 108;
    static constexpr int kStatusFailed = 110;
    static constexpr int kReadFailed = 112;       // also: an answer longer than the bound
    static constexpr int kRedirectRefused = 113;  // to another origin; diagnostic text: its address
    static constexpr int kException = 114;
    static constexpr int kCancelled = 115;  // the cancel token was set
    static constexpr int kTimedOut = 602;
    static constexpr int kHostNotResolved = 607;
    static constexpr int kCannotConnect = 629;
    static constexpr int kCurlBase = 700;  // any other libcurl failure c gives 700 + c
    static constexpr int kEmptyAnswer = 1001;
    static constexpr int kNoTicket = 1002;
    static constexpr int kNegativeWithoutLogref = 1003;

    // Bounds of what an exchange reads.
    static constexpr std::size_t kMaxTextResponse = 1024 * 1024;
    static constexpr std::size_t kEnvelopeBuffer = 50000;

    // Number of ticket parameters, in this order: url, serviceName, agentName, agentVersion,
    // country, language, level, account, user, password, message.
    static constexpr std::size_t kTicketParameterCount = 11;

    // Fixed inputs of a ticket request, for tests only; production uses the clock, the seeded
    // generator and a fresh vector.
    struct FixedInputs {
        std::int32_t time = 0;      // seconds since 1970
        std::optional<int> random;  // replaces the generator's first value
        std::optional<std::array<std::uint8_t, 8>> vector;
    };

    CTicketFunc();
    ~CTicketFunc();
    CTicketFunc(const CTicketFunc&) = delete;
    CTicketFunc& operator=(const CTicketFunc&) = delete;

    // The exchange on 8-bit bodies: `body` is the request body on entry and the answer on 0.
    int Request(std::string_view url, std::string& body, const std::vector<std::string>& names,
                const std::vector<std::string>& values, std::string_view basicUser,
                std::string_view basicPassword, std::string_view proxyUser, std::string_view proxyPassword,
                std::string_view serverUser, std::string_view serverPassword, std::string_view headers,
                std::string_view verb);
    // The exchange on a text: the declaration rewritten to UTF-8, the answer read as UTF-8.
    int RequestText(std::string_view url, std::string& text, const std::vector<std::string>& names,
                    const std::vector<std::string>& values, std::string_view basicUser,
                    std::string_view basicPassword, std::string_view proxyUser,
                    std::string_view proxyPassword, std::string_view serverUser,
                    std::string_view serverPassword, std::string_view headers, std::string_view verb);
    // Posts the first `length` bytes of the work buffer as an opaque body; on 0 the work buffer
    // holds the answer and responseLength its length (at most kEnvelopeBuffer, longer gives 112).
    // A status of 304 or above (not 401/407) is the result.
    int PostEnvelope(std::string_view url, std::size_t length, std::string_view proxyUser,
                     std::string_view proxyPassword, std::size_t& responseLength);

    static std::string AcceptHeaderForUrl(std::string_view url);
    static void SetEncodingDeclaration(std::string& text, bool toUtf8);

    // The ticket exchange: builds, signs, enciphers, sends and deciphers; `answer` is the
    // answer document.
    int SendTicketRequest(std::string& answer, std::string_view proxyUser, std::string_view proxyPassword);
    // The request document (always true).
    bool BuildTicketRequest(std::string_view signatureKey, std::string& text);
    // 0 with href and ticket; 1001, 1002, 1003 or the logref of a negative answer.
    static int ParseTicketResponse(std::string_view answer, std::string& href, std::string& ticket);
    // MD5 of the text's bytes, ECB-enciphered under the hex key: 32 uppercase hex digits.
    static std::string Sign(std::string_view text, std::string_view key);
    // Puts the zero-padded text into the work buffer and enciphers it in CBC mode with a fresh
    // vector (ivHex); returns the padded length.
    std::size_t Encipher(std::string_view text, std::string_view key, std::string& ivHex);
    // Deciphers the first `length` bytes of the work buffer: mode 0 ECB, 1 CBC with the vector,
    // 2 CBC with the vector reversed; text = the bytes up to the first zero. False (text empty)
    // when length is 0, beyond the buffer or not whole blocks, or the key or vector is unusable,
    // or the text is not UTF-8.
    bool Decipher(std::size_t length, std::string_view key, std::string_view ivHex, int mode,
                  std::string& text);

    // False unless exactly kTicketParameterCount values.
    bool SetTicketParameters(const std::vector<std::string>& values);
    const std::vector<std::string>& GetTicketParameters() const { return parameters_; }
    const std::string& GetDiagnosticText() const { return diagnostic_; }

    std::vector<std::uint8_t>& WorkBuffer() { return workBuffer_; }
    const std::vector<std::uint8_t>& WorkBuffer() const { return workBuffer_; }

    // Tests only.
    void SetFixedInputs(const FixedInputs& inputs) { fixed_ = inputs; }
    // Time-outs of an exchange, each ending it with 602: connecting, a stall (no byte for that
    // long), the whole exchange.
    void SetTimeouts(long connectSeconds, long stallSeconds, long totalSeconds);
    // Checked about once a second while an exchange runs, also when no byte flows; a set token
    // ends it with kCancelled. Null (the default): no cancel. Not owned.
    void SetCancel(const CCancelToken* cancel) { cancel_ = cancel; }
    // Tests only: trusts this certificate file instead of the system's store.
    void SetCaFile(std::filesystem::path caFile) { caFile_ = std::move(caFile); }

private:
    struct Exchange;
    int Perform(Exchange& exchange);

    std::vector<std::string> parameters_;
    std::string diagnostic_;
    std::vector<std::uint8_t> workBuffer_;
    std::optional<FixedInputs> fixed_;
    long connectTimeout_ = 30;
    long stallTimeout_ = 60;
    long totalTimeout_ = 300;
    std::filesystem::path caFile_;
    const CCancelToken* cancel_ = nullptr;
};

}  // namespace wendra
