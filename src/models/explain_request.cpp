/*
 * Turns an explanation request into its JSON body, adding keys in the order they are sent. The
 * same code serves first questions and follow-ups; empty session, message and question fields
 * simply drop out.
 */
#include "models/explain_request.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

OrderedJson ExplainRequest::toJson() const
{
    OrderedJson body;
    body.add(u"episode_id"_s, subject.episodeId);
    body.add(u"start_ms"_s, QJsonValue(subject.startMs));
    body.add(u"target_type"_s, ExplainTargets::wireValue(subject.target));
    // A whole-sentence target needs no text of its own, since the sentence already travels in the
    // context object.
    body.addIf(subject.target != ExplainTarget::Sentence, u"target_text"_s, subject.targetText);
    body.add(u"lang"_s, lang);
    OrderedJson context;
    // The context keeps its three keys even at the start or end of a transcript, where a neighbour
    // list may be an empty array.
    context.add(u"before"_s, QJsonArray::fromStringList(subject.before));
    context.add(u"sentence"_s, subject.sentence);
    context.add(u"after"_s, QJsonArray::fromStringList(subject.after));
    body.add(u"context"_s, context);
    body.addIf(!sessionId.isEmpty(), u"session_id"_s, sessionId);
    if (!messages.isEmpty()) {
        QList<OrderedJson> list;
        for (const ExplainMessage &m : messages)
            list.append(OrderedJson().add(u"role"_s, m.role).add(u"content"_s, m.content));
        body.add(u"messages"_s, list);
    }
    body.addIf(!question.isEmpty(), u"question"_s, question);
    return body;
}
