#pragma once

#include <atomic>

#include "pipeline/SevenZipInterfaces.h"

namespace wendra {

// The IUnknown part of our objects handed to 7-Zip. Their owner keeps them alive until 7-Zip has
// dropped every reference (the archive is closed and released first), so the count is kept for
// the protocol only and never deletes.
template <class Interface>
class SevenZipComObject : public Interface {
public:
    HRESULT QueryInterface(const sevenzip::GUID& iid, void** object) noexcept override {
        if (object == nullptr) return E_INVALIDARG;
        if (!Interface::Implements(iid)) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }
    sevenzip::ULONG AddRef() noexcept override { return ++references_; }
    sevenzip::ULONG Release() noexcept override { return --references_; }

    // References 7-Zip still holds.
    sevenzip::ULONG References() const noexcept { return references_.load(); }

protected:
    SevenZipComObject() = default;
    ~SevenZipComObject() = default;
    SevenZipComObject(const SevenZipComObject&) = delete;
    SevenZipComObject& operator=(const SevenZipComObject&) = delete;

private:
    std::atomic<sevenzip::ULONG> references_{0};
};

}  // namespace wendra
