/*
 * Runs a cpp-httplib server on a loopback port in its own thread and sends every request through
 * Dispatch, which records it, counts it per path and picks the handler registered with On.
 * ServeFile and ServeStatus are handlers built on On. ServeFile streams a shared copy of its
 * content through content providers that apply the stalls, cuts, pacing and header faults a plan
 * chooses for each request. mutex_ guards the handler map, the records, the counts and stopping_,
 * while handlers themselves run outside it. stopping_ and the condition variable let the
 * destructor end every Pause before it stops the server and joins its thread.
 */
#include "support/FaultServer.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <stdexcept>

namespace wendra::test {

namespace {

// Body slice size; stalls and cuts are placed by trimming slices, and pacing sleeps once per
// slice.
constexpr std::size_t kSlice = 16 * 1024;

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The whole text must be a number, so "", "5x", " 5" and "-5" are all refused.
bool ParseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// A single range "bytes=a-b" or "bytes=a-" of a file of size bytes; false for anything else.
bool ParseRange(const std::string& header, std::uint64_t size, std::uint64_t& first, std::uint64_t& last) {
    const std::string prefix = "bytes=";
    if (header.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string_view rangeText = std::string_view(header).substr(prefix.size());
    const std::size_t dash = rangeText.find('-');
    // A list of ranges, or text with no dash, is refused.
    if (dash == std::string_view::npos || rangeText.find(',') != std::string_view::npos) return false;
    // A suffix range such as "bytes=-5" has an empty first number and is refused.
    if (!ParseNumber(rangeText.substr(0, dash), first)) return false;
    const std::string_view end = rangeText.substr(dash + 1);
    if (end.empty()) {
        last = size == 0 ? 0 : size - 1;
    } else if (!ParseNumber(end, last)) {
        return false;
    }
    // Example for size 100: "bytes=10-" gives 10..99, "bytes=90-500" is clamped to 90..99, and
    // "bytes=100-" fails first < size, so the caller answers 416; with size 0 every range fails.
    last = std::min<std::uint64_t>(last, size == 0 ? 0 : size - 1);
    return first <= last && first < size;
}

}  // namespace

std::string FaultServer::RecordedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return value;
    }
    return {};
}

bool FaultServer::RecordedRequest::HasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& entry) { return EqualsNoCase(entry.first, name); });
}

