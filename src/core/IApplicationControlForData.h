#pragma once

namespace wendra {

// What the data object may ask of the controller.
class IApplicationControlForData {
public:
    virtual ~IApplicationControlForData() = default;
    // True when the download may go to the data's download folder (free disk space).
    virtual bool CheckDiskSpace() = 0;
};

}  // namespace wendra
