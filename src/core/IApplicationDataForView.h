#pragma once

#include "core/IApplicationData.h"

namespace wendra {

// The data as the view and the pages see it.
class IApplicationDataForView : public virtual IApplicationData {};

}  // namespace wendra