FaultServer::FaultServer() {
    // httplib's timeouts are in seconds: idle connections close after 1 s, and reads and writes
    // give up after 5 s.
    server_.set_keep_alive_timeout(1);
    server_.set_keep_alive_max_count(1000);
    server_.set_read_timeout(5);
    server_.set_write_timeout(5);
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        Dispatch(request, response);
    };
    // All three methods reach Dispatch, so handlers registered with On cannot tell the method by
    // their routing.
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Options(".*", handler);
    // CONNECT has no route of its own: answered here, so the server can play a proxy refusing tunnels.
    server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (request.method != "CONNECT") return httplib::Server::HandlerResponse::Unhandled;
        Dispatch(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    // Binding before the thread starts makes the port known once the constructor returns.
    const int port = server_.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("FaultServer: cannot bind 127.0.0.1");
    port_ = static_cast<std::uint16_t>(port);
    // listen_after_bind blocks until stop, hence its own thread; the following wait is bounded at
    // 500 × 2 ms, about 1 s, and the constructor returns even if the server has not reported
    // running by then.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Wait until it accepts (bounded).
    for (int i = 0; i < 500 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

FaultServer::~FaultServer() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so a Pause checking its predicate cannot miss it; the notify wakes
        // handlers paused now, so they return before stop and join wait on them.
        stopping_ = true;
    }
    stopped_.notify_all();
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FaultServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultServer::On(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void FaultServer::ServeFile(const std::string& path, std::string content, FileBehaviour behaviour) {
    // The same behaviour for every request number.
    ServeFile(path, std::move(content), [behaviour](std::size_t) { return behaviour; });
}

void FaultServer::ServeFile(const std::string& path, std::string content) {
    ServeFile(path, std::move(content), FileBehaviour{});
}

void FaultServer::ServeFile(const std::string& path, std::string content, BehaviourPlan plan) {
    // Shared by the handler and its providers, which the library calls after the handler has
    // returned.
    auto file = std::make_shared<const std::string>(std::move(content));
    On(path, [this, path, file, plan = std::move(plan)](const httplib::Request& request,
                                                        httplib::Response& response) {
        std::size_t n = 0;
        {
            std::lock_guard lock(mutex_);
            // Example: the first request finds a count of 1 and asks the plan for n = 0.
            n = counts_[path] - 1;  // Dispatch counted this request already
        }
        const FileBehaviour behaviour = plan(n);
        // Pause is false only when the server is stopping; the handler then returns with the
        // response untouched.
        if (behaviour.stallBeforeHeaders.count() > 0 && !Pause(behaviour.stallBeforeHeaders)) return;

        // Ranges are answered here as planned; the library must not apply them a second time. The
        // request object itself is not const, only the view the handler gets.
        const_cast<httplib::Request&>(request).ranges.clear();

        const std::uint64_t size = file->size();
        std::uint64_t first = 0;
        std::uint64_t last = size == 0 ? 0 : size - 1;
        std::uint64_t length = size;
        int status = 200;
        // Without honourRanges or without a Range header, the whole file goes out as 200.
        if (behaviour.honourRanges && request.has_header("Range")) {
            if (!ParseRange(request.get_header_value("Range"), size, first, last)) {
                response.status = 416;
                // The 416 answer ignores the planned status and Content-Range.
                response.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            status = 206;
            length = last - first + 1;
            // The true Content-Range is skipped when a planned one is set just below.
            if (!behaviour.contentRange) {
                response.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                         std::to_string(last) + "/" + std::to_string(size));
            }
        }
        if (behaviour.contentRange) response.set_header("Content-Range", *behaviour.contentRange);
        // A nonzero planned status replaces 200 or 206, but the body stays the chosen range.
        response.status = behaviour.status != 0 ? behaviour.status : status;

        // Writes the body in slices with the planned stall and cut; false ends the connection.
        auto write = [this, file, behaviour, first, length](std::size_t offset, httplib::DataSink& sink) {
            // Once cutAfterBytes are out, false ends the connection; the SIZE_MAX default is never
            // reached.
            if (offset >= behaviour.cutAfterBytes) return false;
            // The stall fires only when a write starts exactly at stallAfterBytes, which the trim
            // below arranges.
            if (offset == behaviour.stallAfterBytes && behaviour.stallFor.count() > 0 &&
                !Pause(behaviour.stallFor)) {
                return false;
            }
            std::size_t slice = std::min<std::size_t>(kSlice, length - offset);
            slice = std::min(slice, behaviour.cutAfterBytes - offset);
            // Example with stallAfterBytes 20000: slices of 16384 and then 3616 bytes, the stall
            // at offset 20000, then full slices again.
            if (offset < behaviour.stallAfterBytes)
                slice = std::min(slice, behaviour.stallAfterBytes - offset);
            // Offsets count from the start of the range, so first is added to index the file.
            if (!sink.write(file->data() + first + offset, slice)) return false;
            if (behaviour.pacePerSlice.count() > 0) std::this_thread::sleep_for(behaviour.pacePerSlice);
            return true;
        };
        if (behaviour.sendContentLength) {
            // With a known length, the library passes the number of body bytes already sent as
            // offset.
            response.set_content_provider(length, "application/octet-stream",
                                          [write](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              return write(offset, sink);
                                          });
        } else {
            // Without a length the library's offset is not used; a counter shared across calls
            // advances one slice per call, and done() ends the body once the counter reaches
            // length.
            auto offset = std::make_shared<std::size_t>(0);
            response.set_content_provider("application/octet-stream",
                                          [write, offset, length](std::size_t, httplib::DataSink& sink) {
                                              if (*offset >= length) {
                                                  sink.done();
                                                  return true;
                                              }
                                              const std::size_t before = *offset;
                                              *offset = std::min<std::size_t>(length, before + kSlice);
                                              return write(before, sink);
                                          });
        }
    });
}

void FaultServer::ServeStatus(const std::string& path, int status,
                              std::vector<std::pair<std::string, std::string>> headers) {
    On(path, [status, headers = std::move(headers)](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        for (const auto& [name, value] : headers)
            response.set_header(name, value);
        response.set_content("status " + std::to_string(status) + "\n", "text/plain");
    });
}

// Returns a copy, so callers can inspect it while requests keep arriving.
std::vector<FaultServer::RecordedRequest> FaultServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FaultServer::RequestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t FaultServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(path);
    // 0 for a path never requested.
    return it == counts_.end() ? 0 : it->second;
}

bool FaultServer::Pause(std::chrono::milliseconds duration) const {
    std::unique_lock lock(mutex_);
    // The predicate is true as soon as stopping_ is set, including when it already was, so on a
    // stopping server Pause returns false at once.
    return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

void FaultServer::Dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        RecordedRequest record;
        record.method = request.method;
        record.target = request.target;
        for (const auto& [name, value] : request.headers) {
            // These entries are connection addresses that the library adds among the headers; the
            // client did not send them.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
                name == "LOCAL_PORT")
                continue;
            record.headers.emplace_back(name, value);
        }
        record.remotePort = request.remote_port;
        requests_.push_back(std::move(record));
        // Counted by path without the query, while the record keeps the full target.
        ++counts_[request.path];
        auto it = handlers_.find(request.path);
        // "*" answers only paths that have no handler of their own.
        if (it == handlers_.end()) it = handlers_.find("*");
        // The handler is copied and called after the lock is released, so it can call On, Pause or
        // RequestCount without deadlocking on the non-recursive mutex.
        if (it != handlers_.end()) handler = it->second;
    }
    if (!handler) {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
        return;
    }
    handler(request, response);
}

}  // namespace wendra::test
