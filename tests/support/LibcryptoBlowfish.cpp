/*
 * Encrypts with Blowfish-CBC through libcrypto loaded by dlopen. Load resolves the needed EVP and
 * provider functions once per process into a table of function pointers. LibcryptoBlowfishCbc
 * fetches the cipher, runs one init-update-final pass with the key length taken from the key, and
 * frees cipher and context through unique_ptr deleters. A missing symbol or provider, or a failed
 * step, throws.
 */
#include "support/LibcryptoBlowfish.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

namespace wendra::test {
namespace {

// The few entry points of libcrypto 3 that an encryption needs, declared by hand so that the tests
// need no OpenSSL headers at build time.
struct Libcrypto {
    // OpenSSL's opaque structs appear as void*; each pointer type must match the library's C
    // signature for calls through it to work.
    void* (*providerLoad)(void*, const char*) = nullptr;
    void* (*cipherFetch)(void*, const char*, const char*) = nullptr;
    void (*cipherFree)(void*) = nullptr;
    void* (*contextNew)() = nullptr;
    void (*contextFree)(void*) = nullptr;
    int (*cipherInit)(void*, const void*, void*, const unsigned char*, const unsigned char*, int) = nullptr;
    int (*setKeyLength)(void*, int) = nullptr;
    int (*setPadding)(void*, int) = nullptr;
    int (*cipherUpdate)(void*, unsigned char*, int*, const unsigned char*, int) = nullptr;
    int (*cipherFinal)(void*, unsigned char*, int*) = nullptr;
};

template <typename F>
void Bind(void* library, const char* name, F& function) {
    void* symbol = ::dlsym(library, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("libcrypto lacks ") + name);
    function = reinterpret_cast<F>(symbol);
}

const Libcrypto& Load() {
    static const Libcrypto library = [] {
        // RTLD_NOW resolves every symbol at load time; the handle is never closed, so the pointers
        // stay valid for the whole process.
        void* handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error("cannot load libcrypto.so.3");
        Libcrypto l;
        Bind(handle, "OSSL_PROVIDER_load", l.providerLoad);
        Bind(handle, "EVP_CIPHER_fetch", l.cipherFetch);
        Bind(handle, "EVP_CIPHER_free", l.cipherFree);
        Bind(handle, "EVP_CIPHER_CTX_new", l.contextNew);
        Bind(handle, "EVP_CIPHER_CTX_free", l.contextFree);
        Bind(handle, "EVP_CipherInit_ex", l.cipherInit);
        Bind(handle, "EVP_CIPHER_CTX_set_key_length", l.setKeyLength);
        Bind(handle, "EVP_CIPHER_CTX_set_padding", l.setPadding);
        Bind(handle, "EVP_CipherUpdate", l.cipherUpdate);
        Bind(handle, "EVP_CipherFinal_ex", l.cipherFinal);
        // Blowfish lives in the legacy provider.
        if (l.providerLoad(nullptr, "legacy") == nullptr || l.providerLoad(nullptr, "default") == nullptr)
            throw std::runtime_error("cannot load OpenSSL's legacy provider");
        // Reached only once both providers are loaded; loading one explicitly keeps OpenSSL from
        // loading the default provider on its own, hence the second call.
        return l;
    }();
    return library;
}

const unsigned char* Bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::string LibcryptoBlowfishCbc(const std::string& key, const std::string& iv, const std::string& plain,
                                 bool pad) {
    const Libcrypto& l = Load();
    const std::unique_ptr<void, void (*)(void*)> cipher(l.cipherFetch(nullptr, "BF-CBC", nullptr),
                                                        l.cipherFree);
    const std::unique_ptr<void, void (*)(void*)> context(l.contextNew(), l.contextFree);
    if (!cipher || !context) throw std::runtime_error("libcrypto has no BF-CBC");
    // Padding adds at most one 8-byte block, so plain.size() + 8 holds the output; for example, 10
    // bytes padded give 16.
    std::string out(plain.size() + 8, '\0');
    int written = 0;
    int last = 0;
    auto* data = reinterpret_cast<unsigned char*>(out.data());
    // The first init has no key, so the key length can be set before the second init takes key and
    // IV; Blowfish accepts keys of varying length.
    const bool ok =
        l.cipherInit(context.get(), cipher.get(), nullptr, nullptr, nullptr, 1) == 1 &&
        l.setKeyLength(context.get(), static_cast<int>(key.size())) == 1 &&
        l.cipherInit(context.get(), nullptr, nullptr, Bytes(key), Bytes(iv), 1) == 1 &&
        l.setPadding(context.get(), pad ? 1 : 0) == 1 &&
        l.cipherUpdate(context.get(), data, &written, Bytes(plain), static_cast<int>(plain.size())) == 1 &&
        l.cipherFinal(context.get(), data + written, &last) == 1;
    if (!ok) throw std::runtime_error("libcrypto's Blowfish-CBC failed");
    // Without pad, the final step fails unless the plain text is whole 8-byte blocks, so 10 bytes
    // throw; written + last is the real output length.
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace wendra::test
