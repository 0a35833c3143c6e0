#pragma once

#include <QDBusConnection>
#include <optional>

// The session's switch for its applications' accessibility: the org.a11y.Status property
// IsEnabled of the accessibility bus launcher on the user's session bus (what the desktop's own
// accessibility setting flips). While it is off, toolkits such as Qt and Chromium expose no
// text, so screen lookup's accessibility counts as not granted. The answers are checked: only a
// boolean counts.
class SessionAccessibility {
public:
    static constexpr int callTimeoutMs = 500;
    // Turning it on may have to start the launcher first.
    static constexpr int enableTimeoutMs = 3000;

    explicit SessionAccessibility(QDBusConnection bus);

    // The switch as the launcher reports it; none when there is no launcher running or its
    // answer is not a boolean. Never starts the launcher.
    std::optional<bool> isEnabled() const;
    // On, or an accessibility bus given to this process directly (AT_SPI_BUS_ADDRESS) with no
    // launcher to ask.
    bool granted() const;
    // Turns the switch on (the user asked for it); true when it reads on afterwards.
    bool enable();

private:
    QDBusConnection m_bus;
};
