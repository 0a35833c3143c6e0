// MERLOWAVE_TEST_NEEDS_DBUS: its own session bus, on which this test is the secret service.
#include "services/logger/log.h"
#include "services/storage/secret_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// A secret service that answers but has no collection at all (no "login", no "default"
// alias) and cannot make one: it finds no item and refuses to create a collection.
class CollectionlessService : public QDBusVirtualObject {
public:
    // Member names in order of arrival. The test uses them to show that the service was really
    // asked before the file was used.
    QStringList calls;

    QString introspect(const QString &) const override { return {}; }
    // Calls are told apart by member name alone, whatever their path or interface. Returning true
    // marks the message as handled.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QString member = message.member();
        calls << member;
        QDBusMessage reply;
        if (member == u"OpenSession") {
            // A call without arguments gives an empty string here and is refused like any
            // algorithm other than "plain". A client that proposes an encrypted session first can
            // try again with "plain".
            const QString algorithm = message.arguments().value(0).toString();
            if (algorithm != u"plain")
                reply
                    = message.createErrorReply(u"org.freedesktop.DBus.Error.NotSupported"_s, u"plain only"_s);
            else
                reply = message.createReply({ QVariant::fromValue(QDBusVariant(QString())),
                    QVariant::fromValue(QDBusObjectPath(u"/org/freedesktop/secrets/session/1"_s)) });
        } else if (member == u"ReadAlias") {
            // The path "/" is how the Secret Service interface says that no collection has this
            // alias.
            reply = message.createReply({ QVariant::fromValue(QDBusObjectPath(u"/"_s)) });
        } else if (member == u"SearchItems") {
            // SearchItems returns two lists, unlocked and locked items; both are empty, so a read
            // finds no entry but gets no error either.
            reply = message.createReply({ QVariant::fromValue(QList<QDBusObjectPath>()),
                QVariant::fromValue(QList<QDBusObjectPath>()) });
        } else if (member == u"GetAll") {
            reply = message.createReply({ QVariant::fromValue(
                QVariantMap { { u"Collections"_s, QVariant::fromValue(QList<QDBusObjectPath>()) } }) });
        } else if (member == u"Get" && message.arguments().value(1).toString() == u"Collections") {
            // The same empty list as in GetAll, but Get returns a single value wrapped in a
            // variant. Other properties end in the error below.
            reply = message.createReply(
                { QVariant::fromValue(QDBusVariant(QVariant::fromValue(QList<QDBusObjectPath>()))) });
        } else {
            // Whatever is not answered above is refused, including the calls that would create a
            // collection or an item, so no write can succeed here.
            reply = message.createErrorReply(
                u"org.freedesktop.DBus.Error.NotSupported"_s, u"no collection can be made here"_s);
        }
        return connection.send(reply);
    }
};

// The wait also keeps the event loop running, which m_service needs to answer, as it lives in the
// same process as the store that asks.
SecretStore::ReadResult readKey(SecretStore &store, const QString &key)
{
    SecretStore::ReadResult result;
    bool done = false;
    store.read(key, [&](const SecretStore::ReadResult &r) {
        result = r;
        done = true;
    });
    (void)QTest::qWaitFor([&done] { return done; }, 30000);
    return result;
}

bool writeKey(SecretStore &store, const QString &key, const QString &value)
{
    bool done = false, ok = false;
    store.write(key, value, [&](bool success, const QString &) {
        done = true;
        ok = success;
    });
    (void)QTest::qWaitFor([&done] { return done; }, 30000);
    return ok;
}

// As with writeKey(), false means either a refusal or no answer within 30 seconds.
bool removeKey(SecretStore &store, const QString &key)
{
    bool done = false, ok = false;
    store.remove(key, [&](bool success, const QString &) {
        done = true;
        ok = success;
    });
    (void)QTest::qWaitFor([&done] { return done; }, 30000);
    return ok;
}

} // namespace

