#pragma once

#include <string>

namespace wendra::refserver {

// What a service hands back to the HTTP layer: status, body, content type and a note for the log.
struct ServiceAnswer {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain; charset=UTF-8";
    std::string note;
};

}  // namespace wendra::refserver
