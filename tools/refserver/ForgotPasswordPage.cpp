#include "ForgotPasswordPage.h"

#include <optional>
#include <pugixml.hpp>
#include <string>

#include "FormFields.h"

namespace wendra::refserver {
namespace {

constexpr const char* kHtml = "text/html; charset=UTF-8";

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A language code fit for the page's lang attribute, else "de" as the client's own default.
std::string PageLanguage(const std::string& code) {
    if (code.empty() || code.size() > 16) return "de";
    for (const char c : code) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return "de";
    }
    return code;
}

std::string Page(const std::string& language, const std::string& content) {
    return "<!DOCTYPE html>\n<html lang=\"" + language +
           "\">\n<head><meta charset=\"utf-8\"><title>Password forgotten</title></head>\n<body>\n"
           "<h1>Password forgotten</h1>\n" +
           content + "</body>\n</html>\n";
}

}  // namespace

bool ForgotPasswordPage::TicketValid(const std::string& ticket) const {
    const std::optional<std::string> service = tickets_.ServiceOf(ticket);
    if (!service) return false;
    catalogue::CatalogueSettings settings;
    std::string reason;
    if (!catalogue_.Settings(settings, reason)) return false;
    const catalogue::CatalogueService* entry = settings.FindService(*service);
    return entry != nullptr && entry->kind == catalogue::ServiceKind::kForgotPassword;
}

ServiceAnswer ForgotPasswordPage::Handle(std::string_view body) const {
    const std::optional<std::string> content = FormValue(body, "content");
    if (!content) {
        return {400, Page("en", "<p id=\"problem\">The request carries no invocation.</p>\n"), kHtml,
                "no invocation"};
    }
    pugi::xml_document invocation;
    const pugi::xml_node root = invocation.load_buffer(content->data(), content->size())
                                    ? invocation.child("xmlinvocation")
                                    : pugi::xml_node();
    if (!root) {
        return {400,
                Page("en", "<p id=\"problem\">The invocation is not readable.</p>\n<pre id=\"invocation\">" +
                               EscapeHtml(*content) + "</pre>\n"),
                kHtml, "invocation not readable"};
    }
    const std::string language = Lower(root.child("vintor").attribute("language").value());
    const std::string forward = root.child("forward").text().get();
    const std::string ticket = root.child("authenticationData").attribute("ticket").value();
    const bool valid = TicketValid(ticket);

    std::string html;
    html += "<p>Language: <span id=\"language\">" + EscapeHtml(language) + "</span></p>\n";
    html += "<p>Forward: <span id=\"forward\">" + EscapeHtml(forward) + "</span></p>\n";
    html += "<p>Ticket: <span id=\"ticket\">" + std::string(valid ? "valid" : "not valid") + "</span></p>\n";
    html +=
        valid ? "<p>Ask the administrator of your company's account for a new password.</p>\n"
              : "<p>This page was not opened with a valid ticket; please start again from the program.</p>\n";
    html += "<h2>Invocation</h2>\n<pre id=\"invocation\">" + EscapeHtml(*content) + "</pre>\n";
    return {200, Page(PageLanguage(language), html), kHtml,
            "language " + language + ", ticket " + (valid ? "valid" : "not valid")};
}

}  // namespace wendra::refserver
