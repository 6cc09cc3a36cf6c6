#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace wendra {
class IApplicationDataForView;
}

namespace wendra::frontend {

// The variants page's logic for every front end: the contents on offer and the user's choice,
// under the rules of the configuration: per variant "visible", "required", "selected" and
// "Profile.CheckPath"; "Download.Variants.Mode" (single or multiple), "Download.Variants.Default",
// "Variants.MinOneOptional" with its message and question.
class CVariantChoice {
public:
    struct Offered {
        std::string name;
        std::string text;  // the display text, else the name
        bool visible = true;
        bool required = false;
        bool fixed = false;  // a visible required variant: always part of the choice, not a button
        bool checked = false;
    };

    // Builds the offer from the configuration and the update descriptions already fetched. False
    // when a required variant has no update at all: then nothing is offered.
    bool Build(IApplicationDataForView& data);

    const std::vector<Offered>& GetOffered() const { return offered_; }
    // More than one variant is on offer: the choice matters.
    bool IsNeeded() const { return offered_.size() > 1; }
    bool IsSingleMode() const { return single_; }
    int GetRequiredCount() const { return requiredCount_; }

    // The variants the user named (the console's --variant) replace the configured choice of the
    // buttons the user could change (visible, not required): exactly they are checked (in single
    // mode at most one). False with `error` for a name that is not on offer or hidden, or several
    // in single mode. No names leave the configured choice.
    bool Choose(const std::vector<std::string>& names, std::string& error);

    // The user sets or clears the button of offered entry `index`. In single mode the optional
    // buttons are one group: checking one clears the others, hidden ones too. False for a fixed
    // entry or an index not on offer (nothing changes).
    bool SetChecked(std::size_t index, bool checked);

    // The checked buttons and the fixed ones, in the configured order.
    std::vector<std::string> GetSelection() const;
    // Min-one-optional without its question: the choice cannot go on with no optional variant.
    bool IsBlocked() const;
    // Min-one-optional with its question: `selectedCount` (the data's count, at least 1) leaves
    // every optional variant out, so the question must be answered yes.
    bool NeedsQuestion(int selectedCount) const;
    const std::string& GetQuestion() const { return question_; }

    // "Variants.Message.Caption.Text" and "Variants.Message.Text" with "%ALLDOWNLOADSIZE%" as the
    // size of the current selection and "\n" as line ends; empty when no notice is configured.
    // A mirrored page asks for the size in a left-to-right isolate, or "6.36 MB" reads "MB 6.36".
    static std::string GetNoticeCaption(IApplicationDataForView& data);
    static std::string GetNoticeText(IApplicationDataForView& data, bool isolateSize = false);
    // "Total Size: 1.5 MB" of the current selection.
    static std::string GetTotalText(IApplicationDataForView& data);
    // The window title while the choice is shown: the application name and, unless it is empty or
    // "PROD", the environment.
    static std::string GetTitle(IApplicationDataForView& data);

private:
    std::vector<Offered> offered_;
    bool single_ = false;
    bool minOneOptional_ = false;
    bool withMessage_ = false;
    std::string question_;
    int requiredCount_ = 0;
};

}  // namespace wendra::frontend
