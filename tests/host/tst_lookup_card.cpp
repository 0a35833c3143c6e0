// The lookup card drawn offscreen in its panel: what each state shows, the events its taps
// send, its measured height. With MERLOWAVE_LOOKUP_SHOTS=<folder> it also writes a picture of
// each state, light and dark, to look at.
#include "lookup_panel_geometry.h"
#include "qml_items.h"
#include "screen_lookup_input_monitor.h"
#include "screen_lookup_panel_controller.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtMath>

using namespace Qt::StringLiterals;
using TestSupport::findItem;
using TestSupport::findShown;

namespace {

// Drives a real panel controller with payload maps built here, then finds the card's QML items by
// object name to measure and click them. Each payload goes through fromMap into a state or
// appearance record before the panel gets it. Events sent by the card are gathered in one list,
// which tests compare whole, so both their order and any extra event count. A new panel is made
// before every test and destroyed after it. Sizes and clicks are only meaningful once the window
// is exposed and the layout has settled. This monitor takes the place of a real input monitor.
struct FakeMonitor : ScreenLookupInputMonitor {
    bool running = false;
    // The assignment is also the return value, so starting succeeds every time.
    bool start() override { return running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
};

// Serves one picture on the loopback address, for the card's thumbnail.
class PictureServer : public QObject {
public:
    // The picture is drawn and encoded once; every later request is answered from the bytes kept
    // in m_png.
    PictureServer()
    {
        QImage image(240, 160, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient gradient(0, 0, 240, 160);
        gradient.setColorAt(0, QColor(0x2e, 0x86, 0xde));
        gradient.setColorAt(1, QColor(0xf3, 0x9c, 0x12));
        p.fillRect(image.rect(), gradient);
        // Painting must be finished before the image is encoded below.
        p.end();
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        // No port is given, so the system picks a free one and url() asks the server for it
        // afterwards.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    // The space after the name makes the path match whole: a longer path that
                    // merely starts the same way gets the 404, as gone.png does.
                    const bool found = request.startsWith("GET /run.png ");
                    const QByteArray body = found ? m_png : QByteArray("no");
                    socket->write(QByteArray(found ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                                   : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n")
                        + "Content-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: close\r\n\r\n" + body);
                    // Closing this way first sends what is still waiting to be written, so the
                    // body arrives complete.
                    socket->disconnectFromHost();
                });
                // A socket would otherwise stay until the server goes. It is deleted later, not at
                // once, because this runs inside its own signal.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url(const QString &path) const
    {
        // The path comes without a leading slash, since the pattern adds it: "run.png" is asked
        // for as "/run.png", which the request check expects.
        return u"http://127.0.0.1:%1/%2"_s.arg(m_server.serverPort()).arg(path);
    }

private:
    QTcpServer m_server;
    QByteArray m_png;
};

QVariantMap appearancePayload(bool dark)
{
    // An opaque colour such as 0xFF1C1C1E is larger than a signed 32-bit integer can hold; 64 bits
    // keep it positive.
    const auto argb = [](quint32 v) { return QVariant(qlonglong(v)); };
    const QVariantMap strings { { u"back"_s, u"Back to previous word"_s }, { u"speak"_s, u"Speak"_s },
        { u"settings"_s, u"Dictionary"_s }, { u"notWord"_s, u"No English word found"_s } };
    // The top byte is the opacity: the separator's 0x1F is 31 of 255, about 12 percent black. Both
    // maps must have the same keys, since only one of them is sent.
    const QVariantMap light { { u"surface"_s, argb(0xFFFFFFFF) }, { u"text"_s, argb(0xFF1C1C1E) },
        { u"secondaryText"_s, argb(0xFF8E8E93) }, { u"accent"_s, argb(0xFFFF6B5E) },
        { u"accentSoft"_s, argb(0xFFFFE8E0) }, { u"separator"_s, argb(0x1F000000) },
        { u"chip"_s, argb(0x0D1C1C1E) }, { u"badge"_s, argb(0x121C1C1E) },
        { u"britishSpeaker"_s, argb(0xFF4A90E2) } };
    const QVariantMap night { { u"surface"_s, argb(0xFF1C1C1E) }, { u"text"_s, argb(0xFFF2F2F7) },
        { u"secondaryText"_s, argb(0xFF98989F) }, { u"accent"_s, argb(0xFFFF6B5E) },
        { u"accentSoft"_s, argb(0xFF4A2C28) }, { u"separator"_s, argb(0x33FFFFFF) },
        { u"chip"_s, argb(0x0DF2F2F7) }, { u"badge"_s, argb(0x12F2F2F7) },
        { u"britishSpeaker"_s, argb(0xFF64A8F0) } };
    return { { u"dark"_s, dark }, { u"colors"_s, dark ? night : light }, { u"strings"_s, strings } };
}

// Makes three kinds of chip: with a prefix, with an empty prefix, and with no prefix key at all.
// An empty QString is still a valid QVariant, so "runner" gets the key and "rerun" does not.
QVariantMap chip(const QString &text, const QVariant &prefix = {}, bool emphasized = false)
{
    QVariantMap m { { u"text"_s, text }, { u"emphasized"_s, emphasized } };
    if (prefix.isValid())
        m.insert(u"prefix"_s, prefix);
    return m;
}

// The order matters to tests that open a link by its index: 0 is the iciba entry.
QVariantList links()
{
    return { QVariantMap { { u"id"_s, u"iciba"_s }, { u"title"_s, u"iCIBA"_s },
                 { u"url"_s, u"https://www.iciba.com/word?w=run"_s } },
        QVariantMap { { u"id"_s, u"youdao"_s }, { u"title"_s, u"Youdao"_s },
            { u"url"_s, u"https://dict.youdao.com/result?word=run"_s } } };
}

QVariantMap loadingPayload()
{
    return { { u"word"_s, u"run"_s }, { u"status"_s, u"loading"_s }, { u"links"_s, links() } };
}

// The action string is also what the button's event must carry back, so errorActions compares it
// with the one passed in here.
QVariantMap errorPayload(const QString &action, const QString &message, const QString &label)
{
    return { { u"word"_s, u"run"_s }, { u"status"_s, u"error"_s }, { u"links"_s, links() },
        { u"error"_s,
            QVariantMap {
                { u"message"_s, message }, { u"action"_s, action }, { u"actionLabel"_s, label } } } };
}

// The headword "running" differs from its base form "run", so a click on the base form can be told
// from one that sends the word itself.
QVariantMap entryPayload(const QString &thumb)
{
    // Pronunciations are a list of lines, each a list of accents. Two accents in one inner list
    // share a line, so fullEntry expects a single row with two speak buttons.
    const QVariantList phonetics { QVariantList {
        QVariantMap {
            { u"label"_s, u"US"_s }, { u"text"_s, u"/rʌn/"_s }, { u"speakAccent"_s, u"american"_s } },
        QVariantMap {
            { u"label"_s, u"UK"_s }, { u"text"_s, u"/rʌn/"_s }, { u"speakAccent"_s, u"british"_s } } } };
    // Four senses, the last with an empty part of speech: fullEntry counts four senses but three
    // badges.
    const QVariantList senses {
        QVariantMap { { u"pos"_s, u"v."_s }, { u"definition"_s, u"跑；奔跑"_s },
            { u"definitionEn"_s,
                u"move at a speed faster than a walk, never having both feet on the ground"_s },
            { u"example"_s, u"She ran across the road."_s }, { u"exampleTranslation"_s, u"她跑过马路。"_s } },
        QVariantMap { { u"pos"_s, u"v."_s }, { u"definition"_s, u"经营；管理"_s },
            { u"definitionEn"_s, u"be in charge of; manage"_s } },
        QVariantMap { { u"pos"_s, u"n."_s }, { u"definition"_s, u"跑步；一段路程"_s } },
        QVariantMap { { u"pos"_s, QString() }, { u"definition"_s, u"（机器的）运转"_s } },
    };
    // One section for each form of content: examples, chips, phrases and plain text. The second
    // example has no translation. The three examples here are the ones that get speak buttons; the
    // example inside the first sense is not counted among them.
    const QVariantList sections {
        QVariantMap { { u"title"_s, u"Examples"_s }, { u"speakLabel"_s, u"Read the example"_s },
            { u"examples"_s,
                QVariantList { QVariantMap { { u"text"_s, u"I run every morning before work."_s },
                                   { u"translation"_s, u"我每天上班前跑步。"_s } },
                    QVariantMap { { u"text"_s, u"The trains run every ten minutes."_s } },
                    QVariantMap { { u"text"_s, u"She runs a small bakery in the old town."_s },
                        { u"translation"_s, u"她在老城区经营一家小面包店。"_s } } } } },
        QVariantMap { { u"title"_s, u"Word forms"_s },
            { u"chips"_s,
                QVariantList { chip(u"runs"_s, u"3rd"_s), chip(u"ran"_s, u"past"_s, true),
                    chip(u"run"_s, u"p.p."_s), chip(u"running"_s, u"-ing"_s), chip(u"runner"_s, QString()),
                    chip(u"rerun"_s), chip(u"outrun"_s), chip(u"overrun"_s) } } },
        QVariantMap { { u"title"_s, u"Phrases"_s },
            { u"phrases"_s,
                QVariantList {
                    QVariantMap { { u"phrase"_s, u"run out of"_s }, { u"meaning"_s, u"用完；耗尽"_s } },
                    QVariantMap {
                        { u"phrase"_s, u"run into"_s }, { u"meaning"_s, u"偶然遇见；撞上"_s } } } } },
        QVariantMap { { u"title"_s, u"Note"_s },
            { u"text"_s,
                u"Irregular verb: run – ran – run. In British English \"run\" also means a series of "
                u"performances."_s } },
    };
    return { { u"word"_s, u"running"_s }, { u"canGoBack"_s, true }, { u"status"_s, u"entry"_s },
        { u"links"_s, links() },
        { u"baseForm"_s, QVariantMap { { u"label"_s, u"Base form"_s }, { u"word"_s, u"run"_s } } },
        { u"phonetics"_s, phonetics }, { u"tags"_s, QVariantList { u"TOEFL"_s, u"IELTS"_s } },
        { u"speak"_s, true }, { u"senses"_s, senses }, { u"thumb"_s, thumb }, { u"sections"_s, sections },
        { u"attribution"_s, u"Source: ECDICT"_s } };
}

// The note's key is added only when something is missing, so the same entry can be shown with and
// without it. The pronunciation names no accent to speak.
QVariantMap mdictPayload(bool missing)
{
    QVariantMap page { { u"html"_s, u"<html><body><b>run</b></body></html>"_s },
        { u"baseUrl"_s, u"mdict-resource://oald/"_s }, { u"bundleId"_s, u"oald"_s } };
    if (missing)
        page.insert(u"missing"_s,
            u"Some resources are missing or unsupported. Add the matching MDD in dictionary settings."_s);
    return { { u"word"_s, u"run"_s }, { u"status"_s, u"entry"_s }, { u"links"_s, links() },
        { u"baseForm"_s, QVariantMap { { u"label"_s, u"Base form"_s }, { u"word"_s, u"run"_s } } },
        { u"phonetics"_s,
            QVariantList {
                QVariantList { QVariantMap { { u"label"_s, u"BrE"_s }, { u"text"_s, u"/rʌn/"_s } } } } },
        { u"speak"_s, true }, { u"mdict"_s, page } };
}

// Walks depth first, a parent before its children, and goes on below a match, so nested items of
// one name are all found. An item that is merely scrolled out of view still counts as visible,
// which lets fullEntry collect its buttons before scrolling to them.
QList<QQuickItem *> allShown(QQuickItem *item, const QString &name)
{
    QList<QQuickItem *> found;
    // A null item gives an empty list. A hidden item ends the walk there, as nothing below it can
    // be showing.
    if (!item || !item->isVisible())
        return found;
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        found += allShown(child, name);
    return found;
}

// Texts shown under an item, in tree order.
QStringList shownTexts(QQuickItem *item, const QString &name)
{
    QStringList texts;
    for (QQuickItem *found : allShown(item, name))
        texts.append(found->property("text").toString());
    return texts;
}

} // namespace

// Each test works on its own panel, while the picture server lives as long as the test object.
// Both run on the test's thread, so pictures are served only while events are being processed.
class TestLookupCard : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenLookupPanelController> panel;
    // Events in the order the card sent them, as method and arguments. Emptied in init(), so each
    // test and each data row starts from nothing.
    QList<std::pair<QString, QVariantMap>> sent;
    PictureServer pictures;

