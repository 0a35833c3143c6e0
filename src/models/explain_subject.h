#pragma once

#include "models/note_models.h"

#include <QString>
#include <QStringList>

// What an AI explanation is about: a sentence of an episode, a word or a selection in it, and
// up to three neighbouring lines on each side for context.

struct ExplainSubject {
    QString episodeId;
    qint64 startMs = 0; // transcript time of the sentence
    QString sentence;
    ExplainTarget target = ExplainTarget::Sentence;
    QString targetText; // trimmed; empty for a whole sentence
    QStringList before;
    QStringList after;
    friend bool operator==(const ExplainSubject &, const ExplainSubject &) = default;
};
