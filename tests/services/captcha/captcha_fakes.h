/*
 * Stands in for the network client, the web token view with its factory, and the screen that the
 * captcha code talks to, so that a test decides the answers and reads back what was asked. A test
 * fills the public script fields, runs the code under test, then compares the public counters and
 * records. The slider client answers on a later turn of the event loop, while the view and the
 * screen answer inside the call itself. The factory lends its disposal counter to the views it
 * creates, so it must outlive them.
 */
#pragma once

#include "services/captcha/captcha_service.h"
#include "services/captcha/slider_captcha_client.h"
#include "services/captcha/turnstile.h"

#include <QCoro/QCoroTimer>
#include <QPoint>
#include <QTimer>
#include <deque>
#include <functional>

// A slider client whose answers the test scripts: each call takes the next answer, the last
// repeats. An answer is a value or a failure text.
class ScriptedSliderClient final : public SliderCaptchaClient {
public:
    struct Generate {
        std::optional<SliderChallenge> challenge;
        QString failure;
    };
    struct Verify {
        std::optional<SliderVerifyResult> result;
        QString failure;
    };
    std::deque<Generate> generates;
    std::deque<Verify> verifies;
    int generateCalls = 0;
    QList<QList<SliderTrailPoint>> trails;
    QList<QPoint> ends;

    static SliderChallenge challenge(const QString &token)
    {
        SliderChallenge c;
        c.token = token;
        c.startX = 5;
        c.startY = 40;
        c.width = 320;
        c.height = 180;
        c.sliderSize = 60;
        return c;
    }
    static SliderVerifyResult result(bool pass, std::optional<QString> ticket = std::nullopt)
    {
        return { pass, ticket, std::nullopt };
    }

    QCoro::Task<SliderChallenge> generate(QString) override
    {
        ++generateCalls;
        // The answer is picked before the wait, so overlapping calls get answers in the order they
        // were made. The queue must hold at least one entry, since front() needs a non-empty
        // deque.
        const Generate g = generates.size() > 1 ? take(generates) : generates.front();
        co_await nextTurn();
        if (!g.challenge)
            throw SliderCaptchaException(g.failure);
        SliderChallenge c = *g.challenge;
        co_return c;
    }
    QCoro::Task<SliderVerifyResult> verify(QString, QList<SliderTrailPoint> trail, int x, int y) override
    {
        // Recorded before the wait and the throw, so a call that fails still leaves its trail and
        // end point for the test.
        trails << trail;
        ends << QPoint(x, y);
        const Verify v = verifies.size() > 1 ? take(verifies) : verifies.front();
        co_await nextTurn();
        if (!v.result)
            throw SliderCaptchaException(v.failure);
        SliderVerifyResult r = *v.result;
        co_return r;
    }

private:
    // Callers come here while more than one entry is left, so the last one stays: with t1 and t2
    // queued, three calls get t1, t2, t2.
    template<typename T> static T take(std::deque<T> &q)
    {
        T t = q.front();
        q.pop_front();
        return t;
    }
    // Answers arrive on a later turn of the event loop, like the network's.
    static QCoro::Task<> nextTurn()
    {
        // The timer lives in the coroutine's frame and so survives the suspension. The wait ends
        // only while an event loop is running.
        QTimer t;
        t.setSingleShot(true);
        t.start(0);
        co_await t;
    }
};

// A web token view answering as scripted: a token, an empty token, an error, or never.
class FakeTurnstileView final : public TurnstileView {
public:
    // Never leaves the caller's time limit as the way out of the wait.
    enum class Answer { Token, Empty, Error, Never };
    explicit FakeTurnstileView(Answer a, int *disposed)
        : m_answer(a)
        , m_disposed(disposed)
    { }
    // Counting in the destructor lets a test prove that the view was destroyed, not merely that it
    // answered.
    ~FakeTurnstileView() override { ++*m_disposed; }
    void start(const TurnstileSettings &settings) override
    {
        started = settings;
        // The signal is emitted before start() returns, so a listener must be connected before the
        // call or it misses the answer.
        switch (m_answer) {
        case Answer::Token:
            Q_EMIT finished(QStringLiteral("web-token"), {});
            break;
        case Answer::Empty:
            Q_EMIT finished({}, {});
            break;
        case Answer::Error:
            Q_EMIT finished({}, QStringLiteral("110200"));
            break;
        case Answer::Never:
            break;
        }
    }
    std::optional<TurnstileSettings> started;

private:
    Answer m_answer;
    int *m_disposed;
};

class FakeTurnstileFactory final : public TurnstileViewFactory {
public:
    FakeTurnstileView::Answer answer = FakeTurnstileView::Answer::Token;
    bool available = true;
    int created = 0;
    int disposed = 0;
    bool isWebViewRuntimeAvailable() const override { return available; }
    std::unique_ptr<TurnstileView> create() override
    {
        ++created;
        return std::make_unique<FakeTurnstileView>(answer, &disposed);
    }
};

// A screen whose puzzle plays a script: each showing reports `errorsPerShow` errors (stopping
// when onError closes it), then gives `ticket` or closes with none.
class FakeCaptchaScreen final : public CaptchaScreen {
public:
    bool present = true;
    int errorsPerShow = 0;
    std::optional<QString> ticket;
    int shows = 0;
    // Showings that were given an error callback, which tells a test whether the slider could
    // still hand over to the other provider.
    int showsWithFailover = 0;
    int loadingShown = 0;
    int loadingHidden = 0;
    QStringList notices;
    std::optional<SliderCaptchaPresentation> lastPresentation;
    SliderCaptchaLabels lastLabels;

    bool isPresent() const override { return present; }
    QCoro::Task<std::optional<QString>> showSlider(SliderCaptchaPresentation presentation,
        SliderCaptchaLabels labels, std::function<bool(const QString &)> onError) override
    {
        ++shows;
        lastPresentation = presentation;
        lastLabels = labels;
        if (onError)
            ++showsWithFailover;
        // Once onError returns true the showing ends with none, even if a ticket is set. Without a
        // callback the errors have no effect and the ticket is still given.
        for (int i = 0; i < errorsPerShow; ++i)
            if (onError && onError(QStringLiteral("Network error")))
                co_return std::nullopt;
        std::optional<QString> t = ticket;
        co_return t;
    }
    void showLoading(const QString &) override { ++loadingShown; }
    void hideLoading() override { ++loadingHidden; }
    void showNotice(const QString &title, const QString &text, int ms) override
    {
        // Joined so that one comparison covers title, text and duration, as in "title|text|5000".
        notices << title + u'|' + text + u'|' + QString::number(ms);
    }
};
