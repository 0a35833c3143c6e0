/*
 * Holds one slider puzzle's state between its SliderCaptchaController and the view. Positions are
 * kept in challenge pixels: the layout multiplies them by the scale for display, and drag
 * distances are divided by it on the way back. onStateChanged() adopts a new challenge, ends the
 * session on a ticket or a claimed error, and otherwise just signals the change. Each ending goes
 * through finish(), which emits once.
 */
#include "features/captcha/slider_captcha_session.h"

#include <algorithm>
#include <cmath>

double SliderPuzzleLayout::outerWidth(double available, double unboundedWidth, double maxWidth)
{
    // A width that is zero, negative, infinite or NaN counts as unknown and gives way to the
    // fallback.
    const double w = (available > 0 && std::isfinite(available)) ? available : unboundedWidth;
    return std::min(w, maxWidth);
}

double SliderPuzzleLayout::puzzleWidth(double outerWidth)
{
    return std::max(0.0, outerWidth - 2 * margin);
}

SliderPuzzleLayout SliderPuzzleLayout::compute(double w, const SliderChallenge &c, QPointF p)
{
    SliderPuzzleLayout l;
    // A picture 600 wide in an area of 300 gives 0.5, so a piece at x 100 is drawn at 50. A width
    // of 0 gives scale 0 instead of a division by zero.
    l.scale = c.width > 0 ? w / c.width : 0;
    const double s = l.scale;
    l.areaHeight = c.height * s;
    const double side = c.sliderSize * s;
    l.piece = QRectF(p.x() * s, p.y() * s, side, side);
    // The pill is centred on the piece, then held inside the area. The inner max keeps the upper
    // bound from falling below 0, which std::clamp doesn't allow.
    const double pillX = std::clamp((side - pillWidth) / 2 + p.x() * s, 0.0, std::max(w - pillWidth, 0.0));
    double pillY = p.y() * s + side + 4;
    // A pill that would pass the bottom edge goes above the piece instead. With the piece's top at
    // 10 that gives 10 - 30 = -20, which is raised to 0.
    if (pillY + pillHeight > l.areaHeight)
        pillY = std::max(0.0, p.y() * s - 30);
    l.pill = QRectF(pillX, pillY, pillWidth, pillHeight);
    return l;
}

SliderCaptchaSession::SliderCaptchaSession(SliderCaptchaClient *client, SliderCaptchaLabels labels,
    double unboundedWidth, double maxWidth, QObject *parent)
    : QObject(parent)
    , m_controller(std::make_unique<SliderCaptchaController>(client))
    , m_labels(std::move(labels))
    , m_unbounded(unboundedWidth)
    , m_maxWidth(maxWidth)
{
    connect(m_controller.get(), &SliderCaptchaController::stateChanged, this,
        &SliderCaptchaSession::onStateChanged);
}

SliderCaptchaSession::~SliderCaptchaSession()
{
    // Closing the view disposes its controller; nothing it still awaits may report back.
    m_controller->disconnect(this);
}

QString SliderCaptchaSession::phase() const
{
    switch (m_controller->state()) {
    case SliderCaptchaState::Idle:
        return QStringLiteral("idle");
    case SliderCaptchaState::Loading:
        return QStringLiteral("loading");
    case SliderCaptchaState::Ready:
        return QStringLiteral("ready");
    case SliderCaptchaState::Verifying:
        return QStringLiteral("verifying");
    case SliderCaptchaState::Passed:
        return QStringLiteral("passed");
    case SliderCaptchaState::Failed:
        return QStringLiteral("failed");
    case SliderCaptchaState::FailedTooMany:
        return QStringLiteral("failedTooMany");
    case SliderCaptchaState::Error:
        return QStringLiteral("error");
    }
    return {};
}

void SliderCaptchaSession::setAvailableWidth(double w)
{
    // qFuzzyCompare is relative and of no use when one value is 0; adding 1 to both avoids that.
    if (qFuzzyCompare(w + 1, m_available + 1))
        return;
    m_available = w;
    relayout();
}

