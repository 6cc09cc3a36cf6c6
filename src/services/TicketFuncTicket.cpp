// The ticket exchange of CTicketFunc: the signed request document, its envelope and the answer.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "config/VxXml.h"
#include "services/TicketFunc.h"
#include "services/TicketKeys.h"
#include "services/TicketParameters.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"
#include "util/MD5Digest.h"
#include "util/TextConversion.h"

namespace wendra {

namespace {

// The first value (0 to 32767) of the classic C library generator seeded with `seed`.
int FirstRandom(std::uint32_t seed) {
    // The product wraps modulo 2^32 because it is unsigned, and bits 16 to 30 of that one step are
    // the result. For example, seed 0 gives next 2531011, and shifting by 16 gives 38.
    const std::uint32_t next = seed * 214013u + 2531011u;
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

// Builds ` name="value"` with a leading space so that attributes can simply be concatenated. Only
// the value is entity-encoded; the name goes in as given.
std::string Attribute(std::string_view name, std::string_view value) {
    std::string encoded(value);
    CVxXML::EncodeEntities(encoded);
    std::string text = " ";
    text.append(name);
    text += "=\"";
    text += encoded;
    text += "\"";
    return text;
}

// An empty value yields no attribute at all, so a blank parameter leaves its element without that
// attribute.
std::string OptionalAttribute(std::string_view name, std::string_view value) {
    return value.empty() ? std::string() : Attribute(name, value);
}

// False when the hex text gives a key the cipher refuses; every caller then gives up on the
// operation.
bool KeyFromHex(std::string_view keyHex, CBlowfish& cipher) {
    const std::vector<std::uint8_t> key = HexToBytes(keyHex);
    return cipher.SetKey(key);
}

// A decimal number with optional sign and fraction, truncated to an int and kept in its range;
// 0 when the text does not begin with one.
int TruncatedNumber(std::string_view text) {
    // Only spaces and tabs are skipped, and one leading plus is dropped before from_chars reads
    // the number.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    // In fixed format no exponent is read, and trailing text is ignored: "12abc" gives 12, "1e9"
    // gives 1 and "-3.9" gives -3. No digits, infinity or NaN give 0, and "9999999999" is clamped
    // to the int maximum.
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    (void)end;
    if (error != std::errc() || !std::isfinite(value)) return 0;
    value = std::trunc(value);
    value = std::clamp(value, static_cast<double>(std::numeric_limits<int>::min()),
                       static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(value);
}

}  // namespace

// Indexes parameters_ directly, so it expects all kTicketParameterCount values to have been set by
// SetTicketParameters.
bool CTicketFunc::BuildTicketRequest(std::string_view signatureKey, std::string& text) {
    const std::vector<std::string>& p = parameters_;
    const std::string& service = p[CTicketParameters::eServiceName];
    const std::string& agentName = p[CTicketParameters::eAgentName];
    const std::string& agentVersion = p[CTicketParameters::eAgentVersion];
    const std::string& country = p[CTicketParameters::eCountry];
    const std::string& language = p[CTicketParameters::eLanguage];
    const std::string& level = p[CTicketParameters::eLevel];
    const std::string& account = p[CTicketParameters::eAccount];
    const std::string& user = p[CTicketParameters::eUser];
    const std::string& password = p[CTicketParameters::ePassword];
    const std::string& message = p[CTicketParameters::eMessage];

    // The generator is seeded with the time before each request: one second, one tan.
    const std::int32_t t =
        fixed_ ? fixed_->time : static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
    const int r = fixed_ && fixed_->random ? *fixed_->random : FirstRandom(static_cast<std::uint32_t>(t));
    // The sum is taken in long so that time plus random cannot overflow int32. For example, t 1000
    // seeds next 216544011, which gives r 3304 and the tan "4304".
    const std::string tan = std::to_string(static_cast<long>(t) + r);

    const std::time_t when = t;
    std::tm local{};
    // Date and time are the local calendar time of t, so the same t yields different attributes in
    // different time zones.
    localtime_r(&when, &local);
    char date[32];
    char time[32];
    // Year, month and day are zero-padded to 4, 2 and 2 digits, and the time fields each to 2.
    std::snprintf(date, sizeof date, "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::snprintf(time, sizeof time, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);

    OwnCRyXml document;
    CVxNode& request = document.Root().AddChild("ticket-request", "",
                                                Attribute("service", service) + Attribute("date", date) +
                                                    Attribute("time", time) + Attribute("tan", tan));
    CVxNode& client = request.AddChild(
        "client", "", OptionalAttribute("country", country) + OptionalAttribute("lang", language));
    // The attributes go in the order account, password, user, and the auth element exists only
    // when at least one of them is non-empty.
    const std::string auth = OptionalAttribute("account", account) + OptionalAttribute("password", password) +
                             OptionalAttribute("user", user);
    if (!auth.empty()) client.AddChild("auth", "", auth);
    request.AddChild("agent", "",
                     OptionalAttribute("level", level) + OptionalAttribute("name", agentName) +
                         OptionalAttribute("version", agentVersion));
    // Signed over the values as they are, before any escaping.
    const std::string signed_ =
        service + date + time + tan + country + language + agentName + agentVersion + level;
    // The signed string joins the same date, time and tan text the attributes carry, without
    // separators. Account, user, password and message are not part of it.
    request.AddChild("signature", Sign(signed_, signatureKey),
                     Attribute("key", kTicketKeyId) + Attribute("version", "1.0"));
    request.AddChild("message", message, "");
    document.Write(text);
    return true;
}

std::string CTicketFunc::Sign(std::string_view text, std::string_view key) {
    CBlowfish cipher;
    // An unusable key gives an empty string rather than an error, so the request then carries an
    // empty signature.
    if (!KeyFromHex(key, cipher)) return {};
    std::array<std::uint8_t, 16> digest =
        MD5Digest::DigestBytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    // The 16-byte digest is enciphered in place under ECB, and the hex output is of the enciphered
    // bytes.
    if (!cipher.EncryptEcb(digest.data(), digest.data(), digest.size())) return {};
    return ToHexUpper(digest);
}

std::size_t CTicketFunc::Encipher(std::string_view text, std::string_view key, std::string& ivHex) {
    workBuffer_.clear();
    ivHex.clear();
    CBlowfish cipher;
    if (text.empty() || !KeyFromHex(key, cipher)) return 0;
    // Rounds up to whole cipher blocks: with Blowfish's 8-byte blocks, 13 bytes pad to 16 and 16
    // stay 16.
    const std::size_t padded =
        (text.size() + CBlowfish::kBlockSize - 1) / CBlowfish::kBlockSize * CBlowfish::kBlockSize;
    // The zero fill is the padding. Decipher cuts at the first zero byte, so a text containing a
    // zero would come back shortened.
    workBuffer_.assign(padded, 0);
    std::copy(text.begin(), text.end(), workBuffer_.begin());
    const CBlowfish::Vector vector =
        fixed_ && fixed_->vector ? *fixed_->vector : CBlowfish::MakeFreshVector();
    // The cipher is handed a separate copy, so ivHex reports the starting vector even if the
    // cipher advances the one it receives.
    CBlowfish::Vector chain = vector;
    if (!cipher.EncryptCbc(workBuffer_.data(), workBuffer_.data(), padded, chain)) {
        workBuffer_.clear();
        return 0;
    }
    // ivHex is set only on success; SendTicketRequest puts it into the URL and reuses it to
    // decipher the answer.
    ivHex = ToHexUpper(vector);
    return padded;
}

bool CTicketFunc::Decipher(std::size_t length, std::string_view key, std::string_view ivHex, int mode,
                           std::string& text) {
    text.clear();
    // Only whole blocks that were received are deciphered; anything else is no answer.
    if (length == 0 || length > workBuffer_.size() || length % CBlowfish::kBlockSize != 0) return false;
    CBlowfish cipher;
    if (!KeyFromHex(key, cipher)) return false;
    CBlowfish::Vector vector{};
    if (mode == 1 || mode == 2) {
        const std::vector<std::uint8_t> bytes = HexToBytes(ivHex);
        if (bytes.size() != vector.size()) return false;
        std::copy(bytes.begin(), bytes.end(), vector.begin());
        // Mode 2 uses the vector's bytes in reverse order; SendTicketRequest deciphers the answer
        // this way with the request's own vector.
        if (mode == 2) std::reverse(vector.begin(), vector.end());
    } else if (mode != 0) {
        return false;
    }
    // Deciphers in place, so on success the work buffer holds the plain bytes.
    if (!cipher.DecryptBlocks(workBuffer_.data(), workBuffer_.data(), length, vector,
                              mode == 0 ? CBlowfish::eECB : CBlowfish::eCBC)) {
        return false;
    }
    const auto* begin = reinterpret_cast<const char*>(workBuffer_.data());
    // The text ends at the first zero byte, or at length when there is none, which drops the zero
    // padding.
    const std::string_view plain(begin, std::find(begin, begin + length, '\0') - begin);
    if (!IsValidUtf8(plain)) return false;
    text.assign(plain);
    return true;
}

int CTicketFunc::ParseTicketResponse(std::string_view answer, std::string& href, std::string& ticket) {
    OwnCRyXml document;
    document.Parse(answer);
    std::string unused;
    // The result of Parse is not checked; only the first ticket-response child of the root
    // decides, and without one the result is 1001.
    const CVxNode* response = document.Root().FindChild("ticket-response", 0, unused);
    if (response == nullptr) return kEmptyAnswer;
    std::string status;
    CVxXML::GetAttributeValue("status", response->Attributes(), status);
    // Any status beginning with the digit 0 counts as success, for example "0" or "00"; an empty
    // status counts as negative.
    if (status.starts_with('0')) {
        std::string value;
        const CVxNode* element = response->FindChild("ticket", 0, value);
        if (element == nullptr) return kNoTicket;
        std::string link;
        CVxXML::GetAttributeValue("href", element->Attributes(), link);
        // Only href is entity-decoded, while the ticket text is kept as found. Both outputs are
        // written only on success.
        CVxXML::DecodeEntities(link);
        ticket = value;
        href = link;
        return kOk;
    }
    std::string logref;
    CVxXML::GetAttributeValue("logref", response->Attributes(), logref);
    // A logref of "42.7" gives 42, while a missing or non-numeric logref gives 0 and therefore
    // 1003.
    const int code = TruncatedNumber(logref);
    // A refusal must never read as success.
    return code != 0 ? code : kNegativeWithoutLogref;
}

int CTicketFunc::SendTicketRequest(std::string& answer, std::string_view proxyUser,
                                   std::string_view proxyPassword) {
    workBuffer_.clear();
    const std::string signatureKey = BuildTicketSignatureKey();
    const std::string requestKey = BuildTicketRequestKey();

    std::string text;
    BuildTicketRequest(signatureKey, text);
    // diagnostic_ holds the plain request document from this point, even when the exchange later
    // fails.
    diagnostic_ = "XML=" + text;

    std::string ivHex;
    const std::size_t padded = Encipher(text, requestKey, ivHex);
    if (padded == 0) return kRequestFailed;
    // The key id and the hex vector travel in the query string; the body is the enciphered
    // document left in the work buffer.
    const std::string url = parameters_[CTicketParameters::eUrl] + "?key=" + kTicketKeyId + "&iv=" + ivHex;

    std::size_t responseLength = 0;
    const int result = PostEnvelope(url, padded, proxyUser, proxyPassword, responseLength);
    if (result != kOk) {
        workBuffer_.clear();
        return result;
    }
    // An empty answer and one that does not decipher to UTF-8 both give 1001. The buffer is
    // cleared on every path, so no plain answer stays in it.
    const bool read = responseLength != 0 && Decipher(responseLength, requestKey, ivHex, 2, answer);
    workBuffer_.clear();
    return read ? kOk : kEmptyAnswer;
}

}  // namespace wendra
