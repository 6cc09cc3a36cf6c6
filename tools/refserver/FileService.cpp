/*
 * Serves a file from the catalogue in three steps: it opens the file by name, resolves the Range
 * header into a status and a span, and streams that span through an httplib content provider. The
 * provider's lambda holds a shared Transfer, so the descriptor, offset, buffer and throttle live
 * as long as httplib keeps calling it. Each call reads one piece at its file offset, writes it to
 * the sink, counts it and lets the throttle pace the running total.
 */
#include "FileService.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ByteRange.h"
#include "RequestLog.h"
#include "Throttle.h"
#include "util/FdIo.h"

namespace wendra::refserver {
namespace {

// One transfer's state, shared by the calls of its content provider (one after another).
struct Transfer {
    // The buffer is sized to the throttle's piece, so one provider call never sends more than one
    // paced piece.
    Transfer(UniqueFd file, std::uint64_t start, std::uint64_t rate, const StopSignal& stop)
        : fd(std::move(file)), first(start), throttle(rate, stop), buffer(throttle.PieceSize()) {}

    UniqueFd fd;
    // File offset of the response's first byte; the provider's offsets are added to it.
    std::uint64_t first;
    // Bytes written so far; this is the total the throttle paces against.
    std::uint64_t sent = 0;
    Throttle throttle;
    std::vector<char> buffer;
};

}  // namespace

void FileService::Handle(const httplib::Request& request, httplib::Response& response) const {
    const std::string name = request.matches.size() > 1 ? request.matches[1].str() : std::string();
    std::uint64_t size = 0;
    UniqueFd fd = catalogue_.OpenFile(name, size);
    if (!fd.Valid()) {
        response.status = 404;
        response.set_content("no such file\n", "text/plain");
        return;
    }
    // The range is answered here; httplib 0.11 would apply it a second time on top of the
    // provider, without cutting an end that lies past the file.
    const_cast<httplib::Request&>(request).ranges.clear();
    response.set_header("Accept-Ranges", "bytes");

    const ByteRange range = ByteRange::Resolve(request.get_header_value("Range"), size);
    std::uint64_t first = 0;
    std::uint64_t length = size;
    switch (range.kind) {
        case ByteRange::Kind::kUnsatisfiable:
            response.status = 416;
            response.set_header("Content-Range", "bytes */" + std::to_string(size));
            response.set_content("range not satisfiable\n", "text/plain");
            return;
        case ByteRange::Kind::kPart:
            first = range.first;
            // Bounds are inclusive, so 100..199 is 100 bytes.
            length = range.last - range.first + 1;
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                     std::to_string(range.last) + "/" + std::to_string(size));
            break;
        case ByteRange::Kind::kWhole:
            response.status = 200;
            break;
    }
    // An empty file answered whole gets an empty body, with no provider or Transfer created.
    if (length == 0) {
        response.set_content("", "application/octet-stream");
        return;
    }
    RequestLog::CountBytes(0);
    auto transfer = std::make_shared<Transfer>(std::move(fd), first, rate_, stopping_);
    response.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [transfer](std::size_t offset, std::size_t remaining, httplib::DataSink& sink) {
            // The offset counts from the start of the response. For a 206 of 100..199, the first
            // read is therefore at file offset 100.
            const std::size_t piece = std::min(remaining, transfer->buffer.size());
            if (!ReadExactlyAt(transfer->fd.Get(), transfer->buffer.data(), piece, transfer->first + offset))
                return false;
            // Returning false ends the transfer. A failed read, a refused write or a false from
            // Pace all do so.
            if (!sink.write(transfer->buffer.data(), piece)) return false;
            RequestLog::CountBytes(piece);
            transfer->sent += piece;
            return transfer->throttle.Pace(transfer->sent);
        });
}

}  // namespace wendra::refserver
