/*
 * Turns a dialog request into a page on disk that posts itself. ParseForm splits the request's
 * form body into decoded pairs. Build writes those pairs as hidden inputs of a POST form aimed at
 * the request's address, choosing one charset for the whole page. Write refuses addresses other
 * than web ones and stores the page under a fresh name. RemoveLater deletes that file later from a
 * detached process, so Write must come first and its `written` path is what RemoveLater takes.
 */
#include "frontend/HtmlFormPage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "util/FdIo.h"
#include "util/TextConversion.h"
#include "util/UniqueFd.h"
#include "util/UrlEncoding.h"

namespace wendra::frontend {
namespace {

// For an attribute value in double quotes; control characters as references so that the
// parser's line-end normalisation leaves them alone.
std::string EscapeAttribute(std::string_view text) {
    // The reserve covers only the unescaped length; each escaped character adds up to five more
    // bytes.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            // Single quotes are escaped as well, so the value also stays intact in a single-quoted
            // attribute.
            case '\'':
                escaped += "&#39;";
                break;
            case '\r':
                escaped += "&#13;";
                break;
            case '\n':
                escaped += "&#10;";
                break;
            case '\t':
                escaped += "&#9;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Quotes are left as they are because the result goes only into element content (the title and the
// button), not into attributes.
std::string EscapeText(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace

std::vector<CHtmlFormPage::Field> CHtmlFormPage::ParseForm(std::string_view body) {
    std::vector<Field> fields;
    std::size_t start = 0;
    // `<=` lets the loop run once more after the last '&', so the final pair is read; for "a=1&&b"
    // it yields (a,1) and (b,""), the empty piece between the two '&' being skipped.
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const std::size_t equals = pair.find('=');
            // A piece without '=' becomes a field whose value is empty, so the name is still
            // posted.
            if (equals == std::string_view::npos)
                fields.emplace_back(UrlDecodeForm(pair), std::string());
            else
                fields.emplace_back(UrlDecodeForm(pair.substr(0, equals)),
                                    UrlDecodeForm(pair.substr(equals + 1)));
        }
        start = end + 1;
    }
    return fields;
}

std::string CHtmlFormPage::Build(const CHtmlDialogRequest& request) {
    const std::vector<Field> fields = ParseForm(request.postData);
    // One invalid byte sequence in the address, the title or any name or value switches the whole
    // page to windows-1252; otherwise the page declares UTF-8.
    bool utf8 = IsValidUtf8(request.url) && IsValidUtf8(request.title);
    for (const Field& field : fields)
        utf8 = utf8 && IsValidUtf8(field.first) && IsValidUtf8(field.second);
    const std::string charset = utf8 ? "UTF-8" : "windows-1252";
    // An empty title falls back to a fixed name; the escaped text serves both the title element
    // and the noscript button.
    const std::string title = EscapeText(request.title.empty() ? std::string("Wendra") : request.title);

    std::string enctype;
    // Other post modes leave out the enctype attribute and get the browser's default.
    if (request.postMode == CHtmlDialogRequest::kPostForm)
        enctype = " enctype=\"application/x-www-form-urlencoded\"";

    std::string page;
    page += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"" + charset + "\">\n";
    // Asks the browser not to send a Referer, so the local file's path does not reach the server.
    page += "<meta name=\"referrer\" content=\"no-referrer\">\n";
    page += "<title>" + title + "</title>\n</head>\n";
    // Submits the first form once the page has loaded; it is the only form on the page.
    page += "<body onload=\"document.forms[0].submit()\">\n";
    page += "<form method=\"post\" action=\"" + EscapeAttribute(request.url) + "\" accept-charset=\"" +
            charset + "\"" + enctype + ">\n";
    for (const Field& field : fields) {
        page += "<input type=\"hidden\" name=\"" + EscapeAttribute(field.first) + "\" value=\"" +
                EscapeAttribute(field.second) + "\">\n";
    }
    page += "<noscript><button type=\"submit\">" + title + "</button></noscript>\n";
    page += "</form>\n</body>\n</html>\n";
    return page;
}

bool CHtmlFormPage::IsWebAddress(std::string_view url) {
    return StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://");
}

bool CHtmlFormPage::Write(const CHtmlDialogRequest& request, const std::filesystem::path& folder,
                          std::filesystem::path& written, std::string& error) {
    if (!IsWebAddress(request.url)) {
        // The address comes from the server; it is not echoed to the terminal.
        error = "the page's address is neither http nor https; it is not opened";
        return false;
    }
    // mkstemps replaces the six X's; the suffix length 5 covers ".html", so the extension
    // survives.
    std::string name = (folder / "wendra-page-XXXXXX.html").string();
    // mkstemps creates the file exclusively (never through an existing name or link), mode 0600.
    UniqueFd fd(::mkstemps(name.data(), 5));
    if (!fd.Valid()) {
        error = std::string("cannot create a page in ") + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    const std::string page = Build(request);
    // Any failure in setting the mode, writing or closing removes the file, so no half-written
    // page is left for a browser to open.
    if (::fchmod(fd.Get(), S_IRUSR | S_IWUSR) != 0 || !WriteAll(fd.Get(), page.data(), page.size()) ||
        !fd.Close()) {
        error = std::string("cannot write ") + name + ": " + std::strerror(errno);
        ::unlink(name.c_str());
        return false;
    }
    // `written` is set only on success; on failure only `error` changes.
    written = name;
    return true;
}

bool CHtmlFormPage::RemoveLater(const std::filesystem::path& page, std::chrono::seconds delay) {
    // Everything the child needs is made before the fork: it may not allocate (other threads may
    // hold the allocator's lock) and calls only async-signal-safe functions.
    const std::string path = page.string();
    struct timespec rest {};
    // A negative delay is clamped to 0, so the file is removed at once instead of passing a
    // negative value to nanosleep.
    rest.tv_sec = static_cast<time_t>(std::max<std::chrono::seconds::rep>(delay.count(), 0));
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // The grandchild does the waiting; this child ends at once, so nothing is left to reap.
        const pid_t remover = ::fork();
        // The middle child exits 1 when the second fork fails and 0 otherwise; that status is what
        // the caller's return value reports.
        if (remover != 0) ::_exit(remover < 0 ? 1 : 0);
        // Out of the terminal's process group (Ctrl-C of the user is not meant for it) and away
        // from every descriptor, so that nobody waits for its end on a pipe.
        ::setsid();
        ::close_range(0, ~0U, 0);
        // nanosleep writes the time left into `rest`, so after a signal the loop sleeps only for
        // the remainder; any other error ends the wait early and the file is removed.
        while (::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
        }
        ::unlink(path.c_str());
        ::_exit(0);
    }
    int status = 0;
    // The direct child exits at once, so this wait is short; it is retried when a signal
    // interrupts it.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace wendra::frontend
