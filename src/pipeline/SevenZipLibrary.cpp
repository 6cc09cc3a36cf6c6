/*
 * Loads 7-Zip's format library with dlopen, checks that it is the expected build, and keeps one
 * bound instance per path for the life of the process. Load caches results under a mutex; on a
 * miss it opens the file, then Bind resolves the three exported functions. Bind also checks the
 * interface type and version reported through GetModuleProp, and compares each exported interface
 * id with the ids declared here. After that, CreateArchive and ClearVariant call straight into the
 * stored function pointers.
 */
#include "pipeline/SevenZipLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "pipeline/SevenZipInterfaces.h"

namespace wendra {
namespace {

using namespace sevenzip;

template <class T>
T Symbol(void* handle, const char* name) {
    // dlsym gives null for a missing name; callers check for null before use.
    return reinterpret_cast<T>(::dlsym(handle, name));
}

// The module property as a 32-bit number, or false when the library does not answer with one.
bool ModuleProp(GetModulePropFunc getModuleProp, PROPID id, std::uint32_t& out) {
    PROPVARIANT value;
    // Only a 32-bit unsigned value counts; any other type or a failed call makes the module
    // unusable.
    if (getModuleProp(id, &value) != S_OK || value.vt != VT_UI4) return false;
    std::memcpy(&out, value.value, sizeof out);
    return true;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    // For example, 0x001A0002 is printed as "0x001A0002", matching how kVersion appears in the
    // error text.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

}  // namespace

bool SevenZipLibrary::Bind(void* handle, SevenZipLibrary& library, std::string& error) {
    const auto getModuleProp = Symbol<GetModulePropFunc>(handle, "GetModuleProp");
    library.createObject_ = Symbol<CreateObjectFunc>(handle, "CreateObject");
    library.variantClear_ = Symbol<VariantClearFunc>(handle, "VariantClear");
    if (getModuleProp == nullptr || library.createObject_ == nullptr || library.variantClear_ == nullptr) {
        error = "not 7-Zip's format library (GetModuleProp, CreateObject or VariantClear missing)";
        return false;
    }
    std::uint32_t interfaceType = 0;
    std::uint32_t version = 0;
    if (!ModuleProp(getModuleProp, kModulePropInterfaceType, interfaceType) ||
        !ModuleProp(getModuleProp, kModulePropVersion, version)) {
        error = "7-Zip's library does not tell its interface type and version";
        return false;
    }
    // Both values must match exactly; any other build is refused, because the declared layouts may
    // not fit it.
    if (interfaceType != kInterfaceType || version != kVersion) {
        error = "unsupported 7-Zip library: interface type " + std::to_string(interfaceType) + ", version " +
                Hex(version) + " (need interface type 0, version " + Hex(kVersion) + ")";
        return false;
    }
    // Our interface ids must be the library's.
    const struct {
        const char* name;
        const GUID& iid;
    } ids[] = {
        {"IID_IUnknown", IUnknown::kIid},
        {"IID_ISequentialInStream", ISequentialInStream::kIid},
        {"IID_ISequentialOutStream", ISequentialOutStream::kIid},
        {"IID_IInStream", IInStream::kIid},
        {"IID_IProgress", IProgress::kIid},
        {"IID_IArchiveOpenCallback", IArchiveOpenCallback::kIid},
        {"IID_IArchiveExtractCallback", IArchiveExtractCallback::kIid},
        {"IID_IInArchive", IInArchive::kIid},
        {"IID_ISetProperties", ISetProperties::kIid},
    };
    // Every id must be exported and equal to the declared one, or CreateObject and QueryInterface
    // would be asked for ids the library does not know.
    for (const auto& id : ids) {
        const auto* exported = Symbol<const GUID*>(handle, id.name);
        if (exported == nullptr || !(*exported == id.iid)) {
            error = std::string("7-Zip's library does not have the expected ") + id.name;
            return false;
        }
    }
    return true;
}

const SevenZipLibrary* SevenZipLibrary::Load(const std::filesystem::path& path, std::string& error) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SevenZipLibrary>> loaded;

    const std::lock_guard lock(mutex);
    const std::string key = path.string();
    // A hit returns the same object to every caller; failures are never inserted, so a later call
    // tries the load again.
    if (const auto it = loaded.find(key); it != loaded.end()) return it->second.get();

    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        error = "7-Zip's library " + key + " is missing (install the package p7zip-full)";
        return nullptr;
    }
    // RTLD_LOCAL keeps its thousands of C names out of the global scope; our executables export
    // nothing that could capture its internal calls. The handle is never closed.
    void* handle = ::dlopen(key.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = "cannot load 7-Zip's library " + key + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    // Key is private, so only this class can construct an instance, even though the constructor is
    // public for make_unique.
    auto library = std::make_unique<SevenZipLibrary>(Key{});
    if (!Bind(handle, *library, error)) {
        error = key + ": " + error;
        return nullptr;
    }
    // The stored pointer stays valid for the process's life, because entries are never erased.
    return loaded.emplace(key, std::move(library)).first->second.get();
}

HRESULT SevenZipLibrary::CreateArchive(IInArchive** archive) const {
    *archive = nullptr;
    void* object = nullptr;
    const HRESULT result = createObject_(&kClsid7zHandler, &IInArchive::kIid, &object);
    // A failure code passes through unchanged; any other result that is not S_OK becomes E_FAIL,
    // so callers need only check for S_OK.
    if (result != S_OK) return Failed(result) ? result : E_FAIL;
    if (object == nullptr) return E_FAIL;
    *archive = static_cast<IInArchive*>(object);
    return S_OK;
}

void SevenZipLibrary::ClearVariant(PROPVARIANT& value) const {
    variantClear_(&value);
    // Reset afterwards, so a cleared value always reads as empty whatever the library left in it.
    value.vt = VT_EMPTY;
}

}  // namespace wendra
