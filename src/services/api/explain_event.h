#pragma once

#include "services/api/sse_parser.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

// The typed events of an explanation stream. Depends on QtCore only.
struct ExplainSessionEvent {
    QString sessionId;
    int roundsLeft = 0;
    bool operator==(const ExplainSessionEvent &) const = default;
};
struct ExplainDeltaEvent {
    QString text;
    bool operator==(const ExplainDeltaEvent &) const = default;
};
struct ExplainDoneEvent {
    QString suggestion;
    bool operator==(const ExplainDoneEvent &) const = default;
};
struct ExplainErrorEvent {
    int code = 0;
    QString message;
    bool operator==(const ExplainErrorEvent &) const = default;
};
using ExplainEvent
    = std::variant<ExplainSessionEvent, ExplainDeltaEvent, ExplainDoneEvent, ExplainErrorEvent>;
Q_DECLARE_METATYPE(ExplainEvent)

// One event from its name and data text: none for an empty name or data, data that is not a
// JSON object, or an unknown name.
std::optional<ExplainEvent> toExplainEvent(const QString &name, const QString &data);

// The event stream's bytes, fed in chunks, as explanation events.
class ExplainSseDecoder {
public:
    QList<ExplainEvent> feed(QByteArrayView bytes) { return convert(m_parser.feed(bytes)); }
    QList<ExplainEvent> finish() { return convert(m_parser.finish()); }
    bool hasError() const { return m_parser.hasError(); }
    SseParser::Error error() const { return m_parser.error(); }
    QString errorString() const { return m_parser.errorString(); }

private:
    static QList<ExplainEvent> convert(const QList<SseMessage> &messages);
    SseParser m_parser;
};
