#pragma once

#include "base/ILogInterface.h"

namespace wendra {

// A log that forgets everything.
class CLogNull : public ILogInterface {
public:
    void Write(const std::string& /*text*/) override {}
};

}  // namespace wendra
