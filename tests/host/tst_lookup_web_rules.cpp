// The card's web rules without a web engine: the MDict page's loads, navigations and messages,
// and the online page's site by the public suffix list.
#include "lookup_web_rules.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace LookupWebRules;

// Qt Test runs a slot once per row of the table that its _data twin fills, and a slot without a
// twin once. The class has no fields, so rows and slots can be added or reordered freely.
class TestLookupWebRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mdictRequests_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("favicon");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("resource") << "mdict-resource://b1/a.png" << false << true;
        QTest::newRow("inline data") << "data:image/png;base64,AAAA" << false << true;
        QTest::newRow("blank") << "about:blank" << false << true;
        // Scheme and host match the allowed resource row, so belonging to the page's dictionary
        // does not save a request flagged as a favicon.
        QTest::newRow("favicon") << "mdict-resource://b1/favicon.ico" << true << false;
        QTest::newRow("web") << "https://tracker.example/p.gif" << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false;
        QTest::newRow("socket") << "ws://127.0.0.1:9/" << false << false;
    }
    // The rule takes no bundle id, so it cannot tell b1 from b2; keeping dictionaries apart is not
    // decided by this call.
    void mdictRequests()
    {
        QFETCH(QString, url);
        QFETCH(bool, favicon);
        QFETCH(bool, allowed);
        QCOMPARE(mdictAllowsRequest(QUrl(url), favicon), allowed);
    }

    void mdictNavigation_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the page") << "mdict-resource://b1/" << true;
        // QUrl keeps an empty path here and "/" in the row above; both must count as the page.
        QTest::newRow("the page without a slash") << "mdict-resource://b1" << true;
        QTest::newRow("blank") << "about:blank" << true;
        // An empty QUrl is refused although about:blank passes.
        QTest::newRow("no address") << "" << false;
        QTest::newRow("another path") << "mdict-resource://b1/other.html" << false;
        QTest::newRow("with a query") << "mdict-resource://b1/?q=1" << false;
        QTest::newRow("another dictionary") << "mdict-resource://b2/" << false;
        QTest::newRow("web") << "http://example.com/" << false;
        QTest::newRow("entry link") << "entry://word" << false;
    }
    void mdictNavigation()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(mdictAllowsNavigation(QUrl(url), u"b1"_s), allowed);
        // Independent of the row: with no bundle id even a page address that is otherwise right is
        // refused.
        QVERIFY(!mdictAllowsNavigation(QUrl(u"mdict-resource://b1/"_s), QString()));
    }

    void mdictMessages()
    {
        using Event = std::optional<std::pair<QString, QVariant>>;
        // The value comes through still percent-encoded; whoever receives the event has to decode
        // it.
        QCOMPARE(mdictEvent(QVariantList { u"lookup"_s, u"caf%C3%A9"_s }),
            Event(std::make_pair(u"lookup"_s, QVariant(u"caf%C3%A9"_s))));
        // An invalid QVariant still counts as the second element, so this passes where the
        // one-element list below fails.
        QCOMPARE(mdictEvent(QVariantList { u"audio"_s, QVariant() }),
            Event(std::make_pair(u"audio"_s, QVariant())));
        // Well formed, yet no event comes out: "top" is not passed on.
        QCOMPARE(mdictEvent(QVariantList { u"top"_s, true }), std::nullopt);
        QCOMPARE(mdictEvent(QVariantList { u"lookup"_s, u"a"_s, u"b"_s }), std::nullopt);
        QCOMPARE(mdictEvent(QVariantList { u"lookup"_s }), std::nullopt);
        // QVariant would convert 3 to the string "3", so the name's type has to be checked, not
        // just its text.
        QCOMPARE(mdictEvent(QVariantList { 3, u"a"_s }), std::nullopt);
        QCOMPARE(mdictEvent(QVariantList { QString(), u"a"_s }), std::nullopt);
        QCOMPARE(mdictEvent(QVariantList { QString(65, u'e'), u"a"_s }), std::nullopt);
        QCOMPARE(mdictEvent(u"lookup"_s), std::nullopt);
        // Keys "0" and "1" make this look like an array, but a map is not taken for a list.
        QCOMPARE(mdictEvent(QVariantMap { { u"0"_s, u"lookup"_s }, { u"1"_s, u"a"_s } }), std::nullopt);
    }

    void registrable_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain"); // empty: none
        QTest::newRow("four labels") << "a.b.example.com"
                                     << "example.com";
        QTest::newRow("two labels") << "example.com"
                                    << "example.com";
        QTest::newRow("one label") << "localhost"
                                   << "localhost";
        QTest::newRow("letter case") << "WWW.Iciba.COM"
                                     << "iciba.com";
        QTest::newRow("two-part suffix") << "www.bbc.co.uk"
                                         << "bbc.co.uk";
        QTest::newRow("another under it") << "news.itv.co.uk"
                                          << "itv.co.uk";
        QTest::newRow("Chinese commercial") << "dict.youdao.com.cn"
                                            << "youdao.com.cn";
        // A host that is itself a suffix gives itself, not nullopt, so it still has a site to stay
        // on.
        QTest::newRow("a suffix itself") << "co.uk"
                                         << "co.uk";
        // github.io is a suffix in the list's private part, so two users' pages there are
        // different sites.
        QTest::newRow("private suffix") << "someone.github.io"
                                        << "someone.github.io";
        // Addresses are kept whole; cutting by labels would give "1.20" and join unrelated
        // machines.
        QTest::newRow("IPv4") << "192.168.1.20"
                              << "192.168.1.20";
        // The brackets go, so the result is the bare address.
        QTest::newRow("IPv6") << "[::1]"
                              << "::1";
        QTest::newRow("trailing dot") << "www.example.com."
                                      << "example.com";
        QTest::newRow("no host") << ""
                                 << "";
    }
    void registrable()
    {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        // The table cannot hold nullopt, so an empty domain stands for it.
        QCOMPARE(registrableDomain(host), domain.isEmpty() ? std::nullopt : std::optional<QString>(domain));
    }

    void onlinePolicy()
    {
        // The site is bbc.co.uk, not the full host, which is why m. and news. below belong to it.
        const std::optional<QString> site = registrableDomain(u"www.bbc.co.uk"_s);
        const auto nav = [&site](const char *url, bool main, bool link) {
            return onlineNavigation(QUrl(QString::fromLatin1(url)), main, link, site);
        };
        QCOMPARE(nav("https://www.bbc.co.uk/a", true, true), Navigation::Allow);
        QCOMPARE(nav("https://m.BBC.co.uk/b", true, false), Navigation::Allow);
        // The last two labels would have called these the same site.
        QCOMPARE(nav("https://www.itv.co.uk/", true, true), Navigation::CancelAndOpenOutside);
        QCOMPARE(nav("https://www.itv.co.uk/", true, false), Navigation::Cancel); // redirect, script
        QCOMPARE(nav("https://ads.example/frame", false, false), Navigation::Allow); // a frame inside
        // A clicked link on the main page, like the itv one, but mailto is not handed outside.
        QCOMPARE(nav("mailto:a@bbc.co.uk", true, true), Navigation::Cancel);
        QCOMPARE(nav("", true, true), Navigation::Cancel);
        // Without a site nothing matches, not even the address the site above came from.
        QCOMPARE(onlineNavigation(QUrl(u"https://www.bbc.co.uk/"_s), true, true, std::nullopt),
            Navigation::CancelAndOpenOutside);

        // Same site, so the page loads in the card in place of a new window.
        QCOMPARE(onlineNewWindow(QUrl(u"https://news.bbc.co.uk/x"_s), site), NewWindow::LoadHere);
        QCOMPARE(onlineNewWindow(QUrl(u"https://example.com/"_s), site), NewWindow::OpenOutside);
        QCOMPARE(onlineNewWindow(QUrl(u"javascript:alert(1)"_s), site), NewWindow::Nothing);
        QCOMPARE(onlineNewWindow(QUrl(), site), NewWindow::Nothing);
    }
};

// Creates a QCoreApplication, so no display is needed; a test using GUI classes would need
// QTEST_MAIN.
QTEST_GUILESS_MAIN(TestLookupWebRules)
#include "tst_lookup_web_rules.moc"
