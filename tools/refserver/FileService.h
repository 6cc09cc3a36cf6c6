#pragma once

#include <httplib.h>

#include <cstdint>

#include "Catalogue.h"
#include "StopSignal.h"

namespace wendra::refserver {

// GET /files/<name>: the encrypted update files, streamed from disk in pieces (memory stays flat
// whatever the size), with single byte ranges (206 and Content-Range; 416 for a range that starts
// past the end) and, with a rate, paced per transfer.
class FileService {
public:
    FileService(const Catalogue& catalogue, std::uint64_t bytesPerSecond, const StopSignal& stopping)
        : catalogue_(catalogue), rate_(bytesPerSecond), stopping_(stopping) {}

    void Handle(const httplib::Request& request, httplib::Response& response) const;

private:
    const Catalogue& catalogue_;
    std::uint64_t rate_;
    const StopSignal& stopping_;
};

}  // namespace wendra::refserver
