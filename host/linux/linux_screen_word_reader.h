#pragma once

#include "screen_word_reader.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QThreadPool>
#include <memory>

class AtspiAccessibilityTree;
class AccessibilityWordReader;
class TesseractTextRecognizer;

// The word reader on Linux: AT-SPI2 for the accessibility path, and for text recognition a
// capture of the X screen read by Tesseract on a worker thread of its own.
class LinuxScreenWordReader : public QObject, public ScreenWordReader {
    Q_OBJECT
public:
    explicit LinuxScreenWordReader(QObject *parent = nullptr);
    ~LinuxScreenWordReader() override;

    ScreenWordResult readAccessibility(QPoint point) override;
    void readRecognizedText(QPoint point, std::function<void(ScreenWordResult)> completion) override;
    bool accessibilityAvailable() override;
    bool screenCaptureAvailable() override;

    // What recognition is given: the strip around the point on the screen that holds it, with
    // what is visible of this application's windows painted out (the pointer is never over one
    // of them when a read starts, and hiding them would end the lookup the card shows without a
    // word to the library). No screen under the point: unsupported; an empty strip: noWord.
    struct Capture {
        QImage image;
        QRect region;
        std::optional<ScreenWordResult> failure;
    };
    Capture capture(QPoint point) const;

    // What is kept out of captures (global coordinates); by default the parts of this
    // application's visible top-level windows that no other window covers.
    void setOwnWindowRegion(std::function<QRegion()> region) { m_ownWindowRegion = std::move(region); }

private:
    std::unique_ptr<AtspiAccessibilityTree> m_tree;
    std::unique_ptr<AccessibilityWordReader> m_accessibility;
    std::shared_ptr<TesseractTextRecognizer> m_recognizer;
    std::function<QRegion()> m_ownWindowRegion;
    QThreadPool m_recognition;
};
