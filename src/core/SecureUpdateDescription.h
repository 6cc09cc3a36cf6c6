#pragma once

#include <cstdint>
#include <string>

namespace wendra {

// One installation file of an update-description answer.
class CSecureUpdateDescription {
public:
    static constexpr int kStatusOther = 0;
    static constexpr int kStatusOnline = 1;
    static constexpr int kStatusOffline = 2;

    std::string fileName;  // "filename": name of the file in the download folder
    int from = 0;          // "from": level the update starts from
    int to = 0;            // "to": level the update brings
    int status = kStatusOther;
    std::string address;     // "uri"
    std::uint64_t size = 0;  // "size" in bytes
    std::string digest;      // "md5"
    std::string key;         // "key": decryption key as hexadecimal text
    std::string provided;    // "provided"
    std::string released;    // "released"; "beta" marks a beta release

    bool IsOnline() const { return status == kStatusOnline; }
    bool IsBeta() const { return released.empty() || released == "beta"; }
};

}  // namespace wendra
