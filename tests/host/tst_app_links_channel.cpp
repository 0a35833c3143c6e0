#include "app_links_host.h"
#include "method_channel.h"
#include "services/links/app_link_source.h"
#include "support/task_wait.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestAppLinksChannel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The launch link once; links that came before anyone listened follow it, the newest few.
    void launchLinkThenQueuedLinks()
    {
        ChannelMessenger messenger;
        AppLinksHost host(&messenger, u"merlowave://s/launch"_s);
        for (int i = 0; i < AppLinksHost::maxQueued + 2; ++i)
            host.deliver(u"merlowave://s/early%1"_s.arg(i));
        ChannelAppLinkSource source(&messenger);
        QSignalSpy links(&source, &AppLinkSource::linkReceived);
        const std::optional<QUrl> launch = TestSupport::waitTask(source.initialLink());
        QCOMPARE(launch, QUrl(u"merlowave://s/launch"_s));
        QTRY_COMPARE(links.size(), AppLinksHost::maxQueued);
        QCOMPARE(links.first().at(0).toUrl(), QUrl(u"merlowave://s/early2"_s));
        host.deliver(u"merlowave://e/1?g=x"_s);
        QTRY_COMPARE(links.size(), AppLinksHost::maxQueued + 1);
        QCOMPARE(links.last().at(0).toUrl(), QUrl(u"merlowave://e/1?g=x"_s));
        // Asked again: the launch link is not handed out twice.
        QCOMPARE(TestSupport::waitTask(source.initialLink()), std::nullopt);
    }

    // What the host end sends is bounded and checked before the service sees it.
    void badLinksAreStreamErrors()
    {
        ChannelMessenger messenger;
        ChannelAppLinkSource source(&messenger);
        MethodChannel host(&messenger, u"merlowave/app_links"_s, ChannelSide::Host);
        QSignalSpy links(&source, &AppLinkSource::linkReceived);
        QSignalSpy errors(&source, &AppLinkSource::streamError);
        host.invokeMethod(u"link"_s, 42);
        host.invokeMethod(u"link"_s, QString(u"merlowave://s/"_s + QString(9000, u'x')));
        host.invokeMethod(u"link"_s, u"merlowave://s/ok"_s);
        QTRY_COMPARE(errors.size(), 2);
        QTRY_COMPARE(links.size(), 1);
        // No host end at all: no launch link, no failure.
        ChannelMessenger empty;
        ChannelAppLinkSource alone(&empty);
        QCOMPARE(TestSupport::waitTask(alone.initialLink()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestAppLinksChannel)
#include "tst_app_links_channel.moc"
