/*
 * Wraps each libcurl resource in a unique_ptr whose deleter calls the matching libcurl release
 * function. Easy handles, header lists, parsed URLs and libcurl-allocated strings are then freed
 * on every exit path, and libcurl's global setup runs once per process.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

namespace wendra {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

using CurlEasyPtr = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlSlistPtr = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrlPtr = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlStringPtr = std::unique_ptr<char, CurlStringDeleter>;

// Initialises libcurl once for the process (thread-safe); false when that failed.
bool EnsureCurlInitialised();

}  // namespace wendra
