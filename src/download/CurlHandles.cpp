#include "download/CurlHandles.h"

namespace wendra {

bool EnsureCurlInitialised() {
    // Once, before the first handle; thread-safe through the static's initialisation.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return initialised;
}

}  // namespace wendra