double SliderCaptchaSession::outerWidth() const
{
    return SliderPuzzleLayout::outerWidth(m_available, m_unbounded, m_maxWidth);
}

void SliderCaptchaSession::relayout()
{
    // Without a challenge there are no proportions to follow, so a placeholder height stands in,
    // and scale 0 makes dragMove() return early.
    if (m_challenge)
        m_layout = SliderPuzzleLayout::compute(puzzleWidth(), *m_challenge, m_position);
    else
        m_layout = { 0, SliderPuzzleLayout::placeholderHeight(puzzleWidth()), {}, {} };
    Q_EMIT geometryChanged();
}

void SliderCaptchaSession::load()
{
    m_controller->load();
}

void SliderCaptchaSession::onStateChanged()
{
    const SliderCaptchaState state = m_controller->state();
    const auto &challenge = m_controller->challenge();
    // Ready may be signalled again for the challenge already shown; the token test then keeps the
    // piece where the user left it.
    if (state == SliderCaptchaState::Ready && challenge && challenge->token != m_shownToken) {
        m_shownToken = challenge->token;
        m_challenge = challenge;
        m_background = QImage::fromData(challenge->background);
        m_piece = QImage::fromData(challenge->slider);
        m_position = QPointF(challenge->startX, challenge->startY);
        m_dragging = false;
        relayout();
    }
    if (state == SliderCaptchaState::Passed) {
        // Passed without a ticket doesn't end the session; it falls through to the plain change
        // signal.
        if (const auto &r = m_controller->passedResult(); r && r->ticket) {
            Q_EMIT changed();
            finish(r->ticket);
            return;
        }
    }
    // The serial tells one error from the next, so a repeated signal for the same error doesn't
    // call m_onError twice.
    if (state == SliderCaptchaState::Error && m_controller->stateSerial() != m_reportedError) {
        m_reportedError = m_controller->stateSerial();
        m_dragging = false;
        // True means the caller takes the error over and the session ends without a ticket; false
        // leaves it open in the error phase.
        if (m_onError && m_onError(m_controller->errorMessage())) {
            Q_EMIT changed();
            finish(std::nullopt);
            return;
        }
    }
    Q_EMIT changed();
}

void SliderCaptchaSession::dragStart()
{
    if (!dragEnabled())
        return;
    m_dragging = true;
    m_controller->onDragStart(roundPixel(m_position.x()), roundPixel(m_position.y()));
}

// dx and dy are view distances since the previous call, because each is added to the position
// already moved.
void SliderCaptchaSession::dragMove(double dx, double dy)
{
    if (!m_dragging || !dragEnabled() || m_layout.scale <= 0)
        return;
    const auto &c = *m_challenge;
    // With a picture 300 wide, a piece of 50 and scale 0.5, a move of 10 from x 240 adds 20 and is
    // held at 250, not 260. The max keeps the bounds valid for a piece larger than the picture.
    const double x
        = std::clamp(m_position.x() + dx / m_layout.scale, 0.0, double(std::max(0, c.width - c.sliderSize)));
    const double y
        = std::clamp(m_position.y() + dy / m_layout.scale, 0.0, double(std::max(0, c.height - c.sliderSize)));
    // The unrounded position is kept, so small moves add up; the controller gets whole pixels.
    m_position = QPointF(x, y);
    relayout();
    m_controller->onDragUpdate(roundPixel(x), roundPixel(y));
}

void SliderCaptchaSession::dragEnd()
{
    if (!m_dragging || !dragEnabled())
        return;
    m_dragging = false;
    m_controller->onDragEnd(roundPixel(m_position.x()), roundPixel(m_position.y()));
}

void SliderCaptchaSession::cancel()
{
    finish(std::nullopt);
}

void SliderCaptchaSession::finish(std::optional<QString> ticket)
{
    // The first ending wins: a cancel() after a ticket changes nothing. The flag is set before the
    // signal, so a handler that calls back in is ignored too.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT finished(ticket);
}

int SliderCaptchaSession::roundPixel(double v)
{
    return int(std::round(v)); // std::round rounds halves away from zero
}
