/*
 * Builds the HTML answers of the forgot-password pages. The main page decodes the form field
 * "content" as an XML invocation, reads its language, forward target and ticket, and checks the
 * ticket against the ticket store and the catalogue settings. It then echoes the invocation and
 * the raw request into the page. Help and Favicon are fixed answers that use no state. Each text
 * taken from the request is passed through XmlEscaped, and the language reaches the lang attribute
 * only after PageLanguage has checked it.
 */
#include "ForgotPasswordPage.h"

#include <cstdint>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "FormFields.h"
#include "config/XmlEscape.h"

namespace wendra::refserver {
namespace {

constexpr const char* kHtml = "text/html; charset=UTF-8";

// Lowers ASCII only; every other byte, including UTF-8 sequences, passes unchanged.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A language code fit for the page's lang attribute, else "de" as the client's own default.
std::string PageLanguage(const std::string& code) {
    // Only lower-case letters, digits and '-' pass, up to 16 characters, so a quote can never
    // close the attribute. Handle lowers the code first, so "EN" arrives as "en".
    if (code.empty() || code.size() > 16) return "de";
    for (const char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return "de";
    }
    return code;
}

// language and content are inserted as they are, so callers pass a checked language and escaped
// content.
std::string Page(const std::string& language, const std::string& content) {
    return "<!DOCTYPE html>\n<html lang=\"" + language +
           "\">\n<head><meta charset=\"utf-8\"><title>Password forgotten</title>"
           "<link rel=\"icon\" href=\"/favicon.ico\">"
           "<style>pre { white-space: pre-wrap; overflow-wrap: anywhere; }</style></head>\n<body>\n"
           "<h1>Password forgotten</h1>\n" +
           content + "</body>\n</html>\n";
}

// What a person can do on the page: read help in a new window, type, and press a button whose
// script reaches for the host program (and must not find it).
constexpr const char* kInteraction =
    "<p><a id=\"help\" href=\"/forgotpassword/help\" target=\"_blank\">Help on passwords</a></p>\n"
    "<p><label for=\"note\">Note to the administrator:</label> <input id=\"note\" type=\"text\" "
    "size=\"40\"></p>\n"
    "<p><button id=\"external\" type=\"button\">Ask the program</button> "
    "<span id=\"external-result\">not asked</span></p>\n"
    "<script id=\"page-script\">\n"
    "document.getElementById('external').addEventListener('click', function () {\n"
    "  var result = document.getElementById('external-result');\n"
    "  try {\n"
    "    window.external.Something();\n"
    "    result.textContent = 'answered';\n"
    "  } catch (e) {\n"
    "    result.textContent = 'failed: ' + e.name;\n"
    "  }\n"
    "});\n"
    "</script>\n";

// The size is the raw byte count before form decoding, so "content=a%20b" shows as 13 bytes.
std::string RequestSection(std::string_view body, std::string_view contentType) {
    return "<h2>Request</h2>\n<p>Content type: <span id=\"content-type\">" + XmlEscaped(contentType) +
           "</span></p>\n<p>Body (" + std::to_string(body.size()) + " bytes):</p>\n<pre id=\"body\">" +
           XmlEscaped(body) + "</pre>\n";
}

// Writes the low bytes of value, least significant first: 0x0102 written as 2 bytes gives 0x02 and
// then 0x01.
void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

// A ticket is valid only when the store knows it, the settings load, and its service is a
// forgot-password service. A settings failure counts as "not valid" rather than as an error.
bool ForgotPasswordPage::TicketValid(const std::string& ticket) const {
    const std::optional<std::string> service = tickets_.ServiceOf(ticket);
    if (!service) return false;
    catalogue::CatalogueSettings settings;
    std::string reason;
    if (!catalogue_.Settings(settings, reason)) return false;
    const catalogue::CatalogueService* entry = settings.FindService(*service);
    return entry != nullptr && entry->kind == catalogue::ServiceKind::kForgotPassword;
}

ServiceAnswer ForgotPasswordPage::Help() {
    return {200,
            Page("en",
                 "<p id=\"help-text\">Your company's administrator sets a new password for you. "
                 "Close this window to go back.</p>\n"),
            kHtml, "help"};
}

ServiceAnswer ForgotPasswordPage::Favicon() {
    // One 16 x 16 image, 32 bits per pixel: a blue square with a white frame.
    constexpr std::uint32_t kSide = 16;
    // Each pixel takes 4 bytes, so the colour rows are 16 * 16 * 4 = 1024 bytes. The mask is 16
    // rows of 4 bytes, or 64 bytes. Together with the 40-byte info header, the image is 1128
    // bytes.
    constexpr std::uint32_t kPixels = kSide * kSide * 4;
    constexpr std::uint32_t kMask = kSide * 4;  // one bit per pixel, rows padded to 4 bytes
    constexpr std::uint32_t kInfo = 40;
    std::string icon;
    PutLittleEndian(icon, 0, 2);  // reserved
    PutLittleEndian(icon, 1, 2);  // an icon
    PutLittleEndian(icon, 1, 2);  // one image
    icon += static_cast<char>(kSide);
    icon += static_cast<char>(kSide);
    icon += '\0';                  // no palette
    icon += '\0';                  // reserved
    PutLittleEndian(icon, 1, 2);   // planes
    PutLittleEndian(icon, 32, 2);  // bits per pixel
    PutLittleEndian(icon, kInfo + kPixels + kMask, 4);
    // The image follows the 6-byte file header and the single 16-byte directory entry.
    PutLittleEndian(icon, 6 + 16, 4);  // where the image starts
    PutLittleEndian(icon, kInfo, 4);
    PutLittleEndian(icon, kSide, 4);
    PutLittleEndian(icon, 2 * kSide, 4);  // the colour rows and the mask's
    PutLittleEndian(icon, 1, 2);
    PutLittleEndian(icon, 32, 2);
    // The remaining six fields of the 40-byte info header are left at zero.
    for (int i = 0; i < 6; ++i)
        PutLittleEndian(icon, 0, 4);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            // The frame is the same on every edge, so the order in which rows are stored does not
            // change the picture.
            const bool frame = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
            PutLittleEndian(icon, frame ? 0xFFFFFFFFu : 0xFF2060C0u, 4);  // BGRA
        }
    }
    // An all-zero mask leaves every pixel drawn from the colour data.
    icon.append(kMask, '\0');
    return {200, icon, "image/x-icon", ""};
}

