#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

class ChannelMessenger;
class MethodChannel;

// Host end of "brindle.merlowave/macos_menu". Linux has no application menu: the About
// command is F1 (the Help key) in the main window, or openAboutPage() from elsewhere. It
// brings the window to the front and tells the library to open its About page.
class MenuHost : public QObject {
    Q_OBJECT
public:
    MenuHost(ChannelMessenger *messenger, QWindow *window, QObject *parent = nullptr);
    Q_INVOKABLE void openAboutPage();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWindow> m_window;
    MethodChannel *m_channel;
};
