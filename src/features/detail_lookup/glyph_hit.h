#pragma once

#include <QPointF>
#include <QtGlobal>

class QTextDocument;

// Whether `point` (document coordinates) falls on the laid-out glyphs of [start, end), line by
// line, so a tap in the blank after a short line or between lines is no hit.
bool glyphsContain(QTextDocument *document, qsizetype start, qsizetype end, QPointF point);
