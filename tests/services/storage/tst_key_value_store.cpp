/*
 * Checks that KeyValueStore carries its values through its file in a directory. Each test saves
 * with one store and opens a second on the same directory, so the comparisons see what reached the
 * disk.
 */
#include "services/storage/key_value_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestKeyValueStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void persistsAcrossReopen();
    void corruptFileStartsEmpty();
};

void TestKeyValueStore::persistsAcrossReopen()
{
    QTemporaryDir dir;
    {
        KeyValueStore store;
        QVERIFY(store.open(dir.path()));
        store.setValue(QStringLiteral("app_locale.v2.guest"), QStringLiteral("ja_JP"));
        store.setValue(QStringLiteral("app_locale.v2.u1"), QStringLiteral("en_US"));
        store.setValue(QStringLiteral("dev_mode.enabled.v1"), true);
        // Set and removed before the one save, so the key must be missing from the file too.
        store.remove(QStringLiteral("dev_mode.enabled.v1"));
        QVERIFY(store.save());
    }
    KeyValueStore again;
    QVERIFY(again.open(dir.path()));
    QCOMPARE(again.string(QStringLiteral("app_locale.v2.guest")), QStringLiteral("ja_JP"));
    QCOMPARE(again.string(QStringLiteral("app_locale.v2.u1")), QStringLiteral("en_US"));
    QVERIFY(!again.contains(QStringLiteral("dev_mode.enabled.v1")));
    // No temporary file is left beside the container.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestKeyValueStore::corruptFileStartsEmpty()
{
    QTemporaryDir dir;
    QFile f(dir.filePath(QString::fromLatin1(KeyValueStore::fileName)));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The JSON stops inside a key. Even the complete pair "a": 1 before the cut is dropped: open()
    // succeeds, but with no keys.
    f.write("{\"a\": 1, \"trunc");
    f.close();
    KeyValueStore store;
    QVERIFY(store.open(dir.path()));
    QVERIFY(store.keys().isEmpty());
    store.setValue(QStringLiteral("a"), 2);
    QVERIFY(store.save());
    KeyValueStore again;
    again.open(dir.path());
    // 2.0 and not 1 shows that the save replaced the broken file.
    QCOMPARE(again.number(QStringLiteral("a")), 2.0);
}

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_key_value_store.moc"
