/*
 * Turns the bytes of a server-sent event stream, cut into chunks at any point, into named
 * messages. feed() decodes a chunk, takeText() splits it into lines, takeLine() collects the
 * fields, and a blank line makes dispatch() emit the event. The unfinished line, the pending
 * fields and the last bytes are kept between chunks. finish() is called after the last chunk, and
 * after it or after an error nothing more is returned.
 */
#include "services/api/sse_parser.h"

namespace {
// Bytes at the end of `bytes` that start a UTF-8 sequence not yet complete.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype n = bytes.size();
    // An unfinished sequence has at most three bytes, so looking further back is pointless. E2 82
    // gives 2, because E2 announces three bytes; E2 82 AC is complete and gives 0.
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}
} // namespace

void SseParser::fail(Error kind, const QString &why)
{
    // The first error is kept; later ones do not replace it.
    if (m_errorKind != Error::None)
        return;
    m_errorKind = kind;
    m_error = why;
}

QList<SseMessage> SseParser::feed(QByteArrayView bytes)
{
    QList<SseMessage> out;
    if (hasError() || m_finished || bytes.isEmpty())
        return out;
    // Collected across chunks, since a character may be split over several of them. Only finish()
    // looks at it.
    m_tail += bytes.last(std::min<qsizetype>(bytes.size(), 3));
    m_tail = m_tail.right(3);
    const QString text = m_decoder(bytes);
    if (m_decoder.hasError()) {
        fail(Error::Encoding, QStringLiteral("Malformed UTF-8 in event stream"));
        return out;
    }
    takeText(text, out);
    return out;
}

QList<SseMessage> SseParser::finish()
{
    QList<SseMessage> out;
    if (hasError() || m_finished)
        return out;
    m_finished = true;
    // The decoder holds back a partial character without an error, as more bytes might follow. At
    // the end none will, so it counts as malformed.
    if (incompleteTail(m_tail) > 0) {
        fail(Error::Encoding, QStringLiteral("Malformed UTF-8 in event stream"));
        return out;
    }
    // A last line without a line break still counts, and the dispatch below emits an event that no
    // blank line closed.
    if (!m_line.isEmpty())
        takeLine(out);
    dispatch(out);
    return out;
}

void SseParser::takeText(const QString &text, QList<SseMessage> &out)
{
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\n')) {
            // The line was already taken at the CR. Taking the LF too would look like a blank line
            // and end the event early, even when the pair is split between chunks.
            if (m_afterCR) {
                m_afterCR = false; // the LF of a CRLF
                continue;
            }
            takeLine(out);
        } else if (ch == QLatin1Char('\r')) {
            takeLine(out);
            m_afterCR = true;
        } else {
            m_afterCR = false;
            // A line of exactly maxLineChars passes; one more character fails.
            if (m_line.size() >= maxLineChars) {
                fail(Error::TooLong, QStringLiteral("Event stream line too long"));
                return;
            }
            m_line += ch;
        }
        if (hasError())
            return;
    }
}

void SseParser::takeLine(QList<SseMessage> &out)
{
    const QString line = std::exchange(m_line, QString());
    if (line.isEmpty()) {
        dispatch(out);
        return;
    }
    if (line.startsWith(QLatin1Char(':')))
        return;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // "data: a: b" splits at the first colon into data and "a: b", losing one leading space. A
    // line without a colon is a field with an empty value.
    const QStringView field = colon < 0 ? QStringView(line) : QStringView(line).left(colon);
    QStringView value = colon < 0 ? QStringView() : QStringView(line).mid(colon + 1);
    if (value.startsWith(QLatin1Char(' ')))
        value = value.mid(1);
    if (field == QLatin1String("event")) {
        m_event = value.toString();
    } else if (field == QLatin1String("data")) {
        // Several data lines form one text: "a" and "b" become "a\nb".
        if (!m_data.isEmpty())
            m_data += QLatin1Char('\n');
        m_data += value;
        if (m_data.size() > maxEventChars)
            fail(Error::TooLong, QStringLiteral("Event stream event too long"));
    }
}

void SseParser::dispatch(QList<SseMessage> &out)
{
    // Both are cleared even when nothing is emitted, so a half-filled event does not leak into the
    // next one.
    QString event = std::exchange(m_event, QString());
    QString data = std::exchange(m_data, QString());
    if (!event.isEmpty() && !data.isEmpty())
        out.append(SseMessage { std::move(event), std::move(data) });
}
