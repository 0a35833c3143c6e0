#pragma once

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <memory>

// A FIFO gate for coroutines: `auto turn = co_await queue.acquire();` waits until every earlier
// holder has released its turn (the Turn's destructor, also on exceptions). Waiters resume on
// a later turn of the event loop, in the order they arrived.
class SerialQueue {
    struct State {
        bool busy = false;
        std::deque<std::coroutine_handle<>> waiters;
    };

public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(std::shared_ptr<State> s)
            : m_state(std::move(s))
        { }
        Turn(Turn &&o) noexcept
            : m_state(std::move(o.m_state))
        { }
        Turn &operator=(Turn &&o) noexcept
        {
            release();
            m_state = std::move(o.m_state);
            return *this;
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        ~Turn() { release(); }

        void release()
        {
            if (!m_state)
                return;
            auto state = std::move(m_state);
            if (state->waiters.empty()) {
                state->busy = false;
                return;
            }
            // The turn passes straight to the next waiter; it runs from the event loop, not
            // inside the releasing coroutine.
            const std::coroutine_handle<> next = state->waiters.front();
            state->waiters.pop_front();
            QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
        }

    private:
        std::shared_ptr<State> m_state;
    };

    auto acquire()
    {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready()
            {
                if (state->busy)
                    return false;
                state->busy = true;
                return true;
            }
            void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
            Turn await_resume() { return Turn(state); }
        };
        return Awaiter { m_state };
    }

    bool isBusy() const { return m_state->busy; }
    size_t waiting() const { return m_state->waiters.size(); }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// A one-shot flag a coroutine can await: `co_await event;` returns once set() was called.
class AsyncEvent {
public:
    void set()
    {
        if (m_set)
            return;
        m_set = true;
        if (auto h = std::exchange(m_waiter, {}))
            QTimer::singleShot(0, QCoreApplication::instance(), [h] { h.resume(); });
    }
    bool isSet() const { return m_set; }

    auto operator co_await()
    {
        struct Awaiter {
            AsyncEvent *event;
            bool await_ready() const { return event->m_set; }
            void await_suspend(std::coroutine_handle<> h) { event->m_waiter = h; }
            void await_resume() const { }
        };
        return Awaiter { this };
    }

private:
    bool m_set = false;
    std::coroutine_handle<> m_waiter;
};
