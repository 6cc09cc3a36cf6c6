// The ticket exchange: the signed request document against fixed vectors made with openssl, the
// envelope, the answer's reading, and whole exchanges with a service that deciphers on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/VxXml.h"
#include "download/DownloadTestKit.h"
#include "services/TicketFunc.h"
#include "services/TicketKeys.h"
#include "services/TicketParameters.h"
#include "services/TicketRequest.h"
#include "support/FaultServer.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "util/Blowfish.h"
#include "util/HexCoding.h"
#include "util/PeerTools.h"

namespace wendra::test {
namespace {

// The agreed keys, as the maker's side holds them.
const std::string kSignatureKey = "7A3F19C2E05B4D8196A2F4C7311E8B6D";
const std::string kRequestKey = "C4E1287B9D03A65F1B8E72D4096CA3F5";

// Besides dating the request, this second seeds the tan: the table below maps it to 1751476317,
// which is kTime plus 22072.
constexpr std::int32_t kTime = 1751454245;  // 2025-07-02 11:04:05 UTC
// The vector Encipher uses instead of a random one; it shows up again as the hex
// "0123456789ABCDEF" the envelope reports.
const CBlowfish::Vector kVector = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// Made once with: openssl dgst -md5 of the signed text, then
// openssl enc -bf-ecb -nopad -K <signature key> -provider legacy -provider default.
const std::string kSignature = "F73E13EE0E9773F36F52C5C0C3E45D8B";
// The signed text joins, with no separators, the service, date, time, tan, agent name, agent
// version and agent level; the access data is not part of it.
const std::string kSignedText = "orva_download2025-07-0211:04:051751476317WendraDownload1.0.00";

// Auth attributes appear in name order, and all five XML specials in the values are escaped as
// entities. The level comes first in the agent element.
const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "\t<ticket-request service=\"orva_download\" date=\"2025-07-02\" time=\"11:04:05\" tan=\"1751476317\">\n"
    "\t\t<client>\n"
    "\t\t\t<auth account=\"ACME &amp; Co\" password=\"p&lt;w&gt;&quot;d&apos;\" user=\"jdoe\"></auth>\n"
    "\t\t</client>\n"
    "\t\t<agent level=\"0\" name=\"WendraDownload\" version=\"1.0.0\"></agent>\n"
    "\t\t<signature key=\"1\" version=\"1.0\">F73E13EE0E9773F36F52C5C0C3E45D8B</signature>\n"
    "\t\t<message></message>\n"
    "\t</ticket-request>";

// Made once with: openssl enc -bf-cbc -nopad -K <request key> -iv 0123456789ABCDEF over the
// document zero-padded to 432 bytes.
const std::string kEnvelopeHex =
    "899FB3834A689D1251AD8FFC99F606A3D686FF4ED605D2CD93586DAEBDA5FEF288AFF04CE8DAAEBFCC7D9218D3A0D47CE22734FB"
    "306037"
    "133FBCAEAD8B3B42334BC64CC5D2F20D7AE9426B20A08F3CE392F57FC1BD55EF66DD0E255A02CF828B2B948F0E9CED7DA5DB0A70"
    "1B5578"
    "EAF3EF17D0414EB5FB1099336B378400D1BEAD4D30F4DED60BDBA620907CA46020022777DDEFF24AE7FBC2541F7B331C43A9CBBE"
    "4F23F6"
    "EB00C128C9C3233F2DF44993C23A784600E3D33C9B0ADF0A0A0530997D7E62D24089C622C7ED5AC6BEF4EDCD75E505174CD12208"
    "0A8798"
    "BBFAC398BAA04D6CE4A1F5A9D0AFB0FCC7E4EC6E4C56CCDA931C08CEF02989ECB53E213C8DE556E9584DF2AB193050BCAFCECFA3"
    "A3A378"
    "C6E57123273DAA03C5D5B1E03C80D26373B982F71DABF91A67BEC004DE1357D60DC3A451C5CF2D31DEC11AB7AF90C700003C7F74"
    "96132A"
    "C064F58DF570B896C1D220CE912D13D539F20A801F5D7174C0D3A07873B946CA1D2B6E98649574EA8DE01AF8EF42763EAA15B15A"
    "16656C"
    "CDA025053A9A7DBBCBDB10291C1E7A43C9115FDE4B090A4D38AA28ABE471ED3C9C364392788AE3CD3802E843C31473";

// Builds the eleven values in the order CTicketParameters keeps them. Slot 1 is the service, 2 the
// agent name, 3 the version, 4 and 5 the client's country and lang, 6 the level, 7 to 9 account,
// user and password, and 10 the message.
std::vector<std::string> Parameters(const std::string& url, const std::string& account,
                                    const std::string& user, const std::string& password) {
    return {url, "orva_download", "WendraDownload", "1.0.0", "", "", "0", account, user, password, ""};
}

// Turns key and vector texts into bytes for the cipher calls and for openssl.
std::vector<std::uint8_t> Hex(const std::string& text) {
    return HexToBytes(text);
}

// The signature as openssl makes it: the MD5 digest, enciphered in ECB mode.
std::string OpensslSignature(const std::string& text) {
    // The text goes through files because openssl dgst reads its input from a file and writes the
    // binary digest to another.
    TempDir dir("wendra-sign");
    WriteFileBytes(dir / "text", text);
    const std::string command = "openssl dgst -md5 -binary -out " + ShellQuote((dir / "md5").string()) + " " +
                                ShellQuote((dir / "text").string());
    // EXPECT rather than ASSERT here, since gtest's fatal assertions only compile in functions
    // returning void.
    EXPECT_EQ(RunShell(command), 0) << command;
    const std::vector<std::uint8_t> digest = Bytes(ReadFileBytes(dir / "md5"));
    EXPECT_EQ(digest.size(), 16u);
    // One 16-byte digest fills exactly two Blowfish blocks, so ECB without padding works. The
    // false flag means encipher, as the deciphering call below passes true. The 16 bytes come back
    // as 32 uppercase hex characters.
    return ToHexUpper(OpensslBlowfish("bf-ecb", false, Hex(kSignatureKey), {}, digest));
}

// The value starts empty and receives whatever GetAttributeValue writes into it.
std::string Attr(const std::string& attributes, const std::string& name) {
    std::string value;
    CVxXML::GetAttributeValue(name, attributes, value);
    return value;
}

// Local times in a fixed zone, restored afterwards.
class UtcZone {
public:
    // TZ is set and tzset called so the date and time attributes built from a fixed second do not
    // depend on the machine's zone.
    UtcZone() : tz_(std::in_place, "TZ", std::string("UTC")) { tzset(); }
    // The ScopedEnv is reset inside the destructor body so tzset runs after the old TZ is back; a
    // plain member would be restored only after this body.
    ~UtcZone() {
        tz_.reset();
        tzset();
    }

private:
    // Held in an optional only so its restoring can be ordered before the second tzset.
    std::optional<ScopedEnv> tz_;
};

// --- keys ---

TEST(TicketKeys, BuiltKeysAreTheAgreedOnes) {
    // Both keys are built at run time and must equal the texts the service side holds.
    EXPECT_EQ(BuildTicketSignatureKey(), kSignatureKey);
    EXPECT_EQ(BuildTicketRequestKey(), kRequestKey);
    EXPECT_STREQ(kTicketKeyId, "1");
}

TEST(TicketKeys, KeyTextsAreNotInTheLibrary) {
    // WENDRA_SERVICES_LIBRARY names the built library file, read whole as bytes.
    const std::string library = ReadFileBytes(WENDRA_SERVICES_LIBRARY);
    // Guards against a missing or empty file, where every find below would pass trivially.
    ASSERT_GT(library.size(), 100000u);
    for (const std::string& key :
         {kSignatureKey, kRequestKey, std::string("5E1A7C3B9D24F0684172580319652917")}) {
        EXPECT_EQ(library.find(key), std::string::npos) << key;
        std::string lower = key;
        // The keys are also searched in lower case, since hex text may be stored in either case.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(library.find(lower), std::string::npos) << lower;
    }
}

// --- fixed vectors ---

TEST(TicketRequest, FixedVectorsMatchOpenssl) {
    // The date and time attributes come from local time, so the zone is pinned to get "2025-07-02"
    // and "11:04:05".
    UtcZone utc;
    CTicketFunc func;
    ASSERT_TRUE(
        func.SetTicketParameters(Parameters("http://unused/ticket", "ACME & Co", "jdoe", "p<w>\"d'")));
    // No fixed random value is given, so the tan comes from the generator seeded with kTime, and
    // the fixed vector makes the envelope repeatable.
    func.SetFixedInputs({.time = kTime, .random = std::nullopt, .vector = kVector});

    std::string text;
    // The signature key is passed in, so the signature element is computed here and compared as
    // part of the whole document.
    ASSERT_TRUE(func.BuildTicketRequest(kSignatureKey, text));
    EXPECT_EQ(text, kDocument);

    // The signature against openssl, now as when it was stored.
    EXPECT_EQ(CTicketFunc::Sign(kSignedText, kSignatureKey), kSignature);
    EXPECT_EQ(OpensslSignature(kSignedText), kSignature);

    std::string ivHex;
    // Encipher zero-pads the text to whole 8-byte blocks, enciphers it in CBC mode into
    // WorkBuffer, and reports the vector as hex. It returns the padded length.
    const std::size_t padded = func.Encipher(text, kRequestKey, ivHex);
    EXPECT_EQ(padded, 432u);
    EXPECT_EQ(ivHex, "0123456789ABCDEF");
    EXPECT_EQ(ToHexUpper(func.WorkBuffer()), kEnvelopeHex);
    std::vector<std::uint8_t> plain(text.begin(), text.end());
    // Pads the same way Encipher must, so openssl enciphers exactly the bytes that went into the
    // work buffer.
    plain.resize(432, 0);
    EXPECT_EQ(ToHexUpper(OpensslBlowfish("bf-cbc", false, Hex(kRequestKey), Hex(ivHex), plain)),
              kEnvelopeHex);
}

TEST(TicketRequest, WithoutAccessDataThereIsNoAuth) {
    UtcZone utc;
    CTicketFunc func;
    std::vector<std::string> parameters = Parameters("http://unused/ticket", "", "", "");
    // With the version empty, the agent element drops its version attribute and the signed text
    // drops the version.
    parameters[CTicketParameters::eAgentVersion] = "";
    // The message is escaped as element text, giving "a&lt;b".
    parameters[CTicketParameters::eMessage] = "a<b";
    ASSERT_TRUE(func.SetTicketParameters(parameters));
    // A fixed random value is added to the time: 0 plus 7 gives tan "7".
    func.SetFixedInputs({.time = 0, .random = 7, .vector = std::nullopt});
    std::string text;
    func.BuildTicketRequest(kSignatureKey, text);
    // The signed text here has no version: service, date, time, tan 7, name, then level "0".
    const std::string signature = OpensslSignature("orva_download1970-01-0100:00:007WendraDownload0");
    EXPECT_EQ(text,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "\t<ticket-request service=\"orva_download\" date=\"1970-01-01\" time=\"00:00:00\" tan=\"7\">\n"
              "\t\t<client></client>\n"
              "\t\t<agent level=\"0\" name=\"WendraDownload\"></agent>\n"
              "\t\t<signature key=\"1\" version=\"1.0\">" +
                  signature +
                  "</signature>\n"
                  "\t\t<message>a&lt;b</message>\n"
                  "\t</ticket-request>");
}

TEST(TicketRequest, OptionalAttributesInTheirOrder) {
    UtcZone utc;
    CTicketFunc func;
    // Values the configuration might hold are escaped too; the signature takes them as they are.
    ASSERT_TRUE(
        func.SetTicketParameters({"u", "svc \"x\"", "agent", "2", "de", "fr", "", "", "user&co", "", ""}));
    // 86399 is the last second of the first day, so the time is 23:59:59. Adding random 0 keeps
    // the tan at 86399.
    func.SetFixedInputs({.time = 86399, .random = 0, .vector = std::nullopt});
    std::string text;
    func.BuildTicketRequest(kSignatureKey, text);
    EXPECT_NE(text.find("<ticket-request service=\"svc &quot;x&quot;\" date=\"1970-01-01\" time=\"23:59:59\" "
                        "tan=\"86399\">"),
              std::string::npos)
        << text;
    // Country and lang sit on the client element in that order. The auth element carries only the
    // user, since account and password are empty.
    EXPECT_NE(text.find("\n\t\t<client country=\"de\" lang=\"fr\">\n\t\t\t<auth "
                        "user=\"user&amp;co\"></auth>\n\t\t</client>"),
              std::string::npos)
        << text;
    // An empty level leaves the level attribute out, so the agent starts with its name.
    EXPECT_NE(text.find("\n\t\t<agent name=\"agent\" version=\"2\"></agent>"), std::string::npos) << text;
    EXPECT_NE(
        text.find(">" + OpensslSignature("svc \"x\"1970-01-0123:59:5986399defragent2") + "</signature>"),
        std::string::npos)
        << text;
}

// One second and the tan it must yield.
struct TanCase {
    std::int32_t time;
    long tan;
};

// Runs the same body once per row of the table below.
class TanTest : public ::testing::TestWithParam<TanCase> {};

// tan = t + the first value of the generator seeded with t: equal within one second.
TEST_P(TanTest, SeededWithTheTime) {
    // Two fresh objects with the same second must give the same tan, so the generator carries no
    // state between requests.
    for (int round = 0; round < 2; ++round) {
        CTicketFunc func;
        func.SetTicketParameters(Parameters("u", "", "", ""));
        func.SetFixedInputs({.time = GetParam().time, .random = std::nullopt, .vector = std::nullopt});
        std::string text;
        func.BuildTicketRequest(kSignatureKey, text);
        EXPECT_NE(text.find(" tan=\"" + std::to_string(GetParam().tan) + "\""), std::string::npos) << text;
    }
}

// Worked rows: kTime plus 22072, and 2147483647 plus 35 gives 2147483682. That sum no longer fits
// 32 bits, hence the long field. A negative second still works: -5 plus 22 gives 17.
INSTANTIATE_TEST_SUITE_P(Table, TanTest,
                         ::testing::Values(TanCase{0, 38}, TanCase{1, 42}, TanCase{kTime, 1751476317},
                                           TanCase{2147483647, 2147483682L}, TanCase{-5, 17}));

// Without fixed inputs, the tan must fall between the clock reading taken before the build and the
// one taken after, plus the largest generator value.
TEST(TicketRequest, ProductionUsesTheClock) {
    CTicketFunc func;
    func.SetTicketParameters(Parameters("u", "", "", ""));
    const long before = static_cast<long>(std::time(nullptr));
    std::string text;
    func.BuildTicketRequest(kSignatureKey, text);
    const long after = static_cast<long>(std::time(nullptr));
    OwnCRyXml document;
    ASSERT_TRUE(document.Parse(text));
    std::string unused;
    const CVxNode* request = document.Root().FindChild("ticket-request", 0, unused);
    ASSERT_NE(request, nullptr);
    const long tan = std::stol(Attr(request->Attributes(), "tan"));
    EXPECT_GE(tan, before);
    // The upper bound assumes the random part is at most 32767.
    EXPECT_LE(tan, after + 32767);

    // Two envelopes of one text never share their vector.
    std::string iv1;
    std::string iv2;
    // Each call draws a fresh random vector when none is fixed. Sixteen hex characters make eight
    // bytes.
    func.Encipher(text, kRequestKey, iv1);
    func.Encipher(text, kRequestKey, iv2);
    EXPECT_EQ(iv1.size(), 16u);
    EXPECT_NE(iv1, iv2);
}

// --- envelope and deciphering ---

TEST(TicketRequest, EnvelopeIsPaddedToWholeBlocks) {
    // Lengths and padded sizes: 1 becomes 8, whole blocks such as 8 and 240 stay as they are, and
    // 9 becomes 16.
    for (const auto& [length, padded] :
         std::vector<std::pair<std::size_t, std::size_t>>{{1, 8}, {8, 8}, {9, 16}, {240, 240}, {241, 248}}) {
        SCOPED_TRACE(length);
        CTicketFunc func;
        // Only the vector is fixed here; the time does not enter the envelope.
        func.SetFixedInputs({.time = 0, .random = std::nullopt, .vector = kVector});
        const std::string text(length, 'q');
        std::string ivHex;
        ASSERT_EQ(func.Encipher(text, kRequestKey, ivHex), padded);
        const std::vector<std::uint8_t> plain =
            OpensslBlowfish("bf-cbc", true, Hex(kRequestKey), Hex(ivHex), func.WorkBuffer());
        std::string expected = text;
        expected.resize(padded, '\0');
        EXPECT_EQ(Text(plain), expected);
    }
}

// Mode 0 is ECB without a vector, mode 1 is CBC with the vector as given, and mode 2 is CBC with
// its bytes reversed.
TEST(TicketRequest, DecipherModes) {
    const std::string answer = "<?xml version=\"1.0\"?><ticket-response status=\"0\"/>";
    std::vector<std::uint8_t> plain(answer.begin(), answer.end());
    // 56 is a whole number of blocks long enough for the answer. The zero bytes after it must not
    // reach the returned text.
    plain.resize(56, 0);
    const std::vector<std::uint8_t> iv = Hex("0011223344556677");
    const std::vector<std::uint8_t> reversed(iv.rbegin(), iv.rend());
    struct Case {
        int mode;
        std::vector<std::uint8_t> cipher;
    };
    for (const Case& c : {Case{0, OpensslBlowfish("bf-ecb", false, Hex(kRequestKey), {}, plain)},
                          Case{1, OpensslBlowfish("bf-cbc", false, Hex(kRequestKey), iv, plain)},
                          Case{2, OpensslBlowfish("bf-cbc", false, Hex(kRequestKey), reversed, plain)}}) {
        SCOPED_TRACE(c.mode);
        CTicketFunc func;
        func.WorkBuffer() = c.cipher;
        std::string text;
        // The same hex vector goes in for every mode, so mode 2 has to reverse it itself. Mode 0
        // ignores it.
        EXPECT_TRUE(func.Decipher(56, kRequestKey, "0011223344556677", c.mode, text));
        EXPECT_EQ(text, answer);
    }
}

// Each case must be refused before any deciphering.
TEST(TicketRequest, DecipherRefusesWhatIsNoAnswer) {
    struct Case {
        const char* name;
        std::size_t buffer;
        std::size_t length;
        const char* iv;
        int mode;
    };
    // The rows are an empty length, 13 bytes (not a multiple of 8), a length of 24 against a
    // 16-byte buffer, a vector of only 8 hex characters, and mode 3, beyond the three known ones.
    for (const Case& c :
         {Case{"empty", 16, 0, "0011223344556677", 2},
          Case{"not whole blocks", 16, 13, "0011223344556677", 2},
          Case{"beyond the buffer", 16, 24, "0011223344556677", 2},
          Case{"short vector", 16, 16, "00112233", 2}, Case{"unknown mode", 16, 16, "0011223344556677", 3}}) {
        SCOPED_TRACE(c.name);
        CTicketFunc func;
        func.WorkBuffer().assign(c.buffer, 'a');
        // Starts non-empty to show that a refusal clears the output, not just leaves it alone.
        std::string text = "old";
        EXPECT_FALSE(func.Decipher(c.length, kRequestKey, c.iv, c.mode, text));
        EXPECT_EQ(text, "");
    }
}

// --- the answer ---

struct ParseCase {
    // Used both as the trace label and as the generated test name.
    const char* name;
    std::string answer;
    // 0 for a ticket, otherwise the logref or one of the 1001–1003 codes.
    int result;
    const char* href;
    const char* ticket;
};

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

// The old values show which answers leave href and ticket untouched: every failing one does.
TEST_P(ParseTest, Table) {
    std::string href = "old href";
    std::string ticket = "old ticket";
    // The result is 0 on success or else the service's logref or a 100x code; href and ticket are
    // written only on success.
    EXPECT_EQ(CTicketFunc::ParseTicketResponse(GetParam().answer, href, ticket), GetParam().result);
    EXPECT_EQ(href, GetParam().href);
    EXPECT_EQ(ticket, GetParam().ticket);
}

// The declaration the parser requires: the no_declaration row fails with 1001 without it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Status "0", "00" and "0K" all count as success, while an empty status fails. A failed answer
// returns its logref, truncated (12.9 gives 12) and capped at INT_MAX. A missing, zero or
// non-numeric logref, or a missing status, gives 1003. Success without a ticket element gives
// 1002. A wrong root, no declaration, empty or garbage input gives 1001.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseTest,
    ::testing::Values(
        ParseCase{
            "status_0",
            kDecl +
                "<ticket-response status=\"0\"><ticket href=\"http://h/u?a=1&amp;b=2\">T&lt;1&gt;</ticket>"
                "</ticket-response>",
            0, "http://h/u?a=1&b=2", "T<1>"},
        ParseCase{"status_00",
                  kDecl + "<ticket-response status=\"00\"><ticket href=\"h\">T</ticket></ticket-response>", 0,
                  "h", "T"},
        ParseCase{"status_0K", kDecl + "<ticket-response status=\"0K\"><ticket>T</ticket></ticket-response>",
                  0, "", "T"},
        ParseCase{"status_empty", kDecl + "<ticket-response status=\"\" logref=\"77\"/>", 77, "old href",
                  "old ticket"},
        ParseCase{"status_1", kDecl + "<ticket-response status=\"1\" logref=\"77\"/>", 77, "old href",
                  "old ticket"},
        ParseCase{"logref_204711", kDecl + "<ticket-response status=\"1\" logref=\"204711\"/>", 204711,
                  "old href", "old ticket"},
        ParseCase{"logref_13", kDecl + "<ticket-response status=\"1\" logref=\"13\"/>", 13, "old href",
                  "old ticket"},
        ParseCase{"logref_fraction", kDecl + "<ticket-response status=\"1\" logref=\"12.9\"/>", 12,
                  "old href", "old ticket"},
        ParseCase{"logref_huge", kDecl + "<ticket-response status=\"1\" logref=\"99999999999\"/>", INT_MAX,
                  "old href", "old ticket"},
        ParseCase{"no_logref", kDecl + "<ticket-response status=\"1\"/>", 1003, "old href", "old ticket"},
        ParseCase{"logref_0", kDecl + "<ticket-response status=\"1\" logref=\"0\"/>", 1003, "old href",
                  "old ticket"},
        ParseCase{"logref_text", kDecl + "<ticket-response status=\"1\" logref=\"n/a\"/>", 1003, "old href",
                  "old ticket"},
        ParseCase{"no_status", kDecl + "<ticket-response><ticket>T</ticket></ticket-response>", 1003,
                  "old href", "old ticket"},
        ParseCase{"no_ticket", kDecl + "<ticket-response status=\"0\"><other/></ticket-response>", 1002,
                  "old href", "old ticket"},
        ParseCase{"no_response", kDecl + "<other status=\"0\"><ticket>T</ticket></other>", 1001, "old href",
                  "old ticket"},
        ParseCase{"no_declaration", "<ticket-response status=\"0\"><ticket>T</ticket></ticket-response>",
                  1001, "old href", "old ticket"},
        ParseCase{"empty", "", 1001, "old href", "old ticket"},
        ParseCase{"garbage", std::string("\x01\x9C<?xml\xFF<<>/></\0\x02", 15), 1001, "old href",
                  "old ticket"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- whole exchanges ---

// The maker's side of the exchange, with its own deciphering: the request key as agreed, the
// answer under the reversed vector.
class TicketServiceTest : public ::testing::Test {
protected:
    // The request URL points at the local fault server, and every request to /ticket goes through
    // Serve.
    void SetUp() override {
        parameters_.Set(Parameters(server.Url("/ticket"), "ACME", "jdoe", "secret"));
        server.On("/ticket", [this](const httplib::Request& request, httplib::Response& response) {
            Serve(request, response);
        });
    }

    // Deciphers the body as the service would, records it for the tests, then answers per the
    // fixture's fields.
    void Serve(const httplib::Request& request, httplib::Response& response) {
        const std::string ivHex = request.get_param_value("iv");
        std::string document;
        CBlowfish cipher;
        cipher.SetKey(Hex(kRequestKey));
        std::vector<std::uint8_t> body(request.body.begin(), request.body.end());
        CBlowfish::Vector iv{};
        const std::vector<std::uint8_t> ivBytes = Hex(ivHex);
        // A vector that is not 8 bytes leaves the all-zero one, so the body then deciphers to
        // noise rather than failing here.
        if (ivBytes.size() == 8) std::copy(ivBytes.begin(), ivBytes.end(), iv.begin());
        // On failure (for instance a body that is not whole blocks) the recorded document stays
        // empty.
        if (cipher.DecryptBlocks(body.data(), body.data(), body.size(), iv, CBlowfish::eCBC)) {
            // The document ends at its first zero byte, which drops the padding Encipher added.
            document.assign(body.begin(), std::find(body.begin(), body.end(), 0));
        }
        {
            // The handler runs on the server's thread while the test reads these fields, hence the
            // lock.
            std::lock_guard lock(mutex_);
            received_ = document;
            receivedLength_ = body.size();
            // Keeps only the query after '?'. With no '?', npos+1 wraps to 0 and the whole target
            // is kept.
            query_ = request.target.substr(request.target.find('?') + 1);
        }
        // A non-200 status sends an HTML refusal and skips the answer.
        if (status != 200) {
            response.status = status;
            response.set_content("refused", "text/html");
            return;
        }
        // A raw body, or an answer left unenciphered, goes out exactly as it stands.
        if (!raw.empty() || !encipherAnswer) {
            response.set_content(raw, "application/octet-stream");
            return;
        }
        std::vector<std::uint8_t> plain(answer.begin(), answer.end());
        // Rounds up to whole blocks with zero bytes. For example, 50 bytes become 56.
        plain.resize((plain.size() + 7) / 8 * 8, 0);
        CBlowfish::Vector reversed = iv;
        std::reverse(reversed.begin(), reversed.end());
        // CBC under the reversed request vector is what the client must undo with mode 2.
        cipher.EncryptCbc(plain.data(), plain.data(), plain.size(), reversed);
        response.set_content(std::string(plain.begin(), plain.end()), "application/octet-stream");
    }

    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

    // Keeps proxy settings from the environment from sending local requests elsewhere.
    dl::NoProxyEnvironment noProxy;
    FaultServer server;
    // The HTTP status Serve answers with; anything but 200 refuses.
    int status = 200;
    std::string answer;
    // When false, the answer is not enciphered and raw is sent as it stands, even if empty.
    bool encipherAnswer = true;
    std::string raw;
    std::mutex mutex_;
    std::string received_;
    // Length of the body as received, before trimming at the first zero.
    std::size_t receivedLength_ = 0;
    std::string query_;
    CTicketParameters parameters_;
};

TEST_F(TicketServiceTest, PositiveAnswerGivesTheTicket) {
    answer = kDecl +
             "<ticket-response status=\"0\"><ticket href=\"http://h/updatedescription\">TK-1&amp;2</ticket>"
             "</ticket-response>";
    std::string href = "x";
    std::string ticket = "y";
    std::string extra = "XML";
    // GetTicket returns 0 on success and fills href and ticket with the entities resolved.
    ASSERT_EQ(GetTicket(parameters_, href, ticket, extra, "", ""), 0);
    EXPECT_EQ(href, "http://h/updatedescription");
    EXPECT_EQ(ticket, "TK-1&2");
    EXPECT_EQ(extra, "XML") << "the document only goes to a caller when the request failed";

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/octet-stream");
    // The query carries the key id and the 16-hex-digit vector of the envelope, and nothing else.
    ASSERT_EQ(query_.size(), std::string("key=1&iv=").size() + 16) << query_;
    EXPECT_EQ(query_.substr(0, 9), "key=1&iv=");
    const std::string iv = query_.substr(9);
    // The vector must be uppercase hex only.
    EXPECT_TRUE(std::all_of(iv.begin(), iv.end(), [](char c) {
        return std::isxdigit(c) && !std::islower(c);
    })) << iv;
    // The body is the envelope itself, so it must be whole Blowfish blocks.
    EXPECT_EQ(receivedLength_ % 8, 0u);

    // The service reads what was sent, and the signature holds against openssl.
    OwnCRyXml document;
    ASSERT_TRUE(document.Parse(Received())) << Received();
    std::string unused;
    const CVxNode* request = document.Root().FindChild("ticket-request", 0, unused);
    ASSERT_NE(request, nullptr);
    const std::string& attributes = request->Attributes();
    EXPECT_EQ(Attr(attributes, "service"), "orva_download");
    std::string signature;
    ASSERT_NE(request->FindChild("signature", 0, signature), nullptr);
    std::string value;
    const CVxNode* client = request->FindChild("client", 0, value);
    ASSERT_NE(client, nullptr);
    const CVxNode* auth = client->FindChild("auth", 0, value);
    ASSERT_NE(auth, nullptr);
    // The access data arrives as set in SetUp, with the attributes in name order.
    EXPECT_EQ(auth->Attributes(), "account=\"ACME\" password=\"secret\" user=\"jdoe\"");
    // The signature is checked against openssl over the date, time and tan the request actually
    // carried.
    EXPECT_EQ(signature,
              OpensslSignature("orva_download" + Attr(attributes, "date") + Attr(attributes, "time") +
                               Attr(attributes, "tan") + "WendraDownload1.0.00"));
}

struct ExchangeCase {
    const char* name;
    int status;
    // Goes out through the service's own enciphering path, the one the client reads with mode 2.
    std::string answer;  // enciphered by the service
    std::string raw;     // sent as it stands when set
    bool encipher;
    int result;
    // When true, the extra output must carry the request document.
    bool diagnostic;  // the exchange itself failed
};

// Reuses the service fixture, with one exchange row per run.
class TicketExchangeTest : public TicketServiceTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(TicketExchangeTest, Results) {
    const ExchangeCase& c = GetParam();
    if (!c.raw.empty()) {
        // Raw bodies must not be whole blocks, so the client refuses them at the length check, not
        // after deciphering.
        ASSERT_NE(c.raw.size() % 8, 0u);
    }
    status = c.status;
    answer = c.answer;
    raw = c.raw;
    encipherAnswer = c.encipher;
    std::string href = "x";
    std::string ticket = "y";
    std::string extra = "XML";
    // The extra output starts as "XML", the value that asks for the request document when the
    // exchange fails.
    EXPECT_EQ(GetTicket(parameters_, href, ticket, extra, "", ""), c.result);
    // On any failure GetTicket empties href and ticket, unlike ParseTicketResponse, which leaves
    // them.
    EXPECT_EQ(href, "");
    EXPECT_EQ(ticket, "");
    // Transport failures hand the request document to a caller that asks for it.
    if (c.diagnostic) {
        EXPECT_EQ(extra.substr(0, 9), "XML=<?xml") << extra;
        EXPECT_NE(extra.find("<ticket-request service=\"orva_download\""), std::string::npos);
    } else {
        EXPECT_EQ(extra, "XML");
    }
}

// Failed answers that were read give their parse code and leave extra alone. Empty or unreadable
// bodies give 1001 and hand out the document, and HTTP refusals return the HTTP status.
INSTANTIATE_TEST_SUITE_P(
    Table, TicketExchangeTest,
    ::testing::Values(
        ExchangeCase{"negative", 200, kDecl + "<ticket-response status=\"1\" logref=\"204711\"/>", "", true,
                     204711, false},
        ExchangeCase{"negative_without_logref", 200, kDecl + "<ticket-response status=\"1\"/>", "", true,
                     1003, false},
        ExchangeCase{"without_ticket", 200, kDecl + "<ticket-response status=\"0\"></ticket-response>", "",
                     true, 1002, false},
        ExchangeCase{"no_response", 200, kDecl + "<other/>", "", true, 1001, false},
        ExchangeCase{"empty", 200, "", "", false, 1001, true},
        ExchangeCase{"not_whole_blocks", 200, "", std::string(13, 'z'), false, 1001, true},
        // Not enciphered (and not whole blocks): read as it stands, it would have been a ticket.
        ExchangeCase{"plain_answer", 200, "",
                     kDecl + "<ticket-response status=\"0\"><ticket>T</ticket></ticket-response>", false,
                     1001, true},
        ExchangeCase{"server_error", 500, "", "", true, 500, true},
        ExchangeCase{"forbidden", 403, "", "", true, 403, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The .invalid top-level domain never resolves, so the request cannot reach any host.
TEST_F(TicketServiceTest, UnreachableServiceKeepsItsCode) {
    std::vector<std::string> parameters = parameters_.Get();
    parameters[CTicketParameters::eUrl] = "http://ticket.wendra-test.invalid/ticket";
    parameters_.Set(parameters);
    std::string href;
    std::string ticket;
    std::string extra;
    // A connection that never happens yields 607, not one of the answer codes.
    EXPECT_EQ(GetTicket(parameters_, href, ticket, extra, "", ""), 607);
    EXPECT_EQ(extra, "") << "only \"XML\" asks for the document";
}

// Set takes exactly eleven values. Ten or twelve are refused and leave the stored values as they
// were, eleven empty strings at first.
TEST(TicketParameters, SetNeedsAllElevenValues) {
    CTicketParameters parameters;
    EXPECT_EQ(parameters.Get(), std::vector<std::string>(11));
    EXPECT_FALSE(parameters.Set(std::vector<std::string>(10, "x")));
    EXPECT_FALSE(parameters.Set(std::vector<std::string>(12, "x")));
    EXPECT_EQ(parameters.Get(), std::vector<std::string>(11));
    EXPECT_TRUE(parameters.Set(std::vector<std::string>(11, "x")));
    EXPECT_EQ(parameters.Get(), std::vector<std::string>(11, "x"));
}

}  // namespace
}  // namespace wendra::test
