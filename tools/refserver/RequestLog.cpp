/*
 * Writes one access-log line per request to standard error, from a note and a byte count that each
 * serving thread keeps for itself. The pre-routing Reset clears the thread's state, Note and
 * CountBytes add to it while the handler runs, and Write turns it into the line and clears it
 * again. Query values of secret fields are masked before logging, and Line serialises output from
 * all threads with a mutex.
 */
#include "RequestLog.h"

#include <cstdio>
#include <ctime>

#include "FormFields.h"
#include "util/UrlEncoding.h"

namespace wendra::refserver {
namespace {

// isStreamed tells a streamed response that counted zero bytes apart from one that was not
// streamed at all.
struct ThreadNote {
    std::string note;
    std::uint64_t streamed = 0;
    bool isStreamed = false;
};

thread_local ThreadNote theNote;

bool IsSecretField(std::string_view name) {
    return name == "ticket" || name == "password" || name == "pwd";
}

std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

}  // namespace

// Notes from several steps are joined: "a" then "b" gives "a; b".
void RequestLog::Note(std::string_view text) {
    if (!theNote.note.empty()) theNote.note += "; ";
    theNote.note += text;
}

void RequestLog::Reset() {
    theNote = ThreadNote();
}

void RequestLog::CountBytes(std::uint64_t bytes) {
    theNote.streamed += bytes;
    theNote.isStreamed = true;
}

std::string RequestLog::Redact(std::string_view target) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return std::string(target);
    // The path and the "?" are kept as they are; only the query is rewritten.
    std::string out(target.substr(0, question + 1));
    std::string_view query = target.substr(question + 1);
    bool first = true;
    // Pairs are rebuilt in order and empty ones are kept: "/x?user=a&pwd=s3" gives
    // "/x?user=a&pwd=***", and a pair without "=" is copied whole.
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (!first) out += '&';
        first = false;
        const std::size_t eq = pair.find('=');
        // The name is form-decoded before the check, so an escaped spelling of a secret name is
        // masked too.
        if (eq != std::string_view::npos && IsSecretField(UrlDecodeForm(pair.substr(0, eq)))) {
            out += pair.substr(0, eq + 1);
            out += "***";
        } else {
            out += pair;
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return out;
}

void RequestLog::Write(const httplib::Request& request, const httplib::Response& response) {
    // Bytes counted by CountBytes replace the body size, which does not hold a streamed body.
    const std::uint64_t bytes = theNote.isStreamed ? theNote.streamed : response.body.size();
    std::string line = Now() + " " + request.remote_addr + " " + request.method + " " +
                       Redact(request.target.empty() ? request.path : request.target) + " " +
                       std::to_string(response.status) + " " + std::to_string(bytes);
    if (!theNote.note.empty()) line += " [" + theNote.note + "]";
    // Cleared right after use so that the next request on this thread starts empty even without a
    // pre-routing call.
    Reset();
    // One request, one line, whatever bytes the target held.
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    Line(line);
}

void RequestLog::Line(std::string_view text) {
    const std::lock_guard lock(mutex_);
    // "%.*s" prints exactly text.size() bytes with no terminating zero needed; the flush keeps
    // each line whole and in order.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace wendra::refserver
