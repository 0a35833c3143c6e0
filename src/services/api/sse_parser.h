#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>

// Reads a server-sent event stream fed in chunks of any size. Lines end at LF, CRLF or CR (also
// when a chunk ends between CR and LF); ":" lines are comments; a field's value loses one
// leading blank; "data" lines join with LF (empty values add nothing); a blank line, or the end
// of the bytes, ends an event. Only events with both a name and data are given out.
// Depends on QtCore only (it is fuzzed on its own).
struct SseMessage {
    QString event;
    QString data;
    bool operator==(const SseMessage &o) const { return event == o.event && data == o.data; }
};

class SseParser {
public:
    static constexpr qsizetype maxLineChars = 1024 * 1024;
    static constexpr qsizetype maxEventChars = 4 * 1024 * 1024;

    // The events that these bytes complete. After an error, nothing more is read.
    QList<SseMessage> feed(QByteArrayView bytes);
    // The bytes have ended: the pending line and event, if any.
    QList<SseMessage> finish();

    // What stopped the reading: bytes that are not UTF-8, or a line or event past its bound.
    enum class Error { None, Encoding, TooLong };

    bool hasError() const { return m_errorKind != Error::None; }
    Error error() const { return m_errorKind; }
    QString errorString() const { return m_error; }

private:
    void takeText(const QString &text, QList<SseMessage> &out);
    void takeLine(QList<SseMessage> &out);
    void dispatch(QList<SseMessage> &out);
    void fail(Error kind, const QString &why);

    QStringDecoder m_decoder { QStringDecoder::Utf8 }; // keeps sequences cut by a chunk's end
    QByteArray m_tail; // the last bytes fed, to find a sequence cut by the end of the stream
    bool m_afterCR = false;
    QString m_line;
    QString m_event;
    QString m_data;
    QString m_error;
    Error m_errorKind = Error::None;
    bool m_finished = false;
};
