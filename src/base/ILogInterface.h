#pragma once

#include <string>

namespace wendra {

// Where the log target writes its lines.
class ILogInterface {
public:
    virtual ~ILogInterface() = default;
    virtual void Write(const std::string& text) = 0;
};

}  // namespace wendra
