/*
 * Gives each logged line the prefix "dd.mm.yyyy/hh:mm:ss ", rebuilt from local time at every
 * write, without the base's leading U+0001.
 */
#include "base/LogAdapter.h"

#include <cstdio>

namespace wendra {

void CLogAdapter::UpdateTimePrefix() {
    const SystemTime now = GetLocalSystemTime();
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%02d.%02d.%d/%02d:%02d:%02d ", now.day, now.month, now.year,
                  now.hour, now.minute, now.second);
    SetTimePrefix(prefix);
}

}  // namespace wendra