    QQuickItem *card() const { return panel->cardItem(); }
    // Null when no such item is showing; the tests rely on that to check that a part of the card
    // is absent.
    QQuickItem *shown(const QString &name) const { return findShown(card(), name); }

    // Brings a payload onto the screen and waits until it can be measured. The result is returned
    // instead of checked here, because a QVERIFY in a helper leaves only the helper; callers wrap
    // the call in their own.
    bool show(const QVariantMap &payload, bool dark = false)
    {
        // The colours go in before the state, so the new content is never laid out with those of
        // an earlier call.
        panel->model()->setAppearance(ScreenLookupAppearance::fromMap(appearancePayload(dark)));
        // A hidden panel ignores update(), so it has to be presented. The point's y counts up from
        // the bottom of the screen: 560 less the gap of 16 leaves 544 below the pointer, more than
        // the 480 the panel can grow to.
        if (panel->isPanelVisible())
            panel->update(ScreenLookupState::fromMap(payload));
        else
            panel->present(ScreenLookupState::fromMap(payload), { 100, 560 });
        if (!QTest::qWaitForWindowExposed(panel->panelWindow()))
            return false;
        settle();
        return true;
    }

    // Lets the layout and the panel follow the card's measured height.
    void settle()
    {
        // Grabbing the window makes it render, and with that lay out, a frame. A height measured
        // in one round can resize the window, which needs another round, hence several. The
        // picture itself is not used.
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            if (QQuickWindow *w = panel->panelWindow())
                w->grabWindow();
        }
    }

