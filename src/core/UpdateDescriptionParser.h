#pragma once

#include <string>

#include "core/SecureUpdateDescriptionArray.h"

namespace wendra {

// Reads an update-description answer into a variant's update array and chooses the offered
// update: the highest "to" among the online updates that are released (or beta ones when
// `beta` is set); on equal levels the earlier one. With `httpsReplace` every "http://" in an
// address becomes "https://".
//
// A document that does not load, or has no root element, leaves the array untouched (false).
// A required attribute missing ends the parse with false, leaving what was read so far and the
// array not complete.
bool ParseUpdateDescriptionAnswer(const std::string& answer, bool beta, bool httpsReplace,
                                  CSecureUpdateDescriptionArray& updates);

}  // namespace wendra
