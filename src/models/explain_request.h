#pragma once

#include "models/explain_subject.h"
#include "models/note_models.h"
#include "utils/ordered_json.h"

#include <QList>
#include <QString>

// The body of one explanation request: the subject's line and context, the learner's language,
// and for a follow-up the session, the conversation so far and the question.
struct ExplainRequest {
    ExplainSubject subject;
    QString lang;
    QString sessionId; // empty: a new session
    QList<ExplainMessage> messages; // the conversation before the question
    QString question; // empty: the first answer

    // Keys in the backend's fixed order; optional keys only when they carry something.
    OrderedJson toJson() const;
};