    void click(QQuickItem *item)
    {
        // A failure here is recorded but returns only from click(), not from the test that called
        // it.
        QVERIFY(item);
        // The click goes to the window at the item's centre, not to the item itself, so the item
        // must be scrolled into view and the layout settled beforehand.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(panel->panelWindow(), Qt::LeftButton, {}, centre.toPoint());
        // Lets work that the click has queued run before the caller looks at the sent events.
        QCoreApplication::processEvents();
    }

    // Does nothing unless the folder is set, so tests must not depend on the settling or mouse
    // move it performs.
    void shoot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("MERLOWAVE_LOOKUP_SHOTS");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        QTest::mouseMove(panel->panelWindow(), QPoint(2, 2)); // no hover state in the picture
        settle();
        QImage image = panel->panelWindow()->grabWindow();
        // On a neutral backdrop, as it floats over another application.
        QImage framed(image.size() + QSize(40, 40), QImage::Format_ARGB32_Premultiplied);
        framed.fill(QColor(0x7f, 0x8c, 0x8d));
        QPainter p(&framed);
        // The backdrop is 40 larger each way, so an offset of 20 leaves an even margin: a picture
        // of 400 by 480 becomes 440 by 520.
        p.drawImage(20, 20, image);
        p.end();
        QVERIFY(framed.save(dir + u"/"_s + name + u".png"_s));
    }

