#pragma once

// The other application of the screen lookup tests: a bare X window with an English sentence in
// large type and no text for the accessibility tree, so only text recognition can read it. Run
// as a child of the test (`runSentenceWindow`), it prints where its word is once it shows.
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>

#include <cstdio>

namespace TestSupport {

inline const QString lookupSentence = QStringLiteral("I like coffee every morning");
inline const QString lookupWord = QStringLiteral("coffee");
// Below a 1280x800 main window on the tests' 1920x1080 screen.
inline const QRect sentenceFrame(40, 960, 1100, 100);

class SentenceWindow : public QRasterWindow {
public:
    static QFont font()
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(44);
        return f;
    }
    QPoint wordCenter() const { return wordCenterIn(geometry(), lookupWord); }
    // The centre of a word of the sentence on the screen, for the window at `frame`.
    static QPoint wordCenterIn(const QRect &frame, const QString &word)
    {
        const QFontMetrics metrics(font());
        const qsizetype at = lookupSentence.indexOf(word);
        const int x
            = 20 + metrics.horizontalAdvance(lookupSentence.left(at)) + metrics.horizontalAdvance(word) / 2;
        return frame.topLeft() + QPoint(x, 64 - metrics.ascent() / 2);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(), size()), Qt::white);
        p.setPen(Qt::black);
        p.setFont(font());
        p.drawText(QPoint(20, 64), lookupSentence);
    }
};

// Prints "ready X Y" (the word's centre on the screen) once the window is exposed.
inline int runSentenceWindow(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    SentenceWindow window;
    window.setFlags(Qt::FramelessWindowHint);
    window.setGeometry(sentenceFrame);
    window.show();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        if (!window.isExposed())
            return;
        poll.stop();
        const QPoint c = window.wordCenter();
        std::printf("ready %d %d\n", c.x(), c.y());
        std::fflush(stdout);
    });
    poll.start(20);
    return app.exec();
}

} // namespace TestSupport
