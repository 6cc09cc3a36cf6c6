#pragma once

#include <filesystem>
#include <string>

#include "base/ILogInterface.h"
#include "base/LogFile.h"

namespace wendra {

// The program's log: every Write is one locked line "dd.mm.yyyy/hh:mm:ss <text>" CR LF.
class CLogAdapter : public ILogInterface, public CLogFile {
public:
    explicit CLogAdapter(std::filesystem::path path) : CLogFile(std::move(path)) {}

    void Write(const std::string& text) override { WriteLineLocked(text); }

protected:
    void UpdateTimePrefix() override;
};

}  // namespace wendra