ServiceAnswer ForgotPasswordPage::Handle(std::string_view body, std::string_view contentType) const {
    // A missing field differs from an empty one: "content=" gives an empty string, which then
    // fails as XML and gets the "not readable" page.
    const std::optional<std::string> content = FormValue(body, "content");
    if (!content) {
        return {400, Page("en", "<p id=\"problem\">The request carries no invocation.</p>\n"), kHtml,
                "no invocation"};
    }
    pugi::xml_document invocation;
    // A parse failure and a document whose root is not xmlinvocation both give a null root.
    const pugi::xml_node root = invocation.load_buffer(content->data(), content->size())
                                    ? invocation.child("xmlinvocation")
                                    : pugi::xml_node();
    if (!root) {
        return {400,
                Page("en", "<p id=\"problem\">The invocation is not readable.</p>\n<pre id=\"invocation\">" +
                               XmlEscaped(*content) + "</pre>\n"),
                kHtml, "invocation not readable"};
    }
    // pugixml reads missing elements and attributes as empty strings. An invocation without vintor
    // therefore shows an empty language, and PageLanguage turns it into "de".
    const std::string language = Lower(root.child("vintor").attribute("language").value());
    const std::string forward = root.child("forward").text().get();
    const std::string ticket = root.child("authenticationData").attribute("ticket").value();
    // An empty or unknown ticket is only shown as "not valid"; the page still answers 200.
    const bool valid = TicketValid(ticket);

    std::string html;
    html += "<p>Language: <span id=\"language\">" + XmlEscaped(language) + "</span></p>\n";
    html += "<p>Forward: <span id=\"forward\">" + XmlEscaped(forward) + "</span></p>\n";
    html += "<p>Ticket: <span id=\"ticket\">" + std::string(valid ? "valid" : "not valid") + "</span></p>\n";
    html +=
        valid ? "<p>Ask the administrator of your company's account for a new password.</p>\n"
              : "<p>This page was not opened with a valid ticket; please start again from the program.</p>\n";
    html += kInteraction;
    html += "<h2>Invocation</h2>\n<pre id=\"invocation\">" + XmlEscaped(*content) + "</pre>\n";
    html += RequestSection(body, contentType);
    // The log note carries the lowered language as received, not the checked one.
    return {200, Page(PageLanguage(language), html), kHtml,
            "language " + language + ", ticket " + (valid ? "valid" : "not valid")};
}

}  // namespace wendra::refserver
