#pragma once

#include "services/subtitle/subtitle_controller.h"
#include "utils/subtitle_tokens.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickTextDocument>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QTextDocument;
class SubtitleWordHighlighter;

// The rules behind SubtitleSentenceText.qml: the line's words, which of them is current or
// the dictionary's word (drawn on the view's own document, so offsets stay plain-text
// offsets), and which word a tap hits. The tokens are rebuilt only when the line's text or
// words change, or when taps are switched on or off.
class SubtitleSentenceTextCore : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SubtitleController *controller READ controller WRITE setController NOTIFY sentenceChanged)
    Q_PROPERTY(int sentenceIndex READ sentenceIndex WRITE setSentenceIndex NOTIFY sentenceChanged)
    Q_PROPERTY(QString text READ text NOTIFY sentenceChanged)
    Q_PROPERTY(bool tappable READ tappable WRITE setTappable NOTIFY tappableChanged)
    // Index into the sentence's words; -1 for none.
    Q_PROPERTY(int currentWordIndex READ currentWordIndex WRITE setCurrentWordIndex NOTIFY highlightChanged)
    Q_PROPERTY(QString lookedUpWord READ lookedUpWord WRITE setLookedUpWord NOTIFY highlightChanged)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY highlightChanged)
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(int wordCount READ wordCount NOTIFY sentenceChanged)
public:
    explicit SubtitleSentenceTextCore(QObject *parent = nullptr);
    ~SubtitleSentenceTextCore() override;

    SubtitleController *controller() const { return m_controller; }
    void setController(SubtitleController *controller);
    int sentenceIndex() const { return m_index; }
    void setSentenceIndex(int index);
    // Tests and other callers may hand the sentence in directly.
    void setSentence(const Sentence &sentence);
    QString text() const { return m_sentence.text; }
    bool tappable() const { return m_tappable; }
    void setTappable(bool on);
    int currentWordIndex() const { return m_currentWord; }
    void setCurrentWordIndex(int index);
    QString lookedUpWord() const { return m_lookedUp; }
    void setLookedUpWord(const QString &word);
    QColor accentColor() const { return m_accent; }
    void setAccentColor(const QColor &color);
    QQuickTextDocument *document() const { return m_quickDocument; }
    void setDocument(QQuickTextDocument *document);
    void setTextDocument(QTextDocument *document);
    int wordCount() const { return m_map.wordTokenCount(); }
    const SentenceWordMap &map() const { return m_map; }

    // Whether tokens are needed at all: for taps or for the current-word highlight.
    bool needsTokens() const { return m_tappable || m_currentWord >= 0; }
    // What word token k looks like: 0 plain, 1 current, 2 the dictionary's word.
    int emphasisOf(int k) const;
    // The look-up text of the word whose glyphs hold `point` (document coordinates) at the
    // layout's `offset`; "" when the tap hit no word or taps are off.
    Q_INVOKABLE QString wordAt(int offset, QPointF point) const;

Q_SIGNALS:
    void sentenceChanged();
    void tappableChanged();
    void highlightChanged();
    void documentChanged();

private:
    void reload();
    void rebuild();
    void rehighlight();
    bool withinGlyphs(qsizetype start, qsizetype end, QPointF point) const;

    QPointer<SubtitleController> m_controller;
    int m_index = -1;
    Sentence m_sentence;
    SentenceWordMap m_map;
    bool m_tokensBuilt = false;
    bool m_tappable = false;
    int m_currentWord = -1;
    QString m_lookedUp;
    QColor m_accent;
    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_document;
    QPointer<SubtitleWordHighlighter> m_highlighter;
    QMetaObject::Connection m_sentencesConnection;
};
