/*
 * Collects the download page's progress texts from the application data once per refresh. Read
 * picks the variant to show, formats its sizes and percent, and adds the time, speed and
 * whole-selection total where the step calls for them. Between calls it keeps the previous step
 * and a start time, so that a step's clock starts when that step is entered; Read must therefore
 * be called at each refresh with a monotonic `now`. Compose joins the result into the console's
 * single line.
 */
#include "frontend/ProgressStatus.h"

#include <cstdint>
#include <vector>

#include "core/IApplicationDataForView.h"
#include "core/SecureUpdateDescription.h"
#include "core/WendraVariantData.h"
#include "core/WendraView.h"
#include "core/WorkflowStates.h"
#include "frontend/ProgressTexts.h"

namespace wendra::frontend {
namespace {

// The caller's fallback text is passed through to GetText for use when the key has no text.
std::string Text(IApplicationDataForView& data, std::uint32_t key, std::string_view fallback) {
    std::string text;
    data.GetText(key, text, fallback);
    return text;
}

// The variant the worker is at; before a run has begun one, the current variant.
const CWendraVariantData& ShownVariant(IApplicationDataForView& data) {
    // When the working variant's name is not found among the variant data, the current variant is
    // shown instead.
    std::string name;
    if (data.GetWorkingVariant(name)) {
        if (const CWendraVariantData* variant = data.FindVariantData(name)) return *variant;
    }
    return data.GetCurrentVariantData();
}

std::string PercentText(int percent) {
    return std::to_string(percent) + "%";
}

// Empty parts are skipped, so no double gap appears where a value is missing.
void Append(std::string& line, const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += "  ";
    line += part;
}

}  // namespace

std::string CProgressValues::Compose() const {
    std::string line;
    Append(line, stepName);
    Append(line, variant);
    // A negative percent (decrypt, verify) is left out of the line.
    if (percent >= 0) Append(line, PercentText(percent));
    Append(line, size);
    Append(line, speed);
    Append(line, time);
    // Last: a line too long for its place is cut at the end, and this says least about the step at hand.
    if (!total.empty())
        Append(line, total + (totalPercent >= 0 ? " (" + PercentText(totalPercent) + ")" : ""));
    return line;
}

CProgressValues CProgressStatus::Read(IApplicationDataForView& data, CWendraView& view,
                                      Clock::time_point now) {
    CProgressValues values;
    int step = Step::SelectFolder;
    // `step` stays SelectFolder if GetStep leaves it unchanged.
    data.GetStep(step);
    values.step = step;
    view.GetStepName(step, values.stepName);

    const CWendraVariantData& variant = ShownVariant(data);
    // This range test, like the ones below, depends on the numeric order of the Step constants.
    if (step >= Step::SelectFolder && step <= Step::Unpack) {
        std::vector<std::string> names;
        data.GetVariants(names);
        // The variant is named only when there is more than one to choose from; its display text
        // is preferred, with the internal name as the fallback.
        if (names.size() > 1)
            values.variant = variant.GetDisplayText().empty() ? variant.GetName() : variant.GetDisplayText();
    }

    const CSecureUpdateDescription* offered = variant.GetUpdates().GetOffered();
    // Without an offered update, the current total is 0, which suppresses the size and percent
    // below.
    const std::uint64_t currentTotal = offered != nullptr ? offered->size : 0;
    std::uint64_t selectionTotal = 0;
    data.GetSelectedTotalSize(selectionTotal);
    // The total appears only while selecting or downloading, and only when the selection is larger
    // than the current variant; otherwise it would repeat `size`.
    const bool selectionWanted =
        (step == Step::SelectFolder || step == Step::Download) && selectionTotal > currentTotal;

    if (step >= Step::SelectFolder && step <= Step::Verify && currentTotal != 0) {
        std::uint64_t done = 0;
        data.GetVariantDownloadedSize(variant.GetName(), done);
        values.size = CProgressTexts::SizeText(Text(data, 5213, "*Größe"), done, currentTotal);
        values.percent = CProgressTexts::Percent(done, currentTotal);
    }

    // Remaining time and speed are shown only while a download is running, and only when the data
    // reports positive values.
    if (step == Step::Download && data.GetState() == State::Running) {
        int remaining = 0;
        if (data.GetRemainingSeconds(remaining) && remaining > 0)
            values.time = CProgressTexts::TimeText(Text(data, 14545, "*Verbleibende Zeit"),
                                                   static_cast<std::uint64_t>(remaining));
        int speed = 0;
        if (data.GetSpeed(speed) && speed > 0)
            values.speed = Text(data, 14529, "*Geschwindigkeit") + " " +
                           CProgressTexts::SpeedText(static_cast<std::uint64_t>(speed));
    }

    if (selectionWanted) {
        std::uint64_t done = 0;
        data.GetSelectedDownloadedSize(done);
        values.total = CProgressTexts::SizeText(Text(data, 14813, "*Gesamtgröße"), done, selectionTotal);
        values.totalPercent = CProgressTexts::Percent(done, selectionTotal);
    }

    const auto elapsed = [&] {
        // A start time later than `now` gives 0 seconds rather than a negative count.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - stepStart_).count();
        return CProgressTexts::TimeText(Text(data, 6039, "*Zeit"),
                                        seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0);
    };
    if (step == Step::Decrypt || step == Step::Verify) {
        values.percent = -1;
        // One clock for both: verifying follows decrypting at once.
        if (step != previousStep_ && previousStep_ != Step::Decrypt) stepStart_ = now;
        values.time = elapsed();
    } else if (step == Step::Unpack) {
        if (step != previousStep_) stepStart_ = now;
        values.time = elapsed();
        std::uint64_t completed = 0;
        std::uint64_t total = 0;
        data.GetExtractCompleted(completed);
        data.GetExtractTotal(total);
        values.size = CProgressTexts::SizeText(Text(data, 5213, "*Größe"), completed, total);
        int percent = 0;
        data.GetExtractPercent(percent);
        // The extraction percent is clamped to 0..100 before it reaches the bar.
        values.percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    } else if (step == Step::Done) {
        values.percent = 100;
    }

    // Stored last, so that the next call can tell when the step has changed.
    previousStep_ = step;
    return values;
}

}  // namespace wendra::frontend