private Q_SLOTS:
    // Runs before each test function and before each row of a data-driven one. The panel takes
    // ownership of the fake monitor.
    void init()
    {
        panel = std::make_unique<ScreenLookupPanelController>(nullptr, std::make_unique<FakeMonitor>());
        sent.clear();
        // Installed before any state is shown, so no event can be missed. The handler uses this
        // object, which outlives the panel because cleanup() destroys that first.
        panel->model()->setSendHandler([this](const QString &method, const QVariantMap &arguments) {
            sent.append({ method, arguments });
        });
        // The card item must exist before anything has been presented.
        QVERIFY(card());
    }

    void cleanup() { panel.reset(); }

    // Checks which parts a loading card has, how its height adds up, and that the two title row
    // buttons send their events.
    void loadingCard()
    {
        QVariantMap payload = loadingPayload();
        payload.remove(u"links"_s);
        QVERIFY(show(payload));
        QCOMPARE(shown(u"card-word"_s)->property("text").toString(), u"run"_s);
        QVERIFY(shown(u"card-settings"_s));
        QVERIFY(!shown(u"card-back"_s));
        QVERIFY(!shown(u"card-base-form"_s));
        QVERIFY(!shown(u"card-phonetics"_s));
        QCOMPARE(shown(u"status-loading"_s)->height(), 72.0);
        QCOMPARE(shown(u"card-body"_s)->height(), 72.0);

        // The whole card: 16 + header + 10 + body + 16, and the panel takes that height.
        const qreal header = shown(u"card-header"_s)->height();
        QVERIFY(header >= 30);
        // The 32 is the top and bottom margin of 16 together. With a header of 30 the sum is 32 +
        // 30 + 10 + 72 = 144.
        QCOMPARE(panel->model()->contentHeight(), 32 + header + 10 + 72);
        // Retried, since the window may take the measured height a little later. The window has
        // whole pixels, so the measured height is rounded first.
        QTRY_COMPARE(qreal(panel->panelWindow()->height()), qRound(panel->model()->contentHeight()) * 1.0);
        QCOMPARE(panel->panelWindow()->width(), 400);

        // Any status but error and entry is a loading card; canGoBack brings the back button.
        payload.insert(u"status"_s, u"pending"_s);
        payload.insert(u"canGoBack"_s, true);
        // The panel is already visible, so this goes through update() and not present().
        QVERIFY(show(payload));
        QVERIFY(shown(u"status-loading"_s));
        click(shown(u"card-back"_s));
        click(shown(u"card-settings"_s));
        QCOMPARE(
            sent, (QList<std::pair<QString, QVariantMap>> { { u"back"_s, {} }, { u"openSettings"_s, {} } }));

        shoot(u"loading-light"_s);
        QVERIFY(show(loadingPayload(), true));
        shoot(u"loading-dark"_s);
    }

    // The last row uses an action the card has no special look for: it gets the same icon as retry
    // but a filled button, and its label is empty. Retry is the only row whose button is not
    // filled.
    void errorActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("filled");
        QTest::newRow("retry") << u"retry"_s << u"Too many lookups. Try again in a moment."_s << u"Retry"_s
                               << u"exclamationmark.circle"_s << false;
        QTest::newRow("settings") << u"settings"_s << u"The offline dictionary is not downloaded."_s
                                  << u"Dictionary"_s << u"arrow.down.circle"_s << true;
        QTest::newRow("llm") << u"llm"_s << u"This word is not in the offline dictionary."_s
                             << u"Look up with LLM"_s << u"magnifyingglass"_s << true;
        QTest::newRow("other") << u"later"_s << u"Something went wrong."_s << QString()
                               << u"exclamationmark.circle"_s << true;
    }

    void errorActions()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QFETCH(bool, filled);
        QVERIFY(show(errorPayload(action, message, label)));
        QCOMPARE(shown(u"error-icon"_s)->property("name").toString(), icon);
        QCOMPARE(shown(u"error-message"_s)->property("text").toString(), message);
        QQuickItem *button = shown(u"error-action"_s);
        QVERIFY(button);
        QVERIFY(button->width() >= 28); // an empty label still leaves a button to press
        // The label's colour tells the two button styles apart: white on a filled one, the accent
        // colour on a plain one.
        const QColor labelColor
            = button->property("contentItem").value<QQuickItem *>()->property("color").value<QColor>();
        const QColor accent = panel->model()->appearanceRecord().accent;
        QCOMPARE(labelColor, filled ? QColor(Qt::white) : accent);
        click(button);
        // The action comes back exactly as it was given, even the one the card has no special look
        // for.
        QCOMPARE(
            sent, (QList<std::pair<QString, QVariantMap>> { { u"action"_s, { { u"action"_s, action } } } }));
        // An error has only the title row: no base form, no pronunciations.
        QVERIFY(!shown(u"card-phonetics"_s));

        if (action != u"later"_s) {
            shoot(u"error-"_s + action + u"-light"_s);
            QVERIFY(show(errorPayload(action, message, label), true));
            shoot(u"error-"_s + action + u"-dark"_s);
        }
    }

    // The clicks are made in a fixed order through the whole card and compared at the end in one
    // list, so a click added or moved here must be added or moved in the expected list too.
    void fullEntry()
    {
        QVERIFY(show(entryPayload(pictures.url(u"run.png"_s))));
        QVERIFY(shown(u"entry-body"_s));
        QVERIFY(shown(u"card-back"_s));
        // Base form, then one pronunciation line with a button per accent, then the tags.
        click(findShown(shown(u"card-base-form"_s), u"base-form-chip"_s));
        // Both accents belong to one inner list of the payload, so they share one row.
        QCOMPARE(allShown(card(), u"phonetic-row"_s).size(), 1);
        // A line that fits is not cut anywhere.
        for (const QString &name : { u"phonetic-text"_s, u"tag"_s }) {
            for (QQuickItem *text : allShown(card(), name))
                QVERIFY2(
                    !text->property("truncated").toBool(), qPrintable(text->property("text").toString()));
        }
        QVERIFY(!shown(u"speak-general"_s)); // the accents replace it
        QQuickItem *american = shown(u"speak-american"_s);
        QQuickItem *british = shown(u"speak-british"_s);
        QVERIFY(american && british);
        const ScreenLookupAppearance &look = panel->model()->appearanceRecord();
        // The American button takes the accent colour and the British one a colour of its own, so
        // swapped buttons would show up here.
        QCOMPARE(american->property("symbolColor").value<QColor>(), look.accent);
        QCOMPARE(british->property("symbolColor").value<QColor>(), look.britishSpeaker);
        QCOMPARE(shownTexts(card(), u"tag"_s), (QStringList { u"TOEFL"_s, u"IELTS"_s }));
        click(american);
        click(british);

        // Senses: badges only where there is a part of speech.
        QCOMPARE(allShown(card(), u"sense"_s).size(), 4);
        QCOMPARE(allShown(card(), u"sense-pos"_s).size(), 3);

        // Sections: one speak button per example, chips and phrases are related words.
        const QList<QQuickItem *> speakers = allShown(card(), u"speak-example"_s);
        QCOMPARE(speakers.size(), 3);
        for (QQuickItem *speaker : speakers)
            QCOMPARE(speaker->property("help").toString(), u"Read the example"_s);
        QQuickItem *body = shown(u"card-body"_s);
        // Clicks need the buttons in view: scroll the body to each.
        for (QQuickItem *speaker : speakers) {
            // Scrolls so that the button is 20 below the top of the view, but no further than the
            // end of the content. With 900 of content in a view of 300, a button at 700 asks for
            // 680 and gets 600.
            body->setProperty("contentY",
                qMin(speaker->mapToItem(body->property("contentItem").value<QQuickItem *>(), QPointF()).y()
                        - 20,
                    body->property("contentHeight").toReal() - body->height()));
            // The click position is worked out from where the item is now, so the scrolling has to
            // take effect first.
            settle();
            click(speaker);
        }
        QQuickItem *chips = shown(u"section-chips"_s);
        QVERIFY(chips && chips->implicitHeight() > 0);
        QQuickItem *firstChip = nullptr;
        for (QQuickItem *child : chips->childItems()) {
            // Chosen by its text, not its place: "ran" is the second chip of the payload. Children
            // without this property give an empty text and are passed over.
            if (child->property("chipText").toString() == u"ran"_s)
                firstChip = child;
        }
        QVERIFY(firstChip);
        QVERIFY(firstChip->property("showsPrefix").toBool());
        // At the end of the content the chips must be in view, as the click lands on a point in
        // the window.
        body->setProperty("contentY", body->property("contentHeight").toReal() - body->height());
        settle();
        click(firstChip);

        const QList<std::pair<QString, QVariantMap>> expected {
            { u"related"_s, { { u"word"_s, u"run"_s } } },
            { u"speak"_s, { { u"accent"_s, u"american"_s } } },
            { u"speak"_s, { { u"accent"_s, u"british"_s } } },
            { u"speakExample"_s, { { u"index"_s, 0 } } },
            { u"speakExample"_s, { { u"index"_s, 1 } } },
            { u"speakExample"_s, { { u"index"_s, 2 } } },
            { u"related"_s, { { u"word"_s, u"ran"_s } } },
        };
        QCOMPARE(sent, expected);
        // The index leaves as an integer, as the library reads it.
        QCOMPARE(sent.at(3).second.value(u"index"_s).typeId(), QMetaType::Int);

        // Taller than the room left under the header: the body scrolls, and the card is just as
        // high as the panel, so the body's end can be scrolled into view.
        const qreal header = shown(u"card-header"_s)->height();
        // At 54 the two height limits meet: 32 + 54 + 10 + 384 = 480. With a higher header the
        // panel's limit of 480 is what shortens the body, not the body's own limit of 384.
        QVERIFY(header > 54); // base form and pronunciations
        // A header of 80, for example, leaves the body 480 - 32 - 80 - 10 = 358.
        QCOMPARE(body->height(), 480 - 32 - header - 10);
        QVERIFY(body->property("contentHeight").toReal() > 384);
        QCOMPARE(panel->model()->contentHeight(), 480.0);
        QTRY_COMPARE(panel->panelWindow()->height(), 480);

        // With the title row alone (an error card's header), a tall body gets 384.
        panel->update(
            ScreenLookupState::fromMap(QVariantMap { { u"word"_s, u"running"_s }, { u"status"_s, u"error"_s },
                { u"error"_s,
                    QVariantMap { { u"message"_s, QString(u"Something went wrong. "_s).repeated(60) } } } }));
        settle();
        const qreal titleOnly = shown(u"card-header"_s)->height();
        // The message is repeated 60 times to be taller than the body may become, so this measures
        // the limit and not the text.
        QCOMPARE(shown(u"card-body"_s)->height(), 384.0);
        QCOMPARE(panel->model()->contentHeight(), 32 + titleOnly + 10 + 384);
        QTRY_COMPARE(panel->panelWindow()->height(), qRound(32 + titleOnly + 10 + 384));
        QVERIFY(show(entryPayload(pictures.url(u"run.png"_s))));
        // Looked up again, not kept from before, because the card has shown an error in between.
        body = shown(u"card-body"_s);

        // The thumbnail comes from the loopback server.
        QQuickItem *thumb = shown(u"card-thumb"_s);
        QVERIFY(thumb);
        // The download needs the event loop twice over, for the image and for the server answering
        // it, so the status is retried.
        QTRY_COMPARE(findItem(thumb, u"thumb-image"_s)->property("status").toInt(), 1); // Image.Ready
        body->setProperty("contentY", body->property("contentHeight").toReal() - body->height());
        shoot(u"entry-end-light"_s);
        body->setProperty("contentY", 0);
        QTest::qWait(200);
        shoot(u"entry-light"_s);
        QVERIFY(show(entryPayload(pictures.url(u"run.png"_s)), true));
        body->setProperty("contentY", 0);
        QTest::qWait(200);
        shoot(u"entry-dark"_s);
    }

    void entryWithoutPronunciations()
    {
        // No phonetics: the general speak button and the tags on their own line.
        QVariantMap payload { { u"word"_s, u"run"_s }, { u"status"_s, u"entry"_s }, { u"speak"_s, true },
            { u"tags"_s, QVariantList { u"CET4"_s } },
            { u"senses"_s, QVariantList { QVariantMap { { u"definition"_s, u"跑"_s } } } } };
        QVERIFY(show(payload));
        QVERIFY(shown(u"speak-row"_s));
        click(shown(u"speak-general"_s));
        QCOMPARE(shownTexts(card(), u"tag"_s), QStringList { u"CET4"_s });
        // The general button names no accent, so its arguments are empty.
        QCOMPARE(sent, (QList<std::pair<QString, QVariantMap>> { { u"speak"_s, {} } }));

        // Accents only in the second group: the first part gets the general button.
        payload.insert(u"phonetics"_s,
            QVariantList { QVariantList { QVariantMap { { u"text"_s, u"/rʌn/"_s } } },
                QVariantList {
                    QVariantMap { { u"text"_s, u"/rɐn/"_s }, { u"speakAccent"_s, u"british"_s } } } });
        QVERIFY(show(payload));
        QCOMPARE(allShown(card(), u"phonetic-row"_s).size(), 2);
        // Only the first line gets the general button; the second has an accent to offer instead.
        QCOMPARE(allShown(card(), u"speak-general"_s).size(), 1);
        QVERIFY(shown(u"speak-british"_s));
        // The separate line for the speak button is used only when there are no pronunciations to
        // put it beside.
        QVERIFY(!shown(u"speak-row"_s));

        // A line too long for the card is cut, not wrapped.
        payload.insert(u"phonetics"_s,
            QVariantList { QVariantList { QVariantMap { { u"label"_s, u"US"_s },
                { u"text"_s, QString(u"/ˌɪntərˈnæʃənəl/ "_s).repeated(8) },
                { u"speakAccent"_s, u"american"_s } } } });
        QVERIFY(show(payload));
        QQuickItem *row = shown(u"phonetic-row"_s);
        QVERIFY(row->height() < 32);
        // The card is 400 wide with a margin of 16 on each side, which leaves 368.
        QVERIFY(row->width() <= 368);
        QVERIFY(findShown(row, u"phonetic-text"_s)->property("truncated").toBool());
        // Takes the right edge of a button 28 wide in the card's coordinates. It must stay within
        // 400 - 16 = 384, so the long text is what gives way, not the button.
        QVERIFY(shown(u"speak-american"_s)->mapToItem(card(), QPointF(28, 0)).x() <= 384);

        // Nothing to pronounce and no tags: no block at all.
        QVERIFY(show({ { u"word"_s, u"run"_s }, { u"status"_s, u"entry"_s } }));
        QVERIFY(!shown(u"card-phonetics"_s));
        // A thumbnail that cannot be loaded shows nothing.
        QVERIFY(show({ { u"word"_s, u"run"_s }, { u"status"_s, u"entry"_s },
            { u"thumb"_s, pictures.url(u"gone.png"_s) },
            { u"senses"_s, QVariantList { QVariantMap { { u"definition"_s, u"跑"_s } } } } }));
        // The server refuses this name, and the refusal comes only once events have run.
        QTRY_VERIFY(!shown(u"card-thumb"_s));
    }

    void mdictPlaceholder()
    {
        QVERIFY(show(mdictPayload(true)));
        QQuickItem *page = shown(u"mdict-page"_s);
        QVERIFY(page);
        QQuickItem *note = shown(u"mdict-missing"_s);
        QVERIFY(note);
        QVERIFY(!shown(u"entry-body"_s));
        QVERIFY(shown(u"card-base-form"_s));
        // The page gives up what the note needs: the whole note shows without scrolling, inside
        // the card.
        QQuickItem *body = shown(u"card-body"_s);
        // Without a note the page is 360 high. It shrinks once the note has been measured, so this
        // is retried.
        QTRY_VERIFY(page->height() < 360.0);
        QCOMPARE(body->property("contentHeight").toReal(), body->height());
        // Both are measured in the card's coordinates, so the note's lower edge can be held
        // against the card's bottom margin of 16.
        const QRectF noteInCard = note->mapRectToItem(card(), QRectF(0, 0, note->width(), note->height()));
        QVERIFY2(
            noteInCard.bottom() <= card()->height() - 16, qPrintable(QString::number(noteInCard.bottom())));
        QVERIFY(note->height() >= 12);
        shoot(u"mdict-light"_s);
        QVERIFY(show(mdictPayload(true), true));
        shoot(u"mdict-dark"_s);
        QVERIFY(show(mdictPayload(false)));
        QVERIFY(!shown(u"mdict-missing"_s));
        // With the note gone the page takes its full height back, on the same panel that had just
        // shrunk it.
        QCOMPARE(shown(u"mdict-page"_s)->height(), 360.0);
    }

    // The back button has two meanings: while an online page is open it closes that page, and
    // otherwise it asks for the previous word.
    void onlinePageOpensAndCloses()
    {
        QVariantMap payload = entryPayload(QString());
        payload.insert(u"canGoBack"_s, false);
        QVERIFY(show(payload));
        QVERIFY(!shown(u"card-back"_s));
        // The icons come from the App's assets; an unknown one shows the title.
        QVERIFY(findShown(shown(u"link-youdao"_s), u"link-icon"_s));
        click(shown(u"link-youdao"_s));
        QCOMPARE(panel->model()->webLink()->id, u"youdao"_s);
        settle();
        // There is no word to go back to here, so the button shows only because a page is open.
        QVERIFY(shown(u"card-back"_s));
        QCOMPARE(shown(u"online-page"_s)->height(), 390.0);
        QVERIFY(!shown(u"card-body"_s));
        QVERIFY(!shown(u"card-base-form"_s));
        QVERIFY(!shown(u"card-phonetics"_s));
        const qreal header = shown(u"card-header"_s)->height();
        // The page takes the body's place in the sum: with a header of 30 it is 32 + 30 + 10 + 390
        // = 462.
        QCOMPARE(panel->model()->contentHeight(), 32 + header + 10 + 390);
        click(shown(u"card-back"_s));
        QVERIFY(!panel->model()->webLink());
        QVERIFY(sent.isEmpty()); // closing the page is the card's own business

        // With a word to go back to, the first click closes the page, the second goes back.
        payload.insert(u"canGoBack"_s, true);
        payload.insert(u"links"_s,
            QVariantList { QVariantMap { { u"id"_s, u"bing"_s }, { u"title"_s, u"Bing"_s },
                { u"url"_s, u"https://cn.bing.com/dict/search?q=run"_s } } });
        QVERIFY(show(payload));
        QVERIFY(findShown(shown(u"link-bing"_s), u"link-title"_s));
        click(shown(u"link-bing"_s));
        settle();
        click(shown(u"card-back"_s));
        settle();
        QVERIFY(!panel->model()->webLink());
        click(shown(u"card-back"_s));
        // Two clicks on the back button but one event: the first was used up by closing the page.
        QCOMPARE(sent, (QList<std::pair<QString, QVariantMap>> { { u"back"_s, {} } }));
    }

    // An open page survives an update for the same word and is closed by one for another word.
    // Presenting closes it in either case.
    void updateKeepsThePageOfTheSameWord()
    {
        QVERIFY(show(entryPayload(QString())));
        panel->model()->openLink(0);
        panel->update(ScreenLookupState::fromMap(entryPayload(QString())));
        QVERIFY(panel->model()->webLink());
        QVariantMap other = entryPayload(QString());
        other.insert(u"word"_s, u"walk"_s);
        panel->update(ScreenLookupState::fromMap(other));
        QVERIFY(!panel->model()->webLink());
        QCOMPARE(panel->model()->cardState().word, u"walk"_s);

        // Hidden, an update changes nothing; a new present closes the page.
        panel->model()->openLink(0);
        panel->hidePanel();
        panel->update(ScreenLookupState::fromMap(entryPayload(QString())));
        QCOMPARE(panel->model()->cardState().word, u"walk"_s);
        // The page opened before hiding is still there, so neither hiding nor the ignored update
        // has closed it.
        QVERIFY(panel->model()->webLink());
        // The word is again "walk", so it is the new presentation that closes the page and not a
        // change of word.
        panel->present(ScreenLookupState::loading(u"walk"_s), { 100, 560 });
        QVERIFY(!panel->model()->webLink());
    }

    // The panel in Qt's window space: a panel above the pointer grows upward, one below it
    // downward; a height of 0 or a hidden panel moves nothing.
    void panelFollowsTheCardsHeight()
    {
        const qreal primary = LookupPanelGeometry::currentScreens().primaryHeight;
        QVERIFY(primary > 300);
        QWindow *window = panel->panelWindow();
        panel->present(ScreenLookupState::loading(u"run"_s), { 100, 50 });
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Above: the bottom edge stays 16 over the pointer.
        QCOMPARE(window->geometry().y() + window->height(), qRound(primary - 50 - 16));
        // Sets the height directly, in place of the card's own measuring, so that exact numbers
        // can be checked.
        panel->model()->setContentHeight(300);
        // The left edge is 100 + 12, and 66 is the pointer's 50 plus the gap of 16. On a screen
        // 800 high the top is 800 - 66 - 300 = 434 and the bottom stays at 734.
        QCOMPARE(window->geometry(), QRect(112, qRound(primary - 66 - 300), 400, 300));
        panel->model()->setContentHeight(0);
        QCOMPARE(window->height(), 300);

        panel->hidePanel();
        // Measured from the bottom, this point is 100 below the top of the screen, so the top edge
        // belongs at 100 + 16 = 116.
        panel->present(ScreenLookupState::loading(u"run"_s), { 100, primary - 100 });
        // Below: the top edge stays 16 under the pointer, whatever the height.
        QCOMPARE(window->geometry().topLeft(), QPoint(112, 116));
        panel->model()->setContentHeight(90);
        QCOMPARE(window->geometry(), QRect(112, 116, 400, 90));
        panel->model()->setContentHeight(700);
        // A height of 700 is held to 480, and the top edge does not move.
        QCOMPARE(window->geometry(), QRect(112, 116, 400, 480));
        panel->hidePanel();
        panel->model()->setContentHeight(200);
        QCOMPARE(window->height(), 480);
    }

    void toastBubble()
    {
        // Set directly because show() is for the card; the bubble has a window of its own.
        panel->model()->setAppearance(ScreenLookupAppearance::fromMap(appearancePayload(false)));
        panel->showToast(u"No English word found"_s, { 100, 560 });
        QVERIFY(QTest::qWaitForWindowExposed(panel->toastWindow()));
        QQuickItem *toast = panel->toastItem();
        const int shortWidth = panel->toastWindow()->width();
        // Rounded up, so a fraction of a pixel is never taken from the text: 150.2 would give 151.
        QCOMPARE(shortWidth, qCeil(toast->implicitWidth()));
        // Below and right of the pointer: top-left at (112, H - 560 + 16) in window space.
        const qreal primary = LookupPanelGeometry::currentScreens().primaryHeight;
        // The pointer's y is turned around to count from the top: on a screen 800 high, 800 - 560
        // + 16 = 256.
        QCOMPARE(panel->toastWindow()->position(), QPoint(112, qRound(primary - 560 + 16)));
        // shoot() takes the panel's window, so the bubble's picture is saved separately here.
        const QString dir = qEnvironmentVariable("MERLOWAVE_LOOKUP_SHOTS");
        if (!dir.isEmpty())
            panel->toastWindow()->grabWindow().save(dir + u"/toast-light.png"_s);
        // A long message widens the bubble and stays on one line.
        const QString longer = u"This app doesn't support lookup. Try turning on Enhanced Lookup."_s;
        panel->showToast(longer, { 100, 560 });
        // Checked without waiting: the bubble must have its new size as soon as the call returns,
        // even though it was already showing.
        QVERIFY(panel->toastWindow()->width() > shortWidth);
        QCOMPARE(panel->toastWindow()->height(), qCeil(toast->implicitHeight()));
        QVERIFY(findItem(toast, u"toast-message"_s)->property("lineCount").toInt() <= 1);
    }
};

// Creates the application object before the test object, which the windows and the event loop used
// above need.
QTEST_MAIN(TestLookupCard)
#include "tst_lookup_card.moc"
