#pragma once

// Whether every text a window shows fits its control: a label's or a group box's text is not wider
// than the room inside it (a wrapped label: not taller), a button is at least as wide as its text
// needs; a text shortened on purpose carries the whole text as its tooltip.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QStyle>
#include <QWidget>
#include <cctype>
#include <string>
#include <vector>

#include "support/LanguageDocument.h"

namespace wendra::test {

inline std::string Lower(const std::string& code) {
    std::string lower;
    for (const char c : code)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// One line per visible text below `root` that does not fit; empty when all fit.
inline std::string CutTexts(const QWidget* root) {
    std::string cut;
    const auto note = [&](const QWidget* widget, const QString& text, int needs, int has) {
        cut += std::string(widget->metaObject()->className()) + " \"" + text.toStdString() + "\" needs " +
               std::to_string(needs) + " has " + std::to_string(has) + "\n";
    };
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root->window()) || label->text().isEmpty() || !label->pixmap().isNull())
            continue;
        if (!label->toolTip().isEmpty() && label->toolTip() != label->text())
            continue;  // shortened on purpose
        const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                          -label->margin());
        const int indent = std::max(label->indent(), 0);
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            if (needs > label->height()) note(label, label->text(), needs, label->height());
            continue;
        }
        const int needs =
            label->fontMetrics().horizontalAdvance(QString(label->text()).remove(QLatin1Char('&')));
        if (needs + indent > room.width()) note(label, label->text(), needs + indent, room.width());
    }
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root->window()) || button->text().isEmpty()) continue;
        if (!button->toolTip().isEmpty()) continue;  // shortened on purpose, the whole text as tooltip
        if (button->width() < button->sizeHint().width())
            note(button, button->text(), button->sizeHint().width(), button->width());
    }
    for (const QGroupBox* box : root->findChildren<QGroupBox*>()) {
        if (!box->isVisibleTo(root->window()) || box->title().isEmpty()) continue;
        const int needs = box->fontMetrics().horizontalAdvance(box->title());
        if (needs > box->contentsRect().width()) note(box, box->title(), needs, box->contentsRect().width());
    }
    return cut;
}

}  // namespace wendra::test
