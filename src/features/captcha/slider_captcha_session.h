#pragma once

#include "services/captcha/captcha_service.h"
#include "services/captcha/slider_captcha_controller.h"

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

// The puzzle's geometry, in item pixels, for a puzzle area `w` wide.
struct SliderPuzzleLayout {
    static constexpr double margin = 16;
    static constexpr double pillWidth = 96;
    static constexpr double pillHeight = 26;
    double scale = 0;
    double areaHeight = 0;
    QRectF piece;
    QRectF pill;

    // The view's outer width: the available width (`unboundedWidth` when there is no bound)
    // but at most `maxWidth`.
    static double outerWidth(double available, double unboundedWidth, double maxWidth);
    // The puzzle area: the outer width less both margins, never below 0.
    static double puzzleWidth(double outerWidth);
    // Placeholders are 0.5625 w high.
    static double placeholderHeight(double w) { return 0.5625 * w; }
    static SliderPuzzleLayout compute(double w, const SliderChallenge &challenge, QPointF position);
};

// One opening of the puzzle view: its own controller (a fresh count of wrong answers), the
// dragged position (kept unrounded), the geometry, and the outcome. QML draws it and forwards
// the gestures; everything else is decided here.
class SliderCaptchaSession : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the captcha frame")
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(bool hasChallenge READ hasChallenge NOTIFY changed)
    Q_PROPERTY(bool dragEnabled READ dragEnabled NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)
    Q_PROPERTY(QString networkError READ networkError CONSTANT)
    Q_PROPERTY(QString dragHint READ dragHint CONSTANT)
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY geometryChanged)
    Q_PROPERTY(double outerWidth READ outerWidth NOTIFY geometryChanged)
    Q_PROPERTY(double puzzleWidth READ puzzleWidth NOTIFY geometryChanged)
    Q_PROPERTY(double areaHeight READ areaHeight NOTIFY geometryChanged)
    Q_PROPERTY(QRectF pieceRect READ pieceRect NOTIFY geometryChanged)
    Q_PROPERTY(QRectF pillRect READ pillRect NOTIFY geometryChanged)
public:
    // `unboundedWidth` applies when the available width is unknown (0 or infinite).
    SliderCaptchaSession(SliderCaptchaClient *client, SliderCaptchaLabels labels, double unboundedWidth,
        double maxWidth, QObject *parent = nullptr);
    ~SliderCaptchaSession() override;

    SliderCaptchaController *controller() const { return m_controller.get(); }
    QString phase() const;
    bool hasChallenge() const { return m_challenge.has_value(); }
    bool dragEnabled() const { return m_controller->state() == SliderCaptchaState::Ready && hasChallenge(); }
    QImage background() const { return m_background; }
    QImage piece() const { return m_piece; }
    // Changes when a new puzzle arrives.
    QString challengeToken() const { return m_shownToken; }
    QString title() const { return m_labels.title; }
    QString cancelLabel() const { return m_labels.cancel; }
    QString networkError() const { return m_labels.networkError; }
    QString dragHint() const { return m_labels.dragHint; }
    double availableWidth() const { return m_available; }
    void setAvailableWidth(double w);
    double outerWidth() const;
    double puzzleWidth() const { return SliderPuzzleLayout::puzzleWidth(outerWidth()); }
    double areaHeight() const { return m_layout.areaHeight; }
    QRectF pieceRect() const { return m_layout.piece; }
    QRectF pillRect() const { return m_layout.pill; }
    QPointF position() const { return m_position; }

    // Errors go here once each; true asks to close with none.
    void setOnError(std::function<bool(const QString &)> onError) { m_onError = std::move(onError); }

    Q_INVOKABLE void load();
    // Gestures on the piece or the pill, in item pixels; ignored unless a puzzle is ready.
    Q_INVOKABLE void dragStart();
    Q_INVOKABLE void dragMove(double dx, double dy);
    Q_INVOKABLE void dragEnd();
    Q_INVOKABLE void cancel();

    // Halves away from zero.
    static int roundPixel(double v);

Q_SIGNALS:
    void changed();
    void geometryChanged();
    // Once: the ticket, or none (cancelled, closed after an error).
    void finished(const std::optional<QString> &ticket);

private:
    void onStateChanged();
    void relayout();
    void finish(std::optional<QString> ticket);

    std::unique_ptr<SliderCaptchaController> m_controller;
    SliderCaptchaLabels m_labels;
    double m_unbounded;
    double m_maxWidth;
    double m_available = 0;
    std::optional<SliderChallenge> m_challenge;
    QString m_shownToken;
    QImage m_background;
    QImage m_piece;
    QPointF m_position;
    bool m_dragging = false;
    SliderPuzzleLayout m_layout;
    quint64 m_reportedError = 0;
    std::function<bool(const QString &)> m_onError;
    bool m_finished = false;
};
