#pragma once

#include <httplib.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace wendra::refserver {

// One line per request on standard error:
//   2026-05-04 12:00:00 127.0.0.1 GET /files/x.bin 206 65536 [note]
// The target is logged with the values of ticket and password fields hidden. Handlers add a note
// (a refusal's reason, the logref) and streamed bodies count their bytes; both belong to the
// thread that serves the request, which is the one that logs it.
class RequestLog {
public:
    static void Note(std::string_view text);
    static void CountBytes(std::uint64_t bytes);
    // Forgets what an earlier request of this thread left (called before routing).
    static void Reset();

    // The logger of the server; resets the thread's note and count.
    void Write(const httplib::Request& request, const httplib::Response& response);
    // A line of its own (start, stop).
    void Line(std::string_view text);

    // The request target with the values of secret fields replaced by "***".
    static std::string Redact(std::string_view target);

private:
    std::mutex mutex_;
};

}  // namespace wendra::refserver
