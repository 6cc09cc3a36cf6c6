#include "config/WendraProviderDecryptSource.h"

#include "util/TextConversion.h"
#include "util/TransformChain.h"

namespace wendra {

CWendraProviderDecryptSource::CWendraProviderDecryptSource(std::unique_ptr<CDataProviderSource> inner,
                                                           std::string keyText)
    : inner_(std::move(inner)), keyText_(std::move(keyText)) {}

CWendraProviderDecryptSource::~CWendraProviderDecryptSource() {
    Close();
}

bool CWendraProviderDecryptSource::Open() {
    return inner_ != nullptr && inner_->Open();
}

bool CWendraProviderDecryptSource::Close() {
    output_.clear();
    output_.shrink_to_fit();
    hasOutput_ = false;
    return inner_ == nullptr || inner_->Close();
}

bool CWendraProviderDecryptSource::GetData(std::span<const std::uint8_t>& data) {
    if (inner_ == nullptr) return false;
    std::span<const std::uint8_t> input;
    if (!inner_->GetData(input)) return false;

    output_.clear();
    output_.shrink_to_fit();
    hasOutput_ = false;

    // The key text passes through the chain as UTF-16 text, as every text in a chain does.
    CTransformChain keyChain(eFromHex);
    std::vector<std::uint8_t> key;
    bool ok = keyChain.Run(Utf8ToUtf16LeBytes(keyText_), key);

    // What the chain records on failure goes no further: the document is simply not there.
    std::vector<std::uint8_t> plain;
    if (ok) {
        CTransformChain chain(eDecrypt, eUncompress);
        chain.SetKey(key);
        ok = chain.Run(input, plain);
    }
    inner_->Close();
    if (!ok) return false;

    output_ = std::move(plain);
    hasOutput_ = true;
    data = output_;
    return true;
}

}  // namespace wendra
