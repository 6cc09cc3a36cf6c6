/*
 * Fits the progress texts into a terminal line of a given width. Fit fills one slot per part and
 * then, in a fixed order of priority, shortens or drops parts until the joined width fits. The
 * note goes early, or near the end when it is important. Widths are measured as display columns,
 * not bytes.
 */
#include "frontend/StatusLine.h"

#include <array>

#include "frontend/DisplayWidth.h"

namespace wendra::frontend {
namespace {

constexpr std::string_view kGap = "  ";
constexpr std::size_t kGapWidth = 2;
// Below this a shortened variant name says nothing any more.
constexpr std::size_t kShortestVariant = 6;
constexpr std::size_t kShortestStep = 3;

// kPartCount is the number of slots and must stay last; the order of the slots is the order in
// which they are joined.
enum Part { kStep, kVariant, kPercent, kSize, kSpeed, kTime, kTotal, kNote, kPartCount };

struct Layout {
    std::array<std::string, kPartCount> texts;

    std::size_t Width() const {
        std::size_t width = 0;
        std::size_t shown = 0;
        for (const std::string& text : texts) {
            if (text.empty()) continue;
            width += CDisplayWidth::Of(text);
            ++shown;
        }
        // Two columns are counted for each gap between shown parts, to match Join.
        return width + (shown > 1 ? (shown - 1) * kGapWidth : 0);
    }
    std::string Join() const {
        std::string line;
        for (const std::string& text : texts) {
            if (text.empty()) continue;
            if (!line.empty()) line += kGap;
            line += text;
        }
        return line;
    }
};

}  // namespace

std::string CStatusLine::Fit(const CProgressValues& values, std::size_t columns, std::string_view note,
                             bool importantNote) {
    Layout layout;
    layout.texts[kStep] = values.stepName;
    layout.texts[kVariant] = values.variant;
    if (values.percent >= 0) layout.texts[kPercent] = std::to_string(values.percent) + "%";
    layout.texts[kSize] = values.size;
    layout.texts[kSpeed] = values.speed;
    layout.texts[kTime] = values.time;
    if (!values.total.empty())
        layout.texts[kTotal] =
            values.total +
            (values.totalPercent >= 0 ? " (" + std::to_string(values.totalPercent) + "%)" : "");
    layout.texts[kNote] = note;
    // A width of 0 means no limit: every part is joined in full.
    if (columns == 0) return layout.Join();

    // The percent appears in neither order, so it is never dropped here; only the final cut can
    // shorten it.
    constexpr Part kHintFirst[] = {kNote, kTotal, kSpeed, kSize, kVariant, kTime, kStep};
    constexpr Part kNoteLate[] = {kTotal, kSpeed, kSize, kVariant, kTime, kNote, kStep};
    for (const Part part : importantNote ? kNoteLate : kHintFirst) {
        std::size_t width = layout.Width();
        // The width is measured before each part, so the loop stops as soon as the line fits.
        if (width <= columns) break;
        std::string& text = layout.texts[part];
        if (text.empty()) continue;
        const std::size_t own = CDisplayWidth::Of(text);
        const std::size_t others = width - own;
        if (part == kVariant && others + kShortestVariant <= columns) {
            text = CDisplayWidth::ElideMiddle(text, columns - others);
        } else if (part == kStep && others + kShortestStep <= columns) {
            text = CDisplayWidth::Cut(text, columns - others);
        } else {
            text.clear();
        }
    }
    // Only the percent (or a step without one) is left: what fits of it.
    return CDisplayWidth::Cut(layout.Join(), columns);
}

}  // namespace wendra::frontend
