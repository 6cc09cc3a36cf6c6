#pragma once

namespace wendra {

// Asked after every 1024 bytes of a digest; false stops reading.
class IMD5Callback {
public:
    virtual ~IMD5Callback() = default;
    virtual bool Continue() = 0;
};

}  // namespace wendra
