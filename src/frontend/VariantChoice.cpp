/*
 * Turns the configured variants into the list of offers a variants page shows, and keeps the
 * user's checks on them. Build must run first: it reads each variant's settings, drops the
 * variants that the profile check or a missing update rules out, and sets each entry's starting
 * check. It also caches the mode, the min-one-optional switches and the number of required
 * variants. Choose and SetChecked then change the checks, and GetSelection reads them back.
 * IsBlocked and NeedsQuestion weigh a selection against the required count, and the static helpers
 * build their texts straight from the data.
 */
#include "frontend/VariantChoice.h"

#include <algorithm>
#include <cstdint>

#include "config/ConfigKeys.h"
#include "core/IApplicationDataForView.h"
#include "core/WendraVariantData.h"
#include "services/UserProfile.h"
#include "util/FormatSize.h"
#include "util/SafeFormat.h"

namespace wendra::frontend {
namespace {

// Each search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Whether the profile holds a node at the path (from its root element).
bool ProfileHas(IApplicationDataForView& data, const std::string& path) {
    // An unloaded profile holds no node, so a variant with a check path is then never offered.
    const CUserProfile& profile = data.GetProfile();
    if (!profile.IsLoaded()) return false;
    const CXMLDOM& document = profile.GetDocument();
    const CXMLNode root = document.GetRoot();
    return root && document.SelectNode(path, 0, root);
}

}  // namespace

bool CVariantChoice::Build(IApplicationDataForView& data) {
    // Build may run again, so the offer and the flags are reset before they are read.
    offered_.clear();
    requiredCount_ = 0;

    std::vector<std::string> names;
    data.GetVariants(names);
    std::string mode;
    single_ = data.GetProperty(ConfigKeys::kDownloadVariantsMode, mode) &&
              mode == ConfigKeys::kDownloadVariantsModeSingle;
    minOneOptional_ = false;
    withMessage_ = false;
    data.GetBoolProperty(ConfigKeys::kVariantsMinOneOptional, minOneOptional_);
    data.GetBoolProperty(ConfigKeys::kVariantsMinOneOptionalMessage, withMessage_);
    question_.clear();
    data.GetTextByName(ConfigKeys::kVariantsMinOneOptionalMessageText, question_, true);
    std::string defaultVariant;
    data.GetDefaultVariant(defaultVariant);

    bool complete = true;
    for (const std::string& name : names) {
        const CWendraVariantData* variant = data.FindVariantData(name);
        if (variant == nullptr) continue;
        // Selects the variant's group for the property reads that follow; the group is reset after
        // the loop, also when the loop breaks.
        data.SetGroup(name);

        // A check path that the profile lacks drops the variant before anything is counted, so a
        // required variant dropped here adds nothing to requiredCount_.
        std::string checkPath;
        if (data.GetProperty(ConfigKeys::kProfileCheckPath, checkPath) && !checkPath.empty() &&
            !ProfileHas(data, checkPath))
            continue;

        Offered entry;
        entry.name = name;
        entry.text = variant->GetDisplayText().empty() ? name : variant->GetDisplayText();
        std::string value;
        if (data.GetProperty(ConfigKeys::kVisible, value)) entry.visible = value == ConfigKeys::kTrue;
        if (data.GetProperty(ConfigKeys::kRequired, value) && value == ConfigKeys::kTrue) {
            entry.required = true;
            ++requiredCount_;
        }
        bool selected = true;
        if (data.GetProperty(ConfigKeys::kSelected, value)) selected = value == ConfigKeys::kTrue;

        // A variant whose updates reach no level has nothing to fetch. An optional one is simply
        // left out; a required one makes the whole offer fail.
        if (variant->GetUpdates().GetHighestLevel() == 0) {
            if (entry.required) {
                complete = false;
                break;
            }
            continue;
        }
        // A fixed entry starts checked. In multiple mode an entry is checked when it is selected,
        // which it is by default. Otherwise only the entry whose display text equals the default
        // variant is checked, or a required one. In single mode with default "Basis" and optional
        // entries "Basis" and "Extra", only "Basis" starts checked.
        entry.fixed = entry.visible && entry.required;
        if (entry.fixed)
            entry.checked = true;
        else if (!single_ && selected)
            entry.checked = true;
        else
            entry.checked = defaultVariant == entry.text || entry.required;
        offered_.push_back(std::move(entry));
    }
    data.SetGroup({});

    if (!complete) {
        offered_.clear();
        return false;
    }
    return true;
}

bool CVariantChoice::Choose(const std::vector<std::string>& names, std::string& error) {
    error.clear();
    if (names.empty()) return true;  // the configured choice stands
    // Every name is checked before any entry changes, so a failing call leaves the checks as they
    // were.
    for (const std::string& name : names) {
        const auto found = std::find_if(offered_.begin(), offered_.end(),
                                        [&name](const Offered& entry) { return entry.name == name; });
        if (found == offered_.end() || !found->visible) {
            error = "no content '" + name + "' on offer";
            return false;
        }
    }
    // Required names pass the check above but are not counted here, so single mode allows one
    // optional name alongside any number of required ones.
    const auto countOptional = std::count_if(names.begin(), names.end(), [this](const std::string& name) {
        return std::find_if(offered_.begin(), offered_.end(), [&name](const Offered& entry) {
                   return entry.name == name && !entry.required;
               }) != offered_.end();
    });
    if (single_ && countOptional > 1) {
        error = "only one content can be chosen";
        return false;
    }
    // Required entries keep their check. In multiple mode a hidden optional entry also keeps its
    // configured check; only visible ones follow the names.
    for (Offered& entry : offered_) {
        if (entry.required) continue;
        const bool named = std::find(names.begin(), names.end(), entry.name) != names.end();
        // In single mode the buttons are one group: choosing one clears all others, also hidden ones.
        if (entry.visible || single_) entry.checked = named;
    }
    return true;
}

bool CVariantChoice::SetChecked(std::size_t index, bool checked) {
    if (index >= offered_.size() || offered_[index].fixed) return false;
    Offered& chosen = offered_[index];
    chosen.checked = checked;
    // Only checking an optional entry in single mode clears the other optional ones; clearing a
    // check, or checking a required entry, touches no other entry.
    if (single_ && checked && !chosen.required) {
        for (Offered& entry : offered_) {
            if (&entry != &chosen && !entry.required) entry.checked = false;
        }
    }
    return true;
}

std::vector<std::string> CVariantChoice::GetSelection() const {
    std::vector<std::string> selection;
    for (const Offered& entry : offered_) {
        // A fixed entry is included whatever its check says.
        if (entry.checked || entry.fixed) selection.push_back(entry.name);
    }
    return selection;
}

bool CVariantChoice::IsBlocked() const {
    // With the question configured, the rule belongs to NeedsQuestion and nothing blocks. With two
    // required variants checked, a selection of two holds no optional variant and blocks; one
    // optional more makes three and does not block.
    if (!minOneOptional_ || withMessage_) return false;
    return static_cast<int>(GetSelection().size()) <= requiredCount_;
}

bool CVariantChoice::NeedsQuestion(int selectedCount) const {
    return minOneOptional_ && withMessage_ && selectedCount <= requiredCount_;
}

std::string CVariantChoice::GetNoticeCaption(IApplicationDataForView& data) {
    std::string caption;
    data.GetTextByName(ConfigKeys::kVariantsMessageCaptionText, caption, true);
    return caption;
}

std::string CVariantChoice::GetNoticeText(IApplicationDataForView& data, bool isolateSize) {
    std::string text;
    data.GetTextByName(ConfigKeys::kVariantsMessageText, text, true);
    // The total size is fetched only when the placeholder appears, and it is wrapped in a
    // left-to-right isolate and its closing mark when asked.
    if (text.find(ConfigKeys::kPlaceholderAllDownloadSize) != std::string::npos) {
        std::uint64_t total = 0;
        data.GetSelectedTotalSize(total);
        const std::string size = FormatSize(total);
        ReplaceAll(text, ConfigKeys::kPlaceholderAllDownloadSize,
                   isolateSize ? "\u2066" + size + "\u2069" : size);
    }
    // Runs after the size is put in, turning each literal backslash-n from the configuration into
    // a line end.
    ReplaceAll(text, "\\n", "\n");
    return text;
}

std::string CVariantChoice::GetTotalText(IApplicationDataForView& data) {
    std::string caption;
    data.GetText(14813, caption, "*Gesamtgröße");
    std::uint64_t total = 0;
    data.GetSelectedTotalSize(total);
    return SafeFormat("%s: %s", caption, FormatSize(total));
}

std::string CVariantChoice::GetTitle(IApplicationDataForView& data) {
    std::string title;
    data.GetApplicationName(title);
    std::string environment;
    // The environment is compared with "PROD" exactly, so any other spelling or case is appended.
    if (data.GetEnvironment(environment) && !environment.empty() && environment != "PROD")
        title += " " + environment;
    return title;
}

}  // namespace wendra::frontend