class TestSecretStoreNoCollection : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void signedInAcrossStartsThenSignedOut();
    void writeFallsBackOnlyForAGeneralFailure_data();
    void writeFallsBackOnlyForAGeneralFailure();

private:
    // A member and not a local, because the bus connection goes on using the object after
    // initTestCase() returns.
    CollectionlessService m_service;
};

void TestSecretStoreNoCollection::initTestCase()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY2(bus.isConnected(), "the test runs on its own session bus");
    // SubPath sends calls for all paths below this one to the same object, such as the session
    // path it hands out. The object is registered before the name, so whoever sees the name finds
    // it in place.
    QVERIFY(bus.registerVirtualObject(u"/org/freedesktop/secrets"_s, &m_service, QDBusConnection::SubPath));
    QVERIFY(bus.registerService(u"org.freedesktop.secrets"_s));
}

// Three store objects on one path play three starts of the program: sign in, find the session
// again and sign out, then find nothing.
void TestSecretStoreNoCollection::signedInAcrossStartsThenSignedOut()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(KeychainSecretStore::fallbackFileName);
    QStringList warnings;
    Log::setSink([&warnings](Log::Level level, const QString &m) {
        if (level == Log::Level::Warning)
            warnings << m;
    });
    auto reset = qScopeGuard([] { Log::setSink({}); });
    {
        // The sign-in's write: the service answers but cannot store, so the file keeps it.
        KeychainSecretStore first(u"MerlowaveTest"_s, path);
        QVERIFY(writeKey(first, u"session"_s, u"s1"_s));
        QVERIFY(first.usingFallback());
        QVERIFY(!first.usingMemoryFallback());
        QVERIFY(QFile::exists(path));
        QCOMPARE(readKey(first, u"session"_s).value, std::optional<QString>(u"s1"_s));
    }
    // Rules out that the store went straight to the file without trying the keychain.
    QVERIFY2(!m_service.calls.isEmpty(), "the service was asked");
    QCOMPARE(warnings.size(), 1);
    {
        // The next start asks the service first; it has no entry, the file has.
        KeychainSecretStore next(u"MerlowaveTest"_s, path);
        const auto read = readKey(next, u"session"_s);
        QVERIFY(read.ok);
        QCOMPARE(read.value, std::optional<QString>(u"s1"_s));
        // Signing out removes it for good.
        QVERIFY(removeKey(next, u"session"_s));
    }
    // A third object shows that the removal reached the file. Had the entry stayed there, "s1"
    // would come back, as it did for the second object.
    KeychainSecretStore after(u"MerlowaveTest"_s, path);
    const auto gone = readKey(after, u"session"_s);
    QVERIFY(gone.ok);
    QVERIFY(!gone.value);
}

void TestSecretStoreNoCollection::writeFallsBackOnlyForAGeneralFailure_data()
{
    // An index into codes[] in the test below, not a QKeychain value: 0 is OtherError, 2 is
    // AccessDenied.
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("fallsBack");
    QTest::newRow("general failure") << 0 << true;
    QTest::newRow("no such collection") << 1 << true;
    // A locked or denied write is a refusal and must not be diverted to the file, unlike the two
    // rows above, where the service has no place to store the value.
    QTest::newRow("locked") << 2 << false;
    QTest::newRow("denied by the user") << 3 << false;
}

void TestSecretStoreNoCollection::writeFallsBackOnlyForAGeneralFailure()
{
    QFETCH(int, error);
    QFETCH(bool, fallsBack);
    // The order has to match the numbers in the data table; a new code goes at the end, together
    // with its row.
    const int codes[] = { QKeychain::OtherError, QKeychain::EntryNotFound, QKeychain::AccessDenied,
        QKeychain::AccessDeniedByUser };
    QCOMPARE(KeychainSecretStore::writeFallsBack(codes[error]), fallsBack);
}

QTEST_GUILESS_MAIN(TestSecretStoreNoCollection)
#include "tst_secret_store_no_collection.moc"
