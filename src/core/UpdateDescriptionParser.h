#pragma once

#include <string>
#include <string_view>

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

// The answer as the log may show it: the value of every "key" attribute (a file's decryption key)
// replaced by "****". An answer in a wide encoding (it holds zero bytes) is shown by its length only,
// since its attributes cannot be found byte by byte.
std::string LoggableUpdateDescription(std::string_view answer);

}  // namespace wendra
