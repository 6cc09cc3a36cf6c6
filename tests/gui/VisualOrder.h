#pragma once

// Where a line's figures land on the screen when laid out right to left, as a mirrored page shows
// it: the caption at the right end and "2.11 MB" reading left to right, not "MB 2.11".
#include <QFont>
#include <QRegularExpression>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

namespace wendra::test {

// True when the line's first figure stands left of the unit after it, and the unit left of the
// line's first character (the caption). Cursors inside a run, not at its edges, where a cursor
// belongs to both runs.
inline bool FiguresReadLeftToRightInMirroredLine(const QString& line, const QFont& font) {
    QTextLayout layout(line, font);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine laidOut = layout.createLine();
    laidOut.setLineWidth(1000);
    layout.endLayout();
    const int firstFigure = static_cast<int>(line.indexOf(QRegularExpression("[0-9]")));
    const int unit = static_cast<int>(line.indexOf(QRegularExpression("[A-Za-z]"), firstFigure));
    if (firstFigure <= 0 || unit <= firstFigure) return false;
    return laidOut.cursorToX(firstFigure + 1) < laidOut.cursorToX(unit + 1) &&
           laidOut.cursorToX(unit + 1) < laidOut.cursorToX(1);
}

}  // namespace wendra::test
