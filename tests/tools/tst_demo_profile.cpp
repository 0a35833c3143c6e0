// The demo backend's avatar store: kept per user, served back, hostile uploads refused.
#include "demo_profile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Builds the multipart request that both tests feed to upload(); the defaulted type lets the
// storage test vary the bytes alone.
FakeBackend::Request uploadOf(const std::string &bytes, const std::string &type = "image/png")
{
    FakeBackend::Request req;
    req.method = "POST";
    req.parts.push_back({ "avatar", "avatar.png", type, bytes });
    return req;
}

// A body that isn't JSON, or lacks either key, yields an empty string through Qt's null defaults,
// so a refused upload shows up as a failed URL comparison.
QString urlOf(const FakeBackend::Reply &reply)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body))
        .object()[u"data"_s]
        .toObject()[u"avatar_url"_s]
        .toString();
}
} // namespace

class TestDemoProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void storesPerUserAndServesBack()
    {
        DemoProfile profile;
        const QString a = urlOf(profile.upload(uploadOf("PNG-A"), "u1"));
        const QString b = urlOf(profile.upload(uploadOf("PNG-B"), "u2"));
        QCOMPARE(a, u"/demo/avatar/u1/1"_s);
        QCOMPARE(b, u"/demo/avatar/u2/1"_s);
        // The query string must not affect the lookup: "?t=5" still has to find u1's first
        // picture.
        QCOMPARE(profile.picture("/demo/avatar/u1/1?t=5").body, std::string("PNG-A"));
        QCOMPARE(profile.picture("/demo/avatar/u2/1").body, std::string("PNG-B"));
        // The trailing number counts per user: u1's second upload gets 2, although u2 uploaded in
        // between.
        QCOMPARE(urlOf(profile.upload(uploadOf("PNG-C"), "u1")), u"/demo/avatar/u1/2"_s);
        QCOMPARE(profile.picture("/demo/avatar/u1/3").status, 404);
    }
    // Each row spoils one property of an otherwise acceptable upload, so the expected status
    // points to a single check.
    void refusals_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        // The null QString becomes an empty std::string in refusals(), which stands for no
        // signed-in user.
        QTest::newRow("guest") << QString() << QByteArray("x") << QByteArray("image/png") << 401;
        QTest::newRow("odd user") << u"../x"_s << QByteArray("x") << QByteArray("image/png") << 400;
        QTest::newRow("empty") << u"u1"_s << QByteArray() << QByteArray("image/png") << 400;
        QTest::newRow("type") << u"u1"_s << QByteArray("x") << QByteArray("text/html") << 415;
        // One byte over the limit, the smallest size that must be refused.
        QTest::newRow("too large") << u"u1"_s << QByteArray(int(DemoProfile::maxAvatarBytes + 1), 'x')
                                   << QByteArray("image/png") << 413;
    }
    void refusals()
    {
        QFETCH(QString, user);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        // A new store per row keeps rows independent.
        DemoProfile profile;
        QCOMPARE(profile.upload(uploadOf(bytes.toStdString(), type.toStdString()), user.toStdString()).status,
            status);
    }
};

QTEST_GUILESS_MAIN(TestDemoProfile)
#include "tst_demo_profile.moc"
